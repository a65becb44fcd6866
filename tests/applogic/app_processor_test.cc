/*
 * Runs the application processor against the fixture's service and compares the bytes it sends,
 * and the outcomes its callbacks report, with text written out by hand. SetUp starts the wrapper,
 * then the processor, and gives the service its server lists. A test puts a script in place of the
 * service's answer, calls the processor and reads what Caller has written down. The clock is
 * frozen and moved by the tests, so resends and time-outs can be counted in exact seconds.
 */
#include "applogic/app_processor.h"

#include "applogic/multi/cs_0x30_0x31.h"
#include "keel/clock_control.h"
#include "keel/net.h"
#include "keel/thread.h"
#include "os/main_queue.h"
#include "tests/applogic/app_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/refused_threads.h"

namespace veltro::FlintKit {
namespace {

namespace Apply = AppMultiCmdCodec::Cs0x01_0x02;
namespace Promote = AppMultiCmdCodec::Svr_Cs0x02_0x02;
namespace Query = AppMultiCmdCodec::Cs0x30_0x31;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::string Describe(const Apply::tagDataReply& reply) {
  std::string text = " [" + test::ToHex(AsBytes(reply.bufData1)) + "]";
  for (const auto& server : reply.pServers) {
    text += " " + klnet_iptostr(server.dwIp) + ":" + std::to_string(server.wPort) + (server.bTcp ? "/tcp" : "/udp");
  }
  return text;
}

std::string Describe(const Promote::tagDataReply& reply) {
  return " " + std::to_string(reply.dwValue1) + reply.strText2;
}

std::string Describe(const Query::tagDataReply& reply) {
  std::string text;
  for (const auto& entry : reply.pTlvs) text += " " + std::to_string(entry.wType) + "=" + test::ToHex(entry.bufValue);
  return text + " [" + test::ToHex(reply.bufData) + "] " + std::to_string(reply.wValue);
}

// Writes down outcomes as "result" or "result (the service's code and text) the reply's fields".
template <class Interface>
struct Caller : Interface {
  // A null reply leaves the result alone, so "-1" means that the caller was given nothing to read,
  // and "-1 (33) []" that a refusal came with its fields.
  void Hear(int result, const auto* reply) {
    std::string text = std::to_string(result);
    if (reply) text += " (" + std::to_string(reply->dwResult) + reply->bufErrMsg + ")" + Describe(*reply);
    heard.Add(text);
    // The hook is cleared before it runs, so that it can put the next one in its place without
    // that one being wiped afterwards.
    if (const auto call = std::exchange(on_next_call, nullptr)) call();
  }
  std::string Next() { return heard.Take(1).at(0); }

  test::Recorder<std::string> heard;
  std::function<void()> on_next_call;
};

struct Applicant final : Caller<IApplyEnterRoomCallback> {
  void OnApplyEnterRoomCallback(int result, const Apply::tagDataReply* reply) override { Hear(result, reply); }
};
struct Candidate final : Caller<IPromoteAuthorityCallback> {
  void OnPromoteAuthorityCallback(int result, const Promote::tagDataReply* reply) override { Hear(result, reply); }
};
struct Inquirer final : Caller<Query::ICallback> {
  void OnQueryCallback(int result, const Query::tagDataReply* reply) override { Hear(result, reply); }
};

// Answers with the request's first ten bytes and then `rest`, which starts at the reply's sub-command.
service::HttpServer::Script ReplyWith(const std::string& rest) {
  // The copied ten bytes hold the sequence number, at bytes 4 and 5, so the answer fits its
  // request unless the sub-command in `rest` says otherwise.
  return [rest](const HttpRequest& request) { return HttpReply{.body = request.body.substr(0, 10) + HexText(rest)}; };
}

// The next request's bytes, with "??" for the sequence number and, in an application, the random number's low half.
std::string NextPacket(test::Requests& requests) {
  const HttpRequest request = requests.Take(1).at(0);
  // Each byte takes three characters, two digits and a space, so byte 4 begins at character 12,
  // and two bytes with the space between them cover five.
  std::string hex = test::ToHex(AsBytes(request.body)).replace(4 * 3, 5, "?? ??");
  return request.path == path::kApp ? hex.replace(29 * 3, 5, "?? ??") : hex;
}

class AppProcessorTest : public AppFixture {
 protected:
  void SetUp() override {
    Start();
    processor_ = AppProcessor::CreateInstance();
    processor_->Init(9, config_, applicant_, candidate_);
    room_.room_type = av::AVRoom::ROOM_TYPE_MULTI;
    room_.relation_id = 5;
    room_.auth_bits = 0x0102;
    // The addresses are written as numbers: 0x0A000001 is 10.0.0.1. The redirect's list differs
    // from the room's, so an outcome shows which kind of command was answered.
    service_.app().Change([](auto& policy) {
      policy.room_servers = {{0x0A000001, 8080, true}, {0x7F000001, 53, false}};
      policy.redirect_servers = {{0x7F000002, 1, true}};
    });
  }
  // The processor goes first; the base class's destructor takes down the wrapper it sends through
  // afterwards.
  void TearDown() override { AppProcessor::DestroyInstance(); }

