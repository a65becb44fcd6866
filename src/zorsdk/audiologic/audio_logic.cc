#include <atomic>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/log_repeats.h"
#include "base/posted_call.h"
#include "keel/timer.h"
#include "zorsdk/audiologic/audio_accompany.h"
#include "zorsdk/audiologic/audio_capability.h"
#include "zorsdk/audiologic/audio_device.h"
#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/audiologic/audio_qos.h"
#include "zorsdk/audiologic/speaker_table.h"
#include "zorsdk/common/work_task.h"

namespace veltro {
namespace {

constexpr uint32_t kCheckTimerId = 0;
// The source of the second video stream that brings sound of its own.
constexpr uint32_t kSubSourceWithAudio = 3;

// How the log names a direction.
int DeviceFlag(const CAudioDevice& device) { return device.IsCapture() ? 1 : 2; }

}  // namespace

// A wish is noted on the caller's thread and carried out on the work thread, by the methods named Asyn, so the engine's
// devices and streams are only ever changed from there. The collaborators guard themselves.
class CZorAudioLogic final : public ICoreAudioLogic {
 public:
  CZorAudioLogic(IAvox* avox, WeakRef<ICoreSession> session, IAudioSink* sink)
      : ports_(avox, sink), session_(std::move(session)) {
    ZOR_LOG("CZorAudioLogic::CZorAudioLogic");
    ZOR_LOG("CZorAudioLogic::Create. pAvox = %p, pSessionProxy = %p, pSink = %p", static_cast<void*>(avox),
            static_cast<void*>(session_.get()), static_cast<void*>(sink));
  }

  ~CZorAudioLogic() override { ZOR_LOG("CZorAudioLogic::~CZorAudioLogic"); }

  void Destroy() override {
    ZOR_LOG("CZorAudioLogic::Destroy Start.");
    RunOnAndWait(work_task_, [this] {
      KillCheckTimer();
      accompany_.ReleaseSonde();
      rec_.Stop();
      play_.Stop();
      ports_.Disconnect();
    });
    speakers_.ClearBlacklist();
    aud_param_.Set(std::nullopt);
    ZOR_LOG("CZorAudioLogic::Destroy End.");
  }

  // ---- Devices ----

  void EnumDevice(IZorEnumDeviceCallback* callback) override {
    RunOn(work_task_, this, &CZorAudioLogic::EnumDevice_AsyncFire, CScopePtr(callback));
  }

  uint32_t GetRecDeviceCount() const override { return rec_.Count(); }
  uint32_t GetPlayDeviceCount() const override { return play_.Count(); }
  std::optional<tagZorDeviceInfo> GetRecDevice(uint32_t position) const override { return rec_.At(position); }
  std::optional<tagZorDeviceInfo> GetPlayDevice(uint32_t position) const override { return play_.At(position); }
  std::string GetDefaultMicId() const override { return rec_.DefaultId(); }
  std::string GetDefaultPlayerId() const override { return play_.DefaultId(); }
  std::string GetRecDeviceID() const override { return rec_.IdInUse(); }
  std::string GetPlayDeviceID() const override { return play_.IdInUse(); }

  void SetRecDeviceID(int32_t index) override {
    ZOR_LOG("SetRecDeviceID. device id = %u.", index);
    Choose(rec_, {.nID = index});
  }

  void SetPlayDeviceID(int32_t index) override {
    ZOR_LOG("SetPlayDeviceID. device id = %u.", index);
    if (const CAudioDevice::Choice choice{.nID = index}; choice != play_.choice()) Choose(play_, choice);
  }

  void SetRecDeviceID(const std::string& id) override { Choose(rec_, {.bUseStrID = true, .strID = id}); }
  void SetPlayDeviceID(const std::string& id) override { Choose(play_, {.bUseStrID = true, .strID = id}); }

  void OnDeviceUnusable(uint32_t kind, const std::string& id) override {
    CAudioDevice* const device = kind == kAvoxLostPlayback ? &play_ : kind == kAvoxLostCapture ? &rec_ : nullptr;
    if (!device) return;
    // Asked on the work thread, so that a device that the host has chosen meanwhile is not given up for the default.
    RunOn(work_task_, this, [device, id] {
      if (id == device->IdInUse()) device->Reselect();
    });
  }

  // ---- Streams and volumes ----

  void StartRecord() override { Want(rec_, true); }
  void StopRecord() override { Want(rec_, false); }
  void StartPlay() override { Want(play_, true); }
  void StopPlay() override { Want(play_, false); }
  bool IsCaptureStarted() const override { return rec_.IsStarted(); }
  bool IsPlaybackStarted() const override { return play_.IsStarted(); }

