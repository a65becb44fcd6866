#include "avox/video_receiver.h"

#include <atomic>
#include <string>

#include "avox/video_codec.h"

namespace veltro::avox {
namespace {

constexpr size_t kBacklog = 64;
constexpr Millis kBigStreamPatience{1000};
// Each failure costs a new decoder and a wait for the next key frame, so a run of them means a stream that no decoder
// here can take: a hostile or broken sender, or a machine short of memory.
constexpr uint32_t kFailuresToStop = 3;

}  // namespace

// What lasts from one frame of a stream to the next. A stream that starts over gets a new one.
struct DecodingState {
  // The decoding thread's.
  std::unique_ptr<VideoDecoder> decoder;  // null: only a key frame will do
  uint8_t decoder_codec = 0;
  uint64_t next_serial = 0;
  uint32_t failures = 0;  // in a row

  // Set by the decoding thread: its frames are no longer decoded, until its sender starts over.
  std::atomic<bool> stopped = false;

  // Behind the receiver's lock.
  tagVideoRecvStat stat;
  RateMeter frames;
  RateMeter bytes;
  std::optional<Millis> last_picture;
};

bool VideoReceiver::Member::ShowsBig(Millis now) const {
  return big.state && big.state->last_picture && now - *big.state->last_picture <= kBigStreamPatience;
}

tagVideoRecvQuality VideoReceiver::Report::Quality() const {
  return {.fLoss = recent_loss,
          .dwJitter = stat.value13,
          .dwRecvBitrate = stat.value11,
          .dwDecodeBitrate = stat.value12,
          .dwFps = stat.value8,
          .dwWidth = stat.value3,
          .dwHeight = stat.value4,
          .dwCodecType = stat.value7,
          .dwPackets = stat.value5,
          .dwDelay = stat.value14};
}

VideoReceiver::VideoReceiver(Outlet outlet)
    : FrameWorker("AvoxDecode", kBacklog, outlet, "Video decoding"), outlet_(std::move(outlet)) {}

bool VideoReceiver::Input(uint32_t index, uint64_t sender, const Block& block, Millis now) {
  if (stopped()) return false;
  const std::lock_guard hold(lock_);
  Member* const member = members_.Admit(index, now);
  if (!member) return false;
  Stream& stream = block.header.kind == kBlockSmallVideo ? member->small : member->big;
  const auto place = stream.tracker.Track(block, now);
  if (!place) return false;
  if (place->restarted) {
    stream.assembler = {};
    stream.state = std::make_shared<DecodingState>();
  }
  if (stream.state->stopped) return true;
  stream.assembler.Insert(place->sequence, block, now);
  while (std::optional<AssembledFrame> frame = stream.assembler.Take()) {
    if (!Post({index, sender, stream.serial++, std::move(*frame), stream.state})) return false;
  }
  return true;
}

void VideoReceiver::Process(IncomingFrame& incoming) {
  DecodingState& state = *incoming.state;
  const BlockHeader& header = incoming.frame.header;
  const bool follows = std::exchange(state.next_serial, incoming.serial + 1) == incoming.serial;
  if (!follows || header.codec != state.decoder_codec) state.decoder.reset();
  if (state.stopped) return;
  if (!state.decoder && header.marked) {
    std::string error;
    state.decoder = MakeVideoDecoder(header.codec, &error);
    state.decoder_codec = header.codec;
    if (!state.decoder) {
      return StopStream(incoming, StopCause::kUnmade,
                        std::string("a member's ") + CodecName(header.codec) + " decoder cannot be made: " + error);
    }
  }
  if (!state.decoder) return;

  const std::optional<PictureView> picture = state.decoder->Decode(incoming.frame.data);
  state.failures = picture ? 0 : state.failures + 1;
  if (!picture) state.decoder.reset();
  if (state.failures == kFailuresToStop) {
    StopStream(incoming, StopCause::kUndecodable,
               std::string("a member's ") + CodecName(header.codec) + " pictures failed to decode " +
                   std::to_string(kFailuresToStop) + " times in a row");
  }
  if (!Record(incoming, picture)) return;

  packed_.Assign(*picture, picture->width, picture->height);
  if (auto sink = outlet_.sink->GetHost()) {
    sink->OnOXVideoFrame(incoming.index, kAvoxColorI420, packed_.bytes, static_cast<uint32_t>(packed_.width),
                         static_cast<uint32_t>(packed_.height), header.flag);
  }
}

// The member's stream is no longer decoded. The first stop of each member and cause is told, with the member's tiny id,
// as "Video decoding stopped: a member's VP8 decoder cannot be made: Memory allocation error, tiny id = 7".
void VideoReceiver::StopStream(const IncomingFrame& incoming, StopCause cause, const std::string& why) {
  DecodingState& state = *incoming.state;
  state.decoder.reset();
  state.stopped = true;
  if (told_stops_.size() >= kMaxToldStops || !told_stops_.emplace(incoming.sender, cause).second) return;
  Tell(why + ", tiny id = " + std::to_string(incoming.sender));
}

// True when the picture is to be shown. The frame's memory goes back to its stream.
bool VideoReceiver::Record(IncomingFrame& incoming, const std::optional<PictureView>& picture) {
  const Millis now = Now();
  DecodingState& state = *incoming.state;
  const std::lock_guard hold(lock_);
  if (!picture) {
    ++state.stat.value10;
    return false;
  }
  state.stat.value3 = static_cast<uint32_t>(picture->width);
  state.stat.value4 = static_cast<uint32_t>(picture->height);
  state.stat.value7 = incoming.frame.header.codec;
  ++state.stat.value9;
  state.stat.value14 = static_cast<uint32_t>((now - incoming.frame.first_seen).count());
  state.frames.Add(1, now);
  state.bytes.Add(incoming.frame.data.size(), now);
  state.last_picture = now;

  // While the frame waited, its index may have gone to somebody else, or its stream may have started over.
  Member* const member = members_.Find(incoming.index);
  if (!member) return false;
  for (Stream* stream : {&member->big, &member->small}) {
    if (stream->state == incoming.state) stream->assembler.Recycle(std::move(incoming.frame.data));
  }
  return member->big.state == incoming.state || (member->small.state == incoming.state && !member->ShowsBig(now));
}

std::optional<VideoReceiver::Report> VideoReceiver::ReportOn(uint32_t index, Millis now) {
  const std::lock_guard hold(lock_);
  const Member* const member = members_.Find(index);
  if (!member) return std::nullopt;
  const Stream& stream = member->ShowsBig(now) || !member->small.state ? member->big : member->small;

  tagVideoRecvStat stat = stream.state->stat;
  stat.value5 = stream.tracker.counters().received;
  stat.value6 = stream.tracker.counters().lost;
  stat.value8 = stream.state->frames.PerSecond(now);
  stat.value11 = stream.tracker.Kbps(now);
  stat.value12 = stream.state->bytes.Kbps(now);
  stat.value13 = static_cast<uint32_t>(stream.tracker.jitter().count());
  return Report{stat, stream.tracker.RecentLoss(now)};
}

}  // namespace veltro::avox
