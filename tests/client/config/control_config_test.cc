/*
 * Tests the control configuration from download to cache file and back, against a local HTTP
 * service and a clock that the tests move. The fixture is the delegate of reads, writes and
 * updates: each callback becomes a word in events_, and the helpers start an operation and return
 * the words that follow. The cache folder and the server's URL are set outside the AVControlConfig
 * object, so they outlast a Restart, which drops the object but leaves the cache file. Some tests
 * call the cache functions directly, to put a known file in place or to reach failures of the file
 * system.
 */
#include <gmock/gmock.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <veltro/av/host.h>

#include <csignal>
#include <sstream>

#include "client/config/av_control_config.h"
#include "client/config/config_cache.h"
#include "os/paths.h"
#include "service/service.h"
#include "tests/service/spy.h"
#include "tests/support/captured_log.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/files.h"
#include "tests/support/raw_service.h"
#include "tests/support/refused_threads.h"

namespace veltro::av {
namespace {

namespace fs = std::filesystem;
using service::path::kConfig;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

// A server that sends the headers of a long body, and then as much of it as it is told to, when it is told to.
class DrippingServer {
 public:
  // The socket is made first because listener_ is declared before port_, and binding needs it.
  DrippingServer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(test::BindToLoopback(listener_)) {
    EXPECT_EQ(listen(listener_, 1), 0);
  }
  DrippingServer(const DrippingServer&) = delete;
  ~DrippingServer() {
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The first waits for the client. Returns once the client's side has taken the bytes.
  void Drip(size_t bytes) {
    // accept blocks until the client connects, so the download must be started before the first
    // Drip.
    if (connection_ < 0) {
      connection_ = accept(listener_, nullptr, nullptr);
      Send("HTTP/1.1 200 OK\r\nContent-Length: 900000\r\n\r\n");
    }
    Send(std::string(bytes, ' '));
    // SIOCOUTQ counts the bytes that the peer has not yet acknowledged. Waiting for zero keeps the
    // clock from being moved while data is still on its way.
    EXPECT_TRUE(test::WaitUntil([&] {
      int unsent = 0;
      return ioctl(connection_, SIOCOUTQ, &unsent) == 0 && unsent == 0;
    }));
  }

 private:
  void Send(const std::string& bytes) {
    // With MSG_NOSIGNAL a connection closed by the client fails this expectation instead of ending
    // the process by SIGPIPE.
    EXPECT_EQ(send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL), std::ssize(bytes));
  }

  const int listener_;
  const uint16_t port_;
  int connection_ = -1;
};

class ControlConfigTest : public testing::Test, AVLocalConfig::Delegate, AVRemoteConfig::Delegate {
 protected:
  ControlConfigTest() {
    SetLocalConfigDirectory(directory_.c_str());
    SetConfigServerUrl(service_.url());
    Restart();
  }

  void Restart(const std::string& app_id = "app") {
    AVContext::Config context;
    context.sdk_app_id = -14;
    context.app_id_at3rd = app_id;
    // emplace destroys the former object with the tree it held, so whatever a test reads
    // afterwards comes from the file or the server.
    config_.emplace().SetContextConfig(context);
  }

  void StartRead() { config_->AsyncRead(this); }
  void StartWrite() { config_->AsyncWrite(this); }
  void StartUpdate() { config_->AsyncUpdate(this); }
  // Takes a single event, so it can return while another update is still pending. Read and Write
  // instead settle and return every event so far.
  std::string Update() { return StartUpdate(), Next(); }
  std::string Read() { return config_->AsyncRead(this), Finished(); }
  std::string Write() { return config_->AsyncWrite(this), Finished(); }
  std::string Next() { return events_.Take(1).at(0); }

  AVConfigValue Value() {
    AVConfigValue value;
    config_->GetValue(value);
    return value;
  }

  test::FrozenClock clock_;
  service::Service service_;
  test::TempDir folder_;
  // The folders do not exist at first; a successful write has to create them.
  const std::string directory_ = folder_ / "not/yet/";
  const fs::path cache_ = directory_ + "av_control_config_app.config";
  test::Recorder<std::string> events_;
  // Declared after the recorder and the service, so it is destroyed before them and its callbacks
  // never meet a dead recorder.
  std::optional<AVControlConfig> config_;

