#pragma once

// The media engine: it encodes sound and pictures into blocks, and turns the blocks of other members back into sound
// and pictures. docs/media-engine.md describes the blocks, the virtual devices and the settings that have no effect.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "avox/audio_records.h"
#include "avox/client_ability.h"
#include "avox/sonde.h"
#include "avox/video_records.h"
#include "keel/ref_count.h"

namespace veltro {

// The parts of an engine that start and stop on their own.
enum class AvoxSide : uint32_t { kVideoSend = 1, kVideoReceive = 2, kAudioCapture = 3, kAudioPlayback = 4 };

enum class AudioDirection : uint32_t { kCapture = 0, kPlayback = 1 };

// Device indexes that name no entry of the list.
inline constexpr int32_t kAudioDeviceNone = -1;
inline constexpr int32_t kAudioDeviceDefault = -2;

// Volumes and levels run from 0 to this.
inline constexpr uint32_t kAvoxMaxVolume = 65535;

// Every block has at least kMinBlockSize bytes, and its kind at kBlockKindOffset.
inline constexpr size_t kMinBlockSize = 7;
inline constexpr size_t kBlockKindOffset = 4;
inline constexpr uint8_t kBlockAudio = 1;
inline constexpr uint8_t kBlockBigVideo = 2;
inline constexpr uint8_t kBlockSmallVideo = 3;
inline constexpr uint8_t kBlockSubVideo = 7;

// Colour codes. Planes are tightly packed; the chroma of an odd size is rounded up.
inline constexpr uint32_t kAvoxColorI420 = 0;
inline constexpr uint32_t kAvoxColorNV12 = 3;
inline constexpr uint32_t kAvoxColorRGB32 = 9;  // B, G, R, unused; top row first

// Events. The first two repeat about twice a second while there is sound.
inline constexpr uint32_t kAvoxEventRemoteVoice = 13;  // param1: the sender's uint64_t user id
inline constexpr uint32_t kAvoxEventLocalVoice = 14;
inline constexpr uint32_t kAvoxEventDeviceLost = 17;  // param0: one of the two below; param1: the id, a C string
inline constexpr uint32_t kAvoxLostPlayback = 0;      // the reverse of AudioDirection
inline constexpr uint32_t kAvoxLostCapture = 1;

// Options of SetOption and EnableAudioCapture.
inline constexpr uint32_t kAvoxOptionSubSourceAudio = 6;
inline constexpr uint32_t kAvoxOptionSystemAudio = 10;

inline constexpr size_t kAvoxPullAudioBytes = 4096;

// Sound handed to a mix callback: interleaved 16-bit PCM, valid during the call.
struct MixAudio {
  uint32_t kind = 0;  // as given when the mix was started
  uint64_t uin = 0;   // whose sound it is
  std::span<const int16_t> samples;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
};
inline constexpr uint32_t kMixKindLocal = 2;
inline constexpr uint32_t kMixKindRemoteList = 4;

// Called on the engine's audio threads, with no lock held. The result is ignored.
using MixAudioCallback = int (*)(const MixAudio& audio, void* context);

struct AudioDeviceInfo {
  std::string name;
  std::string id;

  bool operator==(const AudioDeviceInfo&) const = default;
};

// Called on the engine's threads, several at once, and never under a lock of the engine; kAvoxEventRemoteVoice comes
// from inside InputPacket. A sink may call the engine, and may release the last reference to it.
class IAvoxSink {
 public:
  virtual bool OnOXSendData(std::span<const uint8_t> block) = 0;
  virtual bool OnOXEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) = 0;
  // A decoded picture of the stream `index`, valid during the call. The pictures come one after another.
  virtual bool OnOXVideoFrame(uint32_t index, uint32_t color, std::span<const uint8_t> data, uint32_t width,
                              uint32_t height, uint8_t flag) = 0;
  // This engine has no need of the last two: it asks for no value, and pulls no sound from a video source.
  virtual bool OnOXQueryValue(uint32_t* out, uint32_t key, uint32_t param) = 0;
  virtual bool OnOXVideoCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sampleRate, uint32_t* channels,
                                uint32_t param) = 0;

 protected:
  ~IAvoxSink() = default;
};