  void SetRecVolume(uint32_t volume) override { SetVolume(rec_, volume); }
  void SetPlayVolume(uint32_t volume) override { SetVolume(play_, volume); }
  std::optional<uint32_t> GetRecVolume() const override { return rec_.Volume(); }
  std::optional<uint32_t> GetPlayVolume() const override { return play_.Volume(); }
  std::optional<uint32_t> GetRecDynamicVolume() const override { return rec_.Level(); }
  std::optional<uint32_t> GetPlayDynamicVolume() const override { return play_.Level(); }

  // ---- Processing and quality ----

  void EnableMicAGC(bool enable) override {
    qos_.WantAGC(enable);
    RunOn(work_task_, this, [this] {
      if (rec_.IsStarted()) ports_.Call(&IAvox::EnableAGC, qos_.IsAGCOn());
    });
  }

  bool EnableBoost(bool enable) override { return ports_.Call(&IAvox::EnableBoost, enable); }
  bool IsBoostEnable() const override { return ports_.Ask(&IAvox::IsBoostEnable); }
  bool EnableNS(bool enable) override { return ports_.Call(&IAvox::EnableNS, enable); }
  bool IsNSEnable() const override { return ports_.Ask(&IAvox::IsNSEnable); }
  bool EnableAEC(bool enable) override { return ports_.Call(&IAvox::EnableAEC, enable); }
  bool IsAECEnable() const override { return ports_.Ask(&IAvox::IsAECEnable); }

  void SetAudParam(const tagAudParam& param) override { aud_param_.Set(param); }

  bool FillAudioLimit(const tagClientAbility& ability, tagZorAbilityOption& option) override {
    if (!ports_.engine() || !FillAudioCapability(ability.bufAudioCapability, option)) return false;
    if (const std::optional<tagAudParam> param = aud_param_.Get()) FillSpeciLimit(*param, option, limits_);
    return true;
  }

  void OnRecvQosPush(const tagAudioControl& control) override {
    if (ports_.Call(&IAvox::SetAudioQosParam, control).has_value()) qos_.Adopt(control);
  }

  // While the microphone is off, the set waits for its start.
  void OnRecv0x1BScPush(const tagZorAbilityOption& option) override {
    RunOn(work_task_, this, [this, option] {
      const tagAudioQosParam set = qos_.Amend(option);
      if (rec_.IsStarted()) ports_.Call(&IAvox::SetAudioQosParam, set);
    });
  }

  std::optional<tagAudioQosParam> GetAudioQosParam() const override { return qos_.current(); }

  std::optional<tagAudioQualityInfo> GetQualityInfo(bool restart) override {
    tagAudioQualityInfo info;
    const CScopePtr<IAvox> engine = ports_.engine();
    return engine && engine->GetAudioQualityInfo(info, restart) ? std::optional(std::move(info)) : std::nullopt;
  }

  void OnHelloEnd(uint32_t rtt, uint16_t loss) override { ports_.Call(&IAvox::OnHelloEnd, rtt, loss); }

  // ---- Who is heard ----

  void SetSpeakingCheckInterval(uint32_t interval_ms, uint32_t count) override {
    RunOnAndWait(work_task_, [&] {
      speakers_.SetMaxSilentTicks(count);
      if (interval_ms == 0 || count == 0) return KillCheckTimer();
      check_timer_.SetTimer(kl::Milliseconds(interval_ms), kCheckTimerId, CKLTimer::kPeriodic);
    });
  }

  void OnUserAudio(uint64_t uin) override { ports_.ReportSwitch(speakers_.OnSound(uin)); }
  UinList GetSpeakingList() const override { return speakers_.Speaking(); }
  bool IsSpeaking(uint64_t uin) const override { return speakers_.IsSpeaking(uin); }

  void Blacklist_Add(uint64_t uin) override { EditBlacklist(&CSpeakerTable::Blacklist, uin); }
  void Blacklist_Remove(uint64_t uin) override { EditBlacklist(&CSpeakerTable::Unblacklist, uin); }
  bool IsInBlacklist(uint64_t uin) const override { return speakers_.IsBlacklisted(uin); }
  UinList GetBlacklist() const override { return speakers_.Blacklisted(); }

  // ---- Accompaniment ----

