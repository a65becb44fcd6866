#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "keel/seq_mgr.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

struct PendingCommand : tagCsCmdPacketInfo {
  uint16_t seq = 0;
  uint32_t send_id = 0;  // the channel's, 0 until it is sent; fixed once the command has left the table
};

// Numbers the commands and keeps them until their result. Whoever takes a command out owes it that result, which is how
// each gets only one; its number then counts as received, so that a reply that still comes, however the command ended,
// is a repetition and not taken for a push. Any thread; the lock guards the table and the sequence numbers.
class PendingCommands {
 public:
  using Ptr = std::shared_ptr<PendingCommand>;

  struct Added {
    Ptr command;
    Ptr displaced;  // an older command that was still waiting for the same number
  };

  struct Match {
    bool duplicate = false;
    Ptr command;  // empty for a duplicate and for a push
  };

  Added Add(tagCsCmdPacketInfo info);

  std::vector<Ptr> List() const;
  bool Contains(const Ptr& command) const;
  // False when the command has left the table meanwhile.
  bool MarkSent(const Ptr& command, uint32_t send_id);
  bool Take(const Ptr& command);

  // A received packet: a duplicate, the reply of a command, or a push, which is not recorded as received until it is
  // known to be for this member (NoteReceived). Both numbers are compared on 16 bits.
  Match TakeAnswered(uint32_t sub_cmd, uint32_t seq);
  // Records a push as received; true when it came before, as it may have meanwhile on another thread.
  bool NoteReceived(uint32_t sub_cmd, uint32_t seq);
  Ptr TakeGivenUp(uint32_t send_id);
  std::vector<Ptr> TakeIf(const std::function<bool(const PendingCommand&)>& predicate);

 private:
  using Key = std::pair<uint16_t, uint16_t>;  // sequence, reply sub-command
  using Table = std::map<Key, Ptr>;

  static Key KeyOf(const PendingCommand& command) { return {command.seq, command.spSend->wSubCmdReply}; }
  bool ContainsLocked(const Ptr& command) const;
  Ptr Extract(Table::iterator entry);  // under the lock

  mutable std::mutex mutex_;
  CBICSSeqMgr sequences_;
  Table table_;
};

}  // namespace veltro
