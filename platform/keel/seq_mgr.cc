/*
 * Counts sends per command from one random start shared by all, and finds repeats by searching a
 * bounded history per command.
 */
#include "keel/seq_mgr.h"

#include <algorithm>

#include "keel/random.h"

namespace veltro {

// From 1, for a remainder of 0, to 32767.
CBICSSeqMgr::CBICSSeqMgr() : first_sequence_(static_cast<uint16_t>(kl_rand() % 0x7FFF + 1)) {}

uint16_t CBICSSeqMgr::GetNextSendSeq(uint16_t command) {
  return next_send_.try_emplace(command, first_sequence_).first->second++;
}

bool CBICSSeqMgr::IsCmdSeqRecved(uint16_t command, uint16_t sequence) {
  // A new command at the limit evicts the highest-numbered one tracked, not the oldest.
  if (received_.size() == kMaxCommands && !received_.contains(command)) received_.erase(std::prev(received_.end()));
  std::deque<uint16_t>& recent = received_[command];
  if (std::find(recent.begin(), recent.end(), sequence) != recent.end()) return true;
  if (recent.size() == kWindow) recent.pop_front();
  recent.push_back(sequence);
  return false;
}

bool CBICSSeqMgr::HasCmdSeqRecved(uint16_t command, uint16_t sequence) const {
  const auto recent = received_.find(command);
  return recent != received_.end() &&
         std::find(recent->second.begin(), recent->second.end(), sequence) != recent->second.end();
}

}  // namespace veltro
