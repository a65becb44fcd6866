// What a hostile room server can repeat without end: the log tells of each kind a few times, and keeps its beginning.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "base/log.h"
#include "keel/pack.h"
#include "tests/client/support/test_host.h"
#include "tests/support/bytes.h"
#include "tests/support/lines.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
using testing::ElementsAre;
using testing::Le;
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
    // An order that comes while the last application is pending is dropped, and the application's answer may still be
    // on its way: the server orders again until one is made.
    const int before = *applications;
    ASSERT_TRUE(WaitUntil(
        [&] { return host.server().OrderRedirect(kMe) && WaitUntil([&] { return *applications > before; }, 500ms); }));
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

// The binary quality push: its items, tag and value, and a word that ends them.
CBIBuffer Items(std::initializer_list<std::pair<uint16_t, CBIBuffer>> items) {
  CBIPack pack;
  pack.Adduint16(static_cast<uint16_t>(items.size()));
  for (const auto& [tag, value] : items) pack.AddTLV(tag, value);
  pack.Adduint32(0);
  return pack.GetBufferOut();
}

// The flow control's rules come in little-endian words.
CBIBuffer Words(std::initializer_list<uint16_t> values) {
  CBIPack pack;
  for (const uint16_t value : values) pack.Adduint16(value, kLittleEndian);
  return pack.GetBufferOut();
}

struct QualityFlood {
  const char* name;
  std::vector<std::pair<uint16_t, CBIBuffer>> pushes;  // each round's
  const char* told;                                    // the beginning of a line that each round sets off
};

// The media logic tells of each quality push: one that a server repeats, or two that it alternates, are told a few
// times a kind.
TEST(ServerFlood, QualityPushesWriteAFewLinesOfEachKindAndLeaveTheEntrysLines) {
  // Masks that choose no row, a mask that does, and settings of each kind.
  const CBIBuffer selections =
      Items({{2, Hex("0000")},
             {3, Hex("00000800")},
             {6, Hex("0000")},
             {7, Hex("0000")},
             {11, Hex("0F01141464")},
             {18, Hex("01 07D0 00C8 07D0 0096 00C8 0064 09C4 07D0 0005")},
             {19, Words({300, 800, 100, 1, 2, 10, 100, 400, 10, 20, 30, 10, 5, 30, 20, 10, 10, 30})},
             {20, Words({30, 20, 10, 10, 30, 2, 10, 5, 15, 1, 2, 0, 2, 320, 240, 200, 15, 640, 480, 600, 15})},
             {22, Hex("01")}});
  // The flow control's rules with an encode list, after which the camera follows its own flow control.
  const CBIBuffer flow_ctrl = Items({{25, Words({30, 20, 10, 10, 30, 2, 10, 5,   15,  1,   300, 800, 100, 100, 400, 10,
                                                 20, 30, 10, 5,  2,  0, 2,  320, 240, 200, 15,  640, 480, 600, 15})}});
  // Whole sets of sound and pictures, for the big and the small stream.
  const CBIBuffer settings[] = {Hex("22 0E  0A 02 0810  12 08 0A02 1810 1202 1810"),
                                Hex("22 0E  0A 02 0820  12 08 0A02 1820 1202 1820")};
  const QualityFlood floods[] = {
      {"selections", {{cmd::kQualityPush, selections}}, "CZorAudioLogic::OnRecv0x1BScPush() - StereoEnc Error!"},
      {"flow control", {{cmd::kQualityPush, selections}, {cmd::kQualityPush, flow_ctrl}}, "enclist index:[1]"},
      {"alternate settings",
       {{cmd::kPbQualityPush, settings[0]}, {cmd::kPbQualityPush, settings[1]}},
       "AudioQos SampleRate:32 "},
  };
  constexpr int kRounds = 200;
  for (const QualityFlood& flood : floods) {
    SCOPED_TRACE(flood.name);
    std::string log;
    {
      TestHost host;
      ASSERT_TRUE(host.Join());
      VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
      size_t pushed = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (const auto& [command, body] : flood.pushes) {
          host.server().Push(kMe, command, body);
          ++pushed;
        }
        // Each answer says that its push is through.
        ASSERT_TRUE(WaitUntil([&] {
          return host.server().Count(cmd::kQualityPush + 1) + host.server().Count(cmd::kPbQualityPush + 1) >= pushed;
        }));
      }
      EXPECT_EQ(host.Exit(), av::AV_OK);
      log = host.FinishLog();
    }

    // Each kind of line is told the 1st, the 10th and the 100th time, and no more.
    std::map<std::string, int> kinds;
    for (const std::string& text : TextsFrom(log, kFloodBegins)) {
      ++kinds[text.substr(0, text.find(" ("))];
    }
    for (const auto& [kind, times] : kinds) EXPECT_THAT(times, Le(3)) << kind;
    const auto told = std::ranges::find_if(kinds, [&](const auto& kind) { return kind.first.starts_with(flood.told); });
    ASSERT_NE(told, kinds.end()) << flood.told;
    EXPECT_EQ(told->second, 3) << told->first;
    for (const char* beginning : {"Start to print log. Process ID[", "******EnterRoom. room_delegate = "}) {
      EXPECT_NE(log.find(beginning), std::string::npos) << beginning;
    }
  }
}

