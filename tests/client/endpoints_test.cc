// The members of a room, and the views of their video.
#include <gmock/gmock.h>

#include <atomic>
#include <set>
#include <sstream>

#include "avox/block.h"
#include "client/room_multi_impl.h"
#include "tests/client/support/test_host.h"
#include "tests/support/bytes.h"
#include "tests/support/media.h"

namespace veltro::test {
namespace {

using namespace av;
namespace cmd = service::cmd;
namespace path = service::path;
using service::kVideoOff;
using service::kVideoOn;
using testing::ElementsAre;
using testing::IsEmpty;

class Members : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.Join()); }

  Lines Listed() {
    AVEndpoint** endpoints = nullptr;
    const int count = host_.room()->GetEndpointList(&endpoints);
    const std::unique_ptr<AVEndpoint*[]> owner(endpoints);
    Lines identifiers;
    for (int i = 0; i < count; ++i) identifiers.push_back(endpoints[i]->GetId());
    return identifiers;
  }

  // Returns once the host has handled whatever the server sent before.
  void CatchUp() {
    server_.ChangePrivilege(kMe, 0, 0);
    ASSERT_TRUE(host_.Await("privilege 0"));
    Settle();
  }

  void HoldIdentifiers() { host_.service().http().Stall(path::kIdentifiers); }
  Lines ReleaseIdentifiers(size_t count) {
    host_.service().http().SetScript(path::kIdentifiers, nullptr);
    EXPECT_TRUE(WaitUntil([&] {
      host_.service().http().Resume();
      return host_.lines().size() >= count;
    }));
    return host_.Take();
  }

  // One block that says there is sound.
  void Speak(uint64_t tiny_id) {
    std::vector<uint8_t> block;
    const CBIBuffer frame = Hex("F8 FF FE");
    avox::WriteBlock(
        {{.source = 1, .kind = 1, .codec = avox::kBlockCodecOpus, .marked = true, .sequence = ++sequence_}, frame},
        block);
    server_.SendMedia(kTestRoom, tiny_id, block);
  }

  FrozenClock clock_;
  TestHost host_;
  service::RoomServer& server_ = host_.server();
  uint16_t sequence_ = 0;
};

TEST_F(Members, ComeChangeAndGo) {
  server_.AddMember(kTestRoom, kBob, kVideoOn, 3);
  EXPECT_THAT(host_.Take(2), ElementsAre("endpoints 1 bob", "endpoints 3 bob"));
  server_.AddMember(kTestRoom, kAnn);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 1 ann"));
  EXPECT_THAT(Listed(), ElementsAre("me", "ann", "bob"));
  EXPECT_EQ(host_.room()->GetEndpointList(nullptr), 0);
  EXPECT_EQ(host_.room()->GetEndpointById("cat"), nullptr);

  AVEndpoint& bob = *host_.room()->GetEndpointById("bob");
  EXPECT_EQ(bob.GetInfo().client_type, 3u);
  server_.AddMember(kTestRoom, kAnn, kVideoOn);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 3 ann"));
  server_.AddMember(kTestRoom, kBob, kVideoOff, 3);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 4 bob"));
  EXPECT_FALSE(bob.HasVideo());

  // The endpoint is off the list but still alive while its exit is reported.
  host_.on_line = [&](const std::string&) {
    EXPECT_EQ(bob.GetId(), "bob");
    EXPECT_THAT(Listed(), ElementsAre("me", "ann"));
  };
  server_.RemoveMember(kTestRoom, kBob);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 2 bob"));
}

TEST_F(Members, WhoLeaveWhileAnotherWaitsForItsIdentifierStayAway) {
  // The next entry learns of Ann, whom it knows by name, and of two strangers, all in one list.
  ASSERT_TRUE(host_.AddMember(kAnn));
  ASSERT_EQ(host_.Exit(), AV_OK);
  server_.AddMember(kTestRoom, kBob, kVideoOn);
  server_.AddMember(kTestRoom, kCat, kVideoOn);
  HoldIdentifiers();
  ASSERT_EQ(host_.Enter(), AV_OK);
  ASSERT_TRUE(WaitUntil([&] { return host_.room()->GetEndpointCount() == 2; }));

  server_.RemoveMember(kTestRoom, kAnn);
  server_.RemoveMember(kTestRoom, kBob);
  server_.AddMember(kTestRoom, kCat, kVideoOff);
  CatchUp();
  host_.Take();

  EXPECT_THAT(ReleaseIdentifiers(1), ElementsAre("endpoints 1 cat"));
  EXPECT_THAT(Listed(), ElementsAre("me", "cat"));
  EXPECT_FALSE(host_.room()->GetEndpointById("cat")->HasVideo());
}

