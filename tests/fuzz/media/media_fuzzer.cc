// Media blocks: through the jitter buffer, the assembler and the decoders of a whole engine.
#include <array>

#include "avox/avox.h"
#include "avox/block.h"
#include "avox/video_codec.h"
#include "keel/clock_control.h"
#include "tests/fuzz/support/script.h"
#include "tests/support/media.h"
#include "tests/support/wait.h"

namespace veltro::fuzz {
namespace {

// Feeds scripted blocks to a whole engine, pulls sound from it, moves the clock and reads its
// figures, then waits for one last picture, which shows that the decoder has caught up. Engine is
// also the engine's sink: it collects the blocks sent and checks every picture shown. Seeds come
// from engines that capture a tone or encode moving pictures, whose sent blocks become the steps
// of a script.
enum Action : uint8_t {
  kBlock,   // from the sender that the argument names
  kListen,  // to as many periods of sound as the argument says
  kPause,
  kActions,
};

constexpr kl::Milliseconds kAudioPeriod = 20ms;
// A step's argument is taken modulo this, so it listens to 0 to 7 periods.
constexpr uint32_t kMaxPeriods = 8;
// Kept for the picture that AwaitDecoder sends; the recorded blocks come from sender 1.
constexpr uint32_t kLastSender = 1000;

class Engine final : IAvoxSink {
 public:
  Engine() { engine_->SetSink(this); }
  // The sink is cleared while this object is still whole, so the engine has no half-destroyed one
  // to call.
  ~Engine() { engine_->SetSink(nullptr); }

  IAvox* operator->() const { return engine_; }

  test::Recorder<CBIBuffer> sent;
  CKLEvent last_sender_shown;

