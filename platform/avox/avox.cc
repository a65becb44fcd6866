/*
 * Implements the media engine as a front for audio and video parts that work on threads of their
 * own. Going out, the capture pump runs SendAudio, and InputFrame hands pictures to the video
 * sender. Coming in, InputPacket parses a block and routes it by kind to the audio or the video
 * receiver; the mixed sound then leaves through the playback pump or PullAudio. Settings live in
 * the engine or in objects shared with the pumps, not in the workers, so they can be set before a
 * side starts and survive its stop.
 */
#include "avox/avox.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "avox/ability_probe.h"
#include "avox/audio_receiver.h"
#include "avox/audio_sender.h"
#include "avox/audio_side.h"
#include "avox/device_table.h"
#include "avox/pulse_devices.h"
#include "avox/video_receiver.h"
#include "avox/video_sender.h"

namespace veltro {
namespace avox {
namespace {

// Two device chunks make up the 20 ms that PullAudio hands out.
constexpr size_t kPulledChunks = 2;

// A video side: its worker exists from Start to Stop. One that stopped by itself, as when its thread was refused, is
// not started, and the next Start replaces it. Any thread.
template <class Worker>
class VideoSide {
 public:
  // Stops the worker outright: letting go of the pointer would not do, since a caller of Get may
  // still hold a reference.
  ~VideoSide() { Stop(); }

  void Start(const Outlet& outlet) {
    // The test and the replacement share one hold of the lock, so two starts at once cannot make
    // two workers.
    worker_.With([&](auto& worker) {
      if (!worker || worker->stopped()) worker = std::make_shared<Worker>(outlet);
    });
  }

  bool IsStarted() const {
    const auto worker = Get();
    return worker && !worker->stopped();
  }

  void Stop() {
    // The pointer is taken out first and the worker stopped afterwards, without the lock, so a
    // thread that calls Get or IsStarted in the meantime finds null instead of waiting for the
    // worker to end.
    if (const auto worker = worker_.Exchange(nullptr)) worker->Stop();
  }

  // The copy keeps the worker alive for the caller even if another thread stops the side
  // meanwhile.
  std::shared_ptr<Worker> Get() const { return worker_.Get(); }

 private:
  kl::Guarded<std::shared_ptr<Worker>> worker_;
};

// Hands each operation to the part concerned. The parts lock themselves, and their threads hold what they touch, which
// is never the engine: it may be destroyed from inside any call that it makes.
class CAvox final : public IAvox {
 public:
  explicit CAvox(AvoxLog log) : outlet_{MakeRef<CRefObjectProxy<IAvoxSink>>(), std::move(log)} {}

  ~CAvox() override {
    // The sink goes first, so that threads still winding down no longer reach it. The taps are
    // stopped by hand because the pumps share controls_ and receiver_: these may outlive the
    // engine, and would go on calling the callbacks with their contexts.
    outlet_.sink->SetHost(nullptr);
    controls_->tap.Stop();
    receiver_->tap().Stop();
  }

  void SetSink(IAvoxSink* sink) override { outlet_.sink->SetHost(sink); }
  void SetSelfUin(uint64_t uin) override { controls_->self_uin = uin; }

  bool GetClientAbility(tagClientAbility& ability) override {
    ability = ProbeAbility();
    return true;
  }

  bool Start(AvoxSide side) override {
    if (AudioSide* audio = AudioSideOf(side)) return audio->Start();
    if (side == AvoxSide::kVideoSend) video_send_.Start(outlet_);
    if (side == AvoxSide::kVideoReceive) video_receive_.Start(outlet_);
    // Starting a video side gives no result, so the worker is asked: false if it has already
    // stopped, as when its thread was refused.
    return IsStarted(side);
  }

  bool Stop(AvoxSide side) override {
    switch (side) {
      case AvoxSide::kVideoSend:
        video_send_.Stop();
        return true;
      case AvoxSide::kVideoReceive:
        video_receive_.Stop();
        return true;
      case AvoxSide::kAudioCapture:
      case AvoxSide::kAudioPlayback:
        AudioSideOf(side)->Stop();
        return true;
    }
    // Reached only with a value outside the enum.
    return false;
  }