  static constexpr char kServers[] = " 10.0.0.1:8080/tcp 127.0.0.1:53/udp";

  AppProcessor* processor_ = nullptr;
  av::RoomInfoInternal room_;
  const CScopePtr<Applicant> applicant_ = MakeRef<Applicant>();
  const CScopePtr<Applicant> mover_ = MakeRef<Applicant>();
  const CScopePtr<Candidate> candidate_ = MakeRef<Candidate>();
};

// A processor whose timer cannot have its thread would leave its commands without an end: it fails to start and says
// why, and starts once the thread can be made.
TEST_F(AppProcessorTest, FailsToStartWithoutTheThreadOfItsTimer) {
  AppProcessor::DestroyInstance();
  AppProcessor* processor = nullptr;
  const auto [started, error] = test::RefusingThreadsAfter(0, [&] {
    processor = AppProcessor::CreateInstance();
    // Cleared so that the EAGAIN read after Init cannot be left over from an earlier call.
    errno = 0;
    const bool started = processor->Init(9, config_, applicant_, candidate_);
    return std::pair(started, errno);
  });
  EXPECT_FALSE(started);
  EXPECT_EQ(error, EAGAIN);
  EXPECT_TRUE(processor->Init(9, config_, applicant_, candidate_));
}

// After the head come the relation type, the random number, a count of entries, and the entries as
// type, length and value. Relation type 6 puts the room into entry 3 and type 1 into entry 2; type
// 4 has neither, so its count is 6 instead of 7 and the key that comes back is the default room's.
TEST_F(AppProcessorTest, AppliesWithTheseBytesAndLearnsTheServersInOrder) {
  const std::string head = "00 01 02 22 ?? ?? 00 00 08 88 00 01 00 00 00 00 00 00 00 09 00 00 00 00 00 ";
  // Entry 0C carries the rights: 0xAB without use_auth_bits, the room's 0x0102 with it. The bus,
  // 0x21, shows in entry 04 for relation type 1, while the other two rows have 07 there. The last
  // row counts 9: eight entries with a type, and the extra, which goes in raw as 78 79 after entry
  // 0F.
  const struct {
    uint32_t relation_type;
    bool use_auth_bits;
    std::string auth_buffer;
    std::string extra;
    std::string body;
  } cases[] = {
      {6, false, "", "",
       "00 06 00 00 ?? ?? 00 07 00 01 00 01 01 00 03 00 04 00 00 00 05 00 04 00 01 07 00 05 00 01 01 "
       "00 0B 00 04 00 00 00 03 00 0C 00 08 00 00 00 00 00 00 00 AB 00 0E 00 01 00 00 00 00 00"},
      {4, true, "", "",  // a relation type without an entry of its own
       "00 04 00 00 ?? ?? 00 06 00 01 00 01 01 00 04 00 01 07 00 05 00 01 01 "
       "00 0B 00 04 00 00 00 03 00 0C 00 08 00 00 00 00 00 00 01 02 00 0E 00 01 00 00 00 00 00"},
      {1, true, "AB", "xy",
       "00 01 00 00 ?? ?? 00 09 00 01 00 01 01 00 02 00 04 00 00 00 05 00 04 00 01 21 00 05 00 01 01 "
       "00 0B 00 04 00 00 00 03 00 0C 00 08 00 00 00 00 00 00 01 02 00 0E 00 01 00 00 0F 00 02 41 42 78 79 00 00 00 "
       "00"},
  };
  const auto requests = test::Spy(http_, path::kApp);
  room_.bus = 0x21;
  for (const auto& row : cases) {
    room_.relation_type = row.relation_type;
    room_.auth_buffer = row.auth_buffer;
    room_.extra = row.extra;
    processor_->ApplyEnterRoom(room_, row.use_auth_bits);
    EXPECT_EQ(NextPacket(*requests), head + row.body);
    const auto key = service::RoomKey(row.relation_type == 4 ? service::kDefaultRoom : 5);
    EXPECT_EQ(applicant_->Next(), "0 (0) [" + test::ToHex(key) + "]" + kServers);
  }
}

// After the result come a text with a two-byte length, a buffer with a one-byte length, six bytes,
// a one-byte count and the servers: four bytes of address, two of port (1F90 is 8080) and one for
// TCP, where 02 counts like 01. With result 0 everything up to the last server must be there; the
// four bytes after it may be missing.
TEST_F(AppProcessorTest, OnlyAWholeServerTablePassesForSuccessAndARefusalAlwaysKeepsItsCode) {
  const std::string ok = "0002 00000000 0000 ";
  // A length that runs past the end spoils a success: 00FF promises 255 bytes of text, and 09
  // promises nine of buffer where eight are left. A refusal, 0x21 or 33, is still handed over with
  // what could be read: the text "no" when its two bytes fit, and none when its length says nine.
  const std::pair<std::string, std::string> cases[] = {
      {ok + "00 000000000000 01 0A000001 1F90 01 00000000", "0 (0) [] 10.0.0.1:8080/tcp"},
      {"0002 00000000 0002 6869 02 ABCD 000000000000 01 7F000001 0035 02", "0 (0hi) [AB CD] 127.0.0.1:53/tcp"},
      {ok + "00 000000000000 00 00000000", "0 (0) []"},
      {"0002", "-1"},
      {"0002 000000", "-1"},
      {"0002 00000000", "-1"},
      {"0002 00000000 00FF 00 000000000000 00 00000000", "-1"},
      {ok + "09 00 000000000000 00", "-1"},
      {ok + "00 000000000000", "-1"},
      {ok + "00 000000000000 02 0A000001 1F90 01 0A000002 1F90", "-1"},
      {"0002 00000021", "-1 (33) []"},
      {"0002 00000021 0002 6E6F", "-1 (33no) []"},
      {"0002 00000021 0009 6E6F", "-1 (33) []"},
      {"0002 00000021 0000 00 000000000000 00 00000000", "-1 (33) []"},
  };
  for (const auto& [reply, outcome] : cases) {
    http_.SetScript(path::kApp, ReplyWith(reply));
    processor_->ApplyEnterRoom(room_, true);
    EXPECT_EQ(applicant_->Next(), outcome) << reply;
  }
}

// An answer that cannot be read is logged, once, with why.
TEST_F(AppProcessorTest, SendsTenTimesASecondApartAndThenTimesOutOnce) {
  const test::CapturedLog log;
  // None of these is a reply to it: silence, nothing, too little to match, the request's own sub-command, and too much
  // for a packet.
  const service::HttpServer::Script answers[] = {[this](const HttpRequest&) {
                                                   http_.Hold();
                                                   return std::nullopt;
                                                 },
                                                 [](const HttpRequest&) { return HttpReply{}; }, ReplyWith("00"),
                                                 ReplyWith("0001 00000021"),
                                                 ReplyWith("0002 00000000 0000" + std::string(600 * 2, '0'))};
  const auto requests =
      test::Spy(http_, path::kApp, [answers, count = std::make_shared<std::atomic<int>>()](const HttpRequest& request) {
        return answers[(*count)++ % std::size(answers)](request);
      });
  processor_->ApplyEnterRoom(room_, true);
  processor_->ApplyEnterRoom(room_, false);  // dropped
  std::set<std::string> packets;
  size_t answered = 0;  // all but the silent ones
  for (int second = 0; second < 10; ++second) {
    packets.insert(requests->Take(1).at(0).body);
    // The clock moves on once the answer has been read: the test's clock must not outrun it to its time-out.
    if (second % std::size(answers) != 0) ++answered;
    EXPECT_TRUE(test::WaitUntil([&] { return Occurrences(log.Read(), "cmdBuf.size = ") == answered; }));
    // Nothing may happen 900 ms into a second; the last 100 ms bring the next send or, after the
    // tenth, the time-out.
    test::Elapse(900ms, 300ms);
    EXPECT_EQ(requests->size() + applicant_->heard.size(), 0u);
    test::Elapse(100ms);
  }
  EXPECT_EQ(applicant_->heard.size(), 1u);
  test::Elapse(10s, 1s);
  EXPECT_THAT(applicant_->heard.all(), ElementsAre("-2"));
  // One set entry for ten sends: a resend repeats the same bytes, sequence number and random
  // number included.
  EXPECT_EQ(packets.size(), 1u);
  EXPECT_EQ(requests->size(), 0u);
  const std::string text = log.Read();
  EXPECT_EQ(Occurrences(text, "ERROR. The reply to seq"), 1u);
  EXPECT_EQ(Occurrences(text, " is empty; it is dropped."), 1u);
  EXPECT_EQ(Occurrences(text, "ERROR. A reply of 11 bytes is shorter than its key of 12; it is dropped."), 1u);
  EXPECT_EQ(Occurrences(text, "and sub-command 0x01 answers no command that was sent; it is dropped."), 1u);
  // 618 is the ten copied bytes, the eight of "0002 00000000 0000" and 600 more. This fault is
  // logged for both of its answers, the ones above once for the command.
  EXPECT_EQ(Occurrences(text, "ERROR. len > MAX_CMD_BUF_LEN. len  = 618."), 2u);
}

// An answer that names no command is logged once for each command, however many of its sends get one.
TEST_F(AppProcessorTest, AnAnswerThatNamesNoCommandIsLoggedOnceACommand) {
  const test::CapturedLog log;
  // The last answer has 12 garbled bytes in front of what would be a whole success, so only its
  // key is at fault. 0xA5A5 read as the sequence number is the 42405 of the expected line.
  const struct {
    const char* answer;
    service::HttpServer::Script script;
    const char* line;
  } kCases[] = {
      {"empty", [](const HttpRequest&) { return HttpReply{}; }, " is empty; it is dropped."},
      {"short", ReplyWith("00"), "ERROR. A reply of 11 bytes is shorter than its key of 12; it is dropped."},
      {"garbled key",
       [](const HttpRequest&) {
         return HttpReply{.body = HexText("A5A5 A5A5 A5A5 A5A5 A5A5 A5A5 00000000 0000 00 000000000000 00 00000000")};
       },
       "ERROR. A reply of seq 42405 and sub-command 0xA5A5 answers no command that was sent; it is dropped."},
  };
  size_t answers = 0;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.answer);
    const auto requests = test::Spy(http_, path::kApp, row.script);
    for (size_t command = 1; command <= 2; ++command) {
      processor_->ApplyEnterRoom(room_, true);
      for (int send = 0; send < 10; ++send) {
        requests->Take(1);
        // Each answer is through before the next send.
        ++answers;
        ASSERT_TRUE(test::WaitUntil([&] { return Occurrences(log.Read(), "cmdBuf.size = ") == answers; }));
        test::Settle();
        test::Elapse(1s, 250ms);
      }
      EXPECT_THAT(applicant_->heard.Take(1), ElementsAre("-2"));
      EXPECT_EQ(Occurrences(log.Read(), row.line), command);
    }
    EXPECT_EQ(requests->size(), 0u);
  }
}