TEST_F(Members, WhoseArrivalOvertakesTheReportOfTheEntryAreReportedAfterIt) {
  ASSERT_TRUE(host_.AddMember(kAnn));
  ASSERT_EQ(host_.Exit(), AV_OK);
  ASSERT_EQ(host_.BeginEnter(), AV_OK);

  // The round in which the server's consent arrives only queues the report.
  const auto room = [&] { return static_cast<AVRoomMultiImpl*>(host_.room()); };
  for (int round = 0; !room() || !room()->IsInRoom(); ++round) {
    ASSERT_LT(round, 3000);
    RunPendingCalls(10);
  }
  const CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> engine(room());
  engine->RoomLogic_OnUserJoin({{.uin = kAnn, .cFlag = kVideoOn}});
  EXPECT_THAT(host_.lines(), IsEmpty());

  ASSERT_TRUE(WaitUntil([&] { return room()->GetEndpointById("me") != nullptr; }));
  const Lines told = host_.Take();
  ASSERT_GE(told.size(), 3u);
  EXPECT_THAT(Lines(told.begin(), told.begin() + 3),
              ElementsAre("enter 0", testing::MatchesRegex("endpoints 1( me)? ann"), "endpoints 3 ann"));
}

TEST_F(Members, AreReportedSpeakingAndSilentAlsoToAHostThatAsksInBetween) {
  ASSERT_TRUE(host_.AddMember(kAnn));
  AVEndpoint& ann = *host_.room()->GetEndpointById("ann");
  for (int time = 0; time < 2; ++time) {
    Speak(kAnn);
    for (const auto give_up = std::chrono::steady_clock::now() + kPatience; !ann.HasAudio();) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up);  // no call runs, so the event has to wait
    }
    EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 5 ann"));
    Elapse(2500ms, 500ms);
    EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 6 ann"));
    EXPECT_FALSE(ann.HasAudio());
  }
}

TEST_F(Members, WhoSpeakBeforeTheyAreKnownAreReportedAfterwards) {
  HoldIdentifiers();
  server_.AddMember(kTestRoom, kAnn);
  Speak(kAnn);
  CatchUp();
  EXPECT_THAT(ReleaseIdentifiers(2), ElementsAre("endpoints 1 ann", "endpoints 5 ann"));
}

// Speech may reach the client before the room's word of the member's entry, as on a loaded machine, and a video list
// may name a member before the room's list does: the host is told of nothing until the member is listed, and then of
// its entry first, and once. Ann's identifier is known from an earlier stay.
TEST_F(Members, HeardOrSeenBeforeTheRoomListsThemAreToldOfOnceItDoes) {
  ASSERT_TRUE(host_.AddMember(kAnn));
  server_.RemoveMember(kTestRoom, kAnn);
  ASSERT_THAT(host_.Take(1), ElementsAre("endpoints 2 ann"));

  const CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> engine(static_cast<AVRoomMultiImpl*>(host_.room()));
  // Strangers who start speaking and never stop, before Ann and after her, do not crowd her out.
  const auto strangers = [&](uint64_t first, size_t count) {
    tagUserSwitch change;
    for (uint64_t uin = first; uin < first + count; ++uin) change.vecStarted.push_back(uin);
    engine->AudioLogic_OnUserSwitch(change);
  };
  strangers(1, EndpointList::kMaxUnlistedSpeakers + 50);
  engine->AudioLogic_OnUserSwitch({.vecStarted = {kAnn}});
  strangers(kAnn + 1, EndpointList::kMaxUnlistedSpeakers / 2);
  engine->RoomLogic_OnUserVideoStateChanged({{.uin = kAnn, .cFlag = kVideoOn}});
  Settle();
  EXPECT_THAT(host_.lines(), IsEmpty());
  EXPECT_THAT(Listed(), ElementsAre("me"));

  engine->RoomLogic_OnUserJoin({{.uin = kAnn}});
  EXPECT_THAT(host_.Take(3), ElementsAre("endpoints 1 ann", "endpoints 3 ann", "endpoints 5 ann"));
  engine->RoomLogic_OnUserJoin({{.uin = kAnn}});
  Settle();
  EXPECT_THAT(host_.lines(), IsEmpty());
  EXPECT_THAT(Listed(), ElementsAre("me", "ann"));
  engine->RoomLogic_OnUserDelete({{.uin = kAnn}});
  EXPECT_THAT(host_.Take(2), ElementsAre("endpoints 2 ann", "endpoints 4 ann"));
}

