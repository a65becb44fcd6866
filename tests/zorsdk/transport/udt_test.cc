/*
 * Tests the two halves of the datagram layer without sockets, threads or a real clock: the window
 * that resends what was not acknowledged, and the queue that orders arrivals, asks for gaps and
 * picks the time to play. Both get the time as an argument and act only in Tick(), so a test
 * decides every millisecond. Smaller tests cover the timestamp and sequence arithmetic. At the end
 * a simulated relay joins both halves over links that drop, repeat and reorder, and checks how
 * much of the stream survives.
 */
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "zorsdk/transport/udt/playout_queue.h"
#include "zorsdk/transport/udt/resend_window.h"

namespace veltro {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Numbers = std::vector<uint32_t>;

// Every test runs across the wrap of the tick.
constexpr uint32_t kStart = 0xFFFFFF00;

Numbers Range(uint32_t first, size_t count) {
  Numbers numbers(count);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// A packet is its own number.
ResendWindow::Bytes Packet(uint32_t seq) {
  auto bytes = std::make_shared<CBIBuffer>(sizeof seq);
  StoreInteger(bytes->data(), seq);
  return bytes;
}

// Runs one tick and reads the numbers back from the bytes that are due, in the order in which they
// would go out.
Numbers Resent(ResendWindow& window, uint32_t now) {
  Numbers numbers;
  for (const auto& bytes : window.Tick(now)) numbers.push_back(LoadInteger<uint32_t>(bytes->data()));
  return numbers;
}

// The number is used both as the sequence number and as the packet number, so tests can name a
// packet by one value.
tagUdtPacket Data(uint32_t seq, uint16_t timestamp, uint64_t uin = 1, uint8_t kind = 1) {
  return {.stream = {.dwSeq = seq, .u64uin = uin}, .wTimestamp = timestamp, .cKind = kind, .dwPacketSeq = seq};
}

TEST(ResendWindowTest, ParametersHaveFloorsAndDefaults) {
  ResendWindow window;
  // Zeros give the whole set of defaults. Below, 1 is kept in the last three fields, so those are
  // replaced only when they are zero.
  window.SetParams({});
  EXPECT_EQ(window.params(), (tagUdtSendParams{500, 200, 500, 150, 5, 10, 2000}));
  window.SetParams({501, 201, 501, 151, 1, 1, 1});
  EXPECT_EQ(window.params(), (tagUdtSendParams{501, 201, 501, 151, 1, 1, 1}));
}

TEST(ResendWindowTest, ScheduleFollowsTheRoundTripAndEnds) {
  const struct {
    const char* what;
    std::optional<tagUdtSendParams> params;
    Numbers samples;
    // The ticks, counted from the moment the packet was added, at which it goes out again. The
    // sample of 101 gives 351, which is 250 more; by the same sum 710 means an estimate of 460, so
    // two samples of 0 took only 40 from 500. That case ends at 1420 because 2130 is past the
    // packet's life of 2000. In the last two cases the life is 1000, which rules out a repeat at
    // 1350 or 1200.
    Numbers resent_at;
  } kCases[] = {
      {"five times at most", {}, {}, {200, 400, 600, 800, 1000}},
      {"a low sample leaves the estimate", {}, {90}, {300, 600, 900, 1200, 1500}},
      {"a close one raises it", {}, {101}, {351, 702, 1053, 1404, 1755}},
      {"it falls slowly; old packets expire", {}, {500, 0, 0}, {710, 1420}},
      {"the minimum", {{.wQueuePeriod = 1000, .wResendMin = 450, .wResendMax = 600}}, {0}, {450, 900}},
      {"the maximum wins", {{.wQueuePeriod = 1000, .wResendMin = 900, .wResendMax = 600}}, {0}, {600}},
  };
  for (const auto& c : kCases) {
    ResendWindow window;
    if (c.params) window.SetParams(*c.params);
    for (const uint32_t sample : c.samples) window.UpdateRTT(sample);
    window.Add(1, Packet(1), kStart);
    Numbers resent_at;
    // Ticks come every millisecond, so each resend shows its exact time. The tick counter wraps at
    // 256, during the first waits.
    for (uint32_t t = 0; t < 3000; ++t) {
      if (!window.Tick(kStart + t).empty()) resent_at.push_back(t);
    }
    EXPECT_EQ(resent_at, c.resent_at) << c.what;
  }
}

TEST(ResendWindowTest, BurstIsTrimmedToTheNewestAndPaced) {
  ResendWindow window;
  for (const uint32_t seq : Range(0, 60)) window.Add(seq, Packet(seq), kStart);
  // All 60 fall due together. The newest 50 are kept, 10 to 59, and one tick lets ten of them go.
  EXPECT_EQ(Resent(window, kStart + 200), Range(10, 10));
  window.Acknowledge(20);
  EXPECT_EQ(Resent(window, kStart + 250), Range(20, 10)) << "what is queued goes out all the same";
}

TEST(ResendWindowTest, LossIsJudgedOnceAPacketHasExpired) {
  ResendWindow window;
  window.RestartStatistics(kStart);
  // Keeps resends out of the way, so that Tick() has nothing to return and only the statistics
  // change.
  window.SetTimerResend(false);
  for (const uint32_t seq : {1, 2, 3}) window.Add(seq, Packet(seq), kStart);
  // One millisecond younger than the rest, so it has not expired at 2000 and falls into the next
  // period.
  window.Add(4, Packet(4), kStart + 1);
  // Number 2 is left out and becomes the loss; 99 was never sent, and its acknowledgement has no
  // effect.
  for (const uint32_t seq : {1, 3, 4, 99}) window.Acknowledge(seq);

  EXPECT_THAT(window.Tick(kStart + 1999), IsEmpty());
  EXPECT_EQ(window.statistics(), tagUdtSendStat());
  window.Tick(kStart + 2000);
  // One of three lost is 3333 in ten-thousandths. Number 4 is missing from these counts although
  // it was acknowledged long before.
  EXPECT_EQ(window.statistics(), (tagUdtSendStat{3333, 3, 2, 100}));
  window.Tick(kStart + 4000);
  EXPECT_EQ(window.statistics(), (tagUdtSendStat{0, 1, 1, 0}));
}

TEST(TimestampExtenderTest, FollowsWrapsAndStragglers) {
  TimestampExtender extender;
  Numbers extended;
  // Each timestamp is taken as the value nearest to the one before. After 65000, 200 is a step
  // forward over the wrap and becomes 65536 + 200 = 65736, while 64000 is then a step back and
  // stays 64000. The final 5 lies past a second wrap: 131072 + 5 = 131077.
  for (const uint16_t timestamp : {65000, 200, 64000, 300, 30000, 60000, 5}) {
    extended.push_back(extender.Extend(timestamp));
  }
  EXPECT_THAT(extended, ElementsAre(65000, 65736, 64000, 65836, 95536, 125536, 131077));
}

TEST(SeqTrackerTest, CountsExpectedReceivedAndHoles) {
  const struct {
    const char* what;
    std::vector<uint16_t> sequences;
    // Expected, received and holes, where a run of missing numbers is one hole: 10, 11, 14 expects
    // five, has three and lacks 12 and 13 together. A late 13 between 10 and 16 splits one hole in
    // two. Repeats add nothing, a number from before the start is ignored, and a jump to 3000
    // discards what was counted until then.
    tagRecvSeqTracker::Counts counts;
  } kCases[] = {
      {"one hole", {10, 11, 14}, {5, 3, 1}},
      {"filled", {10, 11, 14, 12, 13}, {5, 5, 0}},
      {"split", {10, 16, 13}, {7, 3, 2}},
      {"old repeats", {10, 12, 13, 15, 10, 12, 13}, {6, 4, 2}},
      {"across the wrap", {65534, 65535, 1}, {4, 3, 1}},
      {"a straggler from before the start", {500, 400, 501}, {2, 2, 0}},
      {"a jump starts anew", {10, 12, 3000, 3001}, {2, 2, 0}},
  };
  for (const auto& c : kCases) {
    tagRecvSeqTracker tracker;
    for (const uint16_t seq : c.sequences) tracker.Add(seq);
    EXPECT_EQ(tracker.Roll(), c.counts) << c.what;
  }
}

// The second roll covers only 13 to 15: three expected, one received, one hole. The missing 11
// belonged to the first.
TEST(SeqTrackerTest, CountsOnFromTheLastRoll) {
  tagRecvSeqTracker tracker;
  tracker.Add(10);
  tracker.Add(12);
  tracker.Roll();
  tracker.Add(15);
  EXPECT_EQ(tracker.Roll(), (tagRecvSeqTracker::Counts{3, 1, 1}));
}

// Times count from the queue's start, and it ticks every 10 ms.
class PlayoutQueueTest : public testing::Test {
 protected:
  void Arrive(const tagUdtPacket& packet) { queue_.Add(packet, kStart + time_); }

  // Time moves in steps of ten, so anything due in between is seen at the next multiple. Ticks
  // that play or request nothing leave no entry.
  void RunUntil(uint32_t time) {
    while (time_ < time) {
      time_ += 10;
      const PlayoutQueue::Output output = queue_.Tick(kStart + time_);
      for (const UDTRecvData& data : output.due) played_.emplace_back(data.packet().dwSeq, time_);
      if (!output.missing.empty()) requests_[time_] = output.missing;
    }
  }

  static auto At(uint32_t seq, uint32_t time) { return testing::Pair(seq, time); }

  PlayoutQueue queue_{kStart};
  uint32_t time_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> played_;
  std::map<uint32_t, std::vector<tagReplyData>> requests_;
};

TEST_F(PlayoutQueueTest, PlaysInOrderOneMarginAfterTheTimestamp) {
  // Number 1 sets the base: timestamp 65500 arrives at 0 and plays at 400. Number 3 is stamped
  // 164, past the wrap and 200 later, so it plays at 600. Its repeat stamped 64 does not bring
  // that forward to 500. Number 4 would be due at 460 but may not overtake 3. Number 2 was due at
  // 420 and arrives at 430.
  queue_.SetParams({.wInitialMargin = 400});
  Arrive(Data(1, 65500));
  RunUntil(300);
  Arrive(Data(4, 24));
  Arrive(Data(3, 164));  // holds back number 4
  Arrive(Data(3, 64));
  Arrive(Data(9, 65500, 1, 2));  // another kind keeps its own time
  RunUntil(430);
  Arrive(Data(2, 65520));  // too late
  RunUntil(1000);
  EXPECT_THAT(played_, ElementsAre(At(1, 400), At(3, 600), At(4, 600), At(9, 700)));
}

TEST_F(PlayoutQueueTest, DelayRisesAtOnceAndFallsInSteps) {
  // One punctual and one late packet for each adaptation; a punctual packet's number is the time it was sent.
  const auto delay_after = [this](int adaptations, uint32_t lateness) {
    for (; adaptations > 0; --adaptations) {
      Arrive(Data(time_, time_ + 20000));
      // Has the number of the punctual packet, so only one of the two is played, and its stamp
      // makes it seem to have been under way longer by the lateness.
      Arrive(Data(time_, time_ + 20000 - lateness));
      RunUntil(time_ + 1010);
    }
    // Time of playing less time of sending, for the last packet played, is the delay in force in
    // that round.
    return played_.back().second - played_.back().first;
  };
  queue_.SetParams({.wDelayLimit = 1000, .wInitialMargin = 300});
  EXPECT_EQ(delay_after(3, 0), 300u);
  // The packet of the third round has seen two rises: 300 + 2 * 50 = 400.
  EXPECT_EQ(delay_after(3, 800), 400u) << "50 ms more each time";
  EXPECT_EQ(delay_after(20, 800), 1000u) << "up to the limit";

  // The worst delay is forgotten by 50 ms every half minute, and the margin follows by 5 ms a second.
  EXPECT_EQ(delay_after(400, 0), 1000u);
  EXPECT_EQ(delay_after(200, 0), 500u) << "not before it can fall by 500 ms";
}

TEST_F(PlayoutQueueTest, GapIsRequestedWhileAResendCouldStillBeInTime) {
  queue_.UpdateRTT(400);  // makes the request interval 500
  Arrive(Data(5, 0, 7, 2));
  Arrive(Data(8, 0, 7, 2));
  // The packets are due at 2000, the default margin. No request follows at 1510, when less than
  // one interval of 500 is left.
  RunUntil(3000);
  const std::vector<tagReplyData> gap = {{7, 2, 6}, {7, 2, 7}};
  EXPECT_THAT(requests_, ElementsAre(testing::Pair(510, gap), testing::Pair(1010, gap)));
}

TEST_F(PlayoutQueueTest, RequestIsBounded) {
  // Nine gaps of three numbers each. Three gaps make nine entries, so a fourth is still added and
  // makes twelve.
  for (uint32_t seq = 0; seq < 40; seq += 4) Arrive(Data(seq, 0, 1));
  for (const uint64_t uin : {2, 3}) {
    Arrive(Data(0, 0, uin));
    // Leaves a gap of over four thousand million numbers, which must not be listed in full.
    Arrive(Data(0xFFFFFFFF, 0, uin));
  }
  RunUntil(510);
  const std::vector<tagReplyData>& request = requests_[510];
  EXPECT_EQ(std::count_if(request.begin(), request.end(), [](auto& entry) { return entry.u64uin == 1; }), 12)
      << "no further gap once ten are listed";

  CBIPack packet;
  const CBIBuffer body = EncodeUdtRequest(UdtWidth::k64, request);
  ASSERT_TRUE(EncodeUdtPacket(UdtWidth::k64, {.stream = {.body = body}}, packet));
  // 65507 bytes is the most a UDP datagram can carry over IPv4. An entry takes 13 bytes, so the
  // request is filled until not one more would fit.
  EXPECT_THAT(packet.bytes().size(), testing::AllOf(testing::Le(65507u), testing::Gt(65507u - 13)));
}

TEST_F(PlayoutQueueTest, WhatWaitsIsBoundedAndPlayingMakesRoomAgain) {
  const CBIBuffer megabyte(1 << 20);
  // The newest comes first and each one twice. Of a hundred megabytes 64 are played, so the limit
  // holds and repeats take up no room.
  for (uint32_t seq = 100; seq > 0; --seq) {
    tagUdtPacket packet = Data(seq, 0);
    packet.stream.body = megabyte;
    Arrive(packet);
    Arrive(packet);
  }
  RunUntil(2000);
  EXPECT_EQ(played_.size(), 64u);
  // Only accepted if playing has given the room back. It is then played 2000 after its timestamp.
  Arrive(Data(101, 2000));
  RunUntil(4000);
  EXPECT_THAT(played_.back(), At(101, 4000));
}

TEST_F(PlayoutQueueTest, StatisticsComeFromHousekeepingAndLossIsNeverNegative) {
  for (const uint32_t seq : {1, 2, 5, 7, 8}) Arrive(Data(seq, 0));
  RunUntil(6030);
  // Of 1 to 8, three are missing: 3 / 8 is 3750 in ten-thousandths. They lie in two holes, 1.5
  // numbers each, which gives 150 in hundredths.
  EXPECT_EQ(queue_.statistics(), (tagUdtRecvStat{3750, 8, 5, 150}));
  RunUntil(8040);
  EXPECT_EQ(queue_.statistics(), tagUdtRecvStat());

  // The silent source has been forgotten, so a timestamp that would be far too late starts it anew.
  queue_.SetParams({.wInitialMargin = 100});
  Arrive(Data(1, 0));
  RunUntil(8200);
  // Repeats number 1 after it was played, so two are received where one was expected. The loss
  // would come out negative and is held at zero.
  Arrive(Data(1, 160));
  RunUntil(12060);
  EXPECT_EQ(queue_.statistics(), (tagUdtRecvStat{0, 1, 2, 0}));
}

// One member's sender, a relaying server and another member's receiver, on links that lose, repeat and reorder.
class LossyRelay {
 public:
  explicit LossyRelay(uint32_t seed) : random_(seed) { sender_.RestartStatistics(kStart); }

  // Sends a block every 20 ms and returns what was played.
  Numbers Run(uint32_t blocks) {
    Numbers played;
    // The 3000 ms after the last block leave time for its playing delay of 2000 and for the last
    // repairs.
    for (; time_ < blocks * kBlockPeriod + 3000; ++time_) {
      // An arrival is taken out of the map before it runs, because running it may put new ones in.
      while (!in_flight_.empty() && in_flight_.begin()->first <= time_)
        in_flight_.extract(in_flight_.begin()).mapped()();
      if (const uint32_t seq = time_ / kBlockPeriod; time_ % kBlockPeriod == 0 && seq < blocks) {
        sender_.Add(seq, Packet(seq), now());
        Upload(seq);
      }
      // Resent blocks are uploaded again but not added again, so they keep their age and their
      // count of tries in the window.
      if (time_ % 50 == 0) {
        for (const uint32_t seq : Resent(sender_, now())) Upload(seq);
      }
      if (time_ % 10 == 0) {
        const PlayoutQueue::Output output = receiver_.Tick(now());
        for (const UDTRecvData& data : output.due) played.push_back(data.packet().dwSeq);
        if (!output.missing.empty()) Request(output.missing);
      }
    }
    return played;
  }

  uint32_t uploads() const { return uploads_; }

 private:
  static constexpr uint32_t kBlockPeriod = 20;
  // With 20 a block, the 16-bit timestamp wraps at block 277, well inside the run.
  static constexpr uint32_t kFirstTimestamp = 60000;

  uint32_t now() const { return kStart + time_; }

  // Of a hundred packets ten are lost, five arrive twice and the rest once. Each copy takes 10 to
  // 79 ms, so blocks sent 20 ms apart can overtake each other.
  void Carry(const std::function<void()>& arrive) {
    const uint32_t fate = random_() % 100;
    const int copies = fate < 10 ? 0 : fate < 15 ? 2 : 1;
    for (int i = 0; i < copies; ++i) in_flight_.emplace(time_ + 10 + random_() % 70, arrive);
  }

  void Upload(uint32_t seq) {
    ++uploads_;
    Carry([this, seq] {
      // Each copy that arrives is acknowledged, because an earlier acknowledgement may have been
      // lost; only the first is passed on.
      Carry([this, seq] { sender_.Acknowledge(seq); });
      if (relayed_.insert(seq).second) Download(seq);
    });
  }

  void Download(uint32_t seq) {
    Carry([this, seq] { receiver_.Add(Data(seq, kFirstTimestamp + seq * kBlockPeriod), now()); });
  }

  void Request(const std::vector<tagReplyData>& missing) {
    Carry([this, missing] {
      for (const tagReplyData& entry : missing) {
        // A block that never reached the server cannot be supplied here; it has to wait for the
        // sender's own resend.
        if (relayed_.contains(entry.dwPacketSeq)) Download(entry.dwPacketSeq);
      }
    });
  }

  std::mt19937 random_;
  uint32_t time_ = 0;
  // Keyed by time of arrival; several packets may arrive in the same millisecond.
  std::multimap<uint32_t, std::function<void()>> in_flight_;
  ResendWindow sender_;
  std::set<uint32_t> relayed_;
  PlayoutQueue receiver_{kStart};
  uint32_t uploads_ = 0;
};

TEST(DatagramLayerTest, RepairsALossyPathAcrossTheTimestampWrap) {
  constexpr uint32_t kBlocks = 1000;
  for (const uint32_t seed : {1, 2, 3, 4, 5}) {
    LossyRelay relay(seed);
    const Numbers played = relay.Run(kBlocks);
    // Finds a neighbour that is equal or smaller, so reaching the end proves strictly rising
    // numbers.
    EXPECT_EQ(std::adjacent_find(played.begin(), played.end(), std::greater_equal()), played.end())
        << "in order and once each, seed " << seed;
    // Unrepaired, 190 would be missing. A loss at either end leaves no gap to notice.
    EXPECT_GE(played.size(), kBlocks - 3) << "seed " << seed;
    // An upload and its acknowledgement both get through in 81 of 100 cases, which makes about 1 /
    // 0.81 = 1.23 uploads a block. The slowest round trip, 158 ms, is shorter than the first
    // timeout of 200, so repeats come from loss and not from impatience.
    EXPECT_LT(relay.uploads(), kBlocks * 1.35) << "seed " << seed;
  }
}

}  // namespace
}  // namespace veltro
