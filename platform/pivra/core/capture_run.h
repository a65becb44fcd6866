#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "keel/sync.h"
#include "keel/weak_ref.h"
#include "pivra/core/frame_source.h"
#include "pivra/core/worker.h"
#include "pivra/pivra.h"

namespace veltro::pivra {

// What a capture object shares with its capture thread, which may outlive it by one call. Any thread.
struct CaptureLink {
  void Event(uint32_t event, uintptr_t value = 0) const;
  void Log(std::string_view text) const;

  const WeakRef<IAVDCaptureCallback> callback = MakeRef<CRefObjectProxy<IAVDCaptureCallback>>();
  const WeakRef<IAVDImageRecognizer> recognizer = MakeRef<CRefObjectProxy<IAVDImageRecognizer>>();
  kl::Guarded<CaptureSettings> settings;
  std::atomic<bool> paused = false;
};

// One run of the capture thread: it paces a source and delivers its frames.
class CaptureRun {
 public:
  CaptureRun(std::shared_ptr<CaptureLink> link, std::unique_ptr<FrameSource> source);

  // Returns when the signal is raised. A lost source raises it too.
  void Run(StopSignal& stop);
  // On the run's thread, once it has stopped: the source is closed, and the host is told why, as of a lost camera.
  void Lose(const std::string& why);

 private:
  bool AwaitFrame(const StopSignal& stop);
  Frame Convert(const Frame& frame, uint32_t format);
  void Deliver(const Frame& frame, const StopSignal& stop);

  const std::shared_ptr<CaptureLink> link_;
  std::unique_ptr<FrameSource> source_;
  Clock::time_point due_ = Clock::now();
  bool delivered_ = false;
  bool silence_reported_ = false;
  I420Buffer i420_;
  std::vector<uint8_t> rgb32_;
  std::vector<uint8_t> recognized_;  // the recognizer's answer for the frame being delivered
};

}  // namespace veltro::pivra
