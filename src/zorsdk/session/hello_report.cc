#include "zorsdk/session/hello_report.h"

#include <iterator>
#include <utility>

namespace veltro {
namespace {

// A stream's source as a bit of tagHelloSend::dwFlags1 or dwFlags2.
uint32_t SourceBit(uint32_t source_type) {
  static constexpr uint32_t kBits[] = {0, 0x800, 0x200, 0x400, 0x1000};
  return source_type < std::size(kBits) ? kBits[source_type] : 0;
}

void FillVideo(ICoreVideoLogic& video, tagHelloSend& hello) {
  const bool sending = video.IsEncodeStarted();
  if (video.GetCameraCount() > 0) hello.cStateFlags |= kHelloHasCamera | (sending ? 0 : kHelloCameraNotSent);
  if (sending) hello.dwFlags1 |= SourceBit(video.GetVideoSrcType());
  hello.dwFlags2 |= SourceBit(video.SubVideo().GetSubVideoSrcType());
  hello.dwVideoValue = video.SubVideo().GetSubEncodeMode();
  video.FillVideoStatistics(hello.stVideoReport);
}

tagAudioReportState ToReport(tagAudioQualityInfo info) {
  return {.value1 = info.dwPackets,
          .value2 = info.dwLost,
          .value3 = info.dwLossCount,
          .value4 = info.dwLate,
          .value5 = info.dwConcealed,
          .value6 = info.dwFlow,
          .value7 = info.dwJitter,
          .value8 = info.dwDelay,
          .value9 = info.dwQuality,
          .vecChannels = std::move(info.vecChannels)};
}

}  // namespace

void FillHelloMedia(IZorAudioLogic* audio, ICoreVideoLogic* video, tagHelloSend& hello) {
  if (video) FillVideo(*video, hello);
  if (!audio || !audio->IsCaptureStarted()) hello.cStateFlags |= kHelloMicrophoneOff;
  if (audio) hello.stAudioReport = ToReport(audio->GetQualityInfo(true).value_or(tagAudioQualityInfo{}));
}

}  // namespace veltro
