// A whole call on loopback, through the shared library's exported interface.

#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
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

// A member sends its microphone and camera, and hears and views the others. All of this process's time counts, the
// virtual devices' too, but for that of the thread which meanwhile takes the same media through the bare codecs at the
// same pace. They also run without pauses, with warm caches, which no live call can have.
void CallCost(benchmark::State& state) {
  constexpr auto kRound = 4s;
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
  const auto run_bare = [&](bool in_real_time) {
    return ProcessorTimeOf([&] { bare_call.Run(kRound, in_real_time); }, CLOCK_THREAD_CPUTIME_ID);
  };
  Seconds both{}, bare{}, unpaused{};
  pictures.clear();
  for (auto _ : state) {
    both += ProcessorTimeOf([&] {
      std::future<Seconds> meanwhile = std::async(std::launch::async, run_bare, true);
      Host::RunFor(kRound);
      bare += meanwhile.get();
    });
  }
  const Seconds length = kRound * state.iterations();
  for (const std::string& peer : stage.peers()) {
    if (pictures[peer] < 0.97 * kCallVideo.fps * length.count()) return state.SkipWithError("pictures were lost");
  }
  for (int i = 0; i < state.iterations(); ++i) unpaused += run_bare(false);

  const Seconds call = both - bare;
  static Growth growth;
  state.counters["call_percent"] = 100 * call / length;
  state.counters["bare_percent"] = 100 * bare / length;
  state.counters["ratio_to_unpaused"] = call / unpaused;
  Judge(state, {{"ratio", call / bare, 1.25}, growth.Of(call, others)});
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
  if (AwaitLine(member, "enter ") != "0") return state.SkipWithError("the entry failed");

  clockid_t clock{};
  clock_getcpuclockid(member.pid(), &clock);
  Seconds used{};
  for (auto _ : state) used += ProcessorTimeOf([&] { std::this_thread::sleep_for(kRound); }, clock);
  Judge(state, {{"percent_of_a_core", 100 * used / (kRound * state.iterations()), 1},
                {"resident_mib", ResidentMebibytes(member.pid()), 40}});
}

BENCHMARK_CAPTURE(EnterAndExit, tcp, "tcp")->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EnterAndExit, udp, "udp")->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(CallCost)->ArgName("viewed")->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);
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
