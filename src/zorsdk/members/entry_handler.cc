/*
 * Carries a room entry from its start to its outcome, with one handler template for request and
 * accept, each in a plain and a protobuf form. A policy supplies the state the room must wait in,
 * the check of the reply's room id and the report to the callback, while the codec supplies the
 * packet. Start checks the room and the processor, tries out the packet, then prepares the
 * exchange and sends it. HandleReplyData turns a reply into a result, and OnOutcome moves the
 * room's state before the policy reports.
 */
#include "zorsdk/members/entry_handler.h"

#include <limits>

#include "zorsdk/commands/room_entry.h"
#include "zorsdk/commands/room_exchange.h"
#include "zorsdk/transport/packet_coder.h"

namespace veltro {
namespace {

// Where a request and an accept differ. `Report` is given the room only when it has just been entered.
struct RequestPolicy {
  using Callback = IZorRoomRequestCallback;
  static constexpr RoomState kState = kRoomRequesting;

  // The server names the room.
  static bool IsRightRoom(uint32_t room_id, const tagRoomInfo&) { return room_id != 0; }

  static void Report(EZORCALLBACK_RESULT result, const tagRoomRequestReply* reply, ICoreRoomLogic* entered,
                     Callback* callback) {
    if (!callback) return;
    if (entered) {
      // A dwExistingRoom of 0 is reported as new_room = true.
      callback->OnRoomRequestCallback(result, reply, reply->dwRoomID, reply->dwExistingRoom == 0, reply->dwValue5);
    } else {
      callback->OnRoomRequestCallback(result, reply, 0, false, 0);
    }
  }
};

struct AcceptPolicy {
  using Callback = IZorRoomAcceptCallback;
  static constexpr RoomState kState = kRoomAccepting;

  // An accept knows its room beforehand. With 5 in room_info, a reply that names 7 fails the
  // entry.
  static bool IsRightRoom(uint32_t room_id, const tagRoomInfo& room_info) { return room_id == room_info.dwRoomID; }

  static void Report(EZORCALLBACK_RESULT result, const tagRoomAcceptReply* reply, ICoreRoomLogic* entered,
                     Callback* callback) {
    // The list goes into the room even without a callback, and before GetUserList below, so that
    // the callback gets the members from this reply.
    if (entered) entered->ResetUserList(reply->userList);
    if (!callback) return;
    if (entered) {
      callback->OnRoomAcceptCallback(result, reply, reply->dwRoomID, entered->GetUserList(), reply->dwAcceptValue);
    } else {
      callback->OnRoomAcceptCallback(result, reply, 0, {}, 0);
    }
  }
};

template <class Policy, class Codec, class Callback = typename Policy::Callback>
class CRoomEntryHandlerT final : public CRoomExchangeT<Codec, Callback, CBaseEntryHandler<Callback>> {
  using Reply = typename Codec::ReplyRecord;

 public:
  CRoomEntryHandlerT(WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor, CScopePtr<tagRoomInfo> room_info)
      : CRoomEntryHandlerT::CRoomExchangeT(Codec::kTraits, std::move(room), std::move(processor)),
        room_info_(std::move(room_info)) {}

  bool Start(const tagZorAbilityOption& option, Callback* callback) override {
    const auto processor = this->GetCsProcessor();
    if (!GetWaitingRoom() || !processor || processor->GetCsState() == kCsConnecting) return false;
    tagAbilityRequest request{.stAbilityOption = option};
    request.wSubCmdSend = Codec::kTraits.request;
    // Tried before Prepare, so that an entry too long for a packet ends here without being sent.
    if (!CanBuildPacket(request)) {
      LogCsCmdFailure(Codec::kTraits.log_module, EZORCALLBACK_TOO_LONG, request, nullptr);
      this->EndUnsent(std::move(request), callback, EZORCALLBACK_TOO_LONG);
      // True, because the callback is told of EZORCALLBACK_TOO_LONG. False would promise that no
      // callback comes.
      return true;
    }
    this->Prepare(std::move(request), callback);
    return this->SendWhenConnected(*processor);
  }

  bool Withdraw(const Callback* callback) override { return this->Abandon(callback); }

 private:
  // The room, as long as it waits for this entry.
  CScopePtr<ICoreRoomLogic> GetWaitingRoom() const {
    const auto room = this->GetRoomLogic();
    return room && room->GetRoomState() == Policy::kState ? room : nullptr;
  }

  // Only the protobuf form carries the flag.
  void OnSending(tagAbilityRequest& request) override {
    // The flag depends on the current server, which can change after Start, so it is not filled in
    // there.
    if (const auto room = this->GetRoomLogic()) FillAbilityTcpFlag(*room, request.stAbilityOption);
  }

