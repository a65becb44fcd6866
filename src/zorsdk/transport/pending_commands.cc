#include "zorsdk/transport/pending_commands.h"

#include <algorithm>
#include <utility>

namespace veltro {

PendingCommands::Added PendingCommands::Add(tagCsCmdPacketInfo info) {
  const auto command = std::make_shared<PendingCommand>(PendingCommand{std::move(info)});
  std::lock_guard lock(mutex_);
  command->seq = sequences_.GetNextSendSeq(command->spSend->wSubCmdReply);
  return {command, std::exchange(table_[KeyOf(*command)], command)};
}

std::vector<PendingCommands::Ptr> PendingCommands::List() const {
  std::vector<Ptr> commands;
  std::lock_guard lock(mutex_);
  for (const auto& [key, command] : table_) commands.push_back(command);
  return commands;
}

bool PendingCommands::Contains(const Ptr& command) const {
  std::lock_guard lock(mutex_);
  return ContainsLocked(command);
}

bool PendingCommands::MarkSent(const Ptr& command, uint32_t send_id) {
  std::lock_guard lock(mutex_);
  if (!ContainsLocked(command)) return false;
  command->send_id = send_id;
  return true;
}

bool PendingCommands::Take(const Ptr& command) {
  std::lock_guard lock(mutex_);
  if (!ContainsLocked(command)) return false;
  Extract(table_.find(KeyOf(*command)));
  return true;
}

PendingCommands::Match PendingCommands::TakeAnswered(uint32_t sub_cmd, uint32_t seq) {
  const Key key(seq, sub_cmd);
  std::lock_guard lock(mutex_);
  if (sequences_.HasCmdSeqRecved(key.second, key.first)) return {.duplicate = true};
  const auto entry = table_.find(key);
  if (entry == table_.end()) return {};
  return {.command = Extract(entry)};
}

bool PendingCommands::NoteReceived(uint32_t sub_cmd, uint32_t seq) {
  std::lock_guard lock(mutex_);
  return sequences_.IsCmdSeqRecved(static_cast<uint16_t>(sub_cmd), static_cast<uint16_t>(seq));
}

PendingCommands::Ptr PendingCommands::TakeGivenUp(uint32_t send_id) {
  std::lock_guard lock(mutex_);
  const auto entry = std::find_if(table_.begin(), table_.end(),
                                  [send_id](const auto& entry) { return entry.second->send_id == send_id; });
  if (entry == table_.end()) return nullptr;
  return Extract(entry);
}

std::vector<PendingCommands::Ptr> PendingCommands::TakeIf(const std::function<bool(const PendingCommand&)>& predicate) {
  std::vector<Ptr> taken;
  std::lock_guard lock(mutex_);
  for (auto entry = table_.begin(); entry != table_.end();) {
    const auto current = entry++;
    if (predicate(*current->second)) taken.push_back(Extract(current));
  }
  return taken;
}

PendingCommands::Ptr PendingCommands::Extract(Table::iterator entry) {
  sequences_.IsCmdSeqRecved(entry->first.second, entry->first.first);
  return std::move(table_.extract(entry).mapped());
}

bool PendingCommands::ContainsLocked(const Ptr& command) const {
  const auto entry = table_.find(KeyOf(*command));
  return entry != table_.end() && entry->second == command;
}

}  // namespace veltro
