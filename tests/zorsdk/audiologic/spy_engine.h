#pragma once

#include <atomic>
#include <new>
#include <string_view>
#include <utility>

#include "avox/avox.h"
#include "keel/thread.h"
#include "tests/support/wait.h"

namespace veltro::test {

// The real media engine, with a view of what it is told and a few faults to inject.
class SpyEngine final : public IAvox {
 public:
  struct Input {
    uint64_t key = 0;
    uint8_t kind = 0;
    bool operator==(const Input&) const = default;
  };

  std::atomic<IAvoxSink*> sink = nullptr;
  std::atomic<bool> gain_control = false;
  Recorder<Input> inputs;
  std::atomic<int> inputs_off_work_thread = 0;
  Recorder<tagAudioQosParam> audio_sets;
  Recorder<tagVideoQosParam> video_sets;
  Recorder<uint32_t> round_trips;
  Recorder<std::pair<uint32_t, uint32_t>> options;

  std::atomic<bool> knows_its_abilities = true;
  std::atomic<bool> abilities_find_no_memory = false;  // their query throws std::bad_alloc
  std::atomic<uint32_t> nameless_device = UINT32_MAX;  // the index of one

  void SetSink(IAvoxSink* to) override { real_->SetSink(sink = to); }
  void EnableAGC(bool enable) override { real_->EnableAGC(gain_control = enable); }
  void SetOption(uint32_t option, uint32_t value) override { options.Add({option, value}); }
  bool GetClientAbility(tagClientAbility& ability) override {
    if (abilities_find_no_memory) throw std::bad_alloc();
    return knows_its_abilities && real_->GetClientAbility(ability);
  }
  std::optional<AudioDeviceInfo> GetDeviceInfo(AudioDirection direction, uint32_t index) override {
    return index == nameless_device ? AudioDeviceInfo{} : real_->GetDeviceInfo(direction, index);
  }
  bool InputPacket(uint64_t key, uint32_t word, std::span<const uint8_t> block, uint64_t sender) override {
    if (klthread_getname() != std::string_view("ZORSDK")) ++inputs_off_work_thread;
    inputs.Add({key, block[kBlockKindOffset]});
    return real_->InputPacket(key, word, block, sender);
  }
  bool SetAudioQosParam(const tagAudioQosParam& param) override {
    audio_sets.Add(param);
    return real_->SetAudioQosParam(param);
  }
  bool SetEncodeParam(const tagVideoQosParam& param) override {
    video_sets.Add(param);
    return real_->SetEncodeParam(param);
  }
  void OnHelloEnd(uint32_t rtt, uint16_t loss) override {
    round_trips.Add(rtt);
    real_->OnHelloEnd(rtt, loss);
  }

  // The rest is only handed on.
  void SetSelfUin(uint64_t uin) override { real_->SetSelfUin(uin); }
  bool Start(AvoxSide side) override { return real_->Start(side); }
  bool Stop(AvoxSide side) override { return real_->Stop(side); }
  bool IsStarted(AvoxSide side) override { return real_->IsStarted(side); }
  uint32_t GetDeviceCount(AudioDirection direction) override { return real_->GetDeviceCount(direction); }
  std::string GetDeviceID(AudioDirection direction) override { return real_->GetDeviceID(direction); }
  bool SelectDevice(AudioDirection direction, int32_t index) override { return real_->SelectDevice(direction, index); }
  bool SelectDeviceByID(AudioDirection direction, const std::string& id) override {
    return real_->SelectDeviceByID(direction, id);
  }
  bool ReselectDevice(AudioDirection direction) override { return real_->ReselectDevice(direction); }
  bool StartDevice(AvoxSide side, const tagAudioDeviceIds& ids) override { return real_->StartDevice(side, ids); }
  void SetVolume(AudioDirection direction, uint32_t volume) override { real_->SetVolume(direction, volume); }
  uint32_t GetVolume(AudioDirection direction) override { return real_->GetVolume(direction); }
  uint32_t GetDynamicVolume(AudioDirection direction) override { return real_->GetDynamicVolume(direction); }
  void EnableBoost(bool enable) override { real_->EnableBoost(enable); }
  bool IsBoostEnable() override { return real_->IsBoostEnable(); }
  void EnableNS(bool enable) override { real_->EnableNS(enable); }
  bool IsNSEnable() override { return real_->IsNSEnable(); }
  void EnableAEC(bool enable) override { real_->EnableAEC(enable); }
  bool IsAECEnable() override { return real_->IsAECEnable(); }
  bool GetAudioQualityInfo(tagAudioQualityInfo& info, bool restart) override {
    return real_->GetAudioQualityInfo(info, restart);
  }
  bool PullAudio(std::span<uint8_t, kAvoxPullAudioBytes> buffer, uint32_t& bytes, uint32_t& sampleRate,
                 uint32_t& channels) override {
    return real_->PullAudio(buffer, bytes, sampleRate, channels);
  }
  bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return real_->StartMixInput(callback, kind, context);
  }
  void StopMixInput() override { real_->StopMixInput(); }
  bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return real_->StartMixOutput(callback, kind, context);
  }
  void StopMixOutput() override { real_->StopMixOutput(); }
  bool AddMixOutputUser(uint64_t uin) override { return real_->AddMixOutputUser(uin); }
  bool RemoveMixOutputUser(uint64_t uin) override { return real_->RemoveMixOutputUser(uin); }
  IAvoxSonde* GetSondeInstance() override { return real_->GetSondeInstance(); }
  void EnableAccompany(bool enable) override { real_->EnableAccompany(enable); }
  bool IsAccompanyEnabled() override { return real_->IsAccompanyEnabled(); }
  void SetAccompanyProcessVolume(uint32_t volume) override { real_->SetAccompanyProcessVolume(volume); }
  void SetAccompanySystemVolume(uint32_t volume) override { real_->SetAccompanySystemVolume(volume); }
  uint32_t GetAccompanyProcessVolume() override { return real_->GetAccompanyProcessVolume(); }
  uint32_t GetAccompanySystemVolume() override { return real_->GetAccompanySystemVolume(); }
  uint32_t GetAccompanyDynamicVolume() override { return real_->GetAccompanyDynamicVolume(); }
  bool InputFrame(uint32_t color, std::span<const uint8_t> data, uint32_t width, uint32_t height,
                  uint8_t flag) override {
    return real_->InputFrame(color, data, width, height, flag);
  }
  void ResetEncodeState() override { real_->ResetEncodeState(); }
  void SetSubStreamFlag(uint32_t flag) override { real_->SetSubStreamFlag(flag); }
  void SetSubStreamValue(uint32_t value) override { real_->SetSubStreamValue(value); }
  bool GetSendStat(tagVideoSendQuality& quality) override { return real_->GetSendStat(quality); }
  bool GetSendStatistics(tagVideoSendStat& stat, bool bigStream) override {
    return real_->GetSendStatistics(stat, bigStream);
  }
  bool GetRecvStat(uint32_t index, tagVideoRecvQuality& quality) override { return real_->GetRecvStat(index, quality); }
  bool GetRecvStatistics(uint32_t index, tagVideoRecvStat& stat) override {
    return real_->GetRecvStatistics(index, stat);
  }

 private:
  const CScopePtr<IAvox> real_ = CreateMultiAvox();
};

}  // namespace veltro::test
