#include "zorsdk/roomlogic/push_dispatcher.h"

#include "base/log_repeats.h"
#include "zorsdk/roomlogic/push_bodies.h"
#include "zorsdk/transport/sc_push_handler.h"

namespace veltro {
namespace {

constexpr uint16_t kMembersPush = 0x19;
constexpr uint16_t kEmbeddedPush = 0x64;
constexpr uint16_t kMicDataPush = 0x79;
constexpr uint16_t kSelfAudioPush = 0x7F;

constexpr uint32_t kMergeTimer = 0;

using QualityPush = Sc0x1B_0x1C::tagDataRecv;
using PartPush = Sc0x23_0x24::tagDataRecv;
using NetStatePush = Sc0x2D_0x2E::tagDataRecv;
using VideoStatePush = Sc0x4F_0x50::tagDataRecv;
using KickOutPush = Sc0x62_0x63::tagDataRecv;
using PBQualityPush = Sc0x11B_0x11C::tagDataRecv;
using RedirectPush = Sc0x11F_0x120::tagDataRecv;
using PrivilegePush = Sc0x300_0x301::tagDataRecv;

}  // namespace

CPushDispatcher::CPushDispatcher(const CServerLink& link, const Receivers& receivers, RoomLogCounts& counts)
    : link_(link),
      to_(receivers),
      repeats_(counts.pushes),
      merger_(counts.parts),
      merge_timer_(work_task_.get(), [this](uint32_t) { OnMergeTick(); }) {}

template <>
void CPushDispatcher::OnPush(const QualityPush& push, tagScPushDataReply&) {
  to_.events.Raise(&IZorRoomSink::RoomLogic_OnRecv0x1BScPush, push.stAbilityOption);
  to_.udt.OnRecv0x1BUdtParam(push.stAbilityOption.bufUDTParam);
}

template <>
void CPushDispatcher::OnPush(const PBQualityPush& push, tagScPushDataReply&) {
  to_.events.Raise(&IZorRoomSink::RoomLogic_OnRecvQosPush, push.pAudioControl, push.pVideoControl);
  if (push.pUDTParam) to_.udt.OnReceiveUDTParamPb(*push.pUDTParam);
}

template <>
void CPushDispatcher::OnPush(const NetStatePush& push, tagScPushDataReply&) {
  if (!push.arNetState.empty()) to_.events.Raise(&IZorRoomSink::RoomLogic_OnUserNetState, push.arNetState);
}

template <>
void CPushDispatcher::OnPush(const VideoStatePush& push, tagScPushDataReply&) {
  to_.events.Raise(&IZorRoomSink::RoomLogic_OnUserVideoStateChanged, push.arUserInfo);
}

template <>
void CPushDispatcher::OnPush(const KickOutPush& push, tagScPushDataReply&) {
  to_.events.Raise(&IZorRoomSink::RoomLogic_OnServerKickOut, push.cKickCode);
}

template <>
void CPushDispatcher::OnPush(const PrivilegePush& push, tagScPushDataReply&) {
  to_.events.Raise(&IZorRoomSink::RoomLogic_OnPrivilegeDiffNotify, push.stChange);
}

template <>
void CPushDispatcher::OnPush(const PartPush& push, PartPush::Answer& answer) {
  answer.dwSeq = push.stPart.dwSeq;
  answer.wPartIndex = push.stPart.wPartIndex;
  // Parts within parts would recurse as deep as the server liked.
  if (push.cRecvPath == kRecvEmbedded) return;

  const std::optional<CBIBuffer> packet = merger_.AddPart(push.stPart);
  if (const auto processor = link_.processor(); packet && processor) processor->RecvEmbeddedData(*packet);

  if (merger_.pending() == 0) merge_timer_.KillTimer(kMergeTimer);
  if (merger_.pending() == 1) merge_timer_.SetTimer(CPushMerger::kTickInterval, kMergeTimer, CKLTimer::kPeriodic);
}

void CPushDispatcher::OnMergeTick() {
  merger_.Tick();
  if (merger_.pending() == 0) merge_timer_.KillTimer(kMergeTimer);
}

// The order is never answered: the member's quit is all that the server gets.
void CPushDispatcher::OnRedirectOrder(const tagScPushPacketRecv& packet) {
  VELTRO_LOG_REPEATED(repeats_, packet.wSubCmd, kLogTrace, "ZORSDK", "recv ipredirect cmd");
  if (RedirectPush push; CPushCodec<RedirectPush>().Decode(packet.bufBody, push)) {
    to_.events.Raise(&IZorRoomSink::RoomLogic_OnRecvIpRedirectScPush, push.dwValue1);
  }
}

template <class Recv, class Packet>
void CPushDispatcher::Handle(const Packet& packet) {
  const CZorScPushHandlerT<CPushCodec<Recv>> handler(Recv::kAnswer, link_.proxy());
  handler.OnRecv(packet, [this](const Recv& push, typename Recv::Answer& answer) {
    OnPush(push, answer);
    return true;
  });
}

void CPushDispatcher::Dispatch(const tagScPushPacketRecv& packet) {
  switch (packet.wSubCmd) {
    case QualityPush::kPush:
      return Handle<QualityPush>(packet);
    case PartPush::kPush:
      return Handle<PartPush>(packet);
    case NetStatePush::kPush:
      return Handle<NetStatePush>(packet);
    case VideoStatePush::kPush:
      return Handle<VideoStatePush>(packet);
    case KickOutPush::kPush:
      return Handle<KickOutPush>(packet);
    case RedirectPush::kPush:
      return OnRedirectOrder(packet);
    case kSelfAudioPush:
      return to_.hello.OnSelfAudioSelected();
    case kMembersPush:
      if (const auto members = to_.members.Get()) members->OnRecv0x19ScPush(packet);
      break;
    case kEmbeddedPush:
      to_.embed_cmd.OnRecv0x64ScPush(packet);
      break;
    case kMicDataPush:
      to_.mic_data.OnRecv0x79ScPush(packet);
      break;
    default:
      VELTRO_LOG_REPEATED(repeats_, packet.wSubCmd, kLogTrace, "ZORSDK", "RecvScPush. subcmd=%d, u64uin=%" PRId64 ".",
                          packet.wSubCmd, static_cast<int64_t>(packet.u64uin));
      to_.events.Raise(&IZorRoomSink::RoomLogic_OnRecvOtherScPush, packet);
  }
}

void CPushDispatcher::Dispatch(const tagPBCmdPacket& packet) {
  if (packet.dwSubCmd == PBQualityPush::kPush) Handle<PBQualityPush>(packet);
  if (packet.dwSubCmd == PrivilegePush::kPush) Handle<PrivilegePush>(packet);
}

}  // namespace veltro
