#pragma once

#include <cstdint>
#include <deque>

#include "client/device/device_host.h"
#include "zorsdk/commands/av_state.h"

namespace veltro::av {

class AVRoomMultiImpl;

// Tells the server what the member sends, one request at a time and in order. Main thread.
class AVStateQueue {
 public:
  explicit AVStateQueue(AVRoomMultiImpl& room) : room_(room) {}

  // A member enters with sound only.
  void OnEntered();
  // A public result code: 0 when the request was sent or queued.
  int ChangeAVState(uint32_t av_state);

  // What the state will be if the server agrees to all that is asked.
  uint32_t requested() const { return av_state_queue_.empty() ? av_state_ : av_state_queue_.back(); }

  void OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t requested_state,
                               uint32_t response_state);

 private:
  void ChangeAVStateNext();
  bool SendHead();

  WeakOwner<AVStateQueue> weak_{this};
  AVRoomMultiImpl& room_;
  uint32_t av_state_ = kAVStateNone;     // what the server agreed to last
  std::deque<uint32_t> av_state_queue_;  // the head is in flight, or about to be
  CKLRefSinkPtr<CZorChangeAVStateCallback<AVStateQueue>> callback_{this};
};

}  // namespace veltro::av
