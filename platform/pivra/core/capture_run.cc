#include "pivra/core/capture_run.h"

#include <libyuv.h>

#include <algorithm>
#include <utility>

#include "keel/text.h"

namespace veltro::pivra {
namespace {

constexpr auto kSilenceLimit = std::chrono::seconds(2);

uint32_t PackSize(tagSIZE size) { return static_cast<uint32_t>(size.cx) << 16 | static_cast<uint32_t>(size.cy); }

}  // namespace

void CaptureLink::Event(uint32_t event, uintptr_t value) const {
  if (auto receiver = callback->GetHost()) receiver->OnCaptureEvent(event, 0, 0, value, 0);
}

void CaptureLink::Log(std::string_view text) const {
  Event(kCaptureEventLog, reinterpret_cast<uintptr_t>(bi_utf82utf16(text).c_str()));
}

CaptureRun::CaptureRun(std::shared_ptr<CaptureLink> link, std::unique_ptr<FrameSource> source)
    : link_(std::move(link)), source_(std::move(source)) {}

void CaptureRun::Run(StopSignal& stop) {
  try {
    while (!stop.raised()) {
      if (!AwaitFrame(stop) || stop.raised()) continue;
      const CaptureSettings settings = link_->settings.Get();
      const std::optional<Frame> frame = source_->Read(settings);
      if (!frame) continue;
      silence_reported_ = false;
      if (!link_->paused) Deliver(Convert(*frame, settings.format), stop);
    }
  } catch (const SourceError& error) {
    stop.Raise();
    Lose(error.what());
  }
}

void CaptureRun::Lose(const std::string& why) {
  source_.reset();  // first, so that whoever learns of the loss can open the device again
  link_->Log(why);
  link_->Event(kCaptureEventNoFrame);
}

bool CaptureRun::AwaitFrame(const StopSignal& stop) {
  const FrameSource::Pace pace = source_->GetPace(link_->settings.Get());
  if (pace.descriptor < 0) {
    stop.Wait(due_);
    // After a stall the lost frames are not made up for in a burst.
    due_ = std::max(due_ + pace.period, Clock::now());
    return true;
  }
  const bool ready = stop.Wait(Clock::now() + kSilenceLimit, pace.descriptor);
  if (!ready && !stop.raised() && !std::exchange(silence_reported_, true)) link_->Event(kCaptureEventNoFrame);
  return ready;
}

Frame CaptureRun::Convert(const Frame& frame, uint32_t format) {
  if (frame.format == format) return frame;
  const auto [width, height] = frame.size;
  const uint8_t* bytes = frame.bytes.data();
  if (format == kCaptureFormatI420) {
    i420_.Resize(frame.size);
    libyuv::ARGBToI420(bytes, width * 4, i420_.y(), width, i420_.u(), width / 2, i420_.v(), width / 2, width, height);
    return i420_.frame();
  }
  const size_t luma = static_cast<size_t>(width) * height;
  rgb32_.resize(luma * 4);
  libyuv::I420ToARGB(bytes, width, bytes + luma, width / 2, bytes + luma * 5 / 4, width / 2, rgb32_.data(), width * 4,
                     width, height);
  return {kCaptureFormatRgb32, frame.size, rgb32_};
}

void CaptureRun::Deliver(const Frame& frame, const StopSignal& stop) {
  if (!std::exchange(delivered_, true)) link_->Event(kCaptureEventFirstFrame, PackSize(frame.size));

  recognized_.clear();
  if (auto recognizer = link_->recognizer->GetHost()) recognizer->Recognize(frame.bytes, frame.size, recognized_);
  if (stop.raised()) return;  // possibly from inside one of those two calls
  if (auto receiver = link_->callback->GetHost()) {
    receiver->OnCaptureFrame(frame.format, frame.bytes, frame.size, recognized_, 0);
  }
}

}  // namespace veltro::pivra
