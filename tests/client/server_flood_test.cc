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
#include "service/room/bodies.h"
#include "tests/client/support/test_host.h"
#include "tests/support/bytes.h"
#include "tests/support/captured_log.h"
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
  int times_told = 3;  // of that line, in 200 rounds: the 1st, the 10th and the 100th, unless it tells a state
  bool alternates_states = false;
};

// The beginnings of lines that tell the settings in force: each is told whenever it changes, so settings that come by
// turns are told each time.
constexpr std::string_view kStateLines[] = {"AudioQos ", "small qos: ", "big qos: ", "CVideoLocalFlowCtrl w"};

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
  const CBIBuffer other_flow_ctrl =
      Items({{25, Words({30, 20, 10, 10, 30, 2, 10, 5,   15,  1,   310, 800, 100, 100, 400, 10,
                         20, 30, 10, 5,  2,  0, 2,  320, 240, 200, 15,  640, 480, 600, 15})}});
  // Whole sets of sound and pictures, for the big and the small stream.
  const CBIBuffer settings[] = {Hex("22 0E  0A 02 0810  12 08 0A02 1810 1202 1810"),
                                Hex("22 0E  0A 02 0820  12 08 0A02 1820 1202 1820")};
  constexpr int kRounds = 200;
  const QualityFlood floods[] = {
      {"selections", {{cmd::kQualityPush, selections}}, "CZorAudioLogic::OnRecv0x1BScPush() - StereoEnc Error!"},
      {"flow control", {{cmd::kQualityPush, selections}, {cmd::kQualityPush, flow_ctrl}}, "enclist index:[1]"},
      // The settings are what is in force, so each of the two is told each time it comes back.
      {"alternate settings",
       {{cmd::kPbQualityPush, settings[0]}, {cmd::kPbQualityPush, settings[1]}},
       "AudioQos SampleRate:32 ",
       kRounds,
       true},
      {"alternate flow control",
       {{cmd::kQualityPush, selections},
        {cmd::kQualityPush, flow_ctrl},
        {cmd::kQualityPush, selections},
        {cmd::kQualityPush, other_flow_ctrl}},
       "CVideoLocalFlowCtrl wDefaultRate[300]",
       kRounds,
       true},
  };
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
      // A push is answered before the engine's thread applies it: the last settings may still be on their way.
      if (flood.alternates_states) {
        EXPECT_TRUE(WaitUntil([&] {
          LogWriter::GetInstance()->Flush();
          const std::vector<std::string> texts = TextsFrom(host.LogSoFar(), kFloodBegins);
          return std::ranges::count_if(texts, [&](const std::string& text) { return text.starts_with(flood.told); }) >=
                 flood.times_told;
        }));
      }
      EXPECT_EQ(host.Exit(), av::AV_OK);
      log = host.FinishLog();
    }

    // Each other kind of line is told the 1st, the 10th and the 100th time, and no more.
    std::map<std::string, int> kinds;
    for (const std::string& text : TextsFrom(log, kFloodBegins)) {
      ++kinds[text.substr(0, text.find(" ("))];
    }
    const auto told = std::ranges::find_if(kinds, [&](const auto& kind) { return kind.first.starts_with(flood.told); });
    ASSERT_NE(told, kinds.end()) << flood.told << testing::PrintToString(kinds);
    EXPECT_EQ(told->second, flood.times_told) << told->first;
    for (const auto& [kind, times] : kinds) {
      const bool state =
          std::ranges::any_of(kStateLines, [&](std::string_view line) { return kind.starts_with(line); });
      if (!state || !flood.alternates_states) {
        EXPECT_THAT(times, Le(3)) << kind;
      }
    }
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

// Each member of a room larger than one count's bound of keys is told as it comes and as it goes, the first time.
TEST(ServerFlood, EachMemberOfALargeRoomIsToldAsItComesAndGoes) {
  constexpr int kMembers = 4790;
  constexpr uint64_t kFirst = 6'200'000'000;
  // Each look reads the whole log, which a sanitizer slows.
  constexpr auto kLongPatience = std::chrono::seconds(120);
  TestHost host;
  for (int index = 0; index < kMembers; ++index) {
    host.service().directory().Add("member" + std::to_string(index), kFirst + index);
    host.server().AddMember(kTestRoom, kFirst + index);
  }
  ASSERT_TRUE(host.Join());
  const auto count = [&](const std::string& text) {
    LogWriter::GetInstance()->Flush();
    const std::string log = host.LogSoFar();
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        Settle();
        return count("| OnRoomUserJoin identifier = member") == kMembers;
      },
      kLongPatience))
      << count("| OnRoomUserJoin identifier = member");
  EXPECT_EQ(count("| AVEndpointImpl::AVEndpointImpl. this = "), kMembers + 1u);  // and the host's own
  for (int index = 0; index < kMembers; ++index) host.server().RemoveMember(kTestRoom, kFirst + index);
  ASSERT_TRUE(WaitUntil(
      [&] {
        Settle();
        return count("| OnRoomUserDelete identifier = member") == kMembers;
      },
      kLongPatience))
      << count("| OnRoomUserDelete identifier = member");
  EXPECT_EQ(count("| AVEndpointImpl::~AVEndpointImpl. this = "), kMembers);
  EXPECT_EQ(host.Exit(), av::AV_OK);
}