// A copy of an answer already taken is no fault, even while another command waits.
TEST_F(AppProcessorTest, ALateCopyOfAnAnswerIsNoFault) {
  const test::CapturedLog log;
  const auto late = std::make_shared<CKLEvent>();
  const auto requests = test::Spy(
      http_, path::kApp,
      [this, late, count = std::make_shared<std::atomic<int>>()](const HttpRequest&) -> std::optional<HttpReply> {
        // The first send's answer waits for `late`, the second send's comes at once, and later
        // ones are held until Resume. Where the script returns nothing, the service gives its own
        // answer.
        switch ((*count)++) {
          case 0:
            late->Wait(test::kPatience);
            return std::nullopt;
          case 1:
            return std::nullopt;
          default:
            http_.Hold();
            return std::nullopt;
        }
      });
  processor_->ApplyEnterRoom(room_, true);
  requests->Take(1);
  test::Elapse(1s);
  requests->Take(1);
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));

  processor_->ApplyEnterRoom(room_, true);
  requests->Take(1);
  late->Post();
  ASSERT_TRUE(test::WaitUntil([&] { return Occurrences(log.Read(), "OnRecvCmd. seq = ") == 2; }));
  http_.Resume();
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));
  EXPECT_THAT(log.Read(), Not(HasSubstr("it is dropped.")));
}

