#include <gmock/gmock.h>
#include <httplib.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>

#include "service/service.h"
#include "tests/support/bytes.h"

namespace veltro::service {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

// veltro-service, running, with both its outputs.
class Program {
 public:
  explicit Program(const std::string& arguments)
      : output_(popen(("echo $$; exec '" VELTRO_SERVICE_PROGRAM "' " + arguments + " 2>&1").c_str(), "r")),
        pid_(std::stoi(Line())) {}
  ~Program() {
    if (output_) End(SIGKILL);
  }

  std::string Line() {
    std::string line;
    for (int c; (c = std::fgetc(output_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }

  // The exit status, or -1 when it was killed. Signal 0 only waits.
  int End(int signal) {
    kill(pid_, signal);
    while (std::fgetc(output_) != EOF) continue;
    const int status = pclose(std::exchange(output_, nullptr));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  FILE* output_;
  const pid_t pid_;
};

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

std::string UrlOf(Program& program) {
  const std::string line = program.Line();
  EXPECT_THAT(line, MatchesRegex("listening http://127\\.0\\.0\\.[12]:[0-9]+"));
  return line.substr(line.find(' ') + 1);
}

TEST(ServiceProgramTest, HandsOutItsOwnRoomServerAndEndsOnAnInterrupt) {
  Program program("--listen 127.0.0.2:0 --transport udp --loss 0.1 --delay 5 --datagram-layer");
  const std::string url = UrlOf(program);
  EXPECT_THAT(Apply(url, "00"), MatchesRegex("00 01 02 22 12 34 00 00 08 88 00 02 00 00 00 00 00 00 .* "
                                             "01 7F 00 00 02 .. .. 00 00 00 00 00"));
  Program rival("--listen " + url.substr(std::size("http://") - 1));
  EXPECT_THAT(rival.Line(), HasSubstr("cannot listen"));
  EXPECT_EQ(rival.End(0), 1);
  EXPECT_EQ(program.End(SIGINT), 0);
}

TEST(ServiceProgramTest, HandsOutTheServersAndIdsItIsGivenAndSurvivesNonsense) {
  Program program(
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
  EXPECT_EQ(program.End(SIGTERM), 0);
}

TEST(ServiceProgramTest, ExplainsABadOption) {
  for (const char* arguments : {"--listen 127.0.0.1", "--listen 127.0.0.1:65536", "--transport sctp", "--delay soon",
                                "--room-server 127.0.0.1:5", "--member ann", "--member ann=0"}) {
    Program program(arguments);
    ASSERT_THAT(program.Line(), HasSubstr("' is not ")) << arguments;
    EXPECT_GT(program.End(0), 0);
  }
  EXPECT_EQ(Program("--help").End(0), 0);
}

}  // namespace
}  // namespace veltro::service
