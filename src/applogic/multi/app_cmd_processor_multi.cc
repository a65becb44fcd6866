#include "applogic/multi/app_cmd_processor_multi.h"

#include <algorithm>

#include "applogic/app_log.h"
#include "applogic/multi/app_cmd_packet_codec.h"
#include "applogic/network_proxy_wrapper.h"
#include "base/bind.h"

namespace veltro::FlintKit {
namespace {

constexpr uint32_t KeyOf(uint16_t seq, uint16_t sub_cmd_reply) { return uint32_t{seq} << 16 | sub_cmd_reply; }

}  // namespace

AppCmdProcessorMulti::AppCmdProcessorMulti()
    : timer_("AppCmdProcessorMulti", "CmdCode", base::Bind(weak_, &AppCmdProcessorMulti::OnTimer)) {
  CMD_LOG("AppCmdProcessorMulti::AppCmdProcessorMulti");
  network_callback_->SetOnRecvCmd(&AppCmdProcessorMulti::OnRecvCmd);
  if (const auto wrapper = NetworkProxyWrapper::GetInstance())
    wrapper->SetNetworkCallback(network_callback_, kMultiRoom);
}

AppCmdProcessorMulti::~AppCmdProcessorMulti() {
  timer_.Stop();
  CMD_LOG("AppCmdProcessorMulti::~AppCmdProcessorMulti");
}

bool AppCmdProcessorMulti::SendCmd(std::shared_ptr<tagAppCsCmdDataSend> send, std::unique_ptr<CBICmdCodec> codec,
                                   ICsCmdCallback* callback) {
  if (!send || !codec || !Start()) return false;  // without its timer a command would never end
  tagAppCmdPacketSend envelope;
  envelope.wSeq = seq_mgr_.GetNextSendSeq(send->wSubCmdReply);
  envelope.wSubCmd = send->wSubCmd;
  envelope.u64Uin = self_tiny_id_;
  if (!codec->Encode(send.get(), envelope.bufBody) || !CAppCmdPacketCodec().Encode(&envelope, send->bufPacket)) {
    return false;
  }
  const uint32_t key = KeyOf(envelope.wSeq, send->wSubCmdReply);
  send->dwSendCount = 0;
  pending_[key] = {send, std::move(codec), callback};
  Transmit(key, *send);
  return true;
}

// A packet that the wrapper refuses or the service never gets is left to the timer.
void AppCmdProcessorMulti::Transmit(uint32_t key, tagAppCsCmdDataSend& send) {
  if (const auto wrapper = NetworkProxyWrapper::GetInstance()) {
    wrapper->SendCmd(send.u64RelationId, send.bufPacket, kC2SRequest, send.wServerType, kMultiRoom, send.bLogged);
  }
  ++send.dwSendCount;
  if (send.dwMaxSendCount > 0 && send.dwResendInterval > 0) timer_.Set(kl::Milliseconds(send.dwResendInterval), key);
}

void AppCmdProcessorMulti::OnTimer(uint32_t key) {
  const auto found = pending_.find(key);
  if (found == pending_.end()) return;
  if (tagAppCsCmdDataSend& send = *found->second.send; send.dwSendCount < send.dwMaxSendCount)
    return Transmit(key, send);
  Take(found).Report(kAppCmdTimedOut, nullptr);
}

void AppCmdProcessorMulti::OnRecvCmd(int result, ByteSpan packet, int /*cmdChannelType*/, int roomType) {
  if (roomType != kMultiRoom) return;
  if (result != 0) return OnRefused(result, packet);
  if (packet.size() < kAppReplyKeyLength) {
    if (!TellPending(kShortReply)) return;
    return CMD_ERROR("ERROR. A reply of %zu bytes is shorter than its key of %zu; it is dropped.", packet.size(),
                     kAppReplyKeyLength);
  }

  tagAppCmdPacketReply envelope;
  const bool has_result = CAppCmdPacketCodec().Decode(packet, envelope);
  const uint32_t key = KeyOf(envelope.wSeq, envelope.wSubCmd);
  const auto found = pending_.find(key);
  if (found == pending_.end()) {
    // A late copy of an answer already taken, or the last send's answer after the time-out, is no fault.
    if (seq_mgr_.HasCmdSeqRecved(envelope.wSubCmd, envelope.wSeq) || !TellPending(kStrayReply)) return;
    return CMD_ERROR("ERROR. A reply of seq %u and sub-command 0x%02X answers no command that was sent; it is dropped.",
                     envelope.wSeq, envelope.wSubCmd);
  }
  const tagCsCmdPacketInfo command = Take(found);
  if (!has_result) return command.Report(kAppCmdFailed, nullptr);

  std::shared_ptr<tag_pt_obj> record;
  const bool decoded = command.codec->Decode(envelope.bufBody, record, command.send.get());
  // A refusal needs no body, but a success that is cut short must not pass for one.
  if (!decoded && envelope.dwResult == 0) return command.Report(kAppCmdFailed, nullptr);
  auto* reply = static_cast<tagAppCsCmdDataReply*>(record.get());
  reply->wSubCmd = envelope.wSubCmd;
  reply->dwResult = envelope.dwResult;
  reply->bufErrMsg = std::move(envelope.bufErrMsg);
  command.Report(decoded ? kAppCmdOk : kAppCmdFailed, reply);
}

AppCmdProcessorMulti::tagCsCmdPacketInfo AppCmdProcessorMulti::Take(Pending::iterator entry) {
  // A resend timer left armed would still tick into a main thread that may be held, once for each command that ended.
  timer_.Kill(entry->first);
  seq_mgr_.IsCmdSeqRecved(static_cast<uint16_t>(entry->first), static_cast<uint16_t>(entry->first >> 16));
  return std::move(pending_.extract(entry).mapped());
}

// An answer that names no command may be meant for any that is pending, and its resends may each get one.
bool AppCmdProcessorMulti::TellPending(OddReply kind) {
  bool untold = false;
  for (auto& [key, command] : pending_) {
    untold |= !(command.told & kind);
    command.told |= kind;
  }
  return untold;
}

// The service said no to one send of a command, so waiting for another answer is pointless. The request's bytes,
// sequence number included, name the command; one that has ended already, by a reply or an earlier refusal, is gone.
void AppCmdProcessorMulti::OnRefused(int result, ByteSpan request) {
  CMD_LOG("OnRecvCmd ERROR. retCode = %d", result);
  const auto refused = std::ranges::find_if(
      pending_, [request](const auto& entry) { return std::ranges::equal(entry.second.send->bufPacket, request); });
  if (refused == pending_.end()) return;
  const tagCsCmdPacketInfo command = Take(refused);
  const tagAppCsCmdDataSend& send = *command.send;
  CMD_ERROR("ERROR. The service refused command 0x%02X; it ends after %u sends.", send.wSubCmd, send.dwSendCount);
  command.Report(kAppCmdFailed, nullptr);
}

bool AppCmdProcessorMulti::CancelCmd(ICsCmdCallback* callback) {
  if (!callback) return false;
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    const auto next = std::next(entry);
    if (entry->second.callback == callback) Take(entry);
    entry = next;
  }
  return true;
}

bool AppCmdProcessorMulti::UnregisterPush(CRefCountSafe* callback) {
  if (!callback) return false;
  std::erase_if(pushes_, [callback](const auto& entry) { return entry.second == callback; });
  return true;
}

void AppCmdProcessorMulti::tagCsCmdPacketInfo::Report(int result, const tagAppCsCmdDataReply* reply) const {
  if (callback) callback->CsCmd_OnCallback(result, send.get(), reply);
}

}  // namespace veltro::FlintKit
