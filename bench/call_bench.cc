// A whole call on loopback, through the shared library's exported interface.

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "bench/call/host.h"
#include "bench/call/stage.h"
#include "bench/call/stamp.h"

namespace veltro::bench {
namespace {

// Times, in milliseconds.
class Timings {
 public:
  void Add(Seconds time) {
    sorted_.insert(std::ranges::upper_bound(sorted_, InMilliseconds(time)), InMilliseconds(time));
  }

  template <class Work>
  void Time(Work work) {
    const Clock::time_point start = Clock::now();
    work();
    Add(Clock::now() - start);
  }

  size_t count() const { return sorted_.size(); }
  double median() const { return sorted_.at(sorted_.size() / 2); }
  double worst() const { return sorted_.at(sorted_.size() - 1); }

 private:
  std::vector<double> sorted_;
};

void StartDevices(Host& host) {
  host.StartMicrophone();
  host.StartSpeaker();
  host.StartCamera();
}

// Each exit ends a running call. The stays differ in length, so that a wait for any device's or timer's next tick would
// show in the worst time. The first entry, which loads the plug-in, counts like the others.
void EnterAndExit(benchmark::State& state, const char* transport) {
  Stage stage(transport);
  stage.AddPeer();
  Host host(stage.url(), "host");
  Timings entries, exits;
  for (auto _ : state) {
    entries.Time([&] { host.Enter(); });
    StartDevices(host);
    host.View(stage.peers(), [](av::VideoFrame&) {});
    Host::RunFor(100ms + 3ms * exits.count());
    exits.Time([&] { host.Exit(); });
  }
  state.counters["median_enter_ms"] = entries.median();
  state.counters["median_exit_ms"] = exits.median();
  Judge(state, {{"worst_enter_ms", entries.worst(), 50}, {"worst_exit_ms", exits.worst(), 50}});
}

// The processor time of the bare codecs and of the rest of the process over the same moments.
struct Split {
  Seconds call{};
  Seconds bare{};
};

// Runs the bare codecs on a thread of its own, at the pace of the call beside it, until it is destroyed. Each round is
// the same amount of media; at its end the thread reads its own processor time and the process's at the same moment,
// so that the two sides of a round cover the same stretch of time, whatever the machine did meanwhile. What the codecs
// throw is thrown again by the next call of either reader.
class BareBeside {
 public:
  BareBeside(BareCall& bare, kl::Milliseconds round)
      : thread_([this, &bare, round](const std::stop_token& stop) {
          try {
            for (Seconds thread = Now(CLOCK_THREAD_CPUTIME_ID), process = Now(); !stop.stop_requested();) {
              bare.Run(round, true);
              const Seconds thread_then = std::exchange(thread, Now(CLOCK_THREAD_CPUTIME_ID));
              const Seconds process_then = std::exchange(process, Now());
              const std::lock_guard lock(mutex_);
              rounds_.push_back({process - process_then - (thread - thread_then), thread - thread_then});
            }
          } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
          }
        }) {}

  size_t rounds() const { return Rounds().size(); }

  // Those that have ended.
  std::vector<Split> Rounds() const {
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    return rounds_;
  }

 private:
  static Seconds Now(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) { return ProcessorTime(clock); }

  mutable std::mutex mutex_;
  std::vector<Split> rounds_;
  std::exception_ptr failure_;
  std::jthread thread_;
};

// A member sends its microphone and camera, and hears and views the others. All of this process's time counts, the
// virtual devices' too, but for that of the thread which meanwhile takes the same media through the bare codecs at the
// same pace. Each iteration is a round; the ratio is that of the time summed over the rounds. The bare codecs also run
// without pauses, with warm caches, which no live call can have.
void CallCost(benchmark::State& state) {
  constexpr auto kRound = 2s;    // a key interval: each round holds one key picture of each stream
  constexpr size_t kWarmUp = 1;  // rounds left out: the first pictures' keys, and the codecs' first allocations
  const int others = static_cast<int>(state.range(0));
  Stage stage;
  for (int i = 0; i < others; ++i) stage.AddPeer();

  std::map<std::string, int> pictures;
  Host host(stage.url(), "host");
  host.Enter();
  StartDevices(host);
  host.View(stage.peers(), [&](av::VideoFrame& frame) {
    pictures[frame.identifier] += frame.desc.width == kCallVideo.width && frame.desc.height == kCallVideo.height;
  });
  Host::RunUntil([&] { return std::ssize(pictures) == others; }, "the first pictures");

  BareCall bare_call(stage.media(), others);
  std::vector<Split> rounds;
  Seconds length{};
  {
    const BareBeside beside(bare_call, kRound);
    Host::RunUntil([&] { return beside.rounds() >= kWarmUp; }, "the first round");
    pictures.clear();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
      const size_t ended = beside.rounds() + 1;
      Host::RunUntil([&] { return beside.rounds() >= ended; }, "a round");
    }
    length = Clock::now() - start;
    rounds = beside.Rounds();
    rounds.erase(rounds.begin(), rounds.begin() + kWarmUp);
  }
  for (const std::string& peer : stage.peers()) {
    if (pictures[peer] < 0.97 * kCallVideo.fps * length.count()) return state.SkipWithError("pictures were lost");
  }