// Two sends of one command are out, and the answer to the earlier one ends it. The later answer,
// let go by Resume, must then stay without effect.
TEST_F(AppProcessorTest, TheFirstSendsReplyStillCountsAfterAResend) {
  const auto answer = std::make_shared<CKLEvent>();
  const auto first = test::Spy(http_, path::kApp, [answer](const HttpRequest&) {
    answer->Wait(test::kPatience);
    return std::nullopt;
  });
  processor_->ApplyEnterRoom(room_, true);
  first->Take(1);
  const auto second = test::SpyAndStall(http_, path::kApp);
  test::Elapse(1s);
  second->Take(1);
  answer->Post();
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));
  http_.Resume();
  test::Elapse(11s, 1s);
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
}

// A status outside 2xx is the service's answer: the command ends with it at once, and without a reply to show.
TEST_F(AppProcessorTest, AnHttpRefusalEndsItsCommandAtOnce) {
  const test::CapturedLog log;
  const auto status = std::make_shared<std::atomic<int>>();
  const auto refuse = [status](const HttpRequest&) { return HttpReply{.status = *status}; };
  const auto applications = test::Spy(http_, path::kApp, refuse);
  const auto promotions = test::Spy(http_, path::kInfo, refuse);
  for (const int code : {403, 500}) {
    *status = code;
    processor_->ApplyEnterRoom(room_, true);
    EXPECT_EQ(applicant_->Next(), "-1") << code;
    processor_->PromoteAuthority(room_);
    EXPECT_EQ(candidate_->Next(), "-1") << code;
    EXPECT_THAT(log.Read(), HasSubstr("HTTP status " + std::to_string(code)));
  }
  test::Elapse(11s, 1s);
  // Four requests are two codes times two commands: the 11 seconds have passed without a resend.
  EXPECT_EQ(applications->size() + promotions->size(), 4u);
  EXPECT_EQ(applicant_->heard.size() + candidate_->heard.size(), 0u);
}