// The F lines of the log that hold `text`.
size_t FLinesWith(const std::string& log, const std::string& text) {
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    count += line.find(" | F | ") != std::string::npos && line.find(text) != std::string::npos;
  }
  return count;
}

TEST_F(Members, WhomNoLookUpCanNameAreReportedWithAnEmptyIdentifierOnceTheirLookUpHasFailedForGood) {
  std::atomic<int> asked = 0;
  host_.service().http().SetScript(path::kIdentifiers, [&](const service::HttpRequest&) {
    ++asked;
    return std::optional<service::HttpReply>({.status = 503});
  });
  const auto tries = [&](int count) { return WaitUntil([&] { return asked >= count; }) && asked == count; };

  // The engine names Ann again and again while her look-up is out, and Bob turns up meanwhile.
  server_.AddMember(kTestRoom, kAnn);
  CatchUp();
  server_.AddMember(kTestRoom, kAnn, kVideoOn);
  server_.AddMember(kTestRoom, kBob);
  server_.AddMember(kTestRoom, kAnn, kVideoOff);
  CatchUp();
  EXPECT_TRUE(tries(1));
  EXPECT_THAT(host_.lines(), IsEmpty());

  // A try each second, 11 in all, and then the host learns that someone is there.
  Elapse(10s, 250ms);
  EXPECT_TRUE(tries(11));
  EXPECT_THAT(host_.lines(), IsEmpty());
  Elapse(1s, 250ms);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 1 "));
  EXPECT_THAT(Listed(), ElementsAre("me"));

  // Bob's own look-up follows.
  EXPECT_TRUE(tries(12));
  Elapse(11s, 250ms);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 1 "));
  EXPECT_TRUE(tries(22));

  // Neither is asked for again, nor logged again, until it leaves.
  server_.AddMember(kTestRoom, kAnn, kVideoOn);
  CatchUp();
  Elapse(2s, 250ms);
  EXPECT_EQ(asked, 22);
  EXPECT_THAT(host_.lines(), IsEmpty());
  server_.RemoveMember(kTestRoom, kAnn);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 2 "));

  const std::string log = host_.LogSoFar();
  EXPECT_EQ(FLinesWith(log, "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL"), 2u) << log;
  EXPECT_EQ(FLinesWith(log, "ERROR. TinyId2OpenId failed."), 2u) << log;
  EXPECT_EQ(FLinesWith(log, "NetworkProxy OnError."), 2u) << log;
  EXPECT_EQ(FLinesWith(log, "GetOpenId. failed. tinyId = " + std::to_string(kAnn)), 1u) << log;
}

