// What a hostile room server can repeat without end: the log tells of each kind a few times, and keeps its beginning.
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "base/log.h"
#include "tests/client/support/test_host.h"
#include "tests/support/bytes.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
using testing::ElementsAre;
using testing::Lt;

constexpr char kFloodBegins[] = "The flood begins.";

// The texts of the lines from the first that holds `from` on.
std::vector<std::string> TextsFrom(const std::string& log, const std::string& from) {
  std::vector<std::string> texts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(from) != std::string::npos || !texts.empty()) texts.push_back(line.substr(line.rfind(" | ") + 3));
  }
  return texts;
}

TEST(ServerFlood, WritesAFewLinesOfEachKindAndLeavesTheEntrysLines) {
  constexpr int kRounds = 300;
  TestHost host;
  const auto applications = std::make_shared<std::atomic<int>>(0);
  host.service().http().SetScript(service::path::kApp, [applications](const auto&) {
    ++*applications;
    return std::nullopt;
  });
  ASSERT_TRUE(host.Join() && host.AddMember(kAnn, service::kVideoOn));
  VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
  for (int round = 0; round < kRounds; ++round) {
    // An order that comes while the last application is pending is dropped: each waits for the one before.
    const int before = *applications;
    ASSERT_TRUE(host.server().OrderRedirect(kMe));
    ASSERT_TRUE(WaitUntil([&] { return *applications > before; }));
    host.server().Push(kMe, cmd::kQualityPush);
    host.server().Push(kMe, cmd::kPbQualityPush);
    host.server().ChangePrivilege(kMe, 1, 2);
    host.server().Push(kMe, 0x4D);                                           // a push of no known kind
    host.server().Push(kMe, 0x23, Hex("00000001 0002 0000 0004 AABBCCDD"));  // a part that no second one completes
    Elapse(100ms);
    Settle();
  }
  EXPECT_EQ(host.Exit(), av::AV_OK);
  const std::string log = host.FinishLog();

  // Each kind is told the 1st, the 10th and the 100th time: some fifteen lines of each round's 26, and the leave's.
  const std::vector<std::string> flood = TextsFrom(log, kFloodBegins);
  EXPECT_THAT(flood.size(), Lt(200u));
  std::vector<std::string> orders;
  for (const std::string& text : flood) {
    if (text.starts_with("recv ipredirect cmd")) orders.push_back(text);
  }
  EXPECT_THAT(orders,
              ElementsAre("recv ipredirect cmd", "recv ipredirect cmd (10 times)", "recv ipredirect cmd (100 times)"));
  for (const char* beginning : {"Start to print log. Process ID[", "******EnterRoom. room_delegate = ",
                                "request wRelation[6] uRelationId[7]", "int_server_count = 1"}) {
    EXPECT_NE(log.find(beginning), std::string::npos) << beginning;
  }
}

}  // namespace
}  // namespace veltro::test