// An application whose call on the service session's task fails, for want of memory, ends at once as a refusal does,
// and once: the entry that waits for it is answered.
TEST_F(AppProcessorTest, AnApplicationWhoseCallTheServicesTaskDropsEndsAtOnce) {
  const auto applications = test::Spy(http_, path::kApp);
  {
    const test::FailedThreadsNamed failing("nox");
    processor_->ApplyEnterRoom(room_, true);
    EXPECT_EQ(applicant_->Next(), "-1");
  }
  test::Elapse(11s, 1s);
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
  EXPECT_EQ(applications->size(), 0u);
}

// Each send has a reply of its own, and a refusal ends the command it was sent for, once: a late one of an earlier
// send ends nothing, not even the next command.
TEST_F(AppProcessorTest, ARefusalEndsOnlyTheCommandItWasSentFor) {
  const test::CapturedLog log;
  const auto late = std::make_shared<CKLEvent>();
  const auto requests = test::Spy(
      http_, path::kApp,
      [this, late, count = std::make_shared<std::atomic<int>>()](const HttpRequest&) -> std::optional<HttpReply> {
        // The first refusal is kept back until `late`; the second send is refused at once and ends
        // the command; the next command's request is held, so that the late refusal finds it
        // waiting.
        switch ((*count)++) {
          case 0:
            late->Wait(test::kPatience);
            return HttpReply{.status = 403};
          case 1:
            return HttpReply{.status = 403};
          default:
            http_.Hold();
            return std::nullopt;
        }
      });
  processor_->ApplyEnterRoom(room_, true);
  requests->Take(1);
  test::Elapse(1s);
  EXPECT_EQ(applicant_->Next(), "-1");
  EXPECT_EQ(requests->Take().size(), 1u);

  processor_->ApplyEnterRoom(room_, true);
  requests->Take(1);
  late->Post();
  ASSERT_TRUE(test::WaitUntil([&] { return Occurrences(log.Read(), "retCode = 6004.") == 2; }));
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
  http_.Resume();
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));
  test::Elapse(11s, 1s);
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
}