TEST_F(Members, AreAskedForOnceWhileTheirLookUpIsOutAndTogetherAfterIt) {
  std::atomic<int> asked = 0;
  host_.service().http().SetScript(path::kIdentifiers, [&](const service::HttpRequest&) {
    if (++asked == 1) host_.service().http().Hold();
    return std::optional<service::HttpReply>();
  });
  server_.AddMember(kTestRoom, kAnn);
  CatchUp();
  ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
  server_.AddMember(kTestRoom, kAnn, kVideoOn);
  server_.AddMember(kTestRoom, kBob);
  server_.AddMember(kTestRoom, kCat, kVideoOn);
  CatchUp();
  EXPECT_EQ(asked, 1);

  host_.service().http().Resume();
  EXPECT_THAT(host_.Take(4),
              ElementsAre("endpoints 1 ann", "endpoints 3 ann", "endpoints 1 bob cat", "endpoints 3 cat"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(FLinesWith(host_.LogSoFar(), "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL"), 0u);
}

// Each video list names all who send video: it overrules what the members' records said at their entries, and only
// what changed is told.
TEST_F(Members, VideoListsOverruleTheRecordsAndOnlyTheirChangesAreTold) {
  ASSERT_TRUE(host_.AddMember(kAnn) && host_.AddMember(kBob) && host_.AddMember(kCat));
  const CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> engine(static_cast<AVRoomMultiImpl*>(host_.room()));
  const auto told = [&](std::function<void()> event) {
    event();
    CatchUp();
    return host_.Take();
  };
  const auto list = [&](UserList users) { return [&, users] { engine->RoomLogic_OnUserVideoStateChanged(users); }; };
  const tagZorUserInfo ann{.uin = kAnn, .cFlag = kVideoOn};
  const tagZorUserInfo bob{.uin = kBob, .cFlag = kVideoOn};
  const tagZorUserInfo cat{.uin = kCat, .cFlag = kVideoOn};

  EXPECT_THAT(told(list({ann})), ElementsAre("endpoints 3 ann"));
  EXPECT_THAT(told(list({ann})), IsEmpty());
  EXPECT_THAT(told(list({bob, ann, bob})), ElementsAre("endpoints 3 bob"));

  // Bob comes back without video, by his record, and Cat with it, while the list stays as it was.
  EXPECT_THAT(told([&] {
                engine->RoomLogic_OnUserDelete({{.uin = kBob}, {.uin = kCat}});
              }),
              ElementsAre("endpoints 2 bob cat", "endpoints 4 bob"));
  EXPECT_THAT(told([&] {
                engine->RoomLogic_OnUserJoin({{.uin = kBob, .cFlag = kVideoOff}, cat});
              }),
              ElementsAre("endpoints 1 bob cat", "endpoints 3 cat"));
  EXPECT_THAT(told(list({ann, bob})), ElementsAre("endpoints 3 bob", "endpoints 4 cat"));
  EXPECT_THAT(told(list({})), ElementsAre("endpoints 4 ann bob"));
  EXPECT_THAT(told(list({cat, ann})), ElementsAre("endpoints 3 cat ann"));
  EXPECT_TRUE(host_.room()->GetEndpointById("cat")->HasVideo());
  EXPECT_FALSE(host_.room()->GetEndpointById("bob")->HasVideo());
}

// A server that sends sound and video lists of ids that no member list named, a window of 64 new ones sliding along,
// and then says they left.
TEST_F(Members, WhomNoListNamedAreNeverToldOfNorAskedForAndLoggedOnceEach) {
  std::atomic<int> asked = 0;
  host_.service().http().SetScript(path::kIdentifiers, [&](const service::HttpRequest&) {
    ++asked;
    return std::optional<service::HttpReply>();
  });
  const CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> engine(static_cast<AVRoomMultiImpl*>(host_.room()));
  constexpr uint64_t kFirst = 7'000'000'000;
  constexpr uint64_t kWindow = 64;
  constexpr uint64_t kStrangers = 4 * kWindow;
  for (uint64_t uin = kFirst; uin < kFirst + kStrangers; ++uin) {
    engine->AudioLogic_OnUserSwitch(
        {.vecStarted = {uin, kAnn}, .vecStopped = uin >= kFirst + kWindow ? UinList{uin - kWindow} : UinList{}});
    UserList senders;
    for (uint64_t sender = std::max(kFirst, uin + 1 - kWindow); sender <= uin; ++sender)
      senders.push_back({.uin = sender, .cFlag = kVideoOn});
    engine->RoomLogic_OnUserVideoStateChanged(senders);
  }
  UserList leaving;
  for (uint64_t uin = kFirst; uin < kFirst + kStrangers; ++uin) leaving.push_back({.uin = uin});
  engine->RoomLogic_OnUserDelete(leaving);
  CatchUp();
  EXPECT_THAT(host_.lines(), IsEmpty());
  EXPECT_THAT(Listed(), ElementsAre("me"));
  EXPECT_EQ(host_.room()->GetEndpointCount(), 1);
  EXPECT_EQ(asked, 0);

  // Only Ann's entry makes her an endpoint, and she is speaking.
  server_.AddMember(kTestRoom, kAnn);
  EXPECT_THAT(host_.Take(2), ElementsAre("endpoints 1 ann", "endpoints 5 ann"));
  EXPECT_EQ(asked, 1);
  const std::string log = host_.LogSoFar();
  EXPECT_EQ(FLinesWith(log, "of a member the room has not listed"), kStrangers + 1) << log;
  EXPECT_EQ(FLinesWith(log, "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL"), 0u) << log;
}

TEST_F(Members, WhomALookUpCouldNotNameAreAskedForAgainAfterAGrowingPauseAndThenToldOfByName) {
  std::atomic<bool> down = true;
  std::atomic<int> asked = 0;
  host_.service().http().SetScript(path::kIdentifiers, [&](const service::HttpRequest&) {
    const bool fails = down;
    ++asked;  // after reading `down`, so that the test's wait for it orders the two
    return fails ? std::optional<service::HttpReply>({.status = 503}) : std::nullopt;
  });
  const auto tries = [&](int count) { return WaitUntil([&] { return asked >= count; }) && asked == count; };
  // An event for the list, which is when a pause that is over is noticed.
  bool video = false;
  const auto change = [&] {
    server_.AddMember(kTestRoom, kAnn, (video = !video) ? kVideoOn : kVideoOff);
    CatchUp();
  };

  server_.AddMember(kTestRoom, kAnn);
  CatchUp();
  Elapse(11s, 250ms);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 1 "));
  EXPECT_TRUE(tries(11));

  // The first pause is half a minute.
  Elapse(EndpointList::kFirstRetryPause - 2s, 1s);
  change();
  EXPECT_TRUE(tries(11));
  Elapse(2s, 1s);
  change();
  EXPECT_TRUE(tries(12));
  Elapse(11s, 250ms);
  EXPECT_TRUE(tries(22));

  // The second is twice as long, and the service is back by its end.
  Elapse(2 * EndpointList::kFirstRetryPause - 2s, 1s);
  change();
  EXPECT_TRUE(tries(22));
  EXPECT_THAT(host_.lines(), IsEmpty());
  down = false;
  Elapse(2s, 1s);
  change();
  ASSERT_FALSE(video);
  EXPECT_THAT(host_.Take(2), ElementsAre("endpoints 2 ", "endpoints 1 ann"));
  EXPECT_TRUE(tries(23));
  EXPECT_THAT(Listed(), ElementsAre("me", "ann"));

  server_.RemoveMember(kTestRoom, kAnn);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 2 ann"));
  EXPECT_EQ(FLinesWith(host_.LogSoFar(), "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL"), 1u);
}

// A member whom the service does not know comes and goes again and again: each stay is told of, and asked for once,
// and the log says so the first time and then at each power of ten.
TEST_F(Members, WhoComeBackUnnamedAreLoggedTheFirstTimeAndThenNowAndThen) {
  constexpr uint64_t kNobody = 6'000'000'001;
  std::atomic<int> asked = 0;
  host_.service().http().SetScript(path::kIdentifiers, [&](const service::HttpRequest&) {
    ++asked;
    return std::optional<service::HttpReply>();
  });
  for (int stay = 1; stay <= 12; ++stay) {
    server_.AddMember(kTestRoom, kNobody);
    ASSERT_THAT(host_.Take(1), ElementsAre("endpoints 1 ")) << stay;
    server_.RemoveMember(kTestRoom, kNobody);
    ASSERT_THAT(host_.Take(1), ElementsAre("endpoints 2 ")) << stay;
    EXPECT_EQ(asked, stay);
  }
  const std::string log = host_.LogSoFar();
  const std::string line = "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = " + std::to_string(kNobody) + ".";
  EXPECT_EQ(FLinesWith(log, line), 2u) << log;
  EXPECT_EQ(FLinesWith(log, line + " (10 times)"), 1u) << log;
}

// A member's first join is logged before its look-up has named it. The first join that names it is logged too, and its
// joins by name after it are counted on their own.
TEST_F(Members, WhoComeBackNamedAfterAnUnnamedJoinAreLoggedByNameOnceAndThenNowAndThen) {
  for (int stay = 1; stay <= 11; ++stay) {
    ASSERT_TRUE(host_.AddMember(kAnn)) << stay;
    server_.RemoveMember(kTestRoom, kAnn);
    ASSERT_THAT(host_.Take(1), ElementsAre("endpoints 2 ann")) << stay;
  }
  LogWriter::GetInstance()->Flush();
  std::vector<std::string> joins;
  std::istringstream lines(host_.LogSoFar());
  const std::string tiny_id = "tiny id = " + std::to_string(kAnn) + ", ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("OnUserJoin. identifier = ");
    if (at == std::string::npos || line.find(tiny_id) == std::string::npos) continue;
    const size_t times = line.find(" (");
    joins.push_back(line.substr(at, line.find(',', at) - at) + (times == std::string::npos ? "" : line.substr(times)));
  }
  EXPECT_THAT(joins, ElementsAre("OnUserJoin. identifier = ", "OnUserJoin. identifier = ann",
                                 "OnUserJoin. identifier = ann (10 times)"));
}

TEST_F(Members, AreNotHeardWhileMuted) {
  ASSERT_TRUE(host_.AddMember(kAnn));
  AVEndpoint& ann = *host_.room()->GetEndpointById("ann");
  EXPECT_TRUE(ann.MuteAudio(true) && ann.IsAudioMute());
  Speak(kAnn);
  CatchUp();
  EXPECT_THAT(host_.lines(), IsEmpty());

  EXPECT_TRUE(ann.MuteAudio(false) && !ann.IsAudioMute());
  Speak(kAnn);
  EXPECT_THAT(host_.Take(1), ElementsAre("endpoints 5 ann"));
}

// Ann and Bob send video, Cat does not.
class Views : public Members, private AVRemoteVideoDevice::Delegate {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Join() && host_.AddMember(kAnn, kVideoOn) && host_.AddMember(kBob, kVideoOn) &&
                host_.AddMember(kCat));
    remote().SetDelegate(this, nullptr);
  }

  AVDeviceMgr& devices() { return *host_.context()->GetVideoDeviceMgr(); }
  AVRemoteVideoDevice& remote() {
    return *static_cast<AVRemoteVideoDevice*>(devices().GetDeviceById(DEVICE_REMOTE_VIDEO));
  }

  std::string NextRequest() { return ToHex(server_.Await(cmd::kRequestViews).value().body); }

  // Passes the host's own video off as Ann's and Bob's, until the pictures of exactly `expected` have arrived.
  bool Shows(const std::set<std::string>& expected) {
    devices().SelectInputDevice(DEVICE_EXTERNAL_CAPTURE, true);
    auto& source = *static_cast<AVExternalCapture*>(devices().GetDeviceById(DEVICE_EXTERNAL_CAPTURE));
    CBIBuffer picture = MovingPicture(64, 48, 0);
    VideoFrame frame{.desc = {COLOR_FORMAT_I420, 64, 48}, .data_size = 64 * 48 * 3 / 2, .data = picture.data()};
    seen_.clear();
    return WaitUntil([&] {
      source.OnCaptureFrame(frame);
      Elapse(70ms);
      while (const auto upload = server_.Await(cmd::kMediaUp, 10ms)) {
        for (const uint64_t sender : {kAnn, kBob}) server_.SendMedia(kTestRoom, sender, upload->body);
      }
      return seen_ == expected;
    });
  }

 private:
  void OnFrameReceive(VideoFrame* frame, void*) override { seen_.insert(frame->identifier); }

  std::set<std::string> seen_;
};