// Any thread may call any operation. Those that stop something return once its calls on other threads have ended, so
// hold no lock across them that the sink or a mix callback takes.
class IAvox : public CRefCountSafe {
 public:
  virtual void SetSink(IAvoxSink* sink) = 0;
  virtual void SetSelfUin(uint64_t uin) = 0;
  virtual bool GetClientAbility(tagClientAbility& ability) = 0;

  // Starting a running side and stopping a stopped one succeed and change nothing, except that an audio side moves to
  // the device now selected. An audio side fails to start when that device is missing or cannot be opened.
  virtual bool Start(AvoxSide side) = 0;
  virtual bool Stop(AvoxSide side) = 0;
  virtual bool IsStarted(AvoxSide side) = 0;

  // A block from the network. `key` is the sender's user id for audio and its stream index for video; `word` is the
  // packet's own and is not used; `sender` is the sender's user id, its tiny id, which the engine's lines name. False
  // when the block is dropped. The bytes are copied.
  virtual bool InputPacket(uint64_t key, uint32_t word, std::span<const uint8_t> block, uint64_t sender) = 0;

  // ---- Audio devices ----

  virtual uint32_t GetDeviceCount(AudioDirection direction) = 0;
  virtual std::optional<AudioDeviceInfo> GetDeviceInfo(AudioDirection direction, uint32_t index) = 0;
  // The device in use, or last used; empty before the first start.
  virtual std::string GetDeviceID(AudioDirection direction) = 0;
  // A selection takes effect at the next start. False when it names no device that is there.
  virtual bool SelectDevice(AudioDirection direction, int32_t index) = 0;
  virtual bool SelectDeviceByID(AudioDirection direction, const std::string& id) = 0;
  // Selects the default device, and moves a started side to it.
  virtual bool ReselectDevice(AudioDirection direction) = 0;
  // Start, with `ids` standing in for a selection while none has been made, or kAudioDeviceNone is selected.
  virtual bool StartDevice(AvoxSide side, const tagAudioDeviceIds& ids) = 0;
  bool StopDevice(AvoxSide side) { return Stop(side); }
  bool IsStreamStarted(AvoxSide side) { return IsStarted(side); }

  virtual void SetVolume(AudioDirection direction, uint32_t volume) = 0;
  virtual uint32_t GetVolume(AudioDirection direction) = 0;
  // The present peak level, after the volume.
  virtual uint32_t GetDynamicVolume(AudioDirection direction) = 0;

  // ---- Audio settings and figures ----

  // Its three processing switches act when they differ from the last set's, so a repeated set does not undo a choice
  // made with the operations below.
  virtual bool SetAudioQosParam(const tagAudioQosParam& param) = 0;
  virtual void EnableAGC(bool enable) = 0;
  virtual void EnableBoost(bool enable) = 0;
  virtual bool IsBoostEnable() = 0;
  virtual void EnableNS(bool enable) = 0;
  virtual bool IsNSEnable() = 0;
  virtual void EnableAEC(bool enable) = 0;
  virtual bool IsAECEnable() = 0;
  // The round trip in ms and the uplink loss in 0.01 %, for which the audio encoder prepares.
  virtual void OnHelloEnd(uint32_t rtt, uint16_t loss) = 0;
  // The counters run from the last call with `restart` set.
  virtual bool GetAudioQualityInfo(tagAudioQualityInfo& info, bool restart) = 0;

  // Takes the next 20 ms of the members' mixed sound in place of a speaker. False while playback is started.
  virtual bool PullAudio(std::span<uint8_t, kAvoxPullAudioBytes> buffer, uint32_t& bytes, uint32_t& sampleRate,
                         uint32_t& channels) = 0;

