/*
 * Takes pictures on any thread and leaves the encoding to one worker thread. Input checks a
 * picture, converts it to I420 and queues it with the settings of that moment. Process passes it
 * to the big and then the small stream, and hands its memory back to Input through spare_. Quality
 * puts both streams' figures together with the rate of incoming pictures.
 */
#include "avox/video_sender.h"

#include "avox/frame_convert.h"

namespace veltro::avox {
namespace {

constexpr size_t kBacklog = 2;  // an encoder that cannot keep up loses frames, not time
constexpr uint32_t kMaxInputSide = 8192;

bool Import(uint32_t color, std::span<const uint8_t> data, int width, int height, Picture& picture) {
  if (color != kAvoxColorI420 && color != kAvoxColorNV12 && color != kAvoxColorRGB32) return false;
  // Input's bound on the sides keeps these products small: 8192 x 8192 at four bytes a pixel is
  // 268435456, which fits an int. A buffer longer than needed is accepted.
  if (data.size() < (color == kAvoxColorRGB32 ? 4 * LumaBytes(width, height) : I420Bytes(width, height))) return false;
  if (color == kAvoxColorI420) {
    picture.Assign(PackedI420(data.data(), width, height), width, height);
  } else {
    picture.Resize(width, height);
    (color == kAvoxColorNV12 ? NV12_I420 : RGB32_I420)(data.data(), picture.bytes.data(), width, height);
  }
  return true;
}

tagVideoStreamQuality QualityOf(const tagVideoSendStat& stat) {
  return {.dwWidth = stat.value2,
          .dwHeight = stat.value3,
          .dwCodecType = stat.value1,
          .dwFps = stat.value4,
          .dwBitrate = stat.value7};
}

}  // namespace

VideoSender::VideoSender(const Outlet& outlet)
    : FrameWorker("AvoxEncode", kBacklog, outlet, "Video encoding"), big_(outlet), small_(outlet) {}

bool VideoSender::Input(uint32_t color, std::span<const uint8_t> data, uint32_t width, uint32_t height, uint8_t flag,
                        const VideoSendSettings& settings) {
  if (stopped() || width == 0 || height == 0 || width > kMaxInputSide || height > kMaxInputSide) return false;
  OutgoingFrame frame{.picture = spare_.Exchange({}), .flag = flag, .time = Now(), .settings = settings};
  if (!Import(color, data, static_cast<int>(width), static_cast<int>(height), frame.picture)) return false;
  // Counted before Post and whatever it answers, so the capture rate can exceed the rate of
  // encoded frames.
  input_rate_.With([&](RateMeter& meter) { meter.Add(1, frame.time); });
  return Post(std::move(frame));
}

// A stream whose encoder cannot be made stops the sending, as a refused thread does: its viewers would otherwise wait
// for pictures that never come, while each frame tried another encoder.
void VideoSender::Process(OutgoingFrame& frame) {
  const tagVideoQosParam& qos = frame.settings.qos;
  VideoStream* failed = nullptr;
  if (frame.settings.second_stream) {
    // big_ carries the single stream here, under the small stream's settings when the big codec is
    // none.
    const tagVideoStreamQos& only = qos.oBigStream.dwCodecType != kVideoCodecNone ? qos.oBigStream : qos.oSmallStream;
    if (!big_.Send(frame, only, kBlockSubVideo)) failed = &big_;
  } else if (!big_.Send(frame, qos.oBigStream, kBlockBigVideo)) {
    // A stop that came during the big stream's turn spares the small one's.
    failed = &big_;
  } else if (!stopped() && !small_.Send(frame, qos.oSmallStream, kBlockSmallVideo)) {
    failed = &small_;
  }
  if (failed && !stopped()) {
    return Halt(std::string("its ") + CodecName(failed->codec()) + " encoder cannot be made: " + failed->error());
  }
  spare_.Set(std::move(frame.picture));
}

tagVideoSendQuality VideoSender::Quality() const {
  const tagVideoSendStat big = Statistics(true);
  const tagVideoSendStat small = Statistics(false);
  // value1 is 0 until a stream has sent a frame, and again once its codec is none, so dwStreams
  // leaves out such a stream.
  return {.dwCaptureFps = input_rate_.Get().PerSecond(Now()),
          .oBigStream = QualityOf(big),
          .oSmallStream = QualityOf(small),
          .dwStreams = uint32_t{big.value1 != 0} + uint32_t{small.value1 != 0},
          .dwTargetBitrate = big.value9 + small.value9,
          .dwSentBitrate = big.value7 + small.value7};
}

}  // namespace veltro::avox
