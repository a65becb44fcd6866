#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "zorsdk/audiologic/audio_sink.h"

namespace veltro {

// Who is speaking, and who is not to be heard. Each change returns what there is to report of it, for the caller to do
// so with no lock held. Any thread; the lock guards everything.
class CSpeakerTable {
 public:
  // A member falls silent after more than so many ticks without sound. With 0, nobody starts to speak.
  void SetMaxSilentTicks(uint32_t ticks);

  [[nodiscard]] tagUserSwitch OnSound(uint64_t uin);
  [[nodiscard]] tagUserSwitch OnTick();
  [[nodiscard]] tagUserSwitch SilenceAll();
  // These two report the member also when nothing changed.
  [[nodiscard]] tagUserSwitch Blacklist(uint64_t uin);
  [[nodiscard]] tagUserSwitch Unblacklist(uint64_t uin);
  void ClearBlacklist();

  bool IsSpeaking(uint64_t uin) const;
  bool IsBlacklisted(uint64_t uin) const;
  UinList Speaking() const;
  UinList Blacklisted() const;

 private:
  UinList SpeakingLocked() const;

  mutable std::mutex mutex_;
  uint32_t max_silent_ticks_ = 0;
  std::map<uint64_t, uint32_t> silent_ticks_;  // of those who speak
  std::set<uint64_t> blacklist_;
};

}  // namespace veltro
