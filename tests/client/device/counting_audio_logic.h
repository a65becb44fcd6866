// A room's audio logic, with a count of the members given to its mix output.
#pragma once

#include <atomic>

#include "client/device/device_host.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::test {

class CountingAudioLogic final : public IZorAudioLogic {
 public:
  explicit CountingAudioLogic(IZorAudioLogic* real) : real_(real) {}

  std::atomic<int> added_users = 0;

  void EnumDevice(IZorEnumDeviceCallback* callback) override { return real_->EnumDevice(callback); }
  uint32_t GetRecDeviceCount() const override { return real_->GetRecDeviceCount(); }
  uint32_t GetPlayDeviceCount() const override { return real_->GetPlayDeviceCount(); }
  std::optional<tagZorDeviceInfo> GetRecDevice(uint32_t position) const override {
    return real_->GetRecDevice(position);
  }
  std::optional<tagZorDeviceInfo> GetPlayDevice(uint32_t position) const override {
    return real_->GetPlayDevice(position);
  }
  std::string GetDefaultMicId() const override { return real_->GetDefaultMicId(); }
  std::string GetDefaultPlayerId() const override { return real_->GetDefaultPlayerId(); }
  void SetRecDeviceID(int32_t index) override { return real_->SetRecDeviceID(index); }
  void SetRecDeviceID(const std::string& id) override { return real_->SetRecDeviceID(id); }
  void SetPlayDeviceID(int32_t index) override { return real_->SetPlayDeviceID(index); }
  void SetPlayDeviceID(const std::string& id) override { return real_->SetPlayDeviceID(id); }
  std::string GetRecDeviceID() const override { return real_->GetRecDeviceID(); }
  std::string GetPlayDeviceID() const override { return real_->GetPlayDeviceID(); }
  void StartRecord() override { return real_->StartRecord(); }
  void StopRecord() override { return real_->StopRecord(); }
  bool IsCaptureStarted() const override { return real_->IsCaptureStarted(); }
  void StartPlay() override { return real_->StartPlay(); }
  void StopPlay() override { return real_->StopPlay(); }
  bool IsPlaybackStarted() const override { return real_->IsPlaybackStarted(); }
  void SetRecVolume(uint32_t volume) override { return real_->SetRecVolume(volume); }
  std::optional<uint32_t> GetRecVolume() const override { return real_->GetRecVolume(); }
  std::optional<uint32_t> GetRecDynamicVolume() const override { return real_->GetRecDynamicVolume(); }
  void SetPlayVolume(uint32_t volume) override { return real_->SetPlayVolume(volume); }
  std::optional<uint32_t> GetPlayVolume() const override { return real_->GetPlayVolume(); }
  std::optional<uint32_t> GetPlayDynamicVolume() const override { return real_->GetPlayDynamicVolume(); }
  void EnableMicAGC(bool enable) override { return real_->EnableMicAGC(enable); }
  bool EnableBoost(bool enable) override { return real_->EnableBoost(enable); }
  bool IsBoostEnable() const override { return real_->IsBoostEnable(); }
  bool EnableNS(bool enable) override { return real_->EnableNS(enable); }
  bool IsNSEnable() const override { return real_->IsNSEnable(); }
  bool EnableAEC(bool enable) override { return real_->EnableAEC(enable); }
  bool IsAECEnable() const override { return real_->IsAECEnable(); }
  void SetAudParam(const tagAudParam& param) override { return real_->SetAudParam(param); }
  std::optional<tagAudioQosParam> GetAudioQosParam() const override { return real_->GetAudioQosParam(); }
  std::optional<tagAudioQualityInfo> GetQualityInfo(bool restart) override { return real_->GetQualityInfo(restart); }
  void SetSpeakingCheckInterval(uint32_t interval_ms, uint32_t count) override {
    return real_->SetSpeakingCheckInterval(interval_ms, count);
  }
  UinList GetSpeakingList() const override { return real_->GetSpeakingList(); }
  bool IsSpeaking(uint64_t uin) const override { return real_->IsSpeaking(uin); }
  void Blacklist_Add(uint64_t uin) override { return real_->Blacklist_Add(uin); }
  void Blacklist_Remove(uint64_t uin) override { return real_->Blacklist_Remove(uin); }
  bool IsInBlacklist(uint64_t uin) const override { return real_->IsInBlacklist(uin); }
  UinList GetBlacklist() const override { return real_->GetBlacklist(); }
  void StartMusicAccompany(const std::string& player_path, const std::string& media_path, bool system) override {
    return real_->StartMusicAccompany(player_path, media_path, system);
  }
  void StopMusicAccompany() override { return real_->StopMusicAccompany(); }
  bool IsSystemHookable() override { return real_->IsSystemHookable(); }
  bool EnableAccompany(bool enable) override { return real_->EnableAccompany(enable); }
  bool IsAccompanyEnabled() const override { return real_->IsAccompanyEnabled(); }
  void SetAccompanyProcessVolume(uint32_t volume) override { return real_->SetAccompanyProcessVolume(volume); }
  void SetAccompanySystemVolume(uint32_t volume) override { return real_->SetAccompanySystemVolume(volume); }
  std::optional<uint32_t> GetAccompanyProcessVolume() const override { return real_->GetAccompanyProcessVolume(); }
  std::optional<uint32_t> GetAccompanySystemVolume() const override { return real_->GetAccompanySystemVolume(); }
  std::optional<uint32_t> GetAccompanyDynamicVolume() const override { return real_->GetAccompanyDynamicVolume(); }
  bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return real_->StartMixInput(callback, kind, context);
  }
  void StopMixInput() override { return real_->StopMixInput(); }
  bool IsMixInputStarted() const override { return real_->IsMixInputStarted(); }
  bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return real_->StartMixOutput(callback, kind, context);
  }
  bool AddMixOutputUser(uint64_t uin) override {
    ++added_users;
    return real_->AddMixOutputUser(uin);
  }
  bool RemoveMixOutputUser(uint64_t uin) override { return real_->RemoveMixOutputUser(uin); }
  void StopMixOutput() override { return real_->StopMixOutput(); }
  bool IsMixOutputStarted() const override { return real_->IsMixOutputStarted(); }
  uint32_t EngineCall39(uint32_t value) override { return real_->EngineCall39(value); }
  bool EngineQuery43() override { return real_->EngineQuery43(); }
  uint32_t EngineCall46(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    return real_->EngineCall46(a, b, c, d);
  }

 private:
  const CScopePtr<IZorAudioLogic> real_;
};

// A context's view for a second device manager, which reaches the room's audio logic through the counting one.
class CountingDeviceHost final : public av::IDeviceHost {
 public:
  explicit CountingDeviceHost(av::IDeviceHost& real)
      : real_(real), audio_logic_(MakeRef<CountingAudioLogic>(real.GetAudioLogic())) {}

  CountingAudioLogic& audio_logic() const { return *audio_logic_; }

  bool IsRoomInited() const override { return real_.IsRoomInited(); }
  bool IsRoomEntered() const override { return real_.IsRoomEntered(); }
  IZorAudioLogic* GetAudioLogic() const override { return audio_logic_.get(); }
  IZorVideoLogic* GetVideoLogic() const override { return real_.GetVideoLogic(); }
  av::IMediaPath* GetMediaPath() const override { return real_.GetMediaPath(); }
  uint32_t GetRequestedAVState() const override { return real_.GetRequestedAVState(); }
  int ChangeAVState(uint32_t av_state) override { return real_.ChangeAVState(av_state); }

 private:
  av::IDeviceHost& real_;
  const CScopePtr<CountingAudioLogic> audio_logic_;
};

}  // namespace veltro::test