TEST_F(Views, EachRequestNamesAllThatIsWanted) {
  ASSERT_EQ(host_.RequestView("ann"), AV_OK);
  EXPECT_THAT(host_.Take(1), ElementsAre("view ann 0"));
  EXPECT_EQ(NextRequest(), ToHex(Hex("0001 000000012A05F202 00F0 0140 00 00000000 00000003")));
  EXPECT_TRUE(remote().IsSelected());

  ASSERT_EQ(host_.RequestView("bob", {.size_type = 2}), AV_OK);
  EXPECT_THAT(host_.Take(1), ElementsAre("view bob 0"));
  EXPECT_EQ(NextRequest(), ToHex(Hex("0001 000000012A05F203 0090 00C0 00 00000000 00000003")));

  // Only members that can be viewed count, and each once.
  ASSERT_EQ(host_.RequestViewList({"bob", "me", "cat", "nobody", "ann", "bob"}), AV_OK);
  EXPECT_THAT(host_.Take(1), ElementsAre("views bob ann 0"));
  EXPECT_EQ(NextRequest(), ToHex(Hex("0002 000000012A05F203 00F0 0140 00 00000000"
                                     "     000000012A05F202 00F0 0140 00 00000000 00000003")));

  for (const bool all : {true, false}) {
    ASSERT_EQ(all ? host_.CancelAllView() : host_.CancelView("cat"), AV_OK);
    EXPECT_FALSE(remote().IsSelected());
    EXPECT_THAT(host_.Take(1), ElementsAre(all ? "no views 0" : "view cat 0"));
    EXPECT_EQ(NextRequest(), "00 00 00 00 00 03");
  }
}