  // A failed start leaves the engine's path on, until the stop.
  void StartMusicAccompany(const std::string& player_path, const std::string& media_path, bool system) override {
    RunOn(work_task_, this, [=, this] {
      EnableAccompany(true);
      IAvoxSonde* const sonde = ports_.Call(&IAvox::GetSondeInstance).value_or(nullptr);
      ports_.ReportStart(kAccompanyDeviceId, sonde && accompany_.StartHook(sonde, player_path, media_path, system));
    });
  }

  void StopMusicAccompany() override {
    RunOn(work_task_, this, [this] {
      EnableAccompany(false);
      accompany_.StopHook();
      ports_.ReportStop(kAccompanyDeviceId);
    });
  }

  bool IsSystemHookable() override {
    bool hookable = false;
    RunOnAndWait(work_task_, [&] { hookable = ports_.engine() && accompany_.IsSystemHookable(); });
    return hookable;
  }

  bool EnableAccompany(bool enable) override { return ports_.Call(&IAvox::EnableAccompany, enable); }
  bool IsAccompanyEnabled() const override { return ports_.Ask(&IAvox::IsAccompanyEnabled); }
  void SetAccompanyProcessVolume(uint32_t volume) override { ports_.Call(&IAvox::SetAccompanyProcessVolume, volume); }
  void SetAccompanySystemVolume(uint32_t volume) override { ports_.Call(&IAvox::SetAccompanySystemVolume, volume); }

  std::optional<uint32_t> GetAccompanyProcessVolume() const override {
    return ports_.Call(&IAvox::GetAccompanyProcessVolume);
  }
  std::optional<uint32_t> GetAccompanySystemVolume() const override {
    return ports_.Call(&IAvox::GetAccompanySystemVolume);
  }
  std::optional<uint32_t> GetAccompanyDynamicVolume() const override {
    return ports_.Call(&IAvox::GetAccompanyDynamicVolume);
  }

  void EnableSystemAudio(bool on) override {
    if (system_audio_.exchange(on) == on) return;
    const CScopePtr<ICoreSession> session = session_ ? session_->GetHost() : nullptr;
    const std::optional<uint32_t> source = session ? session->GetSubVideoSrcType() : std::nullopt;
    if (!source) return;
    if (source != kSubSourceWithAudio) {
      ports_.Call(&IAvox::EnableAudioCapture, kAvoxOptionSystemAudio, on);
      return;
    }
    // The sonde pulls only while the engine captures.
    if (!on) session->EnableVirtualSonde(false);
    if (ports_.Call(&IAvox::EnableAudioCapture, kAvoxOptionSubSourceAudio, on) && on) session->EnableVirtualSonde(true);
  }

  // ---- Mix callbacks ----

  bool StartMixInput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return mix_input_started_ = ports_.Ask(&IAvox::StartMixInput, callback, kind, context);
  }

  void StopMixInput() override {
    ports_.Call(&IAvox::StopMixInput);
    mix_input_started_ = false;
  }

  bool StartMixOutput(MixAudioCallback callback, uint32_t kind, void* context) override {
    return mix_output_started_ = ports_.Ask(&IAvox::StartMixOutput, callback, kind, context);
  }

  bool AddMixOutputUser(uint64_t uin) override {
    if (!mix_output_started_ || !ports_.Ask(&IAvox::AddMixOutputUser, uin)) return false;
    mix_output_users_.insert(uin);
    return true;
  }

  bool RemoveMixOutputUser(uint64_t uin) override {
    if (!mix_output_started_ || !ports_.Ask(&IAvox::RemoveMixOutputUser, uin)) return false;
    mix_output_users_.erase(uin);
    if (mix_output_users_.empty()) StopMixOutput();
    return true;
  }

  void StopMixOutput() override {
    ports_.Call(&IAvox::StopMixOutput);
    mix_output_started_ = false;
  }

  bool IsMixInputStarted() const override { return mix_input_started_; }
  bool IsMixOutputStarted() const override { return mix_output_started_; }

  // ---- Handed through ----

  uint32_t EngineCall39(uint32_t value) override { return ports_.Call(&IAvox::EngineCall39, value).value_or(0); }
  void EngineSwitch41(bool on) override { ports_.Call(&IAvox::EngineSwitch41, on); }
  bool EngineQuery43() override { return ports_.Ask(&IAvox::EngineQuery43); }
  uint32_t EngineCall46(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    return ports_.Call(&IAvox::EngineCall46, a, b, c, d).value_or(0);
  }

 private:
  void Choose(CAudioDevice& device, CAudioDevice::Choice choice) {
    device.Choose(std::move(choice));
    RunOn(work_task_, this, &CZorAudioLogic::AsynSelectDevice, std::ref(device));
  }

