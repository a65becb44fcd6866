// Rounds of a host's whole life, in which anything happens at any moment.
#include <gmock/gmock.h>
#include <unistd.h>

#include <iostream>

#include "keel/clock_control.h"
#include "tests/soak/hostile_world.h"
#include "tests/soak/settings.h"
#include "tests/soak/unruly_host.h"
#include "tests/support/media.h"
#include "tests/support/resources.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

using RealClock = std::chrono::steady_clock;

constexpr int kShards = 4;
constexpr unsigned kHangSeconds = 100;
constexpr int kReactionsPerStep = 4;  // or a host could go on for ever

// It runs the main thread's calls only as a host can, so not through WaitUntil.
class Round {
 public:
  Round(uint32_t seed, const TempDir& folder, Tally& tally)
      : dice_(seed, folder / "diary"), world_(dice_), host_(dice_, tally, folder / "music.wav") {
    WriteWav(folder / "music.wav", Tone(700, 300ms));
    av::SignIn({.service_url = world_.url(), .identifier = HostileWorld::kHost, .data_folder = folder.path()});
    av::SetConfigServerUrl(world_.url());
    av::SetLocalConfigDirectory((folder / "").c_str());
  }

  void Play() {
    const Move beginnings[] = {{"from nothing", 1, [] {}},
                               {"from a bad start", 1, [this] { world_.Obstruct(); }},
                               {"from a call", 3, [this] { GetIntoACall(); }}};
    // The two drawn weights hold for the whole round, so some rounds are calm and others rough.
    // The fixed weights add up to 38: with no weight on the redirect, the world moves in 2 steps
    // of 40 or in as many as 16 of 54.
    const Move steps[] = {
        {"proceed", 6, [this] { host_.Proceed(); }},
        {"the host:", 6, [this] { host_.Act(); }},
        {"the world:", dice_.Pick({2, 8, 16}), [this] { world_.Misbehave(); }},
        {"a redirect gets under way", dice_.Pick({0, 4}), [this] { world_.Redirect(), RunAMoment(), Interrupt(); }},
        {"against the odds:", 4, [this] { world_.Obstruct(), dice_.OneIn(3) ? host_.Exit() : host_.Proceed(); }},
        {"the server ends the stay", 2, [this] { world_.EndTheStay(), RunAMoment(), Interrupt(); }},
        {"the call goes on", 2, [this] { GetIntoACall(), RunFor(150ms); }},
        {"one turn", 4, [] { av::RunPendingCalls(1); }},
        {"a moment", 8, [this] { RunAMoment(); }},
        {"the host is busy", 2, [this] { usleep(1 << dice_.Below(15)); }},
        {"time passes", 1,
         [this] {
           Skip(dice_.Pick({500ms, 2000ms, 2000ms, 11000ms, 31000ms}));
         }},
        {"await", 3, [this] { AwaitCompletions(); }},
    };
    const Move endings[] = {
        {"end abruptly", 1, [] {}},
        {"end inside a callback", 1, [this] { EndInsideACallback(); }},
        {"end in good order", 1, [this] { EndInGoodOrder(); }},
    };

    dice_.Play(beginnings);
    // Set only after the beginning, so that a call can be reached without reactions. The odds hold
    // for the round: with 1, the host reacts to each callback until the step's reactions are used
    // up.
    host_.on_callback = [this, odds = dice_.Pick({1, 2, 5, 20})] { React(odds); };
    for (int left = 5 + dice_.Below(60); left > 0 && !testing::Test::HasFailure(); --left) {
      reactions_left_ = kReactionsPerStep;
      dice_.Play(steps);
      ExpectNoThreadsWithoutAContext();
    }
    dice_.Play(endings);
    // An ending may leave the context in place, as the abrupt one does, so the host is destroyed
    // here in any case.
    host_.Destroy();
    ExpectNoThreadsWithoutAContext();

    // Whatever was left behind gets its chance to call the host.
    Skip(70s);
    av::RunPendingCalls(0);
  }

 private:
  void React(int odds) {
    if (reactions_left_ == 0 || !dice_.OneIn(odds)) return;
    // Counted before it plays, because a turn inside it can bring another callback and lead back
    // here; the count bounds the nesting.
    --reactions_left_;
    const Move reactions[] = {
        {"  inside it, the host:", 8, [this] { host_.Act(); }},
        {"  inside it, destroy", 1, [this] { host_.Destroy(); }},
        {"  inside it, the world:", 1, [this] { world_.Misbehave(); }},
        {"  inside it, a turn", 1, [] { av::RunPendingCalls(2); }},
    };
    do dice_.Play(reactions);
    while (dice_.OneIn(3));
    dice_.Note("  it returns");
  }