 private:
  bool OnOXSendData(ByteSpan block) override { return sent.Add(ToBuffer(block)), true; }
  bool OnOXVideoFrame(uint32_t index, uint32_t, ByteSpan data, uint32_t width, uint32_t height, uint8_t) override {
    Require(width <= avox::kMaxVideoSide && height <= avox::kMaxVideoSide, "no picture is oversized");
    // One full plane and two of half the width and height, rounded up. A picture of 5x3 has 15 + 3
    // * 2 * 2 = 27 bytes.
    Require(data.size() == width * height + (width + 1) / 2 * ((height + 1) / 2) * 2, "a picture is whole");
    if (index == kLastSender) last_sender_shown.Post();
    return true;
  }
  bool OnOXEvent(uint32_t, uint32_t, uint32_t, const void*) override { return true; }
  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  // Declared last and so released first, before the recorder and the event that the callbacks use.
  const CScopePtr<IAvox> engine_ = CreateMultiAvox();
};

CBIBuffer MakeKeyFrameBlock() {
  constexpr int kSide = avox::kMinVideoSide;
  const auto encoder = avox::MakeVp8Encoder({.width = kSide, .height = kSide, .fps = 10, .kbps = 50});
  const CBIBuffer picture = test::MovingPicture(kSide, kSide, 0);
  // The flag asks for a key frame, as a sender not seen before has no earlier picture to build on.
  const auto frame = encoder->Encode(avox::PackedI420(picture.data(), kSide, kSide), true);
  CBIBuffer block;
  avox::WriteBlock({{.kind = kBlockBigVideo, .codec = kVideoCodecVP8, .marked = true}, frame.value().data}, block);
  return block;
}

// Frames are decoded in order, so once a sound one has been shown, all before it have been dealt with.
void AwaitDecoder(Engine& engine) {
  // Encoded once and used again for each input, which spares every run an encoder.
  static const CBIBuffer key_frame = MakeKeyFrameBlock();
  kl::AdvanceClock(2s);  // after which a new sender always finds room
  engine->InputPacket(kLastSender, 0, key_frame, kLastSender);
  Require(engine.last_sender_shown.Wait(test::kPatience), "a sound picture is shown after whatever came before");
}

// The clock moves one period before each pull, so the engine sees sound taken at an even pace. The
// sound and its figures are dropped: the point is to run the code behind them.
void Listen(Engine& engine, uint32_t periods) {
  std::array<uint8_t, kAvoxPullAudioBytes> sound;
  for (uint32_t bytes, rate, channels; periods > 0; --periods) {
    kl::AdvanceClock(kAudioPeriod);
    engine->PullAudio(sound, bytes, rate, channels);
  }
}

void ReadFigures(Engine& engine, uint8_t sender) {
  tagAudioQualityInfo audio;
  engine->GetAudioQualityInfo(audio, true);
  tagVideoRecvQuality video;
  engine->GetRecvStat(sender, video);
}

CBIBuffer RecordSound(const tagAudioQosParam& settings) {
  constexpr size_t kBlocks = 6;
  // Set before the engine is made, so that it is in place however early the engine looks for its
  // microphones.
  setenv("VELTRO_MICROPHONES", "tone", 1);
  Engine engine;
  engine->SetAudioQosParam(settings);
  engine->SelectDevice(AudioDirection::kCapture, 0);
  engine->Start(AvoxSide::kAudioCapture);
  const std::vector<CBIBuffer> blocks = engine.sent.Take(kBlocks);
  Require(blocks.size() >= kBlocks, "the microphone is sent");

  Script script;
  // Each block is followed by one period of listening, so sound is pulled while blocks still
  // arrive.
  for (size_t i = 0; i < kBlocks; ++i) script.insert(script.end(), {{kBlock, 1, blocks[i]}, {kListen, 1}});
  // Plays out what is still buffered. Seven is the most a step can ask for, as 8 would wrap to 0;
  // with the six above it makes 13 periods, or 260 ms.
  script.push_back({kListen, kMaxPeriods - 1});
  return WriteScript(script);
}

CBIBuffer RecordPictures(uint32_t codec, uint32_t mtu, bool small_too) {
  const tagVideoStreamQos big{.dwCodecType = codec, .dwWidth = 48, .dwHeight = 32, .dwFps = 10, .dwBitrate = 30};
  tagVideoQosParam settings{.oBigStream = big, .uiIMtu = mtu, .uiPMtu = mtu, .uiGop = 3};
  if (small_too) settings.oSmallStream = {.dwCodecType = codec, .dwWidth = 16, .dwHeight = 16, .dwFps = 10};
  Engine engine;
  engine->SetEncodeParam(settings);
  engine->Start(AvoxSide::kVideoSend);

  Script script;
  for (int index = 0; index < 5; ++index) {
    engine->InputFrame(kAvoxColorI420, test::MovingPicture(48, 32, index), 48, 32, 0);
    // At least one block is awaited before the clock moves on; those that come later are picked up
    // by a later round or after the stop.
    for (const CBIBuffer& block : engine.sent.Take(1)) script.push_back({kBlock, 1, block});
    script.push_back({kPause, 10});
    // The recording engine's clock moves by the very pause that the script stores, so both see the
    // same spacing of pictures.
    kl::AdvanceClock(script.back().pause());
  }
  // Stopped before the last blocks are taken, so that the sender is done adding to them.
  engine->Stop(AvoxSide::kVideoSend);
  for (const CBIBuffer& block : engine.sent.Take()) script.push_back({kBlock, 1, block});
  return WriteScript(script);
}

}  // namespace

void Play(ByteSpan input) {
  Engine engine;
  // Only receiving video is started; sound is pulled by the steps themselves, with no playback
  // device.
  engine->Start(AvoxSide::kVideoReceive);
  for (const Step& step : ReadScript(input)) {
    switch (step.action % kActions) {
      case kBlock:
        engine->InputPacket(step.argument, 0, step.bytes, step.argument);
        break;
      case kListen:
        Listen(engine, step.argument % kMaxPeriods);
        break;
      default:
        kl::AdvanceClock(step.pause());
        // Sender 1 is the one that the recorded blocks name, so the figures have something to
        // tell. Nothing checks them.
        ReadFigures(engine, 1);
    }
  }
  // Blocks may still wait for the decoder here. Without this the engine could go before they were
  // decoded, and what they cause would not show for this input.
  AwaitDecoder(engine);
}

std::vector<CBIBuffer> RecordSeeds() {
  std::vector<CBIBuffer> seeds = {
      RecordSound({.dwSampleRate = 8000, .dwChannels = 1, .dwBitrate = 8000, .dwDuration = 60}),
      RecordSound({.dwSampleRate = 16000, .dwChannels = 1, .dwBitrate = 24000, .dwDuration = 20, .dwLoss = 20}),
      RecordSound({.dwSampleRate = 48000, .dwChannels = 2, .dwBitrate = 64000, .dwDuration = 10})};
  for (const uint32_t codec : {kVideoCodecVP8, kVideoCodecH264}) {
    seeds.push_back(RecordPictures(codec, 1200, false));
    // With a limit of 100 bytes larger pictures have to be split, which gives the assembler pieces
    // to join; the small stream adds a second size.
    seeds.push_back(RecordPictures(codec, 100, true));
  }
  return seeds;
}

void Mutate(CBIBuffer& input, Random& random) { MutateScript(input, random); }

}  // namespace veltro::fuzz
