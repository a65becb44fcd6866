/*
 * Asks the server to change the member's AV state and keeps the room's dwAVState in step with the
 * answers. The request carries the wanted state and the present one. The stored state does not
 * change on sending, but only when a successful result arrives, and then by the transition table.
 */
#include "zorsdk/commands/av_state.h"

#include "base/log.h"

namespace veltro::Cs0x25_0x26 {
namespace {

constexpr uint32_t kAnyState = 0;

struct Transition {
  uint32_t response;
  uint32_t from;
  uint32_t to;
};

// Whatever is not listed leaves the state as it is.
constexpr Transition kTransitions[] = {
    {1, kAnyState, 3}, {2, kAnyState, 2}, {3, kAnyState, 1}, {4, kAnyState, 2}, {5, 1, 2}, {5, 2, 4},
};

// The first matching row decides. Response 5 leads from state 1 to 2 and from 2 to 4, but in state
// 3 it matches no row and the state stays 3.
uint32_t StateAfter(uint32_t response, uint32_t state) {
  for (const Transition& transition : kTransitions) {
    if (transition.response != response) continue;
    if (transition.from == kAnyState || transition.from == state) return transition.to;
  }
  return state;
}

}  // namespace

bool CCmdCodec::EncodeBody(const tagDataSend& request, CBIPack& pack) const {
  pack.Adduint8(request.cRequestedState);
  pack.Adduint32(request.dwCurrentState);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  reader.Getuint32(reply.dwResponseState);
  reader.Getuint32(reply.dwValue2);
  return true;
}

bool CCsCmdJob::ChangeAVState(uint32_t state, IZorChangeAVStateCallback* callback) {
  if (SendCsCmd({.cRequestedState = static_cast<uint8_t>(state), .dwCurrentState = room_info_->dwAVState}, callback)) {
    return true;
  }
  ZOR_LOG("ChangeAVState Error");
  return false;
}

void CCsCmdJob::OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) {
  // A missing reply counts as response 0, which no transition lists, so the state then stays as it
  // is.
  const uint32_t response = reply ? reply->dwResponseState : 0;
  // Done before the callback, which can therefore already read the new state from the room.
  if (result == EZORCALLBACK_SUCCESS) room_info_->dwAVState = StateAfter(response, room_info_->dwAVState);
  if (callback) callback->OnChangeAVStateCallback(result, reply, request.cRequestedState, response);
}

}  // namespace veltro::Cs0x25_0x26
