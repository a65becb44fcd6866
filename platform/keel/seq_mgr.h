#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace veltro {

// Numbers the commands sent and recognises those received twice. Not synchronised: its owner's lock guards it.
class CBICSSeqMgr {
 public:
  // How many received numbers are remembered for each command. The oldest is forgotten, so that its number is new again
  // when the 16 bits come round.
  static constexpr size_t kWindow = 256;
  // How many commands are tracked. A peer that makes up more only has some command's history forgotten.
  static constexpr size_t kMaxCommands = 256;

  CBICSSeqMgr();

  // Each command counts on its own, from a random start.
  uint16_t GetNextSendSeq(uint16_t command);

  // Says whether the pair was seen lately, and records it.
  bool IsCmdSeqRecved(uint16_t command, uint16_t sequence);
  // Says whether the pair was seen lately, without recording it.
  bool HasCmdSeqRecved(uint16_t command, uint16_t sequence) const;

 private:
  uint16_t first_sequence_;
  std::map<uint16_t, uint16_t> next_send_;
  std::map<uint16_t, std::deque<uint16_t>> received_;
};

}  // namespace veltro