  Ratios ratios;
  for (const auto& [call, bare] : rounds) ratios.Add(call, bare);
  Seconds unpaused{};
  for (size_t i = 0; i < rounds.size(); ++i) {
    unpaused += ProcessorTimeOf([&] { bare_call.Run(kRound, false); }, CLOCK_THREAD_CPUTIME_ID);
  }

  const Seconds media = kRound * rounds.size();
  static Growth growth;
  state.counters["call_percent"] = 100 * ratios.cost() / media;
  state.counters["bare_percent"] = 100 * ratios.baseline() / media;
  state.counters["ratio_to_unpaused"] = ratios.cost() / unpaused;
  Judge(state, {ratios.ReportOfSums(state, "ratio", 1.25), growth.Of(ratios.cost() / std::ssize(rounds), others)});
}

// Follows a virtual speaker's file as it grows.
class Ear {
 public:
  explicit Ear(std::filesystem::path file) : path_(std::move(file)) {}

  // Whether anything that was played since the last call was loud.
  bool HeardSound() {
    constexpr int kLoud = 4000;
    constexpr int kWavHeaderSize = 44;
    if (!file_.is_open()) file_.open(path_, std::ios::binary);
    file_.clear();
    bool heard = false;
    for (int16_t sample = 0; file_.read(reinterpret_cast<char*>(&sample), sizeof sample);) {
      heard |= (read_ += sizeof sample) > kWavHeaderSize && std::abs(sample) > kLoud;
    }
    return heard;
  }

 private:
  const std::filesystem::path path_;
  std::ifstream file_;
  size_t read_ = 0;
};

// The peer's microphone beeps once a period, and its pictures carry the time at which they left the camera. A beep is
// timed from the moment it begins before the microphone until the speaker has finished the 10 ms in which it begins.
void Delay(benchmark::State& state, const char* transport) {
  constexpr auto kPeriod = 503ms;  // no multiple of a frame, so that the beeps fall on all its parts
  constexpr auto kBeep = 50ms;
  test::Sound beeps = test::Tone(0, kPeriod - kBeep);
  beeps.Append(test::Tone(1000, kBeep, 24000).samples);
  Stage stage(transport);
  stage.SetMicrophone(beeps);
  Ear ear(stage.RecordSpeaker());

  Timings sound, pictures;
  Host host(stage.url(), "host");
  host.Enter();
  host.StartSpeaker();
  Clock::time_point beep = stage.AddPeer(true) - kBeep;
  host.View(stage.peers(), [&](av::VideoFrame& frame) { pictures.Add(AgeOfStamp(frame)); });
  for (auto _ : state) {
    while (beep < Clock::now()) beep += kPeriod;
    Host::RunFor(beep - Clock::now());
    ear.HeardSound();
    while (!ear.HeardSound()) {
      if (Clock::now() > beep + kPeriod) return state.SkipWithError("a beep was lost");
      Host::RunFor(1ms);
    }
    sound.Add(Clock::now() - beep);
  }
  state.counters["median_sound_ms"] = sound.median();
  state.counters["median_picture_ms"] = pictures.median();
  Judge(state, {{"worst_sound_ms", sound.worst(), 150}, {"worst_picture_ms", pictures.worst(), 100}});
}

double ResidentMebibytes(pid_t process) {
  const std::string status = test::ReadFile("/proc/" + std::to_string(process) + "/status");
  constexpr std::string_view kField = "VmRSS:";
  return std::stod(status.substr(status.find(kField) + kField.size())) / 1024;
}

// The example host stands in, because this process holds much that no host does.
void Alone(benchmark::State& state) {
  constexpr auto kRound = 10s;
  const Stage stage;
  const test::TempDir folder;
  test::ChildProcess member({VELTRO_CALL, "--service", stage.url(), "--id", "host", "--room", std::to_string(kRoom),
                             "--mic", "none", "--speaker", "none", "--camera", "none", "--data-dir", folder.path()});
  if (AwaitLine(member, "host: enter result ") != "0") return state.SkipWithError("the entry failed");

  clockid_t clock{};
  clock_getcpuclockid(member.pid(), &clock);
  Seconds used{};
  for (auto _ : state) used += ProcessorTimeOf([&] { std::this_thread::sleep_for(kRound); }, clock);
  Judge(state, {{"percent_of_a_core", 100 * used / (kRound * state.iterations()), 0.5},
                {"resident_mib", ResidentMebibytes(member.pid()), 40}});
}

BENCHMARK_CAPTURE(EnterAndExit, tcp, "tcp")->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EnterAndExit, udp, "udp")->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(CallCost)->ArgName("viewed")->Arg(1)->Arg(4)->Arg(8)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Delay, tcp, "tcp")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Delay, udp, "udp")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Alone)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) try {
  return veltro::bench::RunBenchmarks(argc, argv);
} catch (const std::exception& error) {
  std::cerr << "call_bench: " << error.what() << '\n';
  return 1;
}
