#pragma once

#include <veltro/av/endpoint.h>

#include <memory>

#include "base/log_repeats.h"
#include "client/room_views.h"
#include "keel/weak_ref.h"

namespace veltro::av {

class AVRoomMultiImpl;

// A member of the room. A pending view operation keeps it alive, so that it completes even if the member leaves
// meanwhile. Main thread.
class AVEndpointImpl final : public AVEndpoint, public CRefCountSafe {
 public:
  // `lines` counts the lines on the endpoints of a member, whom a room may bring back without end.
  AVEndpointImpl(WeakRef<AVRoomMultiImpl> room, uint64_t tiny_id, const Info& info, std::shared_ptr<LogRepeats> lines);
  ~AVEndpointImpl() override;

  const std::string& GetId() override { return info_.identifier; }
  const Info& GetInfo() override { return info_; }
  int RequestView(const View& view, CompleteCallback complete_callback, void* custom_data) override;
  int CancelView(int video_src_type, CompleteCallback complete_callback, void* custom_data) override;
  bool MuteAudio(bool is_mute) override;
  bool IsAudioMute() override { return info_.is_audio_mute; }
  bool HasVideo() override { return info_.has_video; }
  bool HasAudio() override;

  // Each returns whether that is news to the host.
  bool SetHasVideo(bool has_video);
  bool SetHasAudio(bool has_audio);

 private:
  int RequestViewInternal(ViewOperation operation, const View& view, CompleteCallback complete_callback,
                          void* custom_data);
  int CheckViewOperation(const AVRoomMultiImpl& room, ViewOperation operation, CompleteCallback complete_callback);
  void OnViewAnswer(CompleteCallback complete_callback, void* custom_data, int code);

  const WeakRef<AVRoomMultiImpl> room_;
  const uint64_t tiny_id_;
  const std::shared_ptr<LogRepeats> lines_;
  Info info_;
  // What the last event said. HasAudio refreshes info_ from the engine, which is ahead of its events.
  bool reported_speaking_ = false;
  ViewOperation view_oper_state_ = ViewOperation::kNone;
};

}  // namespace veltro::av