// A command that has ended, by its answer or by a refusal, leaves no resend timer: with the main thread held, no tick
// of it waits there.
TEST_F(AppProcessorTest, ACommandThatEndsStopsItsResends) {
  const struct {
    const char* end;
    std::optional<HttpReply> answer;
    std::string outcome;
  } kCases[] = {{"answered", std::nullopt, std::string("0 (0) [") + test::ToHex(service::RoomKey(5)) + "]" + kServers},
                {"refused", HttpReply{.status = 403}, "-1"}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.end);
    const auto requests = test::Spy(http_, path::kApp, [&row](const HttpRequest&) { return row.answer; });
    processor_->ApplyEnterRoom(room_, true);
    EXPECT_EQ(applicant_->Next(), row.outcome);
    test::Settle();
    for (int second = 1; second <= 10; ++second) {
      // The clock is moved without running the main thread, so a tick from a timer still alive
      // would stay in the queue and be counted there.
      kl::AdvanceClock(1s);
      kl::SettleTasks();
      EXPECT_EQ(os::MainQueue::GetInstance().size(), 0u) << second << " s after the end";
      test::Settle();
    }
    EXPECT_EQ(requests->size(), 1u);
  }
}

// A packet may have 512 bytes. Apart from the buffer's text it takes 89 here: 25 of head, 8 up to
// the entries, 52 of entries, counting the four in front of the text, and 4 at the end. So a text
// of 423 makes exactly 512, and 424 is one too many.
TEST_F(AppProcessorTest, AnApplicationTooLongForAPacketTimesOut) {
  const auto requests = test::Spy(http_, path::kApp);
  for (const size_t length : {424, 70000}) {
    room_.auth_buffer.assign(length, 'a');
    processor_->ApplyEnterRoom(room_, true);
    test::Elapse(10s, 1s);
    EXPECT_THAT(applicant_->heard.Take(), ElementsAre("-2"));
  }
  room_.auth_buffer.resize(423);
  processor_->ApplyEnterRoom(room_, true);
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));
  // The one request is the 423-byte case; the longer ones never reached the service, and their
  // commands ran on to the time-out.
  EXPECT_EQ(requests->size(), 1u);
}

// ApplyRedirect is given no room, so the rights and the buffer "AB" come from what the processor
// kept. The entry goes out without the room's own rights, the redirect after the promotion with
// them: entry 0C reads 0x0102. Entry 0E is 1 here and 0 when a room is entered.
TEST_F(AppProcessorTest, ARedirectAfterAPromotionStillSendsTheRoomsRightsAndBuffer) {
  room_.auth_buffer = "AB";
  processor_->ApplyEnterRoom(room_, false);
  applicant_->Next();
  processor_->PromoteAuthority(room_);
  EXPECT_EQ(candidate_->Next(), "0 (0) 0");

  const auto requests = test::Spy(http_, path::kApp);
  processor_->ApplyRedirect(mover_, false);
  EXPECT_THAT(NextPacket(*requests),
              EndsWith("00 0C 00 08 00 00 00 00 00 00 01 02 00 0E 00 01 01 00 0F 00 02 41 42 00 00 00 00"));
  EXPECT_THAT(mover_->Next(), EndsWith("] 127.0.0.2:1/tcp"));
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
}

// A redirect is out and stalled when the entry begins, and the entry takes its place. The calls
// after it are dropped while it waits, which the key of room 5 shows: the second entry asked for
// room 6.
TEST_F(AppProcessorTest, EnteringAgainReplacesAPendingRedirect) {
  const auto requests = test::SpyAndStall(http_, path::kApp);
  processor_->ApplyRedirect(mover_, true);
  requests->Take(1);
  http_.SetScript(path::kApp, {});
  processor_->ApplyEnterRoom(room_, true);
  processor_->ApplyRedirect(mover_, true);  // dropped, and must not make the entry pass for a redirect
  room_.relation_id = 6;
  processor_->ApplyEnterRoom(room_, true);
  EXPECT_EQ(applicant_->Next(), "0 (0) [" + test::ToHex(service::RoomKey(5)) + "]" + kServers);
  http_.Resume();
  test::Elapse(11s, 1s);
  EXPECT_THAT(mover_->heard.all(), IsEmpty());
}

