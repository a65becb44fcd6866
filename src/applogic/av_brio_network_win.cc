#include "applogic/av_brio_network_win.h"

#include <algorithm>
#include <cerrno>

#include "keel/thread.h"
#include "nox/nox_int_manager.h"
#include "nox/nox_manager.h"

namespace veltro {
namespace {

constexpr uint64_t kTimeoutMs = 5000;

nox::NoxIntManager& Nox() { return nox::NoxIntManager::get(); }

}  // namespace

AVBrioNetworkWin::AVBrioNetworkWin()
    : on_init_([this](int code, const std::string& cause) { OnStarted(code, cause); }),
      on_push_(0, [this](int code, const std::string& packet) {
        DispatchRecvCmd(code, {.cmdChannelType = kS2CRequest, .roomType = kPairRoom}, packet);
      }) {}

AVBrioNetworkWin::~AVBrioNetworkWin() { Uninit(); }

bool AVBrioNetworkWin::Init(const av::AVContext::Config& config, NetworkProxySink* sink) {
  Uninit();
  sink_ = sink;
  APP_LOG("Nox Version = %s.", nox::NoxManager::get().GetVersion());
  config_ = config;
  started_ = true;
  Nox().SetFlintSvrPushCallBack(&on_push_);
  if (Nox().Init(&on_init_)) return true;
  const std::string cause = kl::TaskRefusal("nox", errno);
  Uninit();
  if (sink_) sink_->OnInit(nox::kNoxNoResources, 0, cause);
  return false;
}

bool AVBrioNetworkWin::Uninit() {
  if (std::exchange(started_, false)) Nox().Uninit(nullptr);
  replies_.Clear();
  conversions_.Clear();
  return true;
}

bool AVBrioNetworkWin::SendCmd(const tagCmdOperInfo& cmd) {
  const std::string packet(AsText(cmd.cmdBuf));
  cmd.roomType == kPairRoom ? SendPairCmd(cmd, packet) : SendMultiCmd(cmd, packet);
  return true;
}

// Whether a packet was taken is of no interest: its reply, or the command processor's time-out, says enough.
void AVBrioNetworkWin::SendPairCmd(const tagCmdOperInfo& cmd, const std::string& packet) {
  if (cmd.cmdChannelType == kC2SRequest) {
    Nox().RequestFlintSvr(cmd.relationId, packet, nullptr, kTimeoutMs);
    Nox().SetFlintSvrRspCallBack(ExpectReply(cmd.seq, kPairRoom));
  } else if (cmd.cmdChannelType == kS2CResponse) {
    Nox().ResponseFlintSvr(cmd.relationId, packet, nullptr, kTimeoutMs);
  } else {
    APP_ERROR("ERROR. Send cmd failed. cmdChannelType error.");
  }
}

void AVBrioNetworkWin::SendMultiCmd(const tagCmdOperInfo& cmd, const std::string& packet) {
  if (cmd.serverType == kAppServer) {
    Nox().MultiVideoApp(packet, ExpectReply(cmd.seq, kMultiRoom, packet, cmd.logged), kTimeoutMs);
  } else if (cmd.serverType == kInfoServer) {
    Nox().MultiVideoInfo(packet, ExpectReply(cmd.seq, kMultiRoom, packet, cmd.logged), kTimeoutMs);
  } else {
    APP_ERROR("ERROR. Send cmd failed. serverType error.");
  }
}

void AVBrioNetworkWin::OpenId2TinyId(const tagIdOperInfo& info) {
  std::vector<nox::NoxUser> users;
  for (const std::string& identifier : info.identifiers) {
    nox::NoxUser& user = users.emplace_back();
    user.set_account_type(config_.account_type);
    user.set_app_id_at_3rd(config_.app_id_at3rd);
    user.set_identifier(identifier);
  }
  Nox().UserIdToTinyId(users, ExpectUsers(info.seq, &NetworkProxySink::OnOpenId2TinyId), kTimeoutMs);
}

void AVBrioNetworkWin::TinyId2OpenId(const tagIdOperInfo& info) {
  Nox().TinyIdToUserId(info.tinyIds, ExpectUsers(info.seq, &NetworkProxySink::OnTinyId2OpenId), kTimeoutMs);
}

nox::NoxPacketCallBack* AVBrioNetworkWin::ExpectReply(uint16_t seq, AppRoomType roomType, std::string request,
                                                      bool logged) {
  return replies_.Add(
      seq, [this, seq, roomType, request = std::move(request), logged](int code, const std::string& packet) {
        DispatchRecvCmd(code, {.seq = seq, .cmdChannelType = kC2SResponse, .roomType = roomType, .logged = logged},
                        packet, request);
      });
}

// A command's resends carry the same bytes, and each may get an empty answer: one line tells of them all.
bool AVBrioNetworkWin::FirstEmptyReplyTo(const std::string& request) {
  if (request.empty()) return true;
  if (std::ranges::find(empty_answered_, request) != empty_answered_.end()) return false;
  empty_answered_.push_back(request);
  if (empty_answered_.size() > kEmptyAnsweredRequests) empty_answered_.pop_front();
  return true;
}

nox::NoxUsersCallBack* AVBrioNetworkWin::ExpectUsers(uint16_t seq, ConversionEvent event) {
  return conversions_.Add(seq, [this, seq, event](int code, const std::vector<nox::NoxUser>& users) {
    if (code == 0) {
      uint64_t key = LogRepeats::KeyOf(users.size());
      for (const nox::NoxUser& user : users) key = LogRepeats::KeyOf(key, user.tiny_id());
      VELTRO_LOG_REPEATED(answers_, key, kLogTrace, "App", "NetworkProxy OnSuccess. m_seq = %d, rspList.size = %zu.",
                          seq, users.size());
    }
    tagIdOperInfo info{.seq = seq};
    for (const nox::NoxUser& user : users) {
      APP_LOG("openid = %s, tiny id = %" PRIu64, user.identifier().c_str(), user.tiny_id());
      info.identifiers.push_back(user.identifier());
      info.tinyIds.push_back(user.tiny_id());
    }
    if (sink_) (sink_->*event)(code, info);
  });
}

void AVBrioNetworkWin::OnStarted(int code, const std::string& cause) {
  if (sink_) sink_->OnInit(code, code == 0 ? Nox().tiny_id() : 0, cause);
}

void AVBrioNetworkWin::DispatchRecvCmd(int code, tagCmdOperInfo cmd, const std::string& packet,
                                       const std::string& request) {
  if (code == 0) {
    if (cmd.logged) APP_LOG("NetworkProxy OnSuccess. m_seq = %d, cmdBuf.size = %zu.", cmd.seq, packet.size());
    // Either is dropped, and left to the sender's timer.
    if (packet.empty()) {
      if (FirstEmptyReplyTo(request)) APP_ERROR("ERROR. The reply to seq %d is empty; it is dropped.", cmd.seq);
      return;
    }
    if (!FitsCmdBuf(packet.size())) return;
    cmd.cmdBuf = ToBuffer(AsBytes(packet));
  }
  if (sink_) sink_->OnRecvCmd(code, cmd);
}

std::string GetIMDataPath() { return nox::NoxManager::get().path(); }

}  // namespace veltro