  // Builds the packet as the processor will, with the widest sequence number, and tells whether that succeeds. The
  // coder refuses a packet that is too long; the server that the entry goes to later alters none of its lengths.
  bool CanBuildPacket(tagAbilityRequest request) {
    // `request` is a copy, so the flag set for this trial does not reach the caller's record.
    OnSending(request);
    const Codec codec;
    const auto coder = MakeRef<CPacketCoder>(room_info_);
    CBIPack packet;
    // A number coded as a protobuf varint takes one byte for 1 but five for this value, so a
    // packet that fits with it also fits with a smaller number.
    constexpr uint32_t kWidestSeq = std::numeric_limits<uint32_t>::max();
    return Codec::kTraits.framing == CsFraming::kProtobuf ? coder->EncodePBCsCmd(kWidestSeq, request, codec, packet)
                                                          : coder->EncodeCsCmd(kWidestSeq, request, codec, packet);
  }

  // A room that has left the waiting state is not taken to another server.
  bool MoveToNextServer() override {
    const auto room = GetWaitingRoom();
    return room && room->ConnectNextServer();
  }

  void HandleReplyData(EZORCALLBACK_RESULT& result, const tagAbilityRequest&, const Reply* reply) override {
    // Failure stands unless there is a reply with return code 0 and the right room. A refused
    // reply leaves room_info_ as it was.
    result = EZORCALLBACK_FAIL;
    if (!reply || reply->nRetCode != 0 || !Policy::IsRightRoom(reply->dwRoomID, *room_info_)) return;
    room_info_->dwRoomID = reply->dwRoomID;
    room_info_->dwRoomValue = reply->dwRoomValue;
    result = EZORCALLBACK_SUCCESS;
  }

  void OnOutcome(EZORCALLBACK_RESULT result, const tagAbilityRequest&, const Reply* reply,
                 Callback* callback) override {
    const bool admitted = result == EZORCALLBACK_SUCCESS;
    const auto room = this->GetRoomLogic();
    if (room) room->DropStateHandler(*this);
    // Anything but success takes the room to kRoomNone. If the room is gone, `moved` is false and
    // the callback is still told.
    const bool moved = room && room->ChangeRoomState(Policy::kState, admitted ? kRoomEntered : kRoomNone);
    if (!admitted || !moved) {
      // The server's consent is no success for a room that has stopped waiting for it.
      Policy::Report(admitted ? EZORCALLBACK_FAIL : result, reply, nullptr, callback);
      return;
    }
    // `reply` cannot be null here, since HandleReplyData grants success only with one. Report
    // relies on this when it is given a room.
    Policy::Report(result, reply, room, callback);

    // The room, not yet entered, has ignored a connection that closed while the reply was on its way to this thread.
    const auto processor = this->GetCsProcessor();
    // Checked after the report, so that the callback hears of the entry before the loss is acted
    // on.
    if (processor && processor->GetCsState() == kCsClosed) room->OnConnectionLost();
  }

  // Shared with whoever created the handler, so the ids written on success are seen there too.
  const CScopePtr<tagRoomInfo> room_info_;
};

using CRoomRequestHandler = CRoomEntryHandlerT<RequestPolicy, Cs0x09_0x0A::CCmdCodec>;
using CRoomPBRequestHandler = CRoomEntryHandlerT<RequestPolicy, Cs0x109_0x10A::CCmdCodec>;
using CRoomAcceptHandler = CRoomEntryHandlerT<AcceptPolicy, Cs0x0D_0x0E::CCmdCodec>;
using CRoomPBAcceptHandler = CRoomEntryHandlerT<AcceptPolicy, Cs0x10D_0x10E::CCmdCodec>;

}  // namespace

// The wire form is chosen once, here. Both classes have the same base, so the caller need not know
// which one it holds.
CScopePtr<CBaseRequestHandler> CreateRoomRequestHandler(bool protobuf, const WeakRef<ICoreRoomLogic>& room,
                                                        const WeakRef<IZorCsProcessor>& processor,
                                                        const CScopePtr<tagRoomInfo>& room_info) {
  if (protobuf) return MakeRef<CRoomPBRequestHandler>(room, processor, room_info);
  return MakeRef<CRoomRequestHandler>(room, processor, room_info);
}

CScopePtr<CBaseAcceptHandler> CreateRoomAcceptHandler(bool protobuf, const WeakRef<ICoreRoomLogic>& room,
                                                      const WeakRef<IZorCsProcessor>& processor,
                                                      const CScopePtr<tagRoomInfo>& room_info) {
  if (protobuf) return MakeRef<CRoomPBAcceptHandler>(room, processor, room_info);
  return MakeRef<CRoomAcceptHandler>(room, processor, room_info);
}

bool FillAbilityTcpFlag(const ICoreRoomLogic& room, tagZorAbilityOption& option) {
  const std::optional<tagNetworkAddr> server = room.GetCurrentServer();
  // Without a current server the option keeps the flag it had.
  if (server) option.stGeneralLimit.bTcp = server->bTcp;
  return server.has_value();
}

}  // namespace veltro
