#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keel/sync.h"
#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/audiologic/audio_ports.h"

namespace veltro {

// The microphone or the speaker: the devices there are, what the host wishes, and the steps that make the engine
// follow. Any thread, except where noted; each member is guarded on its own.
class CAudioDevice {
 public:
  struct Choice {
    bool bUseStrID = false;
    int32_t nID = kAudioDeviceDefault;
    std::string strID;

    bool NamesDevice() const { return bUseStrID || nID != kAudioDeviceNone; }
    bool operator==(const Choice&) const = default;
  };

  CAudioDevice(const AudioPorts& ports, AudioDirection direction) : ports_(ports), direction_(direction) {}

  bool IsCapture() const { return direction_ == AudioDirection::kCapture; }

  // What is known.

  uint32_t Count() const;
  std::optional<tagZorDeviceInfo> At(uint32_t position) const;
  std::string DefaultId() const { return default_id_.Get(); }
  std::string IdInUse() const;
  bool IsStarted() const;
  std::optional<uint32_t> Volume() const;
  std::optional<uint32_t> Level() const;

  // What is wished. None of these touches the engine.

  Choice choice() const { return choice_.Get(); }
  void Choose(Choice choice);
  void Want(bool wanted) { wanted_ = wanted; }
  void KeepVolume(uint32_t volume) { volume_ = volume; }

  // The steps. Work thread.

  void RefreshList();
  // Opens the default device to learn its id. The stream is left stopped, with no device selected.
  void ProbeDefault();
  // Tells the engine of the choice. False when that is for no device.
  bool Select();
  bool IsStartDue() const;
  bool Start(const tagAudioDeviceIds& ids);
  void ApplyKeptVolume() { ApplyVolume(volume_); }
  void ApplyVolume(uint32_t volume);
  void ReportStart(bool started);
  void Stop();
  void StopAndReport();
  // Moves from a lost device to the default one.
  void Reselect();

 private:
  AvoxSide side() const { return IsCapture() ? AvoxSide::kAudioCapture : AvoxSide::kAudioPlayback; }
  std::string ChosenId() const;

  const AudioPorts& ports_;
  const AudioDirection direction_;

  kl::Guarded<std::vector<tagZorDeviceInfo>> list_;
  kl::Guarded<std::string> default_id_;
  kl::Guarded<Choice> choice_;
  std::atomic<bool> wanted_ = false;
  std::atomic<bool> list_stale_ = true;  // to be read anew at the next start
  std::atomic<uint32_t> volume_ = kVolumeNotSet;
  bool need_start_ = false;  // the work thread's: a selection or a stop makes a start due
  // The work thread's: the choice that the last Select took, which the engine was told of unless it names no device.
  Choice selected_;
};

}  // namespace veltro