  bool IsStarted(AvoxSide side) override {
    if (const AudioSide* audio = AudioSideOf(side)) return audio->IsStarted();
    return (side == AvoxSide::kVideoSend && video_send_.IsStarted()) ||
           (side == AvoxSide::kVideoReceive && video_receive_.IsStarted());
  }

  bool InputPacket(uint64_t key, uint32_t, std::span<const uint8_t> bytes, uint64_t sender) override {
    const std::optional<Block> block = ParseBlock(bytes);
    if (!block) return false;
    // The temporary copy keeps the receiver alive during Input, which may call the sink, which in
    // turn may release the last reference to the engine and so destroy receiver_.
    if (block->header.kind == kBlockAudio) return std::shared_ptr(receiver_)->Input(key, *block, Now());
    const auto video = video_receive_.Get();
    // Stream indexes have 32 bits. A larger key is dropped, not cut down, since 2^32 + 1 would
    // otherwise land on stream 1.
    return video && key <= UINT32_MAX && video->Input(static_cast<uint32_t>(key), sender, *block, Now());
  }

  // ---- Audio devices ----

  uint32_t GetDeviceCount(AudioDirection direction) override {
    return static_cast<uint32_t>(AudioDeviceTable::Instance().List(direction).list.size());
  }

  std::optional<AudioDeviceInfo> GetDeviceInfo(AudioDirection direction, uint32_t index) override {
    const auto list = AudioDeviceTable::Instance().List(direction).list;
    return index < list.size() ? std::optional(list[index]) : std::nullopt;
  }

  std::string GetDeviceID(AudioDirection direction) override { return Side(direction).DeviceInUse(); }
  bool SelectDevice(AudioDirection direction, int32_t index) override { return Side(direction).Select(index); }
  bool SelectDeviceByID(AudioDirection direction, const std::string& id) override { return Side(direction).Select(id); }

  bool ReselectDevice(AudioDirection direction) override {
    AudioSide& side = Side(direction);
    // A stopped side only has its choice changed. A side that lost its device still counts as
    // started, so this also brings it back.
    return side.Select(kAudioDeviceDefault) && (!side.IsStarted() || side.Start());
  }

  bool StartDevice(AvoxSide side, const tagAudioDeviceIds& ids) override {
    AudioSide* const audio = AudioSideOf(side);
    // A selection made earlier wins over `ids`, and within `ids` a non-empty string wins over the
    // index.
    if (audio && !audio->HasSelection()) {
      const bool capture = side == AvoxSide::kAudioCapture;
      const std::string& id = capture ? ids.strRecID : ids.strPlayID;
      id.empty() ? audio->Select(capture ? ids.nRecID : ids.nPlayID) : audio->Select(id);
      // Reached when `ids` names nothing either. Without this, Start would open the default
      // device. An id that names a missing device passes here and fails in Start.
      if (!audio->HasSelection()) return false;
    }
    return Start(side);
  }

  void SetVolume(AudioDirection direction, uint32_t volume) override {
    (direction == AudioDirection::kCapture ? controls_->volume : receiver_->volume) = std::min(volume, kAvoxMaxVolume);
  }

  uint32_t GetVolume(AudioDirection direction) override {
    return direction == AudioDirection::kCapture ? controls_->volume : receiver_->volume;
  }

  uint32_t GetDynamicVolume(AudioDirection direction) override {
    return direction == AudioDirection::kCapture ? controls_->level : receiver_->level;
  }

  // ---- Audio settings and figures ----

  bool SetAudioQosParam(const tagAudioQosParam& param) override {
    // The lock is held over the whole update, so that two sets at once cannot leave the sender
    // with the settings of one and the receiver with those of the other.
    audio_qos_.With([&](tagAudioQosParam& last) {
      // Compared with the last set, not with the present switch: after a set with cAEC = 1 and
      // EnableAEC(false), another set with 1 leaves it off, while 0 and then 1 turns it on. So
      // `last` may be replaced only after the three tests.
      if (param.cAEC != last.cAEC) EnableAEC(param.cAEC);
      if (param.cAGC != last.cAGC) EnableAGC(param.cAGC);
      if (param.cNS != last.cNS) EnableNS(param.cNS);
      last = param;
      const AudioSettings settings(param);
      controls_->settings.Set(settings);
      receiver_->Configure(settings);
    });
    return true;
  }

