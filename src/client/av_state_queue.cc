/*
 * Sends the member's state changes one by one. ChangeAVState queues a request and sends it at once
 * only if it is alone; the reply's callback notes the state if it was granted, removes the head
 * and posts ChangeAVStateNext for the rest. A request stays at the head while in flight, so a
 * queue that is not empty means that new requests must wait.
 */
#include "client/av_state_queue.h"

#include "base/posted_call.h"
#include "client/common/client_log.h"
#include "client/refusals.h"
#include "client/room_multi_impl.h"

namespace veltro::av {
namespace {

// Outcomes with which a server declines, whatever the reply's result says.
constexpr uint32_t kResponseNoPermission = 1;
constexpr uint32_t kResponseNoPlace = 4;

}  // namespace

void AVStateQueue::OnEntered() {
  // Set ahead of any reply, so it stays audio even if the request below fails.
  av_state_ = kAVStateAudio;
  ChangeAVState(kAVStateAudio);
}

int AVStateQueue::ChangeAVState(uint32_t av_state) {
  CLIENT_LOG("ChangeAVState. av_state = %d.", av_state);
  REQUIRE_ROOM(room_.IsInRoom() && room_.GetRoomLogic()->GetRoomState() == kRoomEntered, AV_ERR_ROOM_NOT_EXIST);

  av_state_queue_.push_back(av_state);
  // With a second entry, the head's reply or a posted ChangeAVStateNext will get to this one.
  if (av_state_queue_.size() > 1 || SendHead()) return AV_OK;
  CLIENT_ERROR("ERROR. ChangeAVState failed. av_state = %d.", av_state);
  av_state_queue_.clear();
  return AV_ERR_FAILED;
}

void AVStateQueue::ChangeAVStateNext() {
  // A request that cannot be sent is dropped and the next one tried; one that was sent stays until
  // its reply.
  for (; !av_state_queue_.empty(); av_state_queue_.pop_front()) {
    CLIENT_LOG("ChangeAVStateNext. av_state = %d.", av_state_queue_.front());
    REQUIRE_ROOM(room_.IsInRoom(), );
    if (SendHead()) return;
    CLIENT_ERROR("ERROR. ChangeAVStateNext failed. av_state = %d.", av_state_queue_.front());
  }
}

bool AVStateQueue::SendHead() { return room_.GetRoomLogic()->ChangeAVState(av_state_queue_.front(), callback_); }

void AVStateQueue::OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply,
                                           uint32_t requested_state, uint32_t response_state) {
  REQUIRE_ROOM(room_.IsInRoom(), );
  if (result == EZORCALLBACK_SUCCESS) {
    const bool ok = ServerResult(reply) == 0;
    VELTRO_LOG(ok ? kLogTrace : kLogError, "Client",
               "OnChangeAVStateCallback.%s. result = %d, retCode = %d, request av state = %d, respone av state = %d.",
               ok ? "OK" : "ERROR", result, ServerResult(reply), requested_state, response_state);
  } else {
    LogCommandFailure("OnChangeAVStateCallback", room_.relation_id(), result, reply);
  }

  // A reply may report success and still decline: with a response state of 4, av_state_ keeps its
  // old value.
  const bool declined = response_state == kResponseNoPermission || response_state == kResponseNoPlace;
  if (!declined && CompletionCode(result, reply) == AV_OK) av_state_ = requested_state;

  if (!av_state_queue_.empty()) av_state_queue_.pop_front();
  // Posted, so that the next request is not sent from within this callback.
  if (!av_state_queue_.empty()) PostToMain(weak_, &AVStateQueue::ChangeAVStateNext);
}

}  // namespace veltro::av
