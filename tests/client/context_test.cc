// Creating, starting, stopping and destroying a context.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/stat.h>
#include <veltro/av/endpoint.h>

#include <atomic>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "client/common/client_log.h"
#include "client/common/client_text.h"
#include "client/sdk_version.h"
#include "keel/clock.h"
#include "keel/plugin.h"
#include "keel/thread.h"
#include "os/paths.h"
#include "tests/client/support/test_host.h"
#include "tests/support/captured_log.h"
#include "tests/support/forked_child.h"
#include "tests/support/refused_threads.h"
#include "tests/support/resources.h"
#include "tests/support/virtual_cameras.h"

namespace veltro::test {
namespace {

using namespace av;
namespace cmd = service::cmd;
namespace path = service::path;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

Lines LinesHolding(const std::string& log, std::string_view text) {
  Lines lines;
  std::istringstream all(log);
  for (std::string line; std::getline(all, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool HasCache(const TestHost& host) {
  return std::filesystem::exists(host.folder() / "av_control_config_tests.config");
}

TEST(Version, NamesTheHourOfTheBuild) {
  const tagSDKVersion version = MakeSDKVersion("Mar  5 2031", "07:59:00");
  EXPECT_EQ(version.text, "1.3.0.2031030507");
  EXPECT_EQ(version.build, 305u);
  EXPECT_EQ(MakeSDKVersion("Dec 31 2030", "23:00:00").build, 1231u);
  EXPECT_THAT(AVContext::GetSDKVersion(), ContainsRegex("^1\\.3\\.0\\.20[0-9]{8}$"));
}

TEST(FormatString, CutsWhatIsTooLong) {
  EXPECT_EQ(FormatString("%s-%02X", "a", 10), "a-0A");
  EXPECT_EQ(FormatString("%2000s", "x"), std::string(1023, ' '));
}

// An accepted call changes the state, which is then reached anew.
TEST(Context, RefusesEachCallInTheStatesThatExcludeIt) {
  enum State { kCreated, kStarting, kStarted, kEntering, kEntered, kExiting, kStateCount };
  static const AVRoom::Info kInfo;
  const struct {
    const char* call;
    int (*make)(TestHost&);
    int answers[kStateCount];
  } kCalls[] = {
      {"start", [](TestHost& h) { return h.BeginStart(); }, {0, 1001, 1003, 1003, 1003, 1003}},
      {"stop", [](TestHost& h) { return h.Stop(); }, {1003, 1002, 0, 1202, 1202, 1202}},
      {"enter", [](TestHost& h) { return h.BeginEnter(); }, {1101, 1101, 0, 1001, 1003, 1002}},
      {"exit", [](TestHost& h) { return h.context()->ExitRoom(); }, {1101, 1101, 1003, 1002, 0, 1001}},
      {"promote", [](TestHost& h) { return h.context()->PromoteAuthority(&kInfo); }, {1101, 1101, 1201, 1201, 0, 1201}},
      {"view list", [](TestHost& h) { return h.RequestViewList({"ann"}); }, {1201, 1201, 1201, 1201, 1004, 1201}},
      {"cancel views", [](TestHost& h) { return h.CancelAllView(); }, {1201, 1201, 1201, 1201, 0, 1201}},
  };

  TestHost host;
  const auto reach = [&](int state) {
    host.DestroyContext();
    host.CreateContext();
    if (state >= kStarting) {
      ASSERT_EQ(state == kStarting ? host.BeginStart() : host.Start(), AV_OK);
    }
    if (state >= kEntering) {
      ASSERT_EQ(state == kEntering ? host.BeginEnter() : host.Enter(), AV_OK);
    }
    if (state == kExiting) {
      ASSERT_EQ(host.context()->ExitRoom(), AV_OK);
    }
  };
  for (int state = kCreated; state < kStateCount; ++state) {
    ASSERT_NO_FATAL_FAILURE(reach(state));
    for (const auto& row : kCalls) {
      EXPECT_EQ(row.make(host), row.answers[state]) << row.call << " in state " << state;
      if (row.answers[state] == AV_OK) {
        ASSERT_NO_FATAL_FAILURE(reach(state));
      }
    }
    EXPECT_EQ(host.context()->GetAudioCtrl() != nullptr, state >= kStarted);
    EXPECT_EQ(host.context()->GetVideoCtrl() != nullptr, state >= kStarted);
    EXPECT_EQ(host.context()->GetAudioDeviceMgr() != nullptr, state >= kStarted);
    EXPECT_EQ(host.context()->GetVideoDeviceMgr() != nullptr, state >= kStarted);
    EXPECT_EQ(host.context()->GetRoom() != nullptr, state >= kEntered);
  }
}

TEST(Context, ChecksTheThreadFirstAndTheArgumentsBeforeTheState) {
  TestHost host;
  AVContextInternal& context = *host.context();
  const EnterMultiRoomParam param;
  EXPECT_EQ(context.StartContext(nullptr, nullptr), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(context.StopContext(nullptr, nullptr), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(context.EnterRoom(nullptr, &param), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(context.EnterRoom(&host, nullptr), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(context.PromoteAuthority(nullptr), AV_ERR_INVALID_ARGUMENT);

  ASSERT_EQ(host.Start(), AV_OK);
  const EnterRoomParam unknown_type{3};
  EXPECT_EQ(context.EnterRoom(&host, &unknown_type), AV_ERR_INVALID_ARGUMENT);

  ASSERT_TRUE(host.Join());
  AVEndpoint& me = *host.room()->GetEndpointById("me");
  std::jthread([&] {
    for (const int answer :
         {context.StopContext(nullptr, nullptr), context.EnterRoom(nullptr, nullptr), context.ExitRoom(),
          context.PromoteAuthority(nullptr), host.RequestViewList({}), host.CancelAllView(),
          me.RequestView({}, nullptr, nullptr), me.CancelView(0, nullptr, nullptr)}) {
      EXPECT_EQ(answer, AV_ERR_NOT_IN_MAIN_THREAD);
    }
    EXPECT_FALSE(me.MuteAudio(true));
    EXPECT_FALSE(context.GetAudioCtrl()->EnableAEC(true));
    EXPECT_EQ(context.GetAudioCtrl()->GetQualityTips() + context.GetVideoCtrl()->GetQualityTips(), "");
  }).join();
  EXPECT_EQ(host.Exit(), AV_OK);
}

TEST(Context, WaitsForTheDownloadOnlyWithoutACache) {
  TestHost host;
  host.service().http().Stall(path::kConfig);
  ASSERT_EQ(host.BeginStart(), AV_OK);
  ASSERT_TRUE(WaitUntil([] { return CrashReportImpl::s_info.tiny_id == kMe; }));  // signed in
  Settle();
  EXPECT_THAT(host.lines(), IsEmpty());

  host.service().http().SetScript(path::kConfig, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    host.service().http().Resume();
    return !host.lines().empty();
  }));
  EXPECT_THAT(host.Take(), ElementsAre("start 0"));
  EXPECT_TRUE(HasCache(host));

  host.DestroyContext();
  host.CreateContext();
  const FrozenClock clock;  // the download cannot time out
  host.service().http().Stall(path::kConfig);
  EXPECT_EQ(host.Start(), AV_OK);
}

TEST(Context, StartsAndEntersWithoutAnyConfiguration) {
  TestHost host;
  host.service().http().Answer(path::kConfig, {.status = 500});
  EXPECT_TRUE(host.Join());
  EXPECT_FALSE(HasCache(host));
}

TEST(Context, CompletesEachOfSeveralQuickStartsOnce) {
  TestHost host;
  host.service().http().Answer(path::kSignIn, {.status = 403});
  host.on_line = [&](const std::string& line) {
    host.service().http().SetScript(path::kSignIn, nullptr);
    if (host.lines().size() >= 4) return;
    EXPECT_EQ(line == "start 0" ? host.Stop() : host.BeginStart(), AV_OK);
  };
  ASSERT_EQ(host.BeginStart(), AV_OK);
  ASSERT_TRUE(WaitUntil([&] { return host.lines().size() >= 4 && HasCache(host); }));
  Settle();
  EXPECT_THAT(host.lines(), ElementsAre("start 1", "start 0", "stop", "start 0"));
}

TEST(Context, TellsTheCrashReportWhoIsRunning) {
  TestHost host;
  EXPECT_EQ(CrashReportImpl::s_info.product_name, "VUDAZERIVA1400");
  EXPECT_EQ(CrashReportImpl::s_info.identifier, "me");
  EXPECT_EQ(std::filesystem::path(CrashReportImpl::s_info.log_file_path).parent_path(), host.folder().path());

  // A second context that comes and goes takes nothing from the first, which the record goes on naming.
  ASSERT_EQ(host.BeginStart(), AV_OK);
  AVContext::Config config;
  config.sdk_app_id = 1000000002;
  AVContext::DestroyContext(AVContext::CreateContext(config));
  EXPECT_EQ(CrashReportImpl::s_info.product_name, "VUDAZERIVA1400");
  EXPECT_EQ(host.AwaitResult("start "), AV_OK);
  EXPECT_EQ(CrashReportImpl::s_info.tiny_id, kMe);

  // Once it has stopped, a new context names itself.
  ASSERT_EQ(host.Stop(), AV_OK);
  AVContext::DestroyContext(AVContext::CreateContext(config));
  EXPECT_EQ(CrashReportImpl::s_info.product_name, "VUDAZERIVA");
}

// The network proxy, the application processor and the crash record are the process's, so they serve one started
// context; any other context may be made, refused and destroyed meanwhile.
TEST(Context, IsStartedOnlyWhileNoOtherIs) {
  TestHost host;
  AVContext::Config config;
  config.sdk_app_id = 1400;
  config.identifier = "me";
  Lines others;
  const auto on_start = [](int result, void* lines) { static_cast<Lines*>(lines)->push_back(Line("start", result)); };
  const auto on_stop = [](void* lines) { static_cast<Lines*>(lines)->push_back("stop"); };
  const EnterMultiRoomParam param = TestHost::RoomParam();

  // While the first starts and after it has started, the other is refused and leaves it alone.
  ASSERT_EQ(host.BeginStart(), AV_OK);
  AVContext* other = AVContext::CreateContext(config);
  EXPECT_EQ(other->StartContext(on_start, &others), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_EQ(LevelOf(host.LogSoFar(), "StartContext failed. AV_ERR_EXCLUSIVE_OPERATION. Started context = "), 'F');
  EXPECT_EQ(host.AwaitResult("start "), AV_OK);
  EXPECT_EQ(other->StartContext(on_start, &others), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_EQ(other->StopContext(on_stop, &others), AV_ERR_HAS_IN_THE_STATE);
  EXPECT_EQ(other->EnterRoom(&host, &param), AV_ERR_CONTEXT_NOT_EXIST);
  AVContext::DestroyContext(other);
  EXPECT_EQ(host.Enter(), AV_OK);
  EXPECT_TRUE(host.Await("endpoints 1 me"));  // which would otherwise race the exit
  EXPECT_EQ(host.Exit(), AV_OK);

  // Once the first has stopped, the other starts, and the first, refused in turn, may go while the other goes on.
  other = AVContext::CreateContext(config);
  ASSERT_EQ(host.Stop(), AV_OK);
  ASSERT_TRUE(host.Await("stop"));
  ASSERT_EQ(other->StartContext(on_start, &others), AV_OK);
  ASSERT_TRUE(WaitUntil([&] { return !others.empty(); }));
  EXPECT_EQ(host.BeginStart(), AV_ERR_EXCLUSIVE_OPERATION);
  host.DestroyContext();
  ASSERT_EQ(other->EnterRoom(&host, &param), AV_OK);
  EXPECT_EQ(host.AwaitResult("enter "), AV_OK);
  EXPECT_TRUE(host.Await("endpoints 1 me"));
  ASSERT_EQ(other->ExitRoom(), AV_OK);
  EXPECT_EQ(host.AwaitResult("exit "), AV_OK);
  EXPECT_EQ(other->StopContext(on_stop, &others), AV_OK);
  AVContext::DestroyContext(other);
  Settle();
  EXPECT_THAT(others, ElementsAre("start 0", "stop"));
  EXPECT_THAT(host.Take(), IsEmpty());
}

// The host's other threads may make and destroy contexts of their own meanwhile: the started context keeps the crash
// record, and the process's runtime stays whole for each context, also when the last of them goes and the next comes.
// The settings that each log file begins with are those of the context that is started, or else of the last one made:
// another context made meanwhile, whether before the start or after it, does not pass for the call.
TEST(Context, EachLogFileBeginsWithTheSettingsOfTheStartedContext) {
  TestHost host;
  AVContext::Config config;
  config.sdk_app_id = 1400;
  config.identifier = "made before the start";
  AVContext* const before = AVContext::CreateContext(config);
  ASSERT_EQ(host.Start(), AV_OK);
  config.identifier = "made after the start";
  AVContext* const after = AVContext::CreateContext(config);
  const test::LoweredLogLimit limit(16 << 10);
  for (int line = 0; line < 200; ++line) CLIENT_LOG("next %d %s", line, std::string(100, 'x').c_str());
  LogWriter::GetInstance()->Flush();
  const std::string log = host.LogSoFar();
  const std::string beginning = log.substr(0, log.find(" | next "));
  EXPECT_THAT(beginning, HasSubstr("| CreateContext. sdk_app_id = 1400, account_type = , app_id_at3rd = tests, "
                                   "identifier = me.\n"));
  EXPECT_THAT(beginning, Not(HasSubstr("made ")));
  AVContext::DestroyContext(after);
  AVContext::DestroyContext(before);
}

TEST(Context, StartsAndStopsWhileAWorkerMakesAndDestroysContexts) {
  TestHost host;
  std::atomic<int> made = 0;
  std::jthread worker([&](std::stop_token stop) {
    AVContext::Config config;
    config.sdk_app_id = 1000000002;
    config.identifier = "worker";
    while (!stop.stop_requested()) {
      AVContext::DestroyContext(AVContext::CreateContext(config));
      ++made;
    }
  });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int before = made;
    ASSERT_EQ(host.Start(), AV_OK);
    EXPECT_EQ(CrashReportImpl::s_info.product_name, "VUDAZERIVA1400");
    EXPECT_EQ(CrashReportImpl::s_info.identifier, "me");
    EXPECT_EQ(CrashReportImpl::s_info.tiny_id, kMe);
    ASSERT_TRUE(WaitUntil([&] { return made > before; }));
    ASSERT_EQ(host.Stop(), AV_OK);
    EXPECT_TRUE(host.Await("stop"));
    for (int again = 0; round % 2 == 1 && again < 20; ++again) {
      host.DestroyContext();
      host.CreateContext();
    }
  }
  worker.request_stop();
  worker.join();
  EXPECT_EQ(host.Start(), AV_OK);
}

// A host may fork while its threads make and destroy contexts, with one context started or none. The child has none of
// the library's threads and only a copy of its locks, as they were at the fork: each call that it makes of the library
// is refused at once, none waits, and the child exits.
TEST(Context, RefusesAtOnceTheCallsOfAChildForkedWhileThreadsMakeAndDestroyContexts) {
  if (kForks == 0) GTEST_SKIP() << kWhyNoForks;
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  std::atomic<int> made = 0;
  std::vector<std::jthread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&](std::stop_token stop) {
      AVContext::Config config;
      config.identifier = "worker";
      while (!stop.stop_requested()) {
        AVContext::DestroyContext(AVContext::CreateContext(config));
        ++made;
      }
    });
  }
  pid_t first_child = -1;
  for (int i = 0; i < kForks; ++i) {
    SCOPED_TRACE(i);
    if (i == kForks / 2) host.DestroyContext();  // the runtime now starts and ends with the workers' contexts
    const int before = made;
    ASSERT_TRUE(WaitUntil([&] { return made > before; }));
    const ForkedChild child = ForkAndExit([&] {
      AVContext::Config config;
      config.identifier = "child";
      if (AVContext::CreateContext(config)) return 1;
      AVContext::DestroyContext(host.context());  // the parent's, whose threads are not the child's
      SignIn({.service_url = host.service().url(), .identifier = "child"});
      SetConfigServerUrl("http://127.0.0.1:1/");
      SetLocalConfigDirectory("/");
      CrashReport::EnableCrashReport(true);
      if (GetPendingCallsDescriptor() != -1) return 2;
      if (RunPendingCalls(0) != -1) return 3;
      unsigned int length = 1000;
      GetLocalConfigDirectory(nullptr, length);
      if (length != 1000) return 4;
      const std::string someone = "someone";
      const AVEndpoint::View view;
      if (AVEndpoint::RequestViewList(
              &someone, &view, 1, [](std::string*, int, int, void*) {}, nullptr) != AV_ERR_NOT_IN_MAIN_THREAD) {
        return 5;
      }
      return AVEndpoint::CancelAllView([](int, void*) {}, nullptr) == AV_ERR_NOT_IN_MAIN_THREAD ? 0 : 6;
    });
    ASSERT_EQ(child.status, 0) << "the child has not ended, or not well";
    if (i == 0) first_child = child.pid;
  }
  workers.clear();
  host.CreateContext();
  EXPECT_EQ(host.Start(), AV_OK);
  EXPECT_THAT(LinesHolding(host.FinishLog(), "thread:" + std::to_string(first_child) + " "),
              testing::Contains(HasSubstr(" | CreateContext. ERROR. This process was forked from one that had called "
                                          "the library, and may call it only after exec.")));
}

// The members know the host by the configured identifier, so the service must know it by the same one.
TEST(Context, StartsOnlyUnderTheNameItWasSignedInWith) {
  TestHost host;
  const auto sign_in = [&](const char* identifier) {
    SignIn({.service_url = host.service().url(), .identifier = identifier, .data_folder = host.folder().path()});
  };
  sign_in("bob");  // after the context was created
  ASSERT_EQ(host.BeginStart(), AV_OK);
  Settle();
  EXPECT_THAT(host.Take(1), ElementsAre("start 1004"));

  // Without a name there is no second one: the start fails on its own cause.
  sign_in("");
  ASSERT_EQ(host.BeginStart(), AV_OK);
  EXPECT_THAT(host.Take(1), ElementsAre("start 1"));

  sign_in("me");
  EXPECT_EQ(host.Start(), AV_OK);
  const std::string log = host.FinishLog();
  EXPECT_THAT(log, HasSubstr("ERROR. AV_ERR_INVALID_ARGUMENT. Signed in as identifier = bob, but config identifier = "
                             "me."));
  EXPECT_THAT(log, Not(HasSubstr("Signed in as identifier = ,")));
  EXPECT_THAT(log, HasSubstr("ERROR. Sign-in failed: SignIn named no identifier."));
  EXPECT_THAT(log, Not(HasSubstr("s_instance == NULL")));
}

// Whatever thread a start cannot have, the start ends at once, and once, with a cause in the log that names the thread;
// the context may be destroyed at any point of it, and started again once threads are to be had.
TEST(Context, EndsAStartAtOnceWhateverThreadItCannotHave) {
  const FrozenClock clock;  // no time-out can stand in for the cause
  constexpr int kMostThreadsTried = 10;
  int allowed = 0;
  for (; allowed <= kMostThreadsTried; ++allowed) {
    SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
    TestHost host;
    {
      const RefusedThreads refused(allowed);
      ASSERT_EQ(host.BeginStart(), AV_OK);
      host.DestroyContext();
    }
    Settle();
    EXPECT_THAT(host.lines(), IsEmpty());

    host.CreateContext();
    const int result = RefusingThreadsAfter(allowed, [&] { return host.Start(); });
    Settle();
    EXPECT_THAT(host.lines(), IsEmpty()) << "the start completed more than once";
    if (result == AV_OK) {
      EXPECT_EQ(host.Stop(), AV_OK);
      EXPECT_THAT(LinesHolding(host.FinishLog(), "could not start its thread"), IsEmpty());
      break;
    }
    EXPECT_EQ(result, AV_ERR_FAILED);
    EXPECT_EQ(host.Start(), AV_OK);
    EXPECT_EQ(host.Stop(), AV_OK);
    EXPECT_THAT(host.Take(1), ElementsAre("stop"));
    const std::string log = host.FinishLog();
    Settle();
    EXPECT_THAT(host.lines(), IsEmpty());
    // A task names itself; a transfer that cannot begin is the exchange with the service.
    const Lines causes = LinesHolding(log, "could not start its thread: Resource temporarily unavailable.");
    const Lines exchanges = LinesHolding(log,
                                         "Sign-in failed: the exchange with the service could not begin: "
                                         "Resource temporarily unavailable.");
    ASSERT_EQ(causes.size() + exchanges.size(), 1u) << log;
    EXPECT_EQ(LevelOf(log, causes.empty() ? "could not begin" : "could not start its thread"), 'F');
    EXPECT_THAT(log, Not(HasSubstr("gave no answer")));
  }
  EXPECT_GE(allowed, 3) << "the start needs its timer, the channel's thread and the processor's";
  EXPECT_LE(allowed, kMostThreadsTried) << "no count of threads let the start succeed";
}

// Whatever call a task of the start drops for want of memory, the start completes at once, and once, with its cause in
// the log: no time-out stands in for it.
TEST(Context, EndsAStartAtOnceWhateverCallItsTasksDrop) {
  const FrozenClock clock;
  const struct {
    const char* thread;
    int result;
    const char* cause;
  } kRows[] = {
      {"AVControlConfig", AV_OK,
       "ERROR. The start goes on without the configuration: the AVControlConfig task dropped a call that failed: "
       "Cannot allocate memory."},
      {"nox", AV_ERR_FAILED,
       "ERROR. Sign-in failed: the exchange with the service could not go on: Cannot allocate memory."},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.thread);
    TestHost host;
    int result = TestHost::kNoCompletion;
    {
      const FailedThreadsNamed failing(row.thread);
      result = host.Start();
    }
    Settle();
    EXPECT_EQ(result, row.result);
    EXPECT_THAT(host.lines(), IsEmpty()) << "the start completed more than once";
    if (result == AV_OK) {
      EXPECT_EQ(host.Stop(), AV_OK);
    }
    const std::string log = host.FinishLog();
    EXPECT_EQ(LevelOf(log, row.cause), 'F') << log;
  }
}

TEST(Context, EndsAnEntryAtOnceWhoseApplicationTheServicesTaskDrops) {
  const FrozenClock clock;
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  int result = TestHost::kNoCompletion;
  {
    const FailedThreadsNamed failing("nox");
    result = host.Enter();
  }
  EXPECT_EQ(result, AV_ERR_SERVER_FAILED);
  Settle();
  EXPECT_THAT(host.lines(), IsEmpty()) << "the entry completed more than once";
  EXPECT_TRUE(host.Join());
}

// Whatever thread an entry cannot have, the entry ends at once, and once, with a cause in the log that names the
// thread; the context may be stopped or destroyed during it, and a room entered once threads are to be had.
TEST(Context, EndsAnEntryAtOnceWhateverThreadItCannotHave) {
  const FrozenClock clock;  // no time-out can stand in for the cause
  constexpr int kMostThreadsTried = 16;
  // With the datagram layer the entered room makes a thread of its own too, after the entry's completion: the refusal
  // lasts until the room has settled, and the sweep ends at the first count that refuses nothing.
  const service::ServiceOptions datagrams{.room = {.datagram_layer = true}};
  const auto refusals_in = [](const std::string& text) { return LinesHolding(text, "could not start its thread"); };
  int allowed = 0;
  for (; allowed <= kMostThreadsTried; ++allowed) {
    SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
    TestHost host(datagrams);
    ASSERT_EQ(host.Start(), AV_OK);
    {
      const RefusedThreads refused(allowed);
      ASSERT_EQ(host.BeginEnter(), AV_OK);
      host.DestroyContext();
    }
    Settle();
    EXPECT_THAT(host.lines(), IsEmpty());

    host.CreateContext();
    ASSERT_EQ(host.Start(), AV_OK);
    const std::string before = host.LogSoFar();
    const uint64_t asked = kl::ThreadsAsked();
    const int result = RefusingThreadsAfter(allowed, [&] {
      const int result = host.Enter();
      // An entry that stands has asked for its three threads, the room's timer a moment after its completion.
      EXPECT_TRUE(result != AV_OK || WaitUntil([&] { return kl::ThreadsAsked() >= asked + 3; }));
      Settle();
      return result;
    });
    Settle();
    EXPECT_THAT(host.lines(), Not(testing::Contains(StartsWith("enter ")))) << "the entry completed more than once";
    if (result == AV_OK) {
      EXPECT_EQ(host.Exit(), AV_OK);
      EXPECT_EQ(host.Stop(), AV_OK);
      const std::string log = host.FinishLog();
      if (refusals_in(log).size() == refusals_in(before).size()) break;
      // The room's own thread: the entry stands, and the log says why the room goes on without it.
      EXPECT_EQ(refusals_in(log).size() - refusals_in(before).size(), 1u) << log;
      EXPECT_EQ(LevelOf(log, "could not start its thread"), 'F');
      continue;
    }
    EXPECT_NE(result, TestHost::kNoCompletion);
    EXPECT_NE(result, AV_ERR_TIMEOUT);
    EXPECT_EQ(host.Enter(), AV_OK);
    EXPECT_EQ(host.Exit(), AV_OK);
    EXPECT_EQ(host.Stop(), AV_OK);
    EXPECT_TRUE(host.Await("stop"));
    const std::string log = host.FinishLog();
    Settle();
    // The room may have told of its own member before the exit began; nothing else comes.
    EXPECT_THAT(host.lines(), testing::Each(StartsWith("endpoints ")));
    // A task names itself; a transfer that cannot begin is the application to enter the room. The first entry, which
    // the destruction cut short, may have said so already.
    const auto causes_in = [](const std::string& text) {
      return LinesHolding(text, "could not start its thread: Resource temporarily unavailable.").size() +
             LinesHolding(text, "the exchange with the service could not begin: Resource temporarily unavailable.")
                 .size();
    };
    ASSERT_EQ(causes_in(log) - causes_in(before), 1u) << log;
    EXPECT_EQ(LevelOf(log, "unavailable."), 'F');
  }
  EXPECT_GE(allowed, 3) << "the entry needs the application's transfer, the engine's work thread and the room's timer";
  EXPECT_LE(allowed, kMostThreadsTried) << "no count of threads let the entry succeed";
}

// A configuration whose thread could not be made with the context is tried again by the start.
TEST(Context, MakesTheConfigurationsThreadAtTheStartIfItCouldNotBeMadeBefore) {
  TestHost host;
  host.DestroyContext();
  RefusingThreadsAfter(0, [&] { host.CreateContext(); });
  EXPECT_EQ(host.Start(), AV_OK);
  EXPECT_TRUE(WaitUntil([&] { return HasCache(host); }));
}

// A URL may carry a password, and every place that takes one from the host, or from a server's redirect, keeps it out
// of the log.
TEST(Context, LogsNoPasswordOfAUrl) {
  const auto with_password = [](const std::string& url) {
    return "http://user:secret@" + url.substr(std::string_view("http://").size());
  };
  const struct {
    const char* place;
    std::function<void(TestHost&)> set_up;
    int start;
    const char* logged;  // shows that the URL was there to be logged
  } places[] = {
      {"the configuration request",
       [&](TestHost& host) { SetConfigServerUrl(with_password(host.service().url()) + "/?key=k#top"); }, AV_OK,
       "| http://127.0.0.1:"},
      {"a redirected configuration request",
       [&](TestHost& host) {
         host.service().http().SetScript(
             path::kConfig, [to = with_password(host.service().url())](const service::HttpRequest& request) {
               return request.target.find("moved") == std::string::npos
                          ? std::optional<service::HttpReply>(
                                {.status = 302, .headers = {{"Location", to + "/index.php?moved"}}})
                          : std::nullopt;
             });
       },
       AV_OK, "OnDownloadComplete succ"},
      {"the sign-in and the application requests",
       [&](TestHost& host) {
         SignIn({.service_url = with_password(host.service().url()) + "/#top",
                 .identifier = "me",
                 .data_folder = host.folder().path()});
       },
       AV_OK, "OnInit. retCode = 0,"},
      {"a sign-in that fails",
       [&](TestHost& host) {
         SignIn({.service_url = "http://user:secret@127.0.0.1:1",
                 .identifier = "me",
                 .data_folder = host.folder().path()});
       },
       AV_ERR_FAILED, "ERROR. Sign-in failed: "},
  };
  for (const auto& [place, set_up, start, logged] : places) {
    SCOPED_TRACE(place);
    TestHost host;
    set_up(host);
    ASSERT_EQ(host.Start(), start);
    if (start == AV_OK) {
      EXPECT_EQ(host.Enter(), AV_OK);
    }
    const std::string log = host.FinishLog();
    EXPECT_THAT(LinesHolding(log, logged), Not(IsEmpty()));
    EXPECT_THAT(LinesHolding(log, "secret"), IsEmpty());
  }
}

// The log says why a camera plug-in brings no cameras, once however often it is tried.
TEST(Context, LogsAPluginThatCannotBeLoadedOnce) {
  const TempDir folder;
  const std::string plugin = folder / "libpivra.so";
  WriteFile(plugin, std::string(100, 'x'));
  TestHost host;
  for (int load = 0; load < 3; ++load) EXPECT_FALSE(kl::Plugin("libpivra.so", folder.path()));
  const std::string log = host.FinishLog();
  const std::string line = "ERROR. The plug-in " + plugin + " cannot be loaded: invalid ELF header.\n";
  EXPECT_THAT(log, HasSubstr(line));
  EXPECT_EQ(log.find(line), log.rfind(line));
  // At the error level, which the host's guide tells to look for.
  std::istringstream lines(log);
  std::string logged;
  while (std::getline(lines, logged) && !(logged + "\n").ends_with(line)) {
  }
  EXPECT_THAT(logged, ContainsRegex("^[^|]{23} \\| F \\| "));
}

// A fault found while the log is off is told to the log once it is on again, and once only.
TEST(Context, TellsAPluginThatFailedWhileTheLogWasOffOnceTheLogIsOn) {
  const TempDir folder;
  WriteFile(folder / "libpivra.so", std::string(100, 'x'));
  TestHost host;
  LogWriter* const log = LogWriter::GetInstance();
  const std::string directory = log->GetLogDirectory();
  ASSERT_TRUE(log->SetEnable(false));
  EXPECT_FALSE(kl::Plugin("libpivra.so", folder.path()));
  ASSERT_TRUE(log->SetEnable(true, directory));
  for (int load = 0; load < 2; ++load) EXPECT_FALSE(kl::Plugin("libpivra.so", folder.path()));
  const std::string told = host.FinishLog();
  const std::string line = "The plug-in " + (folder / "libpivra.so").string() + " cannot be loaded";
  EXPECT_THAT(told, HasSubstr(line));
  EXPECT_EQ(told.find(line), told.rfind(line));
}

// A context whose data folder cannot hold the log puts it beside the executable, and says so once for each folder.
TEST(Context, PutsTheLogBesideTheExecutableWhereTheDataFolderCannotHoldItAndSaysSoOnce) {
  const TempDir piped;
  const std::time_t now = std::chrono::system_clock::to_time_t(kl::WallClock());
  char today[32];
  std::strftime(today, sizeof today, "ZOVIDUVI_%Y%m%d.log", std::localtime(&now));
  ASSERT_EQ(::mkfifo((piped / today).c_str(), 0600), 0);
  const struct {
    std::string folder;
    std::string cause;  // where it is known
  } kCases[] = {{piped.path(), "is not a regular file"}, {"/sys", ""}};
  TestHost host;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    host.DestroyContext();
    SignIn({.service_url = host.service().url(), .identifier = "me", .data_folder = c.folder});
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
      host.DestroyContext();
      host.CreateContext();
      EXPECT_EQ(LogWriter::GetInstance()->GetLogDirectory(), os::ExecutableDirectory());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said,
                StartsWith("veltro: the log file \"" + c.folder + "/" + today + "\" cannot be written: " + c.cause));
    EXPECT_THAT(said, EndsWith("; the log goes beside the executable\n"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  }
  host.DestroyContext();
  SignIn({.service_url = host.service().url(), .identifier = "me", .data_folder = host.folder().path()});
}

// Only the main thread runs the host's callbacks; it is the one that created the context.
TEST(Context, LetsNoOtherThreadRunThePendingCalls) {
  TestHost host;
  ASSERT_EQ(host.BeginStart(), AV_OK);
  pollfd pending{.fd = GetPendingCallsDescriptor(), .events = POLLIN};
  ASSERT_EQ(poll(&pending, 1, static_cast<int>(kPatience.count())), 1);
  std::jthread([] {
    EXPECT_EQ(RunPendingCalls(0), -1);
    EXPECT_EQ(RunPendingCalls(-1), -1);  // without waiting
  }).join();
  EXPECT_EQ(poll(&pending, 1, 0), 1);
  EXPECT_THAT(host.lines(), IsEmpty());
  while (host.lines().empty()) ASSERT_GE(RunPendingCalls(10), 0);
  EXPECT_THAT(host.lines(), ElementsAre("start 0"));
}

TEST(Context, WakesAHostThatPolls) {
  TestHost host;
  ASSERT_EQ(host.BeginStart(), AV_OK);
  pollfd pending{.fd = GetPendingCallsDescriptor(), .events = POLLIN};
  while (host.lines().empty()) {
    ASSERT_EQ(poll(&pending, 1, static_cast<int>(kPatience.count())), 1);
    ASSERT_GT(RunPendingCalls(0), 0);
  }
  EXPECT_THAT(host.lines(), ElementsAre("start 0"));
}

// Destruction.

class Destruction : public testing::Test {
 protected:
  Destruction() {
    host_.DestroyContext();
    service_threads_ = NamedThreads();
    service_threads_.erase("AVControlConfig");  // joined, but perhaps still listed
    host_.CreateContext();
  }

  // Starts every kind of thread that a call has.
  void SelectDevices() {
    const auto first = [](AVDeviceMgr* manager, const char* type) {
      AVDevice** devices = nullptr;
      EXPECT_GT(manager->GetDeviceByType(type, &devices), 0);
      return std::unique_ptr<AVDevice*[]>(devices)[0];
    };
    AVDeviceMgr* audio = host_.context()->GetAudioDeviceMgr();
    AVDeviceMgr* video = host_.context()->GetVideoDeviceMgr();
    ASSERT_EQ(audio->SelectInputDevice(first(audio, DEVICE_MIC)->GetId(), true), AV_OK);
    ASSERT_EQ(audio->SelectOutputDevice(first(audio, DEVICE_PLAYER)->GetId(), true), AV_OK);
    auto* camera = static_cast<AVCameraDevice*>(first(video, DEVICE_CAMERA));
    camera->SetPreviewCallback([](VideoFrame*, void* self) { static_cast<Destruction*>(self)->OnPreview(); }, this);
    ASSERT_EQ(video->SelectInputDevice(camera->GetId(), true), AV_OK);
    ASSERT_TRUE(host_.Await("endpoints 5 me"));
    ASSERT_TRUE(host_.Await("endpoints 3 me"));
  }

  void OnPreview() {
    if (destroy_in_preview_) host_.DestroyContext();
  }

  void RunUntilDestroyed() {
    for (int round = 0; host_.context() && round < 3000; ++round) RunPendingCalls(10);
    ASSERT_EQ(host_.context(), nullptr);
  }

  // Runs no call, so whatever waits for the main thread stays to be seen.
  void ExpectNothingLeft() {
    pollfd pending{.fd = GetPendingCallsDescriptor(), .events = POLLIN};
    EXPECT_EQ(poll(&pending, 1, 0), 0);
    // The kernel lists a joined thread for a moment longer.
    for (int round = 0; NamedThreads() != service_threads_ && round < 1000; ++round) poll(nullptr, 0, 5);
    EXPECT_EQ(NamedThreads(), service_threads_);
    EXPECT_EQ(poll(&pending, 1, 0), 0);
    EXPECT_THAT(host_.FinishLog(), EndsWith("LogWriter::Destroy()\n"));
  }

  struct Devices {
    Devices() {
      setenv("VELTRO_MICROPHONES", "tone", 1);
      setenv("VELTRO_SPEAKERS", "null", 1);
      cameras.Plug("front");
    }
    ~Devices() {
      unsetenv("VELTRO_MICROPHONES");
      unsetenv("VELTRO_SPEAKERS");
    }
    VirtualCameras cameras;
  } devices_;
  TestHost host_{{.tcp = false, .room = {.datagram_layer = true}}};
  std::multiset<std::string> service_threads_;
  bool destroy_in_preview_ = false;
};

TEST_F(Destruction, InACallSaysGoodbyeWithoutWaitingForAnAnswer) {
  ASSERT_TRUE(host_.Join());
  ASSERT_NO_FATAL_FAILURE(SelectDevices());
  host_.server().Inject(cmd::kQuit, {.drop = true}, service::kAlways);
  host_.Take();

  const FrozenClock clock;  // no time-out comes to its aid
  host_.DestroyContext();
  ExpectNothingLeft();
  EXPECT_TRUE(host_.server().Await(cmd::kQuit));
  EXPECT_THAT(host_.lines(), IsEmpty());
}

TEST_F(Destruction, IsSilentWhateverIsPending) {
  const struct {
    const char* pending;
    std::function<void()> reach;
  } kCases[] = {
      {"sign-in",
       [&] {
         host_.service().http().Stall(path::kSignIn);
         host_.BeginStart();
       }},
      {"application",
       [&] {
         host_.service().http().Stall(path::kApp);
         host_.Start();
         host_.BeginEnter();
       }},
      {"devices",
       [&] {
         host_.Start();
         host_.BeginEnter();
         ASSERT_TRUE(WaitUntil([&] { return host_.room() != nullptr; }));
       }},
      {"entry",
       [&] {
         host_.server().Inject(cmd::kPbEnter, {.drop = true}, service::kAlways);
         host_.Start();
         host_.BeginEnter();
         ASSERT_TRUE(WaitUntil([&] { return host_.server().Count(cmd::kPbEnter) > 0; }));
       }},
      {"quit",
       [&] {
         host_.server().Inject(cmd::kQuit, {.drop = true}, service::kAlways);
         ASSERT_TRUE(host_.Join());
         host_.context()->ExitRoom();
         ASSERT_TRUE(WaitUntil([&] { return host_.server().Count(cmd::kQuit) > 0; }));
       }},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.pending);
    ASSERT_NO_FATAL_FAILURE(row.reach());
    host_.Take();
    host_.DestroyContext();
    ExpectNothingLeft();
    EXPECT_THAT(host_.lines(), IsEmpty());

    host_.server().ClearFaults();
    for (const char* stalled : {path::kSignIn, path::kApp}) host_.service().http().SetScript(stalled, nullptr);
    host_.CreateContext();
  }
}

TEST_F(Destruction, IsAllowedInsideEveryCallback) {
  const auto join_with_ann = [&] { ASSERT_TRUE(host_.Join() && host_.AddMember(kAnn, service::kVideoOn)); };
  const struct {
    std::string line;
    std::function<void()> cause;
  } kCases[] = {
      {"start 0", [&] { host_.BeginStart(); }},
      {"stop", [&] { host_.Start(), host_.Stop(); }},
      {"enter 0", [&] { host_.Start(), host_.BeginEnter(); }},
      {"exit 0", [&] { join_with_ann(), host_.context()->ExitRoom(); }},
      {"exit 10003", [&] { join_with_ann(), host_.server().Kick(kMe); }},
      {"privilege 5", [&] { join_with_ann(), host_.server().ChangePrivilege(kMe, 1, 5); }},
      {"view ann 0", [&] { join_with_ann(), host_.RequestView("ann"); }},
      {"views ann 0", [&] { join_with_ann(), host_.RequestViewList({"ann"}); }},
      {"no views 0", [&] { join_with_ann(), host_.CancelAllView(); }},
      // The same change has a second event to report.
      {"endpoints 1 bob", [&] { join_with_ann(), host_.server().AddMember(kTestRoom, kBob, service::kVideoOn); }},
      {"endpoints 2 bob", [&] { join_with_ann(), host_.server().RemoveMember(kTestRoom, kBob); }},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.line);
    host_.on_line = [&](const std::string& line) {
      if (line == row.line) host_.DestroyContext();
    };
    ASSERT_NO_FATAL_FAILURE(row.cause());
    ASSERT_NO_FATAL_FAILURE(RunUntilDestroyed());
    ExpectNothingLeft();
    EXPECT_EQ(host_.Take().back(), row.line);
    ASSERT_TRUE(WaitUntil([&] { return !host_.server().Serves(kMe); }));
    host_.CreateContext();
  }
}

TEST_F(Destruction, IsAllowedInsideAPictureCallback) {
  ASSERT_TRUE(host_.Join());
  ASSERT_NO_FATAL_FAILURE(SelectDevices());
  destroy_in_preview_ = true;
  ASSERT_NO_FATAL_FAILURE(RunUntilDestroyed());
  ExpectNothingLeft();
}

TEST_F(Destruction, InsideACallbackMayBeFollowedByANewContext) {
  ASSERT_TRUE(host_.Join());
  host_.on_line = [&](const std::string& line) {
    if (line != "privilege 5") return;
    host_.DestroyContext();
    host_.CreateContext();
    host_.BeginStart();
  };
  host_.server().ChangePrivilege(kMe, 1, 5);
  for (int round = 0; host_.lines().size() < 2 && round < 3000; ++round) RunPendingCalls(10);
  EXPECT_THAT(host_.Take(), ElementsAre("privilege 5", "start 0"));
  EXPECT_TRUE(host_.Join());
}

}  // namespace
}  // namespace veltro::test