// A flood whose lines take the log's file past its limit, lowered here, again and again.

constexpr long kLoweredLimit = 16 << 10;
constexpr int kFirstChanges = 10;
constexpr int kLaterChanges = 90;  // ten times as many changes in all

// The lines that say which call this is, from the start, the entry and the connection.
std::vector<std::string> WhichCall(TestHost& host) {
  return {"SDK Version = ", "CreateContext. sdk_app_id = 1400, account_type = , app_id_at3rd = tests, identifier = me.",
          "OnInitNetworkProxy. ret_code =  0, self_tiny_id = " + std::to_string(kMe) + ".",
          "******EnterRoom. room_delegate = ", "tcp server 127.0.0.1:" + std::to_string(host.server().port())};
}

// What the writer took from the process, and what it took since.
struct Taken {
  LogWriter::Taken at = LogWriter::GetInstance()->taken();
  LogWriter::Taken Since() const {
    const LogWriter::Taken now = LogWriter::GetInstance()->taken();
    return {now.lines - at.lines, now.bytes - at.bytes};
  }
};

struct ChangeFlood {
  const char* name;
  std::function<void(TestHost&)> before_entry;
  std::function<void(TestHost&)> after_entry;
  // One change of the room's, for which the host has heard all that it sets off when it returns.
  std::function<void(TestHost&, int)> change;
};

