/*
 * Takes requests to the main thread, hands them to the channel and brings each answer back to the
 * callback that waits for it. Commands and conversions draw their numbers from one counter, and
 * the number is the key under which the answer finds its entry in `pending_cmds_` or
 * `conversions_`. Answers come in through the sink methods, which carry them to the main thread
 * before any state is touched. A conversion is asked again by timer until it succeeds or runs out
 * of tries, while a command is handed over once. `InitInternal` starts the timer object that the
 * start and the conversions share, and `Stop` ends it.
 */
#include "applogic/network_proxy_wrapper.h"

#include <veltro/av/error.h>

#include <algorithm>

#include "applogic/app_log.h"
#include "applogic/av_brio_network_win.h"
#include "base/posted_call.h"
#include "keel/immortal.h"
#include "keel/sync.h"
#include "keel/thread.h"

namespace veltro::FlintKit {
namespace {

// Conversions use their numbers as timer ids, and NextSeq never gives 0, so this id cannot meet
// one of theirs.
constexpr uint32_t kStartTimer = 0;
constexpr kl::Milliseconds kStartTimeout = 30s;
constexpr kl::Milliseconds kConversionInterval = 1s;
constexpr uint32_t kConversionResends = 10;

kl::Guarded<CScopePtr<NetworkProxyWrapper>>& Instance() {
  static kl::Immortal<kl::Guarded<CScopePtr<NetworkProxyWrapper>>> s_instance;
  return *s_instance;
}

}  // namespace

// What tells the two conversions apart.
struct NetworkProxyWrapper::Direction {
  const char* name;
  // Pointers to members let Convert, Ask and FinishConversion serve both directions with the same
  // code.
  void (NetworkProxy::*ask)(const tagIdOperInfo&);
  void (INetworkCallBack::*report)(int, const INetworkCallBack::Identifiers&, const INetworkCallBack::TinyIds&);
};

const NetworkProxyWrapper::Direction NetworkProxyWrapper::kToTinyId = {"OpenId2TinyId", &NetworkProxy::OpenId2TinyId,
                                                                       &INetworkCallBack::OnOpenId2TinyId};
const NetworkProxyWrapper::Direction NetworkProxyWrapper::kToOpenId = {"TinyId2OpenId", &NetworkProxy::TinyId2OpenId,
                                                                       &INetworkCallBack::OnTinyId2OpenId};

NetworkProxyWrapper* NetworkProxyWrapper::CreateInstance(void* context, int proxyType) {
  APP_LOG("CreateInstance.");
  // When an instance exists it is returned as it is, and the arguments of this call have no
  // effect.
  if (!Instance().Get())
    Instance().Set(CScopePtr<NetworkProxyWrapper>::Adopt(new NetworkProxyWrapper(context, proxyType)));
  return Instance().Get();
}

CScopePtr<NetworkProxyWrapper> NetworkProxyWrapper::GetInstance() {
  CScopePtr<NetworkProxyWrapper> wrapper = Instance().Get();
  if (!wrapper) APP_ERROR("NetworkProxyWrapper::s_instance == NULL");
  return wrapper;
}

void NetworkProxyWrapper::DestroyInstance() {
  // Another thread may let go of it last, so all that matters ends here rather than in the destructor.
  if (const auto wrapper = Instance().Exchange(nullptr)) {
    // Comes first, so that calls still queued through `weak_` are skipped instead of running on a
    // wrapper that is being taken apart.
    wrapper->weak_.Detach();
    // The channel was given this object as its sink, so it goes while the rest of the wrapper
    // still stands.
    wrapper->proxy_.reset();
    wrapper->Stop();
    // Stop leaves the receivers in place because Uninit uses it too, and a later start may go on
    // with them. Here the references have to be let go.
    wrapper->pair_receiver_ = wrapper->multi_receiver_ = nullptr;
  }
  APP_LOG("NetworkProxyWrapper::DestroyInstance()");
}

std::string NetworkProxyWrapper::GetNoxPath() { return GetIMDataPath(); }

NetworkProxyWrapper::NetworkProxyWrapper(void* context, int proxyType)
    : timer_("NetworkProxyWrapper", "App", base::Bind(weak_, &NetworkProxyWrapper::OnTimer)) {
  APP_LOG("NetworkProxyWrapper::NetworkProxyWrapper. context = %p, proxyType = %d", context, proxyType);
  if (proxyType == NETWORK_PROXY_TYPE_OPEN_NETWORK) APP_ERROR("ERROR. NETWORK_PROXY_TYPE_OPEN_NETWORK == proxyType");
  // Any other type leaves `proxy_` null, and the calls to it are skipped. A start then ends by its
  // 30 s timer and a conversion by its last resend.
  if (proxyType == NETWORK_PROXY_TYPE_BRIO) proxy_ = std::make_unique<AVBrioNetworkWin>();
}

NetworkProxyWrapper::~NetworkProxyWrapper() { APP_LOG("NetworkProxyWrapper::~NetworkProxyWrapper()"); }

// Starting and stopping.

void NetworkProxyWrapper::Init(const av::AVContext::Config& config, INetworkCallBack* networkCallback) {
  // The callback goes into a counted pointer here, so that it stays alive until the queued call
  // has run.
  RunOnMain(weak_, &NetworkProxyWrapper::InitInternal, config, Callback(networkCallback));
}

void NetworkProxyWrapper::InitInternal(const av::AVContext::Config& config, const Callback& callback) {
  APP_LOG("networkCallback = %p", static_cast<void*>(callback.get()));
  // A missing callback does not stop the start; OnInitInternal checks for it before calling.
  if (!callback) APP_ERROR("ERROR. networkCallback == NULL");
  self_identifier_ = config.identifier;
  init_callback_ = callback;
  // Has to come before the first step that can fail, because OnInit reads the count: a timer that
  // does not start is then reported under this start and not under the one before.
  ++start_;
  if (!timer_.Start()) {
    return OnInit(av::AV_ERR_FAILED, 0, kl::TaskRefusal("NetworkProxyWrapper", errno));
  }
  timer_.Set(kStartTimeout, kStartTimer);
  if (proxy_) proxy_->Init(config, this);
}

// Queued also on the main thread, where a start that fails at once tells of it. The answer may still be queued when its
// start is undone and the next one begins, which it must not complete.
void NetworkProxyWrapper::OnInit(int retCode, uint64_t selfTinyId, const std::string& cause) {
  // The count is read on the thread that brings the answer, which is why it is atomic.
  PostToMain(weak_, &NetworkProxyWrapper::OnInitOfStart, start_.load(), retCode, selfTinyId, cause);
}

void NetworkProxyWrapper::OnInitOfStart(uint32_t start, int retCode, uint64_t selfTinyId, const std::string& cause) {
  // An answer queued under start 1 that runs when `start_` is already 2 ends here, with its log
  // line only.
  if (start != start_) return APP_LOG("OnInit. retCode = %d, of an earlier start.", retCode);
  OnInitInternal(retCode, selfTinyId, cause);
}

void NetworkProxyWrapper::OnInitInternal(int retCode, uint64_t selfTinyId, const std::string& cause) {
  APP_LOG("OnInit. retCode = %d, selfTinyId = %" PRIu64, retCode, selfTinyId);
  // Otherwise the 30 s timer could still fire after the answer and log a failure for a start that
  // had succeeded.
  timer_.Kill(kStartTimer);
  if (retCode == av::AV_OK) {
    cache_.Add(self_identifier_, selfTinyId);
  } else {
    APP_ERROR("ERROR. OnInit failed. retCode = %d.", retCode);
    APP_ERROR("ERROR. Sign-in failed: %s.", cause.empty() ? "the messaging layer gave no reason" : cause.c_str());
    retCode = av::AV_ERR_FAILED;
    selfTinyId = 0;
  }
  // The member is emptied before the call, since the callback may begin another start or destroy
  // the instance. A second answer to the same start finds nothing to call.
  if (const Callback callback = std::exchange(init_callback_, nullptr)) callback->OnInit(retCode, selfTinyId);
}

void NetworkProxyWrapper::Uninit(INetworkCallBack* networkCallback) {
  APP_LOG("networkCallback = %p", static_cast<void*>(networkCallback));
  if (proxy_) proxy_->Uninit();
  // An answer to a command that is already queued for the main thread finds no entry after this
  // and ends without a callback.
  pending_cmds_.clear();
  if (!networkCallback) Stop();
}

void NetworkProxyWrapper::Stop() {
  // Whoever still waits for a start or a conversion hears nothing: the entries below are dropped
  // and their callbacks released uncalled.
  timer_.Stop();
  init_callback_ = nullptr;
  pending_cmds_.clear();
  conversions_.clear();
}

// Commands.

uint16_t NetworkProxyWrapper::NextSeq() {
  // After 65535 the counter wraps to 0, which marks a push and is also the id of the start timer,
  // so that value is passed over and the caller gets 1. The counter is atomic because SendCmd
  // draws on the caller's thread and Convert on the main thread.
  const uint16_t seq = ++seq_;
  return seq != 0 ? seq : NextSeq();
}

void NetworkProxyWrapper::SetNetworkCallback(INetworkCallBack* callback, int roomType) {
  // Holds for pushes and for commands sent from now on; those already sent keep the receiver
  // stored with them.
  ReceiverOf(roomType) = callback;
}

void NetworkProxyWrapper::SendCmd(uint64_t relationId, ByteSpan packet, int cmdChannelType, int serverType,
                                  int roomType, bool logged) {
  // Tested before a number is drawn, so a packet that is too long leaves no entry behind.
  if (!FitsCmdBuf(packet.size())) return;
  RunOnMain(weak_, &NetworkProxyWrapper::SendCmdInternal,
            tagCmdOperInfo{NextSeq(), relationId, ToBuffer(packet), cmdChannelType, serverType, roomType, logged});
}

void NetworkProxyWrapper::SendCmdInternal(const tagCmdOperInfo& cmd) {
  if (cmd.logged) {
    APP_LOG("NetworkProxyWrapper::SendCmd. seq = %u, relationId = %" PRIu64
            ", cmdBuf = %p, len = %zu, cmdChannelType = %d, serverType = %d, roomType = %d.",
            cmd.seq, cmd.relationId, static_cast<const void*>(cmd.cmdBuf.data()), cmd.cmdBuf.size(), cmd.cmdChannelType,
            cmd.serverType, cmd.roomType);
  }
  // Stored before the channel gets the command, so that even the quickest answer finds its
  // receiver. Numbers come round again after 65535 draws, and the assignment then replaces an old
  // entry that was never answered.
  pending_cmds_[cmd.seq] = {ReceiverOf(cmd.roomType), cmd.cmdBuf, cmd.logged};
  if (proxy_) proxy_->SendCmd(cmd);
}

void NetworkProxyWrapper::OnRecvCmd(int retCode, const tagCmdOperInfo& cmd) {
  RunOnMain(weak_, &NetworkProxyWrapper::OnRecvCmdInternal, retCode, cmd);
}

// A refused reply goes back with the request it answers, which is all that names it. A push has no request, so its
// failure goes nowhere; and so does a reply that never came whole, which the sender's timer covers.
void NetworkProxyWrapper::OnRecvCmdInternal(int retCode, const tagCmdOperInfo& cmd) {
  // Has to look before the entry is extracted below, because `logged` is kept in it. Pushes and
  // answers without an entry are logged in any case.
  if (const auto sent = pending_cmds_.find(cmd.seq);
      cmd.seq == 0 || sent == pending_cmds_.end() || sent->second.logged) {
    APP_LOG("OnRecvCmd. seq = %u, retCode = %d.", cmd.seq, retCode);
    if (retCode != 0) APP_ERROR("OnRecvCmd ERROR. retCode = %d", retCode);
  }
  if (cmd.seq == 0) {
    // A copy of the reference, since the receiver may replace itself or destroy the wrapper during
    // the call.
    const Callback receiver = ReceiverOf(cmd.roomType);
    if (retCode == 0 && receiver) receiver->OnRecvCmd(retCode, cmd.cmdBuf, cmd.cmdChannelType, cmd.roomType);
    return;
  }
  // Taking the entry out of the map keeps the receiver and the packet alive in this function, even
  // if the callback destroys the instance. A second answer with the same number finds no entry and
  // goes nowhere.
  const auto entry = pending_cmds_.extract(cmd.seq);
  if (!entry || !entry.mapped().receiver) return;
  const SentCmd& sent = entry.mapped();
  if (retCode == 0) {
    sent.receiver->OnRecvCmd(retCode, cmd.cmdBuf, cmd.cmdChannelType, cmd.roomType);
  } else if (IsRefusal(retCode)) {
    sent.receiver->OnRecvCmd(retCode, sent.packet, cmd.cmdChannelType, cmd.roomType);
  }
}

// Conversions.

void NetworkProxyWrapper::OpenId2TinyId(std::vector<std::string> identifiers, INetworkCallBack* callback) {
  RunOnMain(weak_, &NetworkProxyWrapper::Convert,
            Conversion{&kToTinyId, {.identifiers = std::move(identifiers)}, callback});
}

void NetworkProxyWrapper::TinyId2OpenId(std::vector<uint64_t> tinyIds, INetworkCallBack* callback) {
  RunOnMain(weak_, &NetworkProxyWrapper::Convert, Conversion{&kToOpenId, {.tinyIds = std::move(tinyIds)}, callback});
}

void NetworkProxyWrapper::Convert(Conversion conversion) {
  tagIdOperInfo& request = conversion.request;
  const char* name = conversion.direction->name;
  request.seq = NextSeq();
  // Made from the direction and the ids but not from the number, so the same question asked again
  // has the same key and its lines count as repeats. One of the two lists is empty, which lets the
  // code below treat both directions alike.
  conversion.log_key = LogRepeats::KeyOfEach(LogRepeats::KeyOfEach(name, request.identifiers), request.tinyIds);
  VELTRO_LOG_REPEATED(
      conversion_lines_, conversion.log_key, kLogTrace, "App", "%s. seq = %u, count = %zu, networkCallback = %p.", name,
      request.seq, request.identifiers.size() + request.tinyIds.size(), static_cast<void*>(conversion.callback.get()));
  for (const std::string& identifier : request.identifiers) {
    VELTRO_LOG_EACH_VALUE(conversion_lines_, kLogTrace, "App", "%s. id  = %s.", name, identifier.c_str());
  }
  for (const uint64_t tiny_id : request.tinyIds) {
    VELTRO_LOG_EACH_VALUE(conversion_lines_, kLogTrace, "App", "%s. id  = %" PRIu64 ".", name, tiny_id);
  }
  // Comes before the emplace, which moves the conversion away. An answer from the messaging
  // layer's thread must first be carried to the main thread, so it finds the entry stored.
  Ask(conversion);
  conversions_.emplace(request.seq, std::move(conversion));
}

void NetworkProxyWrapper::Ask(const Conversion& conversion) {
  // Set anew for each try under the same number, so a late answer to an earlier try still
  // completes the conversion.
  timer_.Set(kConversionInterval, conversion.request.seq);
  if (proxy_) (*proxy_.*conversion.direction->ask)(conversion.request);
}

void NetworkProxyWrapper::OnOpenId2TinyId(int retCode, const tagIdOperInfo& info) {
  RunOnMain(weak_, &NetworkProxyWrapper::OnConverted, &kToTinyId, retCode, info);
}

void NetworkProxyWrapper::OnTinyId2OpenId(int retCode, const tagIdOperInfo& info) {
  RunOnMain(weak_, &NetworkProxyWrapper::OnConverted, &kToOpenId, retCode, info);
}

void NetworkProxyWrapper::OnConverted(const Direction* direction, int retCode, const tagIdOperInfo& result) {
  // The answers to the same question are told as its own lines are; a late one, as a line of its own.
  const auto found = conversions_.find(result.seq);
  const uint64_t key = found != conversions_.end() ? found->second.log_key : LogRepeats::KeyOf(result.seq);
  VELTRO_LOG_REPEATED(conversion_lines_, LogRepeats::KeyOf(key, retCode), kLogTrace, "App",
                      "On%s. seq = %u, retCode = %d.", direction->name, result.seq, retCode);
  if (retCode != 0) {
    // A failure that lasts, such as the want of a descriptor, fails each try alike: the first says it.
    if (const uint64_t times = conversion_lines_.Count(LogRepeats::KeyOf(key, retCode, direction->name))) {
      // A late answer to a conversion that has ended says nothing new.
      VELTRO_LOG(times == 1 && found != conversions_.end() ? kLogError : kLogTrace, "App",
                 "ERROR. %s failed. retCode = %d.%s", direction->name, retCode, LogRepeats::Times(times).c_str());
    }
    return;  // its timer asks again
  }
  // Runs also for a late answer whose conversion has ended, so its pairs still reach the cache.
  // The shorter list sets the bound: three identifiers with two tiny ids give two pairs.
  for (size_t i = 0; i < std::min(result.identifiers.size(), result.tinyIds.size()); ++i) {
    if (!cache_.Add(result.identifiers[i], result.tinyIds[i])) continue;
    APP_LOG("identifier = %s, tiny id = %" PRIu64 ".", result.identifiers[i].c_str(), result.tinyIds[i]);
  }
  FinishConversion(av::AV_OK, result);
}

void NetworkProxyWrapper::FinishConversion(int retCode, const tagIdOperInfo& result) {
  timer_.Kill(result.seq);
  // The entry leaves the map before the callback runs, so a conversion is reported at most once,
  // and the callback may destroy the instance while this function still holds what it uses.
  const auto entry = conversions_.extract(result.seq);
  if (!entry || !entry.mapped().callback) return;
  const Conversion& conversion = entry.mapped();
  (*conversion.callback.*conversion.direction->report)(retCode, result.identifiers, result.tinyIds);
}

void NetworkProxyWrapper::OnTimer(uint32_t id) {
  if (id == kStartTimer) {
    APP_ERROR("ERROR. Init failed.AV_ERR_TIMEOUT.");
    // An answer that comes after this, with no new start between, is still logged and on success
    // cached, but the callback has already been used up.
    return OnInitInternal(av::AV_ERR_TIMEOUT, 0, "the service gave no answer within 30 s");
  }
  // Ids other than 0 are set from 16-bit numbers, so the cast loses nothing.
  const auto found = conversions_.find(static_cast<uint16_t>(id));
  if (found == conversions_.end()) return;
  // The first try goes out at 0 s and the resends at 1 to 10 s, with the count going from 1 to 10.
  // At 11 s the count is 11 and the conversion times out.
  if (++found->second.request.retryCount <= kConversionResends) return Ask(found->second);
  // The number is copied into a fresh result because FinishConversion removes the entry that
  // `found` points to.
  FinishConversion(av::AV_ERR_TIMEOUT, {.seq = found->first});
}

// The cache.

std::string NetworkProxyWrapper::GetOpenId(uint64_t tinyId) const {
  // A miss starts no conversion; a caller who needs the name has to ask for it with TinyId2OpenId.
  const std::optional<std::string> identifier = cache_.FindIdentifier(tinyId);
  if (!identifier) {
    // Each record of a member names it, and a room may send many before its identifier is known, or bring it back
    // without end.
    if (const uint64_t times = misses_.Count(tinyId)) {
      VELTRO_LOG(times == 1 ? kLogError : kLogTrace, "App", "GetOpenId. failed. tinyId = %" PRIu64 "%s", tinyId,
                 LogRepeats::Times(times).c_str());
    }
  }
  return identifier.value_or("");
}

uint64_t NetworkProxyWrapper::GetTinyId(const std::string& identifier) const {
  const std::optional<uint64_t> tiny_id = cache_.FindTinyId(identifier);
  // Unlike in GetOpenId, each miss here is an error line, with no count of repeats.
  if (!tiny_id) APP_ERROR("GetTinyId. failed. identifier = %s", identifier.c_str());
  return tiny_id.value_or(0);
}

}  // namespace veltro::FlintKit
