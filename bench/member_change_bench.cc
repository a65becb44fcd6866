// The time one member change, and one change of a member's video, takes from the room server's push to the host's
// delegate, through the shared library and a loopback service, in rooms of growing size. Every resident sends video, so
// that the video-state push lists the whole room. Each should grow no faster than n log n, which is the bar for each
// room's growth over the first.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/call/host.h"
#include "bench/measure.h"
#include "service/room/room.h"
#include "service/service.h"

namespace veltro::bench {
namespace {

constexpr uint64_t kFirstResident = 1000;
constexpr uint64_t kVisitorId = 999'999;
constexpr char kVisitor[] = "visitor";
constexpr char kResident[] = "resident ";
// The loopback room server holds no more, because the list it hands out must fit one packet.
constexpr int kLargestRoom = service::Room::kMaxMembers;

std::string ResidentName(uint64_t uin) { return kResident + std::to_string(uin); }

// One service and one host for all the rooms. Between rooms the host leaves, and the room grows. Main thread.
class World {
 public:
  World() : service_({.room = {.record = false}}), host_(service_.url(), "host") {
    service_.directory().Add(kVisitor, kVisitorId);
    for (const char* path : {service::path::kTinyIds, service::path::kIdentifiers}) {
      service_.http().SetScript(path, [this](const service::HttpRequest&) -> std::optional<service::HttpReply> {
        ++look_ups_;
        return std::nullopt;
      });
    }
    host_.OnEndpoints([this](av::AVRoom::EndpointEventId event, const std::vector<std::string>& identifiers) {
      for (const std::string& identifier : identifiers) {
        if (identifier == kVisitor) {
          heard_at_ = Clock::now();
          heard_ = event;
        } else if (event == av::AVRoom::ENDPOINT_EVENT_ENTER && identifier.starts_with(kResident)) {
          residents_known_.insert(identifier);
        }
      }
    });
  }

  // Enters a room of `size` members, the host among them, and returns once the host has been told of them all. The
  // visitor has been in it once, so its identifier is known, as the members' are.
  void EnterRoomOf(int size) {
    if (entered_) host_.Exit();
    entered_ = false;
    if (std::exchange(present_, false)) service_.room().RemoveMember(kRoom, kVisitorId);
    sending_ = false;
    residents_known_.clear();
    for (; residents_ + 1 < size; ++residents_) {
      service_.directory().Add(ResidentName(kFirstResident + residents_), kFirstResident + residents_);
      service_.room().AddMember(kRoom, kFirstResident + residents_, service::kVideoOn);
    }
    host_.Enter();
    entered_ = true;
    Host::RunUntil([&] { return std::ssize(residents_known_) == residents_; }, "the residents");
    Change();
    Change();
  }

  // Of identifiers, by the host, so far. Any thread.
  int64_t look_ups() const { return look_ups_; }

  // The visitor joins or leaves, by turns, and the host hears of it. Returns the time from the push to the delegate.
  Seconds Change() {
    present_ = !present_;
    const av::AVRoom::EndpointEventId expected =
        present_ ? av::AVRoom::ENDPOINT_EVENT_ENTER : av::AVRoom::ENDPOINT_EVENT_EXIT;
    heard_.reset();
    const Clock::time_point start = Clock::now();
    present_ ? service_.room().AddMember(kRoom, kVisitorId) : service_.room().RemoveMember(kRoom, kVisitorId);
    Host::RunUntil([&] { return heard_.has_value(); }, "the visitor");
    return Heard(expected, start);
  }

  // The visitor, who is in the room, turns its video on or off, by turns. Returns the time from the push to the
  // delegate.
  Seconds VideoChange() {
    if (!present_) Change();
    sending_ = !sending_;
    const av::AVRoom::EndpointEventId expected =
        sending_ ? av::AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED : av::AVRoom::ENDPOINT_EVENT_VIDEO_EXIT;
    heard_.reset();
    const Clock::time_point start = Clock::now();
    service_.room().AddMember(kRoom, kVisitorId, sending_ ? service::kVideoOn : service::kVideoOff);
    Host::RunUntil([&] { return heard_.has_value(); }, "the visitor's video");
    return Heard(expected, start);
  }

 private:
  Seconds Heard(av::AVRoom::EndpointEventId expected, Clock::time_point start) const {
    if (*heard_ != expected)
      throw std::runtime_error("the visitor's change was reported as event " + std::to_string(*heard_));
    return heard_at_ - start;
  }

  service::Service service_;
  Host host_;
  bool entered_ = false;
  int residents_ = 0;
  bool present_ = false;
  bool sending_ = false;  // the visitor's video
  std::atomic<int64_t> look_ups_ = 0;
  std::set<std::string> residents_known_;
  std::optional<av::AVRoom::EndpointEventId> heard_;
  Clock::time_point heard_at_;
};

std::optional<World> world;

double Median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The change is timed on the steady clock, because its path crosses the server's thread, the engine's, the socket and
// the main thread's wait. The median stands for the rounds, since a busy machine delays some of them by far more than
// the work.
void ChangeToDelegate(benchmark::State& state, Seconds (World::*change)(), Growth& growth) {
  const int size = static_cast<int>(state.range(0));
  try {
    if (!world) world.emplace();
    world->EnterRoomOf(size);
    std::vector<double> times;
    const int64_t look_ups = world->look_ups();
    for (auto _ : state) {
      const Seconds time = ((*world).*change)();
      state.SetIterationTime(time.count());
      times.push_back(time.count());
    }
    // The host knows the visitor's identifier by now, as it knows the residents'.
    if (world->look_ups() != look_ups) return state.SkipWithError("a change needed an identifier look-up");
    const Seconds median(Median(times));
    state.counters["median_us"] = 1e6 * median.count();
    state.counters["look_ups_at_entries"] = static_cast<double>(look_ups);
    Judge(state, {growth.Of(median, size * std::log2(size))});
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void MemberChangeToDelegate(benchmark::State& state) {
  static Growth growth;
  ChangeToDelegate(state, &World::Change, growth);
}

void VideoStateChangeToDelegate(benchmark::State& state) {
  static Growth growth;
  ChangeToDelegate(state, &World::VideoChange, growth);
}

// The room only grows, so the two kinds of change take turns at each size.
void Register() {
  for (const int size : {100, 1000, kLargestRoom}) {
    for (const auto& [name, bench] : {std::pair{"MemberChangeToDelegate", &MemberChangeToDelegate},
                                      std::pair{"VideoStateChangeToDelegate", &VideoStateChangeToDelegate}}) {
      benchmark::RegisterBenchmark(name, bench)
          ->Arg(size)
          ->UseManualTime()
          ->MinTime(2)  // the rounds wait on other threads, so many are needed for a steady median
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) {
  veltro::bench::Register();
  const int status = veltro::bench::RunBenchmarks(argc, argv);
  veltro::bench::world.reset();
  return status;
}