// Media for another room, as a server may send it without end, is not taken, and the log tells of it a few times.
TEST(ServerFlood, MediaForAnotherRoomIsToldAFewTimes) {
  constexpr int kPackets = 3000;
  constexpr uint16_t kStreamIn = 0x18;
  TestHost host;
  ASSERT_TRUE(host.Join());
  VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
  const CBIBuffer rest = Hex("00000000 00000000 AABBCCDD");  // room value, send time, body
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_TRUE(host.server().SendRaw(kMe, ServerPacket(1000 + i, kStreamIn, kAnn, kTestRoom + 1, rest)));
    if (i % 100 == 99) {
      ASSERT_TRUE(WaitUntil([&] { return host.server().Unsent(kMe) == 0; }));
    }
  }
  Settle();
  EXPECT_EQ(host.Exit(), av::AV_OK);
  const std::string log = host.FinishLog();

  std::vector<std::string> failures;
  for (const std::string& text : TextsFrom(log, kFloodBegins)) {
    if (text.starts_with("RecvStream Fail")) failures.push_back(text);
  }
  ASSERT_THAT(failures.size(), Le(4u));
  EXPECT_THAT(failures, testing::Contains("RecvStream Fail"));
  for (const char* beginning : {"Start to print log. Process ID[",
                                "******EnterRoom. room_delegate = ", "sends packets for another member or room"}) {
    EXPECT_NE(log.find(beginning), std::string::npos) << beginning;
  }
}

