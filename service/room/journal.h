#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "service/room/protocol.h"

namespace veltro::service {

// What clients have sent, by command number. Any thread may call it; the lock guards everything.
class Journal {
 public:
  void Add(const Request& request);

  std::optional<Request> Await(uint16_t command, std::chrono::milliseconds timeout);
  size_t Count(uint16_t command) const;
  std::vector<Request> Requests(uint16_t command) const;

 private:
  static constexpr size_t kMaxKept = 2048;  // for each command; older ones are only counted

  struct Page {
    std::deque<Request> kept;
    size_t count = 0;
    size_t unread = 0;  // the last so many of `kept`
  };

  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::map<uint16_t, Page> pages_;
};

}  // namespace veltro::service