// The first outcome begins a second application from inside the callback, and the second outcome
// takes down processor and wrapper while their call is still on the stack. TearDown and the
// fixture then destroy both again, so both must bear a second call.
TEST_F(AppProcessorTest, ACallbackMayApplyAgainOrDestroyEverything) {
  applicant_->on_next_call = [&] {
    processor_->ApplyEnterRoom(room_, true);
    applicant_->on_next_call = [&] {
      processor_->Uninit();
      AppProcessor::DestroyInstance();
      NetworkProxyWrapper::DestroyInstance();
    };
  };
  processor_->ApplyEnterRoom(room_, true);
  EXPECT_THAT(applicant_->heard.Take(2), ElementsAre(EndsWith(kServers), EndsWith(kServers)));
  EXPECT_EQ(applicant_->RefCount(), 1);
}

// Neither a reply nor a refusal that comes after it.
TEST_F(AppProcessorTest, WhatIsPendingAtUninitCallsNobody) {
  const test::CapturedLog log;
  http_.Answer(path::kApp, {.status = 403});
  const auto requests = test::Spy(http_, path::kInfo);
  processor_->ApplyEnterRoom(room_, true);
  processor_->PromoteAuthority(room_);
  processor_->Uninit();
  processor_->ApplyRedirect(mover_, true);
  requests->Take(1);
  ASSERT_TRUE(test::WaitUntil([&] { return log.Read().find("retCode = 6004.") != std::string::npos; }));
  test::Elapse(11s, 1s);
  EXPECT_EQ(applicant_->heard.size() + candidate_->heard.size() + mover_->heard.size() + requests->size(), 0u);
}

// A job may go when memory has run out, with a command out: its answer then reaches nobody.
TEST_F(AppProcessorTest, AJobThatGoesWithoutMemoryLeavesItsCommandToNobody) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  http_.Stall(path::kInfo);
  auto job = MakeRef<Query::CCsCmdJob>();
  const auto inquirer = MakeRef<Inquirer>();
  WeakOwner<IAppCmdProcessor> multi(processor_->GetAppCmdProcessor(kMultiRoom));
  job->SetCmdProcessor(multi.ref());
  ASSERT_TRUE(job->Request(1, 2, 3, 4, 5, false, false, false, inquirer));
  {
    // From here allocations fail, so the job has to be released without one; the answer is let
    // through only after memory is back.
    const test::AllocationsFailAfter none(0);
    job = nullptr;
  }
  http_.SetScript(path::kInfo, ReplyWith("0031 00000000 0000 0000 0000 0009"));
  http_.Resume();
  test::Elapse(11s, 1s);
  EXPECT_EQ(inquirer->heard.size(), 0u);
  EXPECT_EQ(inquirer->RefCount(), 1);
}

// The peer's name is converted first, and the entry fails whether the service names bob, somebody
// else or nobody: each time the applicant hears one -1 and no reply.
TEST_F(AppProcessorTest, APairRoomFailsWhateverBecomesOfItsPeersConversion) {
  room_.room_type = av::AVRoom::ROOM_TYPE_PAIR;
  room_.peer_identifier = "bob";
  for (const char* users :
       {R"([{"identifier": "bob", "tiny_id": "10"}])", R"([{"identifier": "cy", "tiny_id": "11"}])", "[]"}) {
    http_.Answer(path::kTinyIds, {.body = std::string(R"({"users": )") + users + "}"});
    processor_->ApplyEnterRoom(room_, true);
    EXPECT_EQ(applicant_->Next(), "-1") << users;
  }
  http_.Answer(path::kTinyIds, {.status = 500});
  processor_->ApplyEnterRoom(room_, true);
  // A failing conversion is asked again each second and gives up after 11 s, so the one -1 stands
  // for the whole series.
  test::Elapse(11s, 1s);
  EXPECT_THAT(applicant_->heard.Take(), ElementsAre("-1"));

  // The late end of one must not fail the next room's entry.
  processor_->ApplyEnterRoom(room_, true);
  room_.room_type = av::AVRoom::ROOM_TYPE_MULTI;
  processor_->ApplyEnterRoom(room_, true);
  // The multi room's own answer comes first; the end of the pair room's conversion, which falls
  // within the next 11 s, adds nothing.
  EXPECT_THAT(applicant_->Next(), EndsWith(kServers));
  test::Elapse(11s, 1s);
  EXPECT_THAT(applicant_->heard.all(), IsEmpty());
}