  void Interrupt() {
    const Move interruptions[] = {
        {"  undisturbed", 4, [] {}},
        {"  by the host:", 3, [this] { host_.Act(); }},
        {"  by an exit", 2, [this] { host_.Exit(); }},
        {"  by destruction", 1, [this] { host_.Destroy(); }},
        {"  by the server", 1, [this] { world_.EndTheStay(); }},
    };
    dice_.Play(interruptions);
  }

  void GetIntoACall() {
    // Start, entry, devices, views.
    for (int stage = 0; stage < 4; ++stage) {
      host_.Proceed();
      AwaitCompletions();
      RunFor(5ms);
    }
  }

  void EndInsideACallback() {
    // Takes the place of React, so that the host is destroyed while the library is still calling
    // it. If 20 tries bring no callback, Play destroys it afterwards.
    host_.on_callback = [this] { host_.Destroy(); };
    for (int i = 0; i < 20 && host_.has_context(); ++i) {
      dice_.OneIn(2) ? host_.Act() : world_.Misbehave();
      RunFor(5ms);
    }
  }

  // However the servers behave.
  void EndInGoodOrder() {
    // With React still in place, a callback could start something new between the waits and the
    // exit.
    host_.on_callback = nullptr;
    AwaitCompletions();
    host_.Exit();
    AwaitCompletions();
    host_.Stop();
  }

  // Where an answer is slow to come, the library's clock races towards the time-outs.
  void AwaitCompletions() {
    // Measured on the real clock, since Skip moves the library's. In a faulty world each turn
    // after the first 50 ms skips a second, so a time-out of 30 s would be reached in 30 turns.
    // Otherwise 3 s of real time pass first, since skipping could bring on a time-out before an
    // answer that is on its way.
    const auto began = RealClock::now();
    while ((host_.IsOwed() || host_.AwaitsView()) && RealClock::now() < began + kPatience) {
      av::RunPendingCalls(2);
      if (RealClock::now() > began + (world_.is_faulty() ? 50ms : 3000ms)) Skip(1s);
    }
    EXPECT_FALSE(host_.IsOwed()) << "a start, an entry or an exit never completed";
    EXPECT_FALSE(host_.AwaitsView()) << "a view request never completed";
  }

  void ExpectNoThreadsWithoutAContext() const {
    if (host_.has_context()) return;
    EXPECT_EQ(NamedThreads(), threads_of_the_world_);
  }

  // Of every order of size, from a microsecond to 60 ms.
  void RunAMoment() { RunFor(std::chrono::microseconds(1 << dice_.Below(17))); }

  static void RunFor(RealClock::duration span) {
    const auto end = RealClock::now() + span;
    // The argument is 0 for spans of up to 1 ms and 1 for longer ones, so that waiting does not
    // stretch the short ones. At least one turn runs, even for a microsecond.
    do av::RunPendingCalls(span > 1ms);
    while (RealClock::now() < end);
  }

  static void Skip(kl::Milliseconds span) {
    kl::AdvanceClock(span);
    kl::SettleTasks();
  }

  Dice dice_;
  HostileWorld world_;
  // Taken after the world has started its threads and before the host exists, so the order of
  // these members matters. Without a context, the threads have to be exactly these again.
  const std::multiset<std::string> threads_of_the_world_ = NamedThreads();
  UnrulyHost host_;
  int reactions_left_ = 0;
};

// Each shard is a process that plays every fourth round.
class Lifecycle : public testing::TestWithParam<int> {};

TEST_P(Lifecycle, NothingHangsLeaksOrCallsAHostThatIsGone) {
  const int first = Setting("VELTRO_SOAK_SEED", 1);
  const int rounds = Setting("VELTRO_SOAK_ROUNDS", 16);
  av::GetPendingCallsDescriptor();  // the one that stays
  const ptrdiff_t threads = ThreadCount();
  const ptrdiff_t descriptors = DescriptorCount();

  Tally tally;
  // With the default settings, shard 1 plays the seeds 2, 6, 10 and 14.
  for (int seed = first + GetParam(); seed < first + rounds && !HasFailure(); seed += kShards) {
    const TempDir folder;
    std::cout << "seed " << seed << ", diary and log in " << folder.path() << std::endl;
    // If a round takes longer, SIGALRM kills the process. The diary is flushed at each line, so it
    // ends with the last move that was begun.
    alarm(kHangSeconds);
    // The round is a temporary, so its host and world are gone by the end of this line, before the
    // counts below.
    Round(seed, folder, tally).Play();
    alarm(0);
    // A thread that has ended may take a moment to leave the count, so this waits; the descriptors
    // are compared after it.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; })) << ThreadCount() - threads << " threads more";
    EXPECT_EQ(DescriptorCount(), descriptors);
    if (HasFailure()) std::cout << ReadFile(folder / "diary");
  }
  std::cout << "callbacks: " << testing::PrintToString(std::vector(tally.begin(), tally.end())) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shard, Lifecycle, testing::Range(0, kShards));

}  // namespace
}  // namespace veltro::test