// Named members whom the room brings back again and again.
constexpr int kChurned = 10;
uint64_t Churned(int index) { return 6'100'000'000 + index; }

void PrepareChurn(TestHost& host) {
  for (int index = 0; index < kChurned; ++index) {
    host.service().directory().Add("churned" + std::to_string(index), Churned(index));
  }
}

void Churn(TestHost& host, int) {
  for (int index = 0; index < kChurned; ++index) {
    const std::string name = "churned" + std::to_string(index);
    host.server().AddMember(kTestRoom, Churned(index));
    ASSERT_TRUE(host.Await("endpoints 1 " + name));
    host.server().RemoveMember(kTestRoom, Churned(index));
    ASSERT_TRUE(host.Await("endpoints 2 " + name));
  }
}

// Members who send video, all viewed, and a server that redirects the host back and forth.
struct Redirects {
  static constexpr int kSenders = 20;
  std::unique_ptr<service::RoomServer> second;

  void Prepare(TestHost& host) {
    second = std::make_unique<service::RoomServer>(
        service::RoomServerOptions{.ip = "127.0.0.2", .share_rooms_with = &host.server()});
    Lines viewed;
    for (int index = 0; index < kSenders; ++index) {
      host.service().directory().Add("sender" + std::to_string(index), Churned(index));
      ASSERT_TRUE(host.AddMember(Churned(index), service::kVideoOn));
      viewed.push_back("sender" + std::to_string(index));
    }
    ASSERT_EQ(host.RequestViewList(viewed), av::AV_OK);
    std::string answer = "views";
    for (const std::string& name : viewed) answer += " " + name;
    ASSERT_TRUE(host.Await(answer + " 0"));
  }

  void Redirect(TestHost& host, int round) {
    service::RoomServer& from = round % 2 == 0 ? host.server() : *second;
    service::RoomServer& to = round % 2 == 0 ? *second : host.server();
    host.service().app().Change([&](auto& policy) { policy.redirect_servers = {{to.ip(), to.port()}}; });
    // An order that comes while the last redirect is still ending is dropped: the server orders again.
    ASSERT_TRUE(WaitUntil([&] {
      if (!to.Serves(kMe)) (void)from.OrderRedirect(kMe);
      Elapse(1s, 1s);  // the old room goes once the new one has shown its video for a while
      return to.Serves(kMe) && !from.Serves(kMe);
    })) << round;
  }
};

// A room server whose entry's list leaves the host out, and then pushes each change of the others.
void PrepareListsWithoutTheHost(TestHost& host) {
  const service::Member others[] = {{.uin = kAnn}};
  host.server().Inject(service::cmd::kPbEnter,
                       {.body = service::EntryReply(service::cmd::kPbEnter, kTestRoom, true, others)});
}

void ChangeTheOthers(TestHost& host, int change) {
  const size_t answered = host.server().Count(service::cmd::kMembersPush + 1);
  change % 2 == 0 ? host.server().AddMember(kTestRoom, kBob) : host.server().RemoveMember(kTestRoom, kBob);
  ASSERT_TRUE(WaitUntil([&] { return host.server().Count(service::cmd::kMembersPush + 1) > answered; }));
}

constexpr char kFirstAreThrough[] = "The first changes are through.";
constexpr char kLaterAreThrough[] = "The later changes are through.";
// What the clock writes, whatever the room does: the traffic's figures and the quality tips every few seconds.
constexpr std::string_view kByTheClock[] = {"AVDATA in 10 secs", "tip : "};

// The lines and bytes between two marks that the changes wrote.
LogWriter::Taken Written(const std::string& log, const char* from, const char* to) {
  const std::vector<std::string> texts = TextsFrom(log, from);
  const size_t after = TextsFrom(log, to).size();
  LogWriter::Taken written;
  for (auto text = texts.begin() + 1; text < texts.end() - static_cast<ptrdiff_t>(after); ++text) {
    if (std::ranges::any_of(kByTheClock, [&](std::string_view clock) { return text->starts_with(clock); })) continue;
    ++written.lines;
    written.bytes += 124 + text->size() + 1;  // behind the line's prefix, and its newline
  }
  return written;
}

// Each flood's lines grow with the logarithm of its changes: ten times as many write fewer than twice as many lines.
// Then the log's file, with its limit lowered, starts over, and still begins with the banner and the lines that say
// which call this is.
TEST(ServerFlood, TheLogKeepsSayingWhichCallThisIsAndItsLinesGrowWithTheLogarithmOfTheChanges) {
  const auto redirects = std::make_shared<Redirects>();
  const ChangeFlood floods[] = {
      {"named members who come back", PrepareChurn, nullptr, Churn},
      {"redirects while the host views senders", nullptr, [=](TestHost& host) { redirects->Prepare(host); },
       [=](TestHost& host, int round) { redirects->Redirect(host, round); }},
      {"member lists that leave the host out", PrepareListsWithoutTheHost, nullptr, ChangeTheOthers},
  };
  for (const ChangeFlood& flood : floods) {
    SCOPED_TRACE(flood.name);
    TestHost host;
    if (flood.before_entry) flood.before_entry(host);
    ASSERT_TRUE(host.Join());
    if (flood.after_entry) {
      ASSERT_NO_FATAL_FAILURE(flood.after_entry(host));
    }
    int change = 0;
    const auto changes = [&](int count, const char* then) {
      for (const int end = change + count; change < end; ++change) ASSERT_NO_FATAL_FAILURE(flood.change(host, change));
      VELTRO_LOG(kLogTrace, "Test", "%s", then);
    };
    VELTRO_LOG(kLogTrace, "Test", "%s", kFloodBegins);
    const Taken taken;
    ASSERT_NO_FATAL_FAILURE(changes(kFirstChanges, kFirstAreThrough));
    ASSERT_NO_FATAL_FAILURE(changes(kLaterChanges, kLaterAreThrough));
    const LogWriter::Taken all = taken.Since();
    LogWriter::GetInstance()->Flush();
    std::string log = host.LogSoFar();
    const LogWriter::Taken first = Written(log, kFloodBegins, kFirstAreThrough);
    const LogWriter::Taken later = Written(log, kFirstAreThrough, kLaterAreThrough);
    printf(
        "%s: %llu lines, %llu bytes of the first %d changes; %llu lines, %llu bytes of the %d after them; "
        "%llu lines, %llu bytes in all, with the clock's\n",
        flood.name, static_cast<unsigned long long>(first.lines), static_cast<unsigned long long>(first.bytes),
        kFirstChanges, static_cast<unsigned long long>(later.lines), static_cast<unsigned long long>(later.bytes),
        kLaterChanges, static_cast<unsigned long long>(all.lines), static_cast<unsigned long long>(all.bytes));
    EXPECT_LT(later.lines, 2 * first.lines);

    const test::LoweredLogLimit limit(kLoweredLimit);
    ASSERT_NO_FATAL_FAILURE(changes(kFirstChanges, kLaterAreThrough));
    // Whatever comes next starts the file over once more, after the last change has ended: a redirect's once the old
    // room has gone.
    Elapse(30s, 1s);
    for (int line = 0; line < 200; ++line)
      VELTRO_LOG(kLogTrace, "Test", "next %d %s", line, std::string(100, 'x').c_str());
    LogWriter::GetInstance()->Flush();
    log = host.LogSoFar();
    EXPECT_EQ(log.find(kFloodBegins), std::string::npos) << "the file has not started over";
    EXPECT_TRUE(log.starts_with("\n" + std::string(144, '*') + "\nStart to print log. Process ID["))
        << log.substr(0, 300);
    const std::vector<std::string> which_call = WhichCall(host);
    std::istringstream lines(log);
    std::vector<std::string> beginning;
    for (std::string line; beginning.size() < 4 + which_call.size() && std::getline(lines, line);) {
      beginning.push_back(line);
    }
    ASSERT_EQ(beginning.size(), 4 + which_call.size());
    for (size_t i = 0; i < which_call.size(); ++i) {
      EXPECT_THAT(beginning[4 + i], testing::HasSubstr("| " + which_call[i])) << i;
    }
    EXPECT_EQ(host.Exit(), av::AV_OK);
  }
}

}  // namespace
}  // namespace veltro::test