  void EnableAGC(bool enable) override { controls_->gain_control = enable; }
  void EnableBoost(bool enable) override { controls_->boost = enable; }
  bool IsBoostEnable() override { return controls_->boost; }
  void EnableNS(bool enable) override { controls_->noise_suppression = enable; }
  bool IsNSEnable() override { return controls_->noise_suppression; }
  bool IsAECEnable() override { return controls_->echo_cancelling; }

  void EnableAEC(bool enable) override {
    controls_->echo_cancelling = enable;
    if (!enable) controls_->played.Close();
  }

  // Whole percents, rounded down: 250 gives 2, and 99 gives 0. The cap matters because 16 bits can
  // carry up to 655 %. The round trip is not used.
  void OnHelloEnd(uint32_t, uint16_t loss) override { controls_->measured_loss_percent = std::min(loss / 100u, 100u); }

  bool GetAudioQualityInfo(tagAudioQualityInfo& info, bool restart) override {
    info = receiver_->Quality(restart, Now());
    return true;
  }

  bool PullAudio(std::span<uint8_t, kAvoxPullAudioBytes> buffer, uint32_t& bytes, uint32_t& sampleRate,
                 uint32_t& channels) override {
    // The playback pump draws on the same receiver, so a second taker would compete with it for
    // the sound.
    if (playback_.IsStarted()) return false;
    // Held through the loop, which then touches no member of the engine, should a call made from
    // Mix release it.
    const auto receiver = receiver_;
    std::array<int16_t, kPlaybackFormat.Samples(kDeviceChunk)> chunk{};
    static_assert(kPulledChunks * sizeof chunk <= kAvoxPullAudioBytes);
    for (size_t i = 0; i < kPulledChunks; ++i) {
      receiver->Mix(chunk);
      // Copied by bytes, since the caller's buffer need not be aligned for 16-bit samples. The
      // assertion above keeps both chunks within it.
      std::memcpy(&buffer[i * sizeof chunk], chunk.data(), sizeof chunk);
    }
    bytes = kPulledChunks * sizeof chunk;
    sampleRate = kPlaybackFormat.rate;
    channels = kPlaybackFormat.channels;
    return true;
  }

  // ---- Mix callbacks ----

  bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return controls_->tap.Start(callback, kind, context);
  }

  void StopMixInput() override { controls_->tap.Stop(); }

  bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return receiver_->tap().Start(callback, kind, context);
  }

  void StopMixOutput() override {
    // The tap stops first, so the members are forgotten only once its calls on other threads have
    // ended.
    receiver_->tap().Stop();
    receiver_->ClearTapped();
  }

  bool AddMixOutputUser(uint64_t uin) override { return receiver_->SetTapped(uin, true); }
  bool RemoveMixOutputUser(uint64_t uin) override { return receiver_->SetTapped(uin, false); }

  // ---- Accompaniment ----

  IAvoxSonde* GetSondeInstance() override { return &music(); }
  void EnableAccompany(bool enable) override { music().Enable(enable); }
  bool IsAccompanyEnabled() override { return music().enabled(); }
  void SetAccompanyProcessVolume(uint32_t volume) override { music().SetVolume(AccompanySource::kProcess, volume); }
  void SetAccompanySystemVolume(uint32_t volume) override { music().SetVolume(AccompanySource::kSystem, volume); }
  uint32_t GetAccompanyProcessVolume() override { return music().volume(AccompanySource::kProcess); }
  uint32_t GetAccompanySystemVolume() override { return music().volume(AccompanySource::kSystem); }
  uint32_t GetAccompanyDynamicVolume() override { return music().level(); }

  // ---- Video ----

  bool InputFrame(uint32_t color, std::span<const uint8_t> data, uint32_t width, uint32_t height,
                  uint8_t flag) override {
    const auto sender = video_send_.Get();
    // Each picture takes its own copy of the settings, so a change acts from the next picture on
    // without a restart of the sender.
    return sender && sender->Input(color, data, width, height, flag, video_settings_.Get());
  }

