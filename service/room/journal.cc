#include "service/room/journal.h"

#include <algorithm>

namespace veltro::service {

void Journal::Add(const Request& request) {
  std::lock_guard lock(mutex_);
  Page& page = pages_[request.command];
  if (page.kept.size() == kMaxKept) page.kept.pop_front();
  page.kept.push_back(request);
  ++page.count;
  page.unread = std::min(page.unread + 1, page.kept.size());
  added_.notify_all();
}

std::optional<Request> Journal::Await(uint16_t command, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  Page& page = pages_[command];
  if (!added_.wait_for(lock, timeout, [&] { return page.unread > 0; })) return std::nullopt;
  return page.kept[page.kept.size() - page.unread--];
}

size_t Journal::Count(uint16_t command) const {
  std::lock_guard lock(mutex_);
  const auto page = pages_.find(command);
  return page == pages_.end() ? 0 : page->second.count;
}

std::vector<Request> Journal::Requests(uint16_t command) const {
  std::lock_guard lock(mutex_);
  const auto page = pages_.find(command);
  if (page == pages_.end()) return {};
  return {page->second.kept.begin(), page->second.kept.end()};
}

}  // namespace veltro::service
