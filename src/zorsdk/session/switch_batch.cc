#include "zorsdk/session/switch_batch.h"

namespace veltro {
namespace {

// A change that undoes the one that waits leaves the client's view as it was.
void Toggle(std::map<uint64_t, bool>& speaking, const UinList& uins, bool now) {
  for (const uint64_t uin : uins) {
    const auto [found, is_new] = speaking.try_emplace(uin, now);
    if (!is_new && found->second != now) speaking.erase(found);
  }
}

}  // namespace

void CSwitchBatch::Add(const tagUserSwitch& change) {
  Toggle(speaking_, change.vecStarted, true);
  Toggle(speaking_, change.vecStopped, false);
  for (const uint64_t uin : change.vecBlacklisted) blacklisted_.insert_or_assign(uin, true);
  for (const uint64_t uin : change.vecUnblacklisted) blacklisted_.insert_or_assign(uin, false);
}

void CSwitchBatch::Forget(uint64_t uin) {
  speaking_.erase(uin);
  blacklisted_.erase(uin);
}

tagUserSwitch CSwitchBatch::Take() {
  tagUserSwitch change;
  for (const auto& [uin, now] : speaking_) (now ? change.vecStarted : change.vecStopped).push_back(uin);
  for (const auto& [uin, now] : blacklisted_) (now ? change.vecBlacklisted : change.vecUnblacklisted).push_back(uin);
  speaking_.clear();
  blacklisted_.clear();
  return change;
}

}  // namespace veltro