 private:
  std::string Finished() {
    test::Settle();
    std::string all;
    for (const std::string& event : events_.Take()) all += all.empty() ? event : ", " + event;
    return all;
  }

  void OnAsyncReadComplete(AVLocalConfig*) override { events_.Add("read"); }
  void OnAsyncReadFailed(AVLocalConfig*, int) override { events_.Add("not read"); }
  void OnAsyncWriteComplete(AVLocalConfig*) override { events_.Add("written"); }
  void OnAsyncWriteFailed(AVLocalConfig*, int) override { events_.Add("not written"); }
  void OnAsyncUpdateComplete(AVRemoteConfig*) override { events_.Add("updated"); }
  void OnAsyncUpdateFailed(AVRemoteConfig*, int) override { events_.Add("not updated"); }
};

TEST_F(ControlConfigTest, DownloadsCachesAndNamesTheCachedSequenceAtTheNextStart) {
  const std::string query = "/index.php?sdk_appid=-14&sdk_version=113&interface=Control_Config_Download&";
  const auto requests = test::Spy(service_.http(), kConfig);
  // There is no file to read yet and no tree to write.
  EXPECT_EQ(Read(), "not read");
  EXPECT_EQ(Write(), "not written");
  EXPECT_EQ(Update(), "updated");
  EXPECT_EQ(Update(), "updated");
  EXPECT_EQ(Write(), "written");
  // Two updates succeeded but only one request went out: the second was answered from what the
  // first had brought. No last_update_sequence is sent, as nothing was cached.
  EXPECT_THAT(requests->Take(), ElementsAre(testing::Field(&service::HttpRequest::target, query + "platform=0")));
  const AVConfigValue downloaded = Value();
  EXPECT_EQ(GetDefaultAudioConfig(downloaded).GetMember("sample_rate").GetInt32(), 48000);
  EXPECT_EQ(fs::file_size(cache_), SerializeConfigDocument(downloaded).size());
  // The file is as long as the serialized document but does not hold its text in readable form.
  EXPECT_THAT(test::ReadFile(cache_), Not(HasSubstr("sample_rate")));

  Restart();
  EXPECT_EQ(Read(), "read");
  EXPECT_EQ(Value(), downloaded);
  // After one successful read, a further one first reports "read" again and then the outcome of
  // the new attempt. With a damaged file this gives "read, not read".
  EXPECT_EQ(Read(), "read, read");
  EXPECT_EQ(Update(), "updated");
  // The sequence comes from the cached document, so the read must precede the update.
  EXPECT_EQ(requests->Take(1).at(0).target, query + "last_update_sequence=1&platform=0");
}

TEST_F(ControlConfigTest, KeepsTheQueryOfTheServersUrlAheadOfItsOwnAndSendsNoFragment) {
  const auto requests = test::Spy(service_.http(), kConfig);
  SetConfigServerUrl(service_.url() + "/?key=k#top");
  EXPECT_EQ(Update(), "updated");
  EXPECT_EQ(requests->Take(1).at(0).target,
            "/index.php?key=k&sdk_appid=-14&sdk_version=113&interface=Control_Config_Download&platform=0");
}

// The log shows the scheme, host, port and path of the download's URL, as the transfer parses it, and nothing of one
// that it cannot parse, however the text holds what seems to end the authority early.
TEST_F(ControlConfigTest, LogsOnlyTheSchemeHostPortAndPathOfTheDownloadsUrl) {
  const std::string address = service_.url().substr(service_.url().find("://") + 3);
  const std::string unparsed = "The configuration server's URL cannot be parsed; it is not shown.";
  // In the last four rows a '?', '/' or '#' ends the authority before the '@'. "user:98761" is
  // then host and port, and a port cannot exceed 65535; "secret" is no number at all. Such a URL
  // must not be logged even in part, since the password may be in it.
  const struct {
    std::string server;
    std::string logged;
  } cases[] = {
      {service_.url() + "/", service_.url() + "/index.php"},
      {"http://user:secret@" + address + "/?key=k#top", service_.url() + "/index.php"},
      {"http://user:98761?x=4@" + address + "/", unparsed},
      {"http://user:98762/x?a=b@" + address + "/", unparsed},
      {"http://user:98764?k=v@" + address + "/?z=1", unparsed},
      {"http://user:secret#part@" + address + "/", unparsed},
  };
  for (const auto& row : cases) {
    const test::CapturedLog log;
    SetConfigServerUrl(row.server);
    // A fresh object is needed for each row, as one that has updated already may succeed without a
    // request and log no URL.
    Restart();
    Update();
    std::vector<std::string> urls;
    std::istringstream lines(log.Read());
    for (std::string line; std::getline(lines, line);) {
      EXPECT_THAT(line, Not(HasSubstr("user"))) << row.server;
      if (line.find("index.php") != std::string::npos || line.find(unparsed) != std::string::npos) {
        urls.push_back(line.substr(line.rfind(" | ") + 3));
      }
    }
    EXPECT_THAT(urls, ElementsAre(row.logged)) << row.server;
  }
}

TEST_F(ControlConfigTest, ABadServerOrABadCacheLeavesTheTreeAsItWas) {
  const AVConfigValue cached = *ParseConfigDocument(R"({"data": {"conf": [{"role": "1"}]}})");
  ASSERT_TRUE(WriteConfigCache(directory_, "app", cached));
  EXPECT_EQ(Read(), "read");

  // The first reply holds a valid document with another role, so accepting it despite status 500
  // would change the tree compared at the end.
  const service::HttpReply replies[] = {
      {.status = 500, .body = R"({"data": {"conf": [{"role": "2"}]}})"},
      {.body = ""},
      {.body = std::string("\0\xFF{", 3)},
      {.body = std::string(5000, '[')},
      {.body = R"({"data": {"sequence": 2, "conf": []}})"},
  };
  for (const service::HttpReply& reply : replies) {
    service_.http().Answer(kConfig, reply);
    EXPECT_EQ(Update(), "not updated") << reply.body.substr(0, 60);
  }
  for (const char* url : {"", "http://127.0.0.1:1"}) {
    SetConfigServerUrl(url);
    EXPECT_EQ(Update(), "not updated") << url;
  }
  for (const size_t size : {20, 0}) {
    fs::resize_file(cache_, size);
    EXPECT_EQ(Read(), "read, not read");
  }
  EXPECT_EQ(Value(), cached);
}

TEST_F(ControlConfigTest, AStalledDownloadBlocksOthersFailsInFiveSecondsAndDoesNotHoldUpTheEnd) {
  const auto requests = test::SpyAndStall(service_.http(), kConfig);
  StartUpdate();
  // The one event taken here belongs to this second update, refused at once while the first is
  // pending.
  EXPECT_EQ(Update(), "not updated");
  // Waits until the request has reached the server; the time limit would otherwise be measured
  // from an unknown point.
  requests->Take(1);
  test::Elapse(4900ms);
  EXPECT_THAT(events_.all(), IsEmpty());
  test::Elapse(100ms);
  EXPECT_THAT(events_.Take(), ElementsAre("not updated"));

  StartUpdate();
  requests->Take(1);
  // Ends the object during the download. Six seconds go past the limit of five, and still no
  // callback may reach the delegate.
  config_.reset();
  test::Elapse(6s, 1s);
  EXPECT_THAT(events_.all(), IsEmpty());
}

// Which request a failed call on the task was on the way to cannot be known: every one pending fails, each once, its
// owner told first, and the task goes on.
TEST_F(ControlConfigTest, ACallThatFailsOnItsTaskFailsWhatIsPendingOnce) {
  config_->SetOnDroppedCall([&](const std::string& cause) { events_.Add("dropped: " + cause); });
  const std::string dropped = "dropped: Cannot allocate memory";
  {
    const test::FailedThreadsNamed failing("AVControlConfig");
    StartRead();
    StartWrite();
    StartUpdate();
    EXPECT_THAT(events_.Take(6),
                UnorderedElementsAre(dropped, dropped, dropped, "not read", "not written", "not updated"));
  }
  // The failed read is no longer pending, so a new one runs and fails only for want of a file.
  EXPECT_EQ(Read(), "not read");

  const auto requests = test::SpyAndStall(service_.http(), kConfig);
  StartUpdate();
  requests->Take(1);
  std::vector<std::string> told;
  {
    const test::FailedThreadsNamed failing("AVControlConfig");
    // The write has no delegate, so it adds no word of its own; its failure on the task shows as a
    // drop and as the end of the pending update.
    config_->AsyncWrite(nullptr);
    told = events_.Take(2);
  }
  test::Settle();
  for (const std::string& event : events_.Take()) told.push_back(event);
  // The transfer's own events, dropped as they come, each say so.
  EXPECT_EQ(told.front(), dropped);
  EXPECT_EQ(std::ranges::count(told, "not updated"), 1);
  EXPECT_EQ(std::ranges::count(told, dropped), std::ssize(told) - 1);
  // Puts the service back to its normal answers, so the next update shows that the task still
  // works.
  service_.http().SetScript(kConfig, nullptr);
  service_.http().Resume();
  EXPECT_EQ(Update(), "updated");
  test::Settle();
  EXPECT_THAT(events_.all(), IsEmpty());
}

// Within the 30 s in which a start's sign-in must be over, the download that the start may wait for is over too.
TEST_F(ControlConfigTest, ADownloadThatKeepsItsPaceIsGivenUpAfterTwentySeconds) {
  DrippingServer server;
  SetConfigServerUrl(server.url());
  const test::CapturedLog log;
  StartUpdate();
  // Data comes in each second, so the five-second limit on a stall does not apply. After 19 rounds
  // 114000 of 900000 bytes are sent, and the body is still incomplete when the twentieth second
  // ends.
  for (int second = 1; second < 20; ++second) {
    server.Drip(6000);
    test::Elapse(1s);
  }
  EXPECT_THAT(events_.all(), IsEmpty());
  test::Elapse(1s);
  EXPECT_THAT(events_.Take(1), ElementsAre("not updated"));
  EXPECT_THAT(log.Read(), HasSubstr("ERROR. The configuration's download is given up after 20 s."));
}

TEST_F(ControlConfigTest, TheApplicationIdCannotLeaveTheFolder) {
  // With this folder present, "av_control_config_" + "/../av_control_config_app" + ".config" leads
  // to the real cache of "app". Without it the path would fail by itself and the refusal would
  // prove nothing.
  fs::create_directories(directory_ + "av_control_config_");
  for (const std::string& id :
       {std::string("/../av_control_config_app"), std::string("a\\b"), std::string("a\0b", 3)}) {
    Restart(id);
    EXPECT_EQ(Update(), "updated");
    EXPECT_EQ(Write(), "not written") << id;
  }
  // The file that the crafted id points to now exists, so the read can fail only because the id is
  // refused.
  ASSERT_TRUE(WriteConfigCache(directory_, "app", Value()));
  EXPECT_FALSE(ReadConfigCache(directory_, "/../av_control_config_app"));
}

// Each allocation in turn is refused as the cache is found, read and written: each ends or throws, and none breaks.
TEST_F(ControlConfigTest, TheCacheWantingMemoryFailsOrThrowsAtEachStep) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  const AVConfigValue cached = *ParseConfigDocument(R"({"data": {"conf": [{"role": "1"}]}})");
  ASSERT_TRUE(WriteConfigCache(directory_, "app", cached));
  // The refusal moves one allocation further in each round, until the calls need fewer than are
  // allowed and run to their end.
  for (long allowed = 0; allowed < 200; ++allowed) {
    try {
      const test::AllocationsFailAfter failing(allowed);
      ReadConfigCache(directory_, "app");
      WriteConfigCache(directory_, "app", cached);
    } catch (const std::bad_alloc&) {
    }
  }
  EXPECT_EQ(ReadConfigCache(directory_, "app"), cached);
}

TEST_F(ControlConfigTest, ACacheOrAFolderThatIsNoneEndsAtOnceAsNotReadOrNotWritten) {
  const AVConfigValue cached = *ParseConfigDocument(R"({"data": {"conf": [{"role": "1"}]}})");
  const fs::path pipe = folder_ / "pipe";
  test::MakeNamedPipe(pipe);
  test::WriteFile(folder_ / "file", "");
  const auto holding = [&](const fs::path& directory, const std::function<void(const fs::path&)>& place) {
    fs::create_directories(directory);
    place(directory / "av_control_config_app.config");
    return directory.string();
  };
  const std::string kCacheNotAFile[] = {
      holding(folder_ / "piped", test::MakeNamedPipe),
      holding(folder_ / "foldered", [](const fs::path& cache) { fs::create_directory(cache); }),
  };
  // Opening a pipe for reading normally blocks until a writer comes, which would hang the reading
  // task.
  for (const std::string& directory : kCacheNotAFile) {
    SCOPED_TRACE(directory);
    EXPECT_TRUE(test::EndsWithoutWaitingFor(directory + "/av_control_config_app.config",
                                            [&] { EXPECT_FALSE(ReadConfigCache(directory, "app")); }));
  }
  // Writing never opens what is there: a pipe is replaced, and a folder stays.
  EXPECT_TRUE(WriteConfigCache(kCacheNotAFile[0], "app", cached));
  EXPECT_EQ(ReadConfigCache(kCacheNotAFile[0], "app"), cached);
  EXPECT_FALSE(WriteConfigCache(kCacheNotAFile[1], "app", cached));
  EXPECT_TRUE(fs::is_directory(kCacheNotAFile[1] + "/av_control_config_app.config"));
  for (const fs::path& directory : {pipe, folder_ / "file"}) {
    SCOPED_TRACE(directory);
    EXPECT_TRUE(test::EndsWithoutWaitingFor(pipe, [&] {
      EXPECT_FALSE(WriteConfigCache(directory, "app", cached));
      EXPECT_FALSE(ReadConfigCache(directory, "app"));
    }));
  }
  // The four are piped, foldered, pipe and file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), {}), 4) << "nothing was made beside them";
}

TEST_F(ControlConfigTest, AFailedWriteKeepsTheGoodCacheAlsoInAFolderWithALongName) {
  // Each name stays below the usual limit of 255 bytes, while the whole path exceeds 400.
  const std::string deep = directory_ + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  SetLocalConfigDirectory(deep.c_str());
  EXPECT_EQ(Update(), "updated");
  EXPECT_EQ(Write(), "written");

  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  // Files may now grow to 10 bytes only. Ignoring SIGXFSZ turns the excess into a failed write
  // instead of the end of the process, and keeping the hard limit lets the soft one be raised
  // again.
  const rlimit disk_full{10, usual.rlim_max};
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &disk_full);
  // The outcome is kept and checked later because the limit holds for the whole process, including
  // a test report written to a file.
  const std::string outcome = Write();
  setrlimit(RLIMIT_FSIZE, &usual);

