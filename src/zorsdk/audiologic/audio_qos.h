#pragma once

#include <atomic>
#include <optional>

#include "base/log_repeats.h"
#include "keel/sync.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/records/control.h"

namespace veltro {

// The audio settings that the server has pushed, and its say in gain control. Pushes come on one thread; any thread
// may do the rest.
class CAudioQos {
 public:
  // A protobuf push brings the whole set.
  void Adopt(const tagAudioControl& control);
  // A binary push changes what it names, in the present set or else in the default one. Returns the outcome.
  tagAudioQosParam Amend(const tagZorAbilityOption& option);

  std::optional<tagAudioQosParam> current() const { return current_.Get(); }

  void WantAGC(bool wanted) { agc_wanted_ = wanted; }
  bool IsAGCOn() const { return agc_wanted_ && agc_allowed_; }

 private:
  void ApplySwitches(uint8_t switches, tagAudioQosParam& set);

  kl::Guarded<std::optional<tagAudioQosParam>> current_;
  std::atomic<bool> agc_wanted_ = false;
  std::atomic<bool> agc_allowed_ = true;
  LogRepeats repeats_;  // of the lines on pushes, which a server may repeat without end, and of the set in force
};

}  // namespace veltro
