#include "zorsdk/members/quit_handler.h"

namespace veltro {

CRoomQuitHandler::CRoomQuitHandler(WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor,
                                   CScopePtr<tagRoomInfo> room_info)
    : CRoomExchangeT(Cs0x11_0x12::kQuit, std::move(room), std::move(processor)), room_info_(std::move(room_info)) {}

bool CRoomQuitHandler::Quit(uint32_t reason, IZorRoomQuitCallback* callback) {
  const auto room = GetRoomLogic();
  const auto processor = GetCsProcessor();
  if (!room || !processor || processor->GetCsState() != kCsConnected) return false;

  // The state changes before the send, because on another thread the outcome may follow it at once.
  if (!room->ChangeRoomState(kRoomAccepting, kRoomQuitting) && !room->ChangeRoomState(kRoomEntered, kRoomQuitting)) {
    return false;
  }
  Prepare({.dwReason = reason}, callback);
  SendOrFail();
  return true;
}

void CRoomQuitHandler::OnOutcome(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) {
  if (const auto room = GetRoomLogic()) {
    room->DropStateHandler(*this);
    room->ChangeRoomState(kRoomQuitting, kRoomNone);
  }
  if (callback) callback->OnRoomQuitCallback(result, reply, room_info_->dwRoomID);
}

}  // namespace veltro