// Members whom the service cannot name, brought back again and again: each line on one of them is told its first time,
// and the repeats of a few stays are not told at all.
TEST(ServerFlood, UnnamedMembersWhoComeBackAreToldOnceEach) {
  constexpr int kMembers = 5;
  constexpr int kStays = 8;  // of each, fewer than the 10th time that would be told again
  constexpr uint64_t kNobody = 6'000'000'001;
  TestHost host;
  ASSERT_TRUE(host.Join());
  VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
  for (int stay = 0; stay < kMembers * kStays; ++stay) {
    const uint64_t member = kNobody + stay % kMembers;
    host.server().AddMember(kTestRoom, member);
    ASSERT_EQ(host.Take(1), Lines{"endpoints 1 "});
    host.server().RemoveMember(kTestRoom, member);
    ASSERT_EQ(host.Take(1), Lines{"endpoints 2 "});
  }
  EXPECT_EQ(host.Exit(), av::AV_OK);
  const std::string log = host.FinishLog();
  const std::vector<std::string> flood = TextsFrom(log, kFloodBegins);

  // Some a stay say the same more than once, and so are told the 10th time as well.
  for (uint64_t member = kNobody; member < kNobody + kMembers; ++member) {
    const std::string id = std::to_string(member);
    for (const std::string& first :
         {"GetOpenId. failed. tinyId = " + id,
          "OnUserJoin. identifier = , tiny id = " + id + ", cFlag = 0x4, HasVideo = 0.",
          "ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = " + id + ".", "TinyId2OpenId. id  = " + id + "."}) {
      EXPECT_EQ(std::ranges::count(flood, first), 1) << first;
      EXPECT_THAT(std::ranges::count_if(flood, [&](const std::string& text) { return text.starts_with(first); }), Le(2))
          << first;
    }
  }
  // Some fifteen lines a member, and the exit's.
  EXPECT_THAT(flood.size(), Lt(100u + 15 * kMembers));
  for (const char* beginning : {"Start to print log. Process ID[", "******EnterRoom. room_delegate = "}) {
    EXPECT_NE(log.find(beginning), std::string::npos) << beginning;
  }
}

// A server that redirects the member back and forth between two servers: the first redirect is told whole, and the
// later ones, which say the same, only now and then.
TEST(ServerFlood, RedirectsBackAndForthAreToldWholeOnceAndThenAFewTimes) {
  constexpr int kRedirects = 30;
  constexpr char kFirstIsThrough[] = "The first redirect is through.";
  TestHost host;
  service::RoomServer second{{.ip = "127.0.0.2", .share_rooms_with = &host.server()}};
  ASSERT_TRUE(host.Join() && host.AddMember(kAnn, service::kVideoOn));
  VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
  for (int round = 0; round < kRedirects; ++round) {
    service::RoomServer& from = round % 2 == 0 ? host.server() : second;
    service::RoomServer& to = round % 2 == 0 ? second : host.server();
    host.service().app().Change([&](auto& policy) { policy.redirect_servers = {{to.ip(), to.port()}}; });
    // An order that comes while the application for another is pending, or before the last redirect has ended, is
    // dropped: the server orders again until the member has moved. Nothing is pending before the first, which is told
    // whole, and so ordered once.
    if (round == 0) {
      ASSERT_TRUE(from.OrderRedirect(kMe));
    }
    ASSERT_TRUE(WaitUntil([&] {
      if (round > 0 && !to.Serves(kMe)) (void)from.OrderRedirect(kMe);
      Elapse(100ms);
      return to.Serves(kMe) && !from.Serves(kMe);
    })) << round;
    if (round == 0) VELTRO_LOG(kLogTrace, "Test", "%s", kFirstIsThrough);
  }
  EXPECT_EQ(host.Exit(), av::AV_OK);
  const std::string log = host.FinishLog();

  const std::vector<std::string> flood = TextsFrom(log, kFloodBegins);
  const std::vector<std::string> later = TextsFrom(log, kFirstIsThrough);
  const std::vector<std::string> first(flood.begin(), flood.end() - static_cast<ptrdiff_t>(later.size()));
  const auto count = [](const std::vector<std::string>& texts, std::string_view beginning) {
    return std::ranges::count_if(texts, [&](const std::string& text) { return text.starts_with(beginning); });
  };
  for (const char* line :
       {"recv ipredirect cmd", "RoomRedirect", "room_redirect request", "CZorRoomLogic::CZorRoomLogic",
        "Create. room id = 7", "Room State Changed - OldState = 0, NewState = 1", "room-redirect connected",
        "room-redirect request success"}) {
    EXPECT_EQ(count(first, line), 1) << line;
    EXPECT_THAT(count(flood, line), Le(3)) << line;
  }
  // The later ones tell each kind of their lines the 10th time; with the exit's, some 150 lines.
  EXPECT_THAT(later.size(), Lt(250u));
}

}  // namespace
}  // namespace veltro::test