  bool SetEncodeParam(const tagVideoQosParam& param) override {
    video_settings_.With([&](auto& settings) { settings.Adopt(param); });
    return true;
  }

  void ResetEncodeState() override {
    // A count and not a flag: the sender works on a copy and could not clear a flag here.
    video_settings_.With([](auto& settings) { ++settings.key_requests; });
  }

  void SetSubStreamFlag(uint32_t flag) override {
    video_settings_.With([&](auto& settings) { settings.screen = flag != 0; });
  }

  void SetSubStreamValue(uint32_t) override {
    // The value is ignored: even 0 makes this the second stream, unlike SetSubStreamFlag, where 0
    // switches off.
    video_settings_.With([](auto& settings) { settings.second_stream = true; });
  }

  bool GetSendStat(tagVideoSendQuality& quality) override {
    const auto sender = video_send_.Get();
    if (sender) quality = sender->Quality();
    return sender != nullptr;
  }

  bool GetSendStatistics(tagVideoSendStat& stat, bool bigStream) override {
    const auto sender = video_send_.Get();
    if (sender) stat = sender->Statistics(bigStream);
    return sender != nullptr;
  }

  bool GetRecvStat(uint32_t index, tagVideoRecvQuality& quality) override {
    const auto report = ReportOn(index);
    // Without a report the caller's struct is left as it was.
    if (report) quality = report->Quality();
    return report.has_value();
  }

  bool GetRecvStatistics(uint32_t index, tagVideoRecvStat& stat) override {
    const auto report = ReportOn(index);
    if (report) stat = report->stat;
    return report.has_value();
  }

 private:
  AudioSide& Side(AudioDirection direction) { return direction == AudioDirection::kCapture ? capture_ : playback_; }

  // Null for a video side, which callers use as the test for audio.
  AudioSide* AudioSideOf(AvoxSide side) {
    return side == AvoxSide::kAudioCapture ? &capture_ : side == AvoxSide::kAudioPlayback ? &playback_ : nullptr;
  }

  Accompaniment& music() { return controls_->accompaniment; }

  std::optional<VideoReceiver::Report> ReportOn(uint32_t index) {
    const auto receiver = video_receive_.Get();
    return receiver ? receiver->ReportOn(index, Now()) : std::nullopt;
  }

  const Outlet outlet_;
  // Declared before the audio sides, so it exists before they are made and goes only after they
  // are destroyed.
  const SoundServerUse sound_server_;

  // Starts from the same defaults as the switches in CaptureControls, so a first set that agrees
  // with them changes no switch.
  kl::Guarded<tagAudioQosParam> audio_qos_{kDefaultAudioQos};
  const std::shared_ptr<CaptureControls> controls_ = std::make_shared<CaptureControls>();
  const std::shared_ptr<AudioReceiver> receiver_ = std::make_shared<AudioReceiver>(outlet_);
  // The pumps capture copies of the shared pointers, never `this`, as their threads may outlive
  // the engine. Both sides must stay declared below outlet_, controls_ and receiver_, because
  // members are initialised in that order and the copies would otherwise be taken too early.
  AudioSide capture_{AudioDirection::kCapture, outlet_, [controls = controls_, outlet = outlet_](AudioStream& stream) {
                       SendAudio(stream, *controls, outlet);
                     }};
  // Playback is handed the queue in the capture side's controls: this is how the echo canceller
  // learns what the speaker plays.
  AudioSide playback_{
      AudioDirection::kPlayback, outlet_,
      [receiver = receiver_, controls = controls_](AudioStream& stream) { receiver->Play(stream, controls->played); }};

  kl::Guarded<VideoSendSettings> video_settings_;
  VideoSide<VideoSender> video_send_;
  VideoSide<VideoReceiver> video_receive_;
};

}  // namespace
}  // namespace avox

CScopePtr<IAvox> CreateMultiAvox(AvoxLog log) { return MakeRef<avox::CAvox>(std::move(log)); }

}  // namespace veltro
