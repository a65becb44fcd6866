#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "service/service.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"

namespace veltro::service {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

using test::ChildProcess;

// `arguments` are separated by blanks.
ChildProcess RunService(const std::string& arguments) {
  std::vector<std::string> command{VELTRO_SERVICE_PROGRAM};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) command.push_back(word);
  return ChildProcess(command);
}

std::string Post(const std::string& url, const char* path, std::string_view body) {
  const httplib::Result result = httplib::Client(url).Post(path, std::string(body), "application/octet-stream");
  return !result ? "no answer" : result->status == 200 ? result->body : std::to_string(result->status);
}

std::string Apply(const std::string& url, const std::string& redirect) {
  const CBIBuffer packet = test::Hex(
      "0001 0222 1234 00000888 0001 0000000000000009 00 00000000"
      "0006 00000000 0002 0003 0004 00000005 000E 0001" +
      redirect + "00000000");
  return test::ToHex(AsBytes(Post(url, path::kApp, AsText(packet))));
}

std::string UrlOf(ChildProcess& program) {
  const std::string url = program.AwaitLine("listening ").value_or("");
  EXPECT_THAT(url, MatchesRegex("http://127\\.0\\.0\\.[12]:[0-9]+"));
  return url;
}

TEST(ServiceProgramTest, HandsOutItsOwnRoomServerAndEndsOnAnInterrupt) {
  ChildProcess program = RunService("--listen 127.0.0.2:0 --transport udp --loss 0.1 --delay 5 --datagram-layer");
  const std::string url = UrlOf(program);
  EXPECT_THAT(Apply(url, "00"), MatchesRegex("00 01 02 22 12 34 00 00 08 88 00 02 00 00 00 00 00 00 .* "
                                             "01 7F 00 00 02 .. .. 00 00 00 00 00"));
  ChildProcess rival = RunService("--listen " + url.substr(std::size("http://") - 1));
  EXPECT_EQ(rival.Wait(), 1);
  EXPECT_THAT(rival.err(), HasSubstr("cannot listen on " + url.substr(std::size("http://") - 1) + ": "));
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(ServiceProgramTest, NamesWhyItCannotListenOnAPortThatIsTaken) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string place = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  ChildProcess program = RunService("--listen " + place);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_THAT(program.err(), HasSubstr("cannot listen on " + place + ": Address already in use"));
  close(taken);
}

TEST(ServiceProgramTest, TakesEachOptionInTheFormItsHelpShows) {
  ChildProcess help = RunService("--help");
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.out(), AllOf(HasSubstr("--loss FLOAT[:FLOAT] "), HasSubstr("Exit status: 0 after SIGINT")));
  for (const char* arguments : {"--loss 0.05:0.1", "--loss 0.05", "--loss 1:0", "--loss 0:1", "--loss 1e-2",
                                "--delay 0", "--transport udp", "--member ann=1"}) {
    ChildProcess program = RunService(arguments);
    EXPECT_TRUE(program.AwaitLine("listening ")) << arguments << ": " << program.err();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << arguments;
  }
}

TEST(ServiceProgramTest, HandsOutTheServersAndIdsItIsGivenAndSurvivesNonsense) {
  ChildProcess program = RunService(
      "--room-server 10.0.0.1:8080/tcp --room-server 127.0.0.1:53/udp --redirect-server 127.0.0.2:1/tcp "
      "--member a=b=18446744073709551615 --member cy=10000000001");
  const std::string url = UrlOf(program);
  for (const char* path : {path::kSignIn, path::kTinyIds, path::kIdentifiers, path::kApp}) {
    EXPECT_EQ(Post(url, path, R"({"users": 1})"), "400") << path;
  }
  EXPECT_THAT(Apply(url, "00"), EndsWith("02 0A 00 00 01 1F 90 01 7F 00 00 01 00 35 00 00 00 00 00"));
  EXPECT_THAT(Apply(url, "01"), EndsWith("01 7F 00 00 02 00 01 01 00 00 00 00"));
  EXPECT_THAT(Post(url, path::kSignIn, R"({"identifier": "a=b"})"), HasSubstr(R"("tiny_id":"18446744073709551615")"));
  EXPECT_THAT(Post(url, path::kSignIn, R"({"identifier": "new"})"), HasSubstr(R"("tiny_id":"10000000002")"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(ServiceProgramTest, ExplainsABadOption) {
  for (const char* arguments :
       {"--listen 127.0.0.1", "--listen 127.0.0.1:65536", "--transport sctp", "--delay soon",
        "--room-server 127.0.0.1:5", "--member ann", "--member ann=0", "--loss 0.5:", "--loss :0.5",
        "--loss 0.1:0.2:0.3", "--loss 1.5", "--loss 0:-0.1", "--loss nan", "--loss 10%", "--loss half"}) {
    ChildProcess program = RunService(arguments);
    ASSERT_EQ(program.Wait(), 2) << arguments;
    EXPECT_THAT(program.err(), HasSubstr("' is not ")) << arguments;
  }
  ChildProcess unknown = RunService("--loud");
  EXPECT_EQ(unknown.Wait(), 2);
  EXPECT_THAT(unknown.err(), HasSubstr("--loud"));
}

// An address of the documentation's own block, which no machine has.
TEST(ServiceProgramTest, NamesAnAddressThatItCannotHave) {
  ChildProcess program = RunService("--listen 192.0.2.1:0");
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_THAT(program.err(), HasSubstr("cannot listen on 192.0.2.1: Cannot assign requested address"));
}

}  // namespace
}  // namespace veltro::service
