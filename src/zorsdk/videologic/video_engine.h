#pragma once

#include <optional>

#include "avox/avox.h"
#include "keel/sync.h"
#include "keel/weak_ref.h"
#include "zorsdk/media/core_session.h"
#include "zorsdk/records/control.h"
#include "zorsdk/videologic/video_frame.h"

namespace veltro {

// What the session asks of a stream that is starting. Neither holds once the session has gone.
struct StreamOptions {
  bool no_local_flow_ctrl = false;
  bool bitmaps = false;
};

StreamOptions GetStreamOptions(const WeakRef<ICoreSession>& session);

// The video sides of a media engine that may be missing, or be closed while other threads use it. Without an engine
// every operation answers false. Any thread; the lock guards the reference and is not held during a call.
class VideoEngine {
 public:
  explicit VideoEngine(CScopePtr<IAvox> engine) : engine_(std::move(engine)) {}

  CScopePtr<IAvox> Get() const { return engine_.Get(); }
  // Stops both sides for good, and hands the engine back if it was still there.
  CScopePtr<IAvox> Close();

  bool Start(AvoxSide side);
  // False when the side was not running.
  bool Stop(AvoxSide side);
  bool IsStarted(AvoxSide side) const;

  // False when the frame is not complete or nothing is being sent.
  bool InputFrame(const tagVideoFrame& frame, uint8_t flag);
  // Hands the settings, if any, to the encoder, if it is running.
  bool ApplyWhileSending(const std::optional<tagVideoQosParam>& param);

 private:
  kl::Guarded<CScopePtr<IAvox>> engine_;
};

// The part of a pushed stream record that describes the stream itself.
constexpr tagVideoStreamQos StreamQosOf(const tagViewStruct& view) {
  return {view.dwCodecType, view.dwWidth, view.dwHeight, view.dwFps,
          view.dwBitrate,   view.dwGt,    view.dwMinQp,  view.dwMaxQp};
}

}  // namespace veltro