  void Want(CAudioDevice& device, bool wanted) {
    device.Want(wanted);
    const auto step = wanted ? &CZorAudioLogic::AsynStartStream : &CZorAudioLogic::AsynStopStream;
    RunOn(work_task_, this, step, std::ref(device));
  }

  // Whether the stream runs is asked on the work thread, where a start under way cannot miss the new volume.
  void SetVolume(CAudioDevice& device, uint32_t volume) {
    device.KeepVolume(volume);
    RunOn(work_task_, this, [&device, volume] {
      if (device.IsStarted()) device.ApplyVolume(volume);
    });
  }

  void EditBlacklist(tagUserSwitch (CSpeakerTable::*edit)(uint64_t), uint64_t uin) {
    RunOnAndWait(work_task_, [&] {
      if (ports_.HasSink()) ports_.ReportSwitch((speakers_.*edit)(uin));
    });
  }

  // The rest runs on the work thread.

  void EnumDevice_AsyncFire(const CScopePtr<IZorEnumDeviceCallback>& callback) {
    rec_.RefreshList();
    play_.RefreshList();
    InitDefaultDeviceId();
    if (callback) RunOnMain(callback, &IZorEnumDeviceCallback::OnEnumDeviceCallback);
  }

  void InitDefaultDeviceId() {
    if (!std::exchange(defaults_probed_, true)) {
      rec_.ProbeDefault();
      play_.ProbeDefault();
    }
    ZOR_LOG("InitDefaultDeviceId. defaultMicId = %s, m_defaultPlayerId = %s.", rec_.DefaultId().c_str(),
            play_.DefaultId().c_str());
  }

  void AsynSelectDevice(CAudioDevice& device) { device.Select() ? AsynStartStream(device) : AsynStopStream(device); }

  void AsynStartStream(CAudioDevice& device) {
    const CAudioDevice::Choice rec = rec_.choice(), play = play_.choice();
    ZOR_LOG(
        "AsynStartStream. dwDeviceFlags = %d, m_oRecDevice.nID = %d, m_oRecDevice.strID = %s, m_oPlayDevice.nID = %d, "
        "m_oPlayDevice.strID = %s",
        DeviceFlag(device), rec.nID, rec.strID.c_str(), play.nID, play.strID.c_str());
    if (!device.IsStartDue()) return;

    const bool started = device.Start({rec.nID, rec.strID, play.nID, play.strID});
    const bool gain_controlled = device.IsCapture() && qos_.IsAGCOn();
    if (device.IsCapture()) ports_.Call(&IAvox::EnableAGC, gain_controlled);
    if (!gain_controlled) device.ApplyKeptVolume();
    if (const auto set = qos_.current(); set && device.IsCapture()) ports_.Call(&IAvox::SetAudioQosParam, *set);
    device.ReportStart(started);
  }

  void AsynStopStream(CAudioDevice& device) {
    ZOR_LOG("AsynStopStream. dwDeviceFlags = %d.", DeviceFlag(device));
    device.StopAndReport();
  }

  void KillCheckTimer() {
    check_timer_.KillTimer(CKLTimer::kAllTimers);
    ports_.ReportSwitch(speakers_.SilenceAll());
  }

  void OnTimer(uint32_t) { ports_.ReportSwitch(speakers_.OnTick()); }

  CZorWorkTaskHelper work_task_;
  AudioPorts ports_;
  const WeakRef<ICoreSession> session_;

  CAudioDevice rec_{ports_, AudioDirection::kCapture};
  CAudioDevice play_{ports_, AudioDirection::kPlayback};
  CAudioQos qos_;
  CSpeakerTable speakers_;
  kl::Guarded<std::optional<tagAudParam>> aud_param_;
  LogRepeats limits_;  // of the line on each filling of the limits, which each redirect repeats
  std::atomic<bool> system_audio_ = false;

  // The work thread's.
  bool defaults_probed_ = false;
  CAudioACcompany accompany_;  // after ports_: it stops feeding the engine before that is released

  // The main thread's.
  bool mix_input_started_ = false;
  bool mix_output_started_ = false;
  std::set<uint64_t> mix_output_users_;  // outlasts a stop

  WeakOwner<CZorAudioLogic> weak_{this};
  CKLTimer check_timer_{work_task_.get(), base::Bind(weak_, &CZorAudioLogic::OnTimer)};
};

CScopePtr<ICoreAudioLogic> CreateAudioLogic(IAvox* avox, WeakRef<ICoreSession> session, IAudioSink* sink) {
  return MakeRef<CZorAudioLogic>(avox, std::move(session), sink);
}

}  // namespace veltro
