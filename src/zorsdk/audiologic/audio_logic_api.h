// The sound of one session, as the layers above see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "avox/avox.h"
#include "keel/weak_ref.h"
#include "zorsdk/audiologic/audio_sink.h"
#include "zorsdk/media/core_session.h"
#include "zorsdk/media/enum_device_callback.h"
#include "zorsdk/records/control.h"
#include "zorsdk/records/device_info.h"
#include "zorsdk/records/speci_param.h"

namespace veltro {

struct tagZorAbilityOption;

// A stream volume that leaves the engine's as it is.
inline constexpr uint32_t kVolumeNotSet = 101;

// What the client may ask of the audio logic. Any thread. Once the session is closed there is no media engine: queries
// then answer false, 0 or nothing, and no event is raised.
class IZorAudioLogic : public CRefCountSafe {
 public:
  // The devices. "Rec" is the microphone, "Play" the speaker.

  // Reads both lists anew, then calls the callback, which may be null. The first time it briefly opens the default
  // devices to learn their ids, and leaves both streams stopped.
  virtual void EnumDevice(IZorEnumDeviceCallback* callback) = 0;
  virtual uint32_t GetRecDeviceCount() const = 0;
  virtual uint32_t GetPlayDeviceCount() const = 0;
  virtual std::optional<tagZorDeviceInfo> GetRecDevice(uint32_t position) const = 0;
  virtual std::optional<tagZorDeviceInfo> GetPlayDevice(uint32_t position) const = 0;
  virtual std::string GetDefaultMicId() const = 0;
  virtual std::string GetDefaultPlayerId() const = 0;

  // Chooses a device and moves a wanted stream to it. An index is a tagZorDeviceInfo::nID, kAudioDeviceDefault, or
  // kAudioDeviceNone, which stops the stream. For the speaker, the index already chosen changes nothing.
  virtual void SetRecDeviceID(int32_t index) = 0;
  virtual void SetRecDeviceID(const std::string& id) = 0;
  virtual void SetPlayDeviceID(int32_t index) = 0;
  virtual void SetPlayDeviceID(const std::string& id) = 0;
  // The device in use.
  virtual std::string GetRecDeviceID() const = 0;
  virtual std::string GetPlayDeviceID() const = 0;

  // The streams. A start needs a device to have been chosen, before or after. The outcome is reported by
  // AudioLogic_OnDeviceStart or AudioLogic_OnDeviceStop, the microphone's start possibly twice.
  virtual void StartRecord() = 0;
  virtual void StopRecord() = 0;
  virtual bool IsCaptureStarted() const = 0;
  virtual void StartPlay() = 0;
  virtual void StopPlay() = 0;
  virtual bool IsPlaybackStarted() const = 0;

  // Volumes and levels run from 0 to 100. A volume is kept for the next start, and applied soon to a running stream.
  virtual void SetRecVolume(uint32_t volume) = 0;
  virtual std::optional<uint32_t> GetRecVolume() const = 0;
  virtual std::optional<uint32_t> GetRecDynamicVolume() const = 0;
  virtual void SetPlayVolume(uint32_t volume) = 0;
  virtual std::optional<uint32_t> GetPlayVolume() const = 0;
  virtual std::optional<uint32_t> GetPlayDynamicVolume() const = 0;

  // The processing.

  // Takes effect only while the server allows gain control.
  virtual void EnableMicAGC(bool enable) = 0;
  virtual bool EnableBoost(bool enable) = 0;
  virtual bool IsBoostEnable() const = 0;
  virtual bool EnableNS(bool enable) = 0;
  virtual bool IsNSEnable() const = 0;
  virtual bool EnableAEC(bool enable) = 0;
  virtual bool IsAECEnable() const = 0;

  // The settings to propose to the server on entry.
  virtual void SetAudParam(const tagAudParam& param) = 0;
  // The settings in force; nothing before the server's first push.
  virtual std::optional<tagAudioQosParam> GetAudioQosParam() const = 0;
  // The counters run from the last call with `restart` set, which is the hello's.
  virtual std::optional<tagAudioQualityInfo> GetQualityInfo(bool restart) = 0;

