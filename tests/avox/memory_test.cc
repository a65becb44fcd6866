// The engine where the system has no memory: the libraries that it calls are given none, one allocation at a time, and
// no signal ends the process; each making fails whole and says why.
#include <gmock/gmock.h>

#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "avox/audio_side.h"
#include "avox/codec_memory.h"
#include "avox/device_table.h"
#include "avox/video_codec.h"
#include "avox/virtual_devices.h"
#include "avox/voice_processor.h"
#include "keel/ref_count.h"
#include "keel/weak_ref.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/media.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

constexpr char kNoMemory[] = "Cannot allocate memory";

// How many allocations `step` asks for on the calling thread, once it has made what lasts beyond its first time.
long MallocsOf(const std::function<void()>& step) {
  step();
  const long before = MallocsMade();
  step();
  return MallocsMade() - before;
}

// The largest states: stereo at 48 kHz in 60 ms frames, with the echo canceller made by the first frame.
TEST(Memory, AVoiceProcessorShortOfMemoryFailsWholeAndItsReserveComesBack) {
  if (kWhyNoFailingMalloc) GTEST_SKIP() << kWhyNoFailingMalloc;
  const avox::AudioFormat format{48000, 2};
  const avox::Millis frame{60};
  std::vector<int16_t> sound(format.Samples(frame), 1000);
  const std::vector<int16_t> played(sound.size() / 2, 500);
  const avox::VoiceSwitches all{.echo_cancelling = true, .noise_suppression = true, .gain_control = true};
  const auto process = [&] { avox::VoiceProcessor(format, frame).Process(sound, played, all); };
  const long mallocs = MallocsOf(process);
  ASSERT_GT(mallocs, 60);

  for (const Refusal refusal : {Refusal::kThatOne, Refusal::kThatAndEveryLater}) {
    for (long nth = 1; nth <= mallocs; ++nth) {
      SCOPED_TRACE(nth);
      bool refused = false;
      try {
        const MallocsFail fail(nth, refusal);
        process();
      } catch (const std::bad_alloc&) {
        refused = true;
      }
      EXPECT_TRUE(refused);
    }
  }
  process();
}

// Takes all that the small reserve has left, as live codecs do with the pieces they are given while memory is out, and
// gives it back when it goes.
class HeldReserve {
 public:
  HeldReserve() {
    pieces_.reserve(kMostPieces);
    const MallocsFail fail(1, Refusal::kThatAndEveryLater);
    for (size_t size = size_t{64} << 10; size != 0; size /= 8) {
      while (pieces_.size() < kMostPieces) {
        void* piece = veltro_codec_malloc(size);
        if (!piece) break;
        pieces_.push_back(piece);
      }
    }
  }
  HeldReserve(const HeldReserve&) = delete;
  ~HeldReserve() {
    for (void* piece : pieces_) veltro_codec_free(piece);
  }

 private:
  static constexpr size_t kMostPieces = 1000;
  std::vector<void*> pieces_;
};

size_t BytesInUse() {
  const struct mallinfo2 figures = mallinfo2();
  return figures.uordblks + figures.hblkhd;
}