  EXPECT_EQ(outcome, "written, not written");
  EXPECT_EQ(ReadConfigCache(deep, "app"), Value());
  // A single entry means that the failed write left no partial file beside the cache.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), {}), 1);
}

TEST_F(ControlConfigTest, TheCacheGoesIntoAFolderNamedWithoutASeparatorAtItsEnd) {
  const fs::path plain = folder_ / "plain";
  SetLocalConfigDirectory(plain.c_str());
  EXPECT_EQ(Update(), "updated");
  EXPECT_EQ(Write(), "written");
  // Plain joining of the texts would have made "plainav_control_config_app.config" beside the
  // folder.
  EXPECT_TRUE(fs::exists(plain / "av_control_config_app.config"));
  Restart();
  EXPECT_EQ(Read(), "read");
}

TEST(LocalConfigDirectoryTest, IsCopiedAsGivenWithoutATerminator) {
  // GetLocalConfigDirectory changes length to the size of the path. The buffer has one '#' more
  // than it is told of, and a '#' after the path shows that no terminator was written.
  const auto get = [](unsigned int length) {
    std::string buffer(length + 1, '#');
    GetLocalConfigDirectory(buffer.data(), length);
    return buffer.substr(0, length + 1);
  };
  SetLocalConfigDirectory("");
  EXPECT_EQ(get(4096), os::ExecutableDirectory().string() + "/config/#");

  SetLocalConfigDirectory("/tmp");
  // A null pointer leaves "/tmp" in force.
  SetLocalConfigDirectory(nullptr);
  EXPECT_EQ(get(4), "/tmp#");
  // Three bytes cannot hold the path, so nothing is written, not even a part.
  EXPECT_EQ(get(3), "####");
  unsigned int length = 100;
  // Without a buffer the call only reports the length needed, turning 100 into 4.
  GetLocalConfigDirectory(nullptr, length);
  EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace veltro::av