TEST_F(Views, AreRefusedForTheWrongMemberOrWhileOneIsPending) {
  EXPECT_EQ(host_.RequestView("me"), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(host_.CancelView("me"), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(host_.RequestView("cat"), AV_ERR_ENDPOINT_HAS_NOT_VIDEO);
  EXPECT_EQ(host_.room()->GetEndpointById("ann")->RequestView({}, nullptr, nullptr), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(host_.RequestViewList({"me", "cat", "nobody"}), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(host_.RequestViewList({}), AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AVEndpoint::RequestViewList(
                nullptr, nullptr, 1, [](auto...) {}, nullptr),
            AV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AVEndpoint::CancelAllView(nullptr, nullptr), AV_ERR_INVALID_ARGUMENT);

  const std::function<int()> calls[] = {
      [&] { return host_.RequestView("ann"); }, [&] { return host_.CancelView("ann"); },
      [&] { return host_.RequestViewList({"ann"}); }, [&] { return host_.CancelAllView(); }};
  const int kAnswers[4][4] = {{1001, 1002, 1, 1}, {1002, 1001, 1, 1}, {1, 1, 1001, 1002}, {1, 1, 1002, 1001}};
  for (int pending = 0; pending < 4; ++pending) {
    ASSERT_EQ(calls[pending](), AV_OK);
    for (int next = 0; next < 4; ++next) EXPECT_EQ(calls[next](), kAnswers[pending][next]) << pending << ", " << next;
    host_.on_line = [&](const std::string&) { EXPECT_EQ(calls[pending](), AV_ERR_REPEATED_OPERATION); };
    EXPECT_EQ(host_.Take(1).size(), 1u);
    host_.on_line = nullptr;
  }
}

TEST_F(Views, GoOnWhenAnotherRequestIsRefused) {
  ASSERT_EQ(host_.RequestViewList({"ann"}), AV_OK);
  ASSERT_EQ(host_.AwaitResult("views ann "), AV_OK);
  ASSERT_TRUE(Shows({"ann"}));

  // By the server, and meanwhile by the library.
  server_.Inject(cmd::kRequestViews, {.refuse = -12});
  ASSERT_EQ(host_.RequestView("bob"), AV_OK);
  EXPECT_EQ(host_.CancelView("ann"), AV_ERR_FAILED);
  EXPECT_EQ(host_.CancelAllView(), AV_ERR_FAILED);
  EXPECT_EQ(host_.AwaitResult("view bob "), AV_ERR_SERVER_NO_PERMISSION);
  EXPECT_TRUE(Shows({"ann"}));

  ASSERT_EQ(host_.RequestViewList({"ann", "bob"}), AV_OK);
  EXPECT_TRUE(Shows({"ann", "bob"}));
}

TEST_F(Views, CompleteWithoutAnAnswerAndForAMemberWhoHasLeft) {
  server_.Inject(cmd::kRequestViews, {.drop = true}, service::kAlways);
  ASSERT_EQ(host_.RequestView("ann"), AV_OK);
  server_.RemoveMember(kTestRoom, kAnn);
  ASSERT_TRUE(host_.Await("endpoints 2 ann"));
  Elapse(11s, 500ms);
  EXPECT_EQ(host_.AwaitResult("view ann "), AV_ERR_TIMEOUT);
  EXPECT_FALSE(remote().IsSelected());

  // But not once the room is left, nor in the next one.
  server_.ClearFaults();
  server_.Inject(cmd::kRequestViews, {.hold = true});
  ASSERT_EQ(host_.RequestViewList({"bob"}), AV_OK);
  host_.Take();
  ASSERT_EQ(host_.context()->ExitRoom(), AV_OK);
  server_.Release();
  EXPECT_THAT(host_.Take(1), ElementsAre("exit 0"));
  ASSERT_TRUE(host_.Join());
  EXPECT_EQ(host_.RequestViewList({"bob"}), AV_OK);
  EXPECT_THAT(host_.Take(1), ElementsAre("views bob 0"));
}

}  // namespace
}  // namespace veltro::test