// After result and text a reply has 28, two four-byte lengths, a head, a body and 29. In the first
// row the body's eight bytes hold, in protobuf's wire format, field 2 with six bytes: its field 1
// is 7 and its field 2 is "ok". Result 0 stays a success whatever follows; what cannot be read
// leaves the value 0 and no text.
TEST_F(AppProcessorTest, PromotesWithTheseBytesAndReadsWhateverTheReplyHolds) {
  const std::string ok = "00E1 00000000 0000 ";
  // A body length of FFFFFFFF is cut to what is there and still gives its 7, while a head of that
  // length leaves no body and gives 0.
  const std::pair<std::string, std::string> cases[] = {
      {ok + "28 00000002 00000008 0802 1206 0807 12026F6B 29", "0 (0) 7ok"},
      {ok + "28 00000000 FFFFFFFF 1202 0807", "0 (0) 7"},
      {ok + "28 FFFFFFFF FFFFFFFF 1202 0807", "0 (0) 0"},
      {ok + "29 00000000 00000004 1202 0807", "0 (0) 0"},
      {ok + "28 00000000 00000003 FFFFFF", "0 (0) 0"},
      {"00E1 00000000", "0 (0) 0"},
      {"00E1 00000004 0000", "-1 (4) 0"},
  };
  // The processor numbers its promotions from 0, and each row takes the next. The expected text
  // has room for one digit, so the table can grow to ten rows.
  uint8_t sequence = 0;
  for (const auto& [reply, outcome] : cases) {
    const auto requests = test::Spy(http_, path::kInfo, ReplyWith(reply));
    processor_->PromoteAuthority(room_);
    // The lengths are 0x10 for the head's 16 bytes and 0x13 for the body's 19. Nine FF and a 01
    // are a varint with all 64 bits set.
    EXPECT_EQ(NextPacket(*requests),
              "00 01 02 22 ?? ?? 00 00 08 88 00 E0 00 00 00 00 00 00 00 09 00 00 00 00 00 28 00 00 00 10 00 00 00 13 "
              "08 02 10 0" +
                  std::to_string(sequence++) +
                  " 18 07 20 06 28 05 30 09 50 03 60 09 "
                  "12 11 08 05 10 FF FF FF FF FF FF FF FF FF 01 18 02 20 09 29");
    EXPECT_EQ(candidate_->Next(), outcome) << reply;
  }
}

// Without a processor a request fails and keeps no hold on its callback. With one, a job has one
// query out at a time: a second ask fails until the first has been answered, and then the job can
// be used again.
TEST_F(AppProcessorTest, QueriesTheInformationServer) {
  const auto job = MakeRef<Query::CCsCmdJob>();
  const auto inquirer = MakeRef<Inquirer>();
  const auto ask = [&](bool flags) { return job->Request(1, 2, 3, 4, 5, flags, flags, flags, inquirer); };
  EXPECT_FALSE(ask(false));  // no processor yet
  EXPECT_EQ(inquirer->RefCount(), 1);
  WeakOwner<IAppCmdProcessor> multi(processor_->GetAppCmdProcessor(kMultiRoom));
  job->SetCmdProcessor(multi.ref());

  // The three flags together add the bits 0x0200, 0x0100 and 0x0020: 0x0013 becomes 0x0333. A
  // reply holds a count, the entries, a buffer with a two-byte length and a value; the last row
  // promises 65535 entries and has one, so nothing of it is handed over.
  const struct {
    bool flags;
    std::string flag_bytes;
    std::string reply;
    std::string outcome;
  } cases[] = {
      {false, "00 13", "0000 0000 0009", "0 (0) [] 9"},
      {true, "03 33", "0002 0001 0001 AA 0002 0000 0001 BB 0009", "0 (0) 1=AA 2= [BB] 9"},
      {true, "03 33", "FFFF 0001 0001 AA", "-1"},
  };
  for (const auto& row : cases) {
    const auto requests = test::Spy(http_, path::kInfo, ReplyWith("0031 00000000 0000" + row.reply));
    EXPECT_TRUE(ask(row.flags));
    EXPECT_FALSE(ask(row.flags));
    EXPECT_THAT(NextPacket(*requests), EndsWith("00 30 00 00 00 00 00 00 00 09 00 00 00 00 00 04 04 00 00 00 02 "
                                                "00 00 00 00 00 00 " +
                                                row.flag_bytes + " 00 04 00 00 00 01 00 05"));
    EXPECT_EQ(inquirer->Next(), row.outcome);
  }
}

}  // namespace
}  // namespace veltro::FlintKit