  // ---- Mix callbacks ----

  // What is about to be encoded, accompaniment included, while capture runs. False for a null callback.
  virtual bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) = 0;
  virtual void StopMixInput() = 0;
  // The sound of each added member, while playback runs. Stopping forgets the members.
  virtual bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) = 0;
  virtual void StopMixOutput() = 0;
  virtual bool AddMixOutputUser(uint64_t uin) = 0;
  virtual bool RemoveMixOutputUser(uint64_t uin) = 0;

  // ---- Accompaniment ----

  virtual IAvoxSonde* GetSondeInstance() = 0;
  virtual void EnableAccompany(bool enable) = 0;
  virtual bool IsAccompanyEnabled() = 0;
  virtual void SetAccompanyProcessVolume(uint32_t volume) = 0;
  virtual void SetAccompanySystemVolume(uint32_t volume) = 0;
  virtual uint32_t GetAccompanyProcessVolume() = 0;
  virtual uint32_t GetAccompanySystemVolume() = 0;
  virtual uint32_t GetAccompanyDynamicVolume() = 0;

  // ---- Video ----

  // One picture for the send side, copied during the call. False when the side is stopped, the colour code is unknown
  // or `data` is too short for the size.
  virtual bool InputFrame(uint32_t color, std::span<const uint8_t> data, uint32_t width, uint32_t height,
                          uint8_t flag) = 0;
  // May come before Start. Until it comes, one VP8 stream is sent at the size of the input.
  virtual bool SetEncodeParam(const tagVideoQosParam& param) = 0;
  // The next pictures sent are key frames.
  virtual void ResetEncodeState() = 0;
  // Non-zero tunes the encoders for a screen's content.
  virtual void SetSubStreamFlag(uint32_t flag) = 0;
  // Makes this the engine of the second stream: it sends its one stream in blocks of kind kBlockSubVideo.
  virtual void SetSubStreamValue(uint32_t value) = 0;

  // The send figures are false while the side is stopped, the receive figures for a stream that is not known.
  virtual bool GetSendStat(tagVideoSendQuality& quality) = 0;
  virtual bool GetSendStatistics(tagVideoSendStat& stat, bool bigStream) = 0;
  virtual bool GetRecvStat(uint32_t index, tagVideoRecvQuality& quality) = 0;
  virtual bool GetRecvStatistics(uint32_t index, tagVideoRecvStat& stat) = 0;

  // ---- Accepted, but without effect in this engine ----

  virtual void SetOption(uint32_t /*option*/, uint32_t /*value*/) {}
  void EnableAudioCapture(uint32_t option, bool on) { SetOption(option, on); }
  virtual void NotifyStarted(uint32_t /*value*/) {}
  virtual void EnableSubVideo(bool /*enable*/) {}
  virtual void SetSubStreamFlag2(uint32_t /*flag*/) {}
  virtual void SetDoubleTrack(uint32_t /*value*/) {}
  virtual void SetClarity(uint32_t /*enable*/, uint32_t /*grade*/) {}
  // True when the engine now decodes as asked, that is, in software.
  virtual bool SetHwAccel(bool hardwareDecode, uint32_t /*mode*/) { return !hardwareDecode; }
  virtual void EnableBitmaps(bool /*enable*/) {}
  virtual void SetBitmaps(std::span<const tagBITMAP> /*bitmaps*/) {}
  virtual uint32_t EngineCall39(uint32_t) { return 0; }
  virtual void EngineSwitch41(bool) {}
  virtual bool EngineQuery43() { return false; }
  virtual uint32_t EngineCall46(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
};

// Takes a line about a device or a codec that failed. Called on any thread.
using AvoxLog = std::function<void(const std::string& line)>;

// Cheap: an engine opens nothing and has no thread until a side has work. It keeps no files.
CScopePtr<IAvox> CreateMultiAvox(AvoxLog log = nullptr);

}  // namespace veltro