TEST(Memory, AnH264CodecShortOfMemoryIsNotMadeAndSaysSo) {
  if (kWhyNoFailingMalloc) GTEST_SKIP() << kWhyNoFailingMalloc;
  // The size that a call's camera sends; screen content takes more than twice the memory at a size.
  const avox::VideoEncoderConfig config{.codec = kVideoCodecH264, .width = 320, .height = 240, .fps = 15, .kbps = 300};
  avox::VideoEncoderConfig screen = config;
  screen.screen = true;
  const struct {
    const char* codec;
    std::function<bool(std::string* error)> make;
  } kCases[] = {
      {"encoder", [&](std::string* error) { return avox::MakeH264Encoder(config, error) != nullptr; }},
      {"screen encoder", [&](std::string* error) { return avox::MakeH264Encoder(screen, error) != nullptr; }},
      {"decoder", [](std::string* error) { return avox::MakeH264Decoder(error) != nullptr; }},
  };
  for (const auto& [codec, make] : kCases) {
    SCOPED_TRACE(codec);
    const long mallocs = MallocsOf([&] { ASSERT_TRUE(make(nullptr)); });
    ASSERT_GT(mallocs, 5);
    const size_t in_use = BytesInUse();
    // One refused, or memory that runs out and stays out for the rest of the making, while live codecs hold all of the
    // small reserve.
    const HeldReserve held;
    for (const Refusal refusal : {Refusal::kThatOne, Refusal::kThatAndEveryLater}) {
      for (long nth = 1; nth <= mallocs; ++nth) {
        SCOPED_TRACE(testing::Message() << (refusal == Refusal::kThatOne ? "that one: " : "that and later: ") << nth);
        std::string why;
        bool made = false;
        try {
          const MallocsFail fail(nth, refusal);
          made = make(&why);
        } catch (const std::bad_alloc&) {
          why = kNoMemory;  // an allocation of the library's own code, not of the codec's
        }
        EXPECT_FALSE(made);
        EXPECT_EQ(why, kNoMemory);
      }
    }
    EXPECT_LT(BytesInUse(), in_use + (size_t{1} << 20)) << "what the makings took has not all gone back";
  }

  // Whatever the reserve gave has come back, and the codecs work.
  const auto encoder = avox::MakeH264Encoder(config);
  const auto decoder = avox::MakeH264Decoder();
  ASSERT_TRUE(encoder && decoder);
  const CBIBuffer picture = MovingPicture(config.width, config.height, 0);
  const auto encoded = encoder->Encode(avox::PackedI420(picture.data(), config.width, config.height), true);
  ASSERT_TRUE(encoded);
  const auto decoded = decoder->Decode(encoded->data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, config.width);
}

// Records the events, on the device's thread. The first one ends the refusal there, so that recording it can allocate.
class LossSink final : public IAvoxSink {
 public:
  bool OnOXEvent(uint32_t, uint32_t event, uint32_t param0, const void* param1) override {
    EndMallocRefusals();
    events.Add({event, param0, static_cast<const char*>(param1)});
    return true;
  }
  bool OnOXSendData(std::span<const uint8_t>) override { return true; }
  bool OnOXVideoFrame(uint32_t, uint32_t, std::span<const uint8_t>, uint32_t, uint32_t, uint8_t) override {
    return true;
  }
  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  struct Event {
    uint32_t event = 0;
    uint32_t kind = 0;
    std::string device;
    bool operator==(const Event&) const = default;
  };
  Recorder<Event> events;
};

TEST(Memory, ADeviceWhoseLossCannotBeWrittenIsStillToldAsLost) {
  if (kWhyNoFailingMalloc) GTEST_SKIP() << kWhyNoFailingMalloc;
  setenv(avox::kMicrophonesVariable, "tone", 1);
  avox::AudioDeviceTable::Instance().Refresh();
  LossSink sink;
  Recorder<std::string> lines;
  const avox::Outlet outlet{MakeRef<CRefObjectProxy<IAvoxSink>>(&sink),
                            [&](const std::string& line) { lines.Add(line); }};
  // The pump ends as a lost device's does, leaving its thread no memory for the line that tells of it.
  avox::AudioSide side(AudioDirection::kCapture, outlet,
                       [](avox::AudioStream&) { RefuseMallocs(1, Refusal::kThatAndEveryLater); });
  ASSERT_TRUE(side.Select(kAudioDeviceDefault));
  ASSERT_TRUE(side.Start());
  const std::string id = side.DeviceInUse();
  EXPECT_THAT(sink.events.Take(1), testing::ElementsAre(LossSink::Event{kAvoxEventDeviceLost, kAvoxLostCapture, id}));
  side.Stop();
  EXPECT_TRUE(lines.all().empty());
  unsetenv(avox::kMicrophonesVariable);
  avox::AudioDeviceTable::Instance().Refresh();
}

}  // namespace
}  // namespace veltro::test
