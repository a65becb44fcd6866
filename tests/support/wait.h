#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "keel/clock.h"
#include "keel/sync.h"

namespace veltro::test {

// How long a test waits, in real time, for something that should happen at once.
inline constexpr kl::Milliseconds kPatience = 30s;

// Runs the main thread's calls until the condition holds. False when patience ran out.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition, kl::Milliseconds patience = kPatience);

// Runs what the tasks and the main thread have queued or due. It does not wait for packets in flight.
void Settle();

// Advances the clock step by step, settling after each.
void Elapse(kl::Milliseconds amount, kl::Milliseconds step = 100ms);

// While it lives, only Elapse moves the clock, so "not yet" can be asserted on a slow machine. Make it first.
struct FrozenClock {
  FrozenClock();
  FrozenClock(const FrozenClock&) = delete;
  ~FrozenClock();
};

// What has happened so far, on whichever thread.
template <class Event>
class Recorder {
 public:
  void Add(Event event) {
    events_.With([&](auto& events) { events.push_back(std::move(event)); });
  }
  size_t size() {
    return events_.With([](auto& events) { return events.size(); });
  }
  std::vector<Event> all() const { return events_.Get(); }

  // Waits until there are at least `count` events, or patience runs out, and takes all there are.
  std::vector<Event> Take(size_t count = 0) {
    (void)WaitUntil([&] { return size() >= count; });
    return events_.Exchange({});
  }

 private:
  kl::Guarded<std::vector<Event>> events_;
};

}  // namespace veltro::test