  // Who is heard. Changes are reported by AudioLogic_OnUserSwitch. The three that change something wait for the work
  // thread.

  // A member stops speaking after more than `count` intervals without sound. A 0 in either ends the check.
  virtual void SetSpeakingCheckInterval(uint32_t interval_ms, uint32_t count) = 0;
  virtual UinList GetSpeakingList() const = 0;
  virtual bool IsSpeaking(uint64_t uin) const = 0;
  // A member on the blacklist is not played, and never counts as speaking.
  virtual void Blacklist_Add(uint64_t uin) = 0;
  virtual void Blacklist_Remove(uint64_t uin) = 0;
  virtual bool IsInBlacklist(uint64_t uin) const = 0;
  virtual UinList GetBlacklist() const = 0;

  // The accompaniment. Its starts and stops are reported under kAccompanyDeviceId; its volumes run to kAvoxMaxVolume.

  // Mixes in the sound of the whole system, or else of the media file or, without one, of the player program.
  virtual void StartMusicAccompany(const std::string& player_path, const std::string& media_path, bool system) = 0;
  virtual void StopMusicAccompany() = 0;
  virtual bool IsSystemHookable() = 0;
  virtual bool EnableAccompany(bool enable) = 0;
  virtual bool IsAccompanyEnabled() const = 0;
  virtual void SetAccompanyProcessVolume(uint32_t volume) = 0;
  virtual void SetAccompanySystemVolume(uint32_t volume) = 0;
  virtual std::optional<uint32_t> GetAccompanyProcessVolume() const = 0;
  virtual std::optional<uint32_t> GetAccompanySystemVolume() const = 0;
  virtual std::optional<uint32_t> GetAccompanyDynamicVolume() const = 0;

  // The mix callbacks. Main thread. A stop returns once no call is under way, and so does closing the session.

  // What the member sends.
  virtual bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) = 0;
  virtual void StopMixInput() = 0;
  virtual bool IsMixInputStarted() const = 0;
  // The sound of the members added since the start. Removing the last member stops it.
  virtual bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) = 0;
  virtual bool AddMixOutputUser(uint64_t uin) = 0;
  virtual bool RemoveMixOutputUser(uint64_t uin) = 0;
  virtual void StopMixOutput() = 0;
  virtual bool IsMixOutputStarted() const = 0;

  // Handed to the media engine as they are.
  virtual uint32_t EngineCall39(uint32_t value) = 0;
  virtual bool EngineQuery43() = 0;
  virtual uint32_t EngineCall46(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
};

// What the session may ask besides. Work thread, except where noted.
class ICoreAudioLogic : public IZorAudioLogic {
 public:
  // Reports whoever still speaks as silent, stops all sound and lets go of the engine and the sink. Any thread; waits
  // for the work thread.
  virtual void Destroy() = 0;

  // False, and the option is untouched, when the engine's description of itself is malformed. Any thread.
  virtual bool FillAudioLimit(const tagClientAbility& ability, tagZorAbilityOption& option) = 0;

  // The server's choice of settings, in protobuf and in binary form.
  virtual void OnRecvQosPush(const tagAudioControl& control) = 0;
  virtual void OnRecv0x1BScPush(const tagZorAbilityOption& option) = 0;
  virtual void OnHelloEnd(uint32_t rtt, uint16_t loss) = 0;

  // There is sound from that member.
  virtual void OnUserAudio(uint64_t uin) = 0;
  // `kind` is kAvoxLostPlayback or kAvoxLostCapture. Any thread.
  virtual void OnDeviceUnusable(uint32_t kind, const std::string& id) = 0;

  // Any thread.
  virtual void EngineSwitch41(bool on) = 0;
  // Has the engine capture the sound that goes with the second video stream. Any thread.
  virtual void EnableSystemAudio(bool on) = 0;
};

// Any of the three may be null; the logic then does without.
CScopePtr<ICoreAudioLogic> CreateAudioLogic(IAvox* avox, WeakRef<ICoreSession> session, IAudioSink* sink);

}  // namespace veltro
