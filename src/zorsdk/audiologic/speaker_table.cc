/*
 * Tracks who speaks by counting the ticks since each member's last sound. Sound enters a member at
 * 0 or resets the count, a tick raises every count, and a member past the limit is removed.
 * Blacklisting removes the member too, and sound from a blacklisted one is ignored, so nobody is
 * in both tables at once.
 */
#include "zorsdk/audiologic/speaker_table.h"

namespace veltro {

void CSpeakerTable::SetMaxSilentTicks(uint32_t ticks) {
  const std::lock_guard lock(mutex_);
  max_silent_ticks_ = ticks;
}

tagUserSwitch CSpeakerTable::OnSound(uint64_t uin) {
  const std::lock_guard lock(mutex_);
  if (max_silent_ticks_ == 0 || blacklist_.contains(uin)) return {};
  const bool is_new = silent_ticks_.insert_or_assign(uin, 0).second;
  return is_new ? tagUserSwitch{.vecStarted = {uin}} : tagUserSwitch{};
}

tagUserSwitch CSpeakerTable::OnTick() {
  const std::lock_guard lock(mutex_);
  tagUserSwitch change;
  for (auto& [uin, ticks] : silent_ticks_) {
    // With a limit of 2, the third tick without sound gives 3 and ends the speaking. After the
    // limit is changed to 0, the next tick ends it for everyone.
    if (++ticks > max_silent_ticks_) change.vecStopped.push_back(uin);
  }
  // Erased only after the loop, since erasing the current entry inside it would invalidate the
  // loop's iterator.
  for (const uint64_t uin : change.vecStopped) silent_ticks_.erase(uin);
  return change;
}

tagUserSwitch CSpeakerTable::SilenceAll() {
  const std::lock_guard lock(mutex_);
  tagUserSwitch change{.vecStopped = SpeakingLocked()};
  silent_ticks_.clear();
  return change;
}

tagUserSwitch CSpeakerTable::Blacklist(uint64_t uin) {
  const std::lock_guard lock(mutex_);
  blacklist_.insert(uin);
  const bool was_speaking = silent_ticks_.erase(uin) > 0;
  return {.vecStopped = was_speaking ? UinList{uin} : UinList{}, .vecBlacklisted = {uin}};
}

tagUserSwitch CSpeakerTable::Unblacklist(uint64_t uin) {
  const std::lock_guard lock(mutex_);
  blacklist_.erase(uin);
  return {.vecUnblacklisted = {uin}};
}

void CSpeakerTable::ClearBlacklist() {
  const std::lock_guard lock(mutex_);
  blacklist_.clear();
}

bool CSpeakerTable::IsSpeaking(uint64_t uin) const {
  const std::lock_guard lock(mutex_);
  return silent_ticks_.contains(uin);
}

bool CSpeakerTable::IsBlacklisted(uint64_t uin) const {
  const std::lock_guard lock(mutex_);
  return blacklist_.contains(uin);
}

UinList CSpeakerTable::Speaking() const {
  const std::lock_guard lock(mutex_);
  return SpeakingLocked();
}

UinList CSpeakerTable::Blacklisted() const {
  const std::lock_guard lock(mutex_);
  return {blacklist_.begin(), blacklist_.end()};
}

// The caller holds mutex_, which is not recursive, so this must not lock it again. The map's order
// makes the list ascending.
UinList CSpeakerTable::SpeakingLocked() const {
  UinList speaking;
  for (const auto& [uin, ticks] : silent_ticks_) speaking.push_back(uin);
  return speaking;
}

}  // namespace veltro
