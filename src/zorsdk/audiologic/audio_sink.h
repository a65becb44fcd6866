// The events of the audio logic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keel/weak_ref.h"

namespace veltro {

// The id under which the accompaniment's starts and stops are reported.
inline constexpr char kAccompanyDeviceId[] = "\\audio\\accompany";

// The result of a start or a stop.
inline constexpr int32_t kAudioDeviceOk = 0;
inline constexpr int32_t kAudioDeviceFailed = 1;

using UinList = std::vector<uint64_t>;

// One batch of changes in who is heard. Each list is in ascending order.
struct tagUserSwitch {
  UinList vecStarted;  // to speak
  UinList vecStopped;
  UinList vecBlacklisted;
  UinList vecUnblacklisted;

  bool operator==(const tagUserSwitch&) const = default;
};

// Called on the work thread, with no lock held.
class IAudioSink : public CRefCountSafe {
 public:
  virtual void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) = 0;
  virtual void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) = 0;
  virtual void AudioLogic_OnUserSwitch(const tagUserSwitch& change) = 0;
};

template <class Host>
struct CAudioSink final : CKLRefSink<IAudioSink, Host> {
  void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::AudioLogic_OnDeviceStart, device_id, result);
  }
  void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::AudioLogic_OnDeviceStop, device_id, result);
  }
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change) override {
    this->Forward(&Host::AudioLogic_OnUserSwitch, change);
  }
};

}  // namespace veltro
