/*
 * Films moving pictures with a sending engine, carries the blocks by hand to a receiving one, and
 * compares what is shown with what was filmed. Between the two, a frame is a plain vector of
 * blocks, which a test can drop, double, shuffle or spoil. Each picture's number travels in the
 * block header and comes out with the shown picture, so a test can say which pictures must appear.
 * The Codec tests run once for VP8 and once for H.264, on a clock that the tests move on
 * themselves. The other tests cover settings, colours and limits, and some call the codecs, the
 * frame assembler and the converters directly.
 */
#include <algorithm>
#include <array>
#include <random>

#include "avox/frame_assembler.h"
#include "avox/frame_convert.h"
#include "avox/h264_check.h"
#include "avox/video_codec.h"
#include "keel/clock_control.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/bytes.h"
#include "tests/support/media.h"

namespace veltro::test {
namespace {

using Frame = std::vector<CBIBuffer>;  // its blocks
using Frames = std::vector<Frame>;
using testing::ElementsAre;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint32_t kIndex = 3;

// Header offsets that the tests rely on: 4 is the kind of stream, 6 holds the key flag in its
// lowest bit, 7 the picture's number, 8 the sequence number, 12 the fragment's place in its frame
// and 14 the count of fragments.
uint16_t Field(ByteSpan block, size_t offset) { return LoadInteger<uint16_t>(&block[offset]); }
// Fragments count from 0: of three, the last has 2 at offset 12 and 3 at offset 14.
bool IsLastOfFrame(ByteSpan block) { return Field(block, 12) + 1 == Field(block, 14); }
// The first block speaks for the frame. A frame with no blocks makes at() throw.
bool IsKey(const Frame& frame) { return frame.at(0)[6] & 1; }

// A sending engine. Each picture's flag is its number, by which the tests know it again.
class Camera {
 public:
  // The settings go in before the start, so that the first picture is already encoded by them.
  // With nullopt the engine is left to its own defaults.
  explicit Camera(const std::optional<tagVideoQosParam>& qos) {
    rig.engine = CreateMultiAvox([this](const std::string& line) { lines.Add(line); });
    rig->SetSink(&rig);
    // Gathers blocks until the last of a frame, which relies on frames coming one after another
    // with their blocks in order. The exchange hands the frame over and leaves an empty one for
    // the next.
    rig.on_block = [this](ByteSpan block) {
      current_.push_back(ToBuffer(block));
      if (IsLastOfFrame(block)) sent_.Add(std::exchange(current_, {}));
    };
    if (qos) rig->SetEncodeParam(*qos);
    rig->Start(AvoxSide::kVideoSend);
  }
  // The block callback writes to members declared after the rig, which are destroyed before it, so
  // the sending has to stop first.
  ~Camera() { rig->Stop(AvoxSide::kVideoSend); }

  // The same number draws the picture and goes along as its flag, so that a viewer's test can
  // redraw it for comparison. It is a byte and wraps after 255.
  void Input() {
    EXPECT_TRUE(rig->InputFrame(kAvoxColorI420, MovingPicture(kWidth, kHeight, next_), kWidth, kHeight, next_));
    ++next_;
  }

  Frames Await(size_t count) { return sent_.Take(count); }

  // Waits for the frames of one picture before it moves the clock and inputs the next, so the
  // encoder never falls behind and the timing is the same in each run. `streams` is the number of
  // frames that one picture gives: 6 pictures with 2 streams make 12 frames, big and small in
  // turn.
  Frames Film(int pictures, kl::Milliseconds apart = 100ms, size_t streams = 1) {
    Frames frames;
    for (int i = 0; i < pictures; ++i) {
      Input();
      std::ranges::move(Await(streams), std::back_inserter(frames));
      kl::AdvanceClock(apart);
    }
    return frames;
  }

  Recorder<std::string> lines;
  EngineRig rig;

 private:
  uint8_t next_ = 0;
  Frame current_;
  Recorder<Frame> sent_;
};

class Viewer {
 public:
  Viewer() {
    rig.engine = CreateMultiAvox([this](const std::string& line) { lines.Add(line); });
    rig->SetSink(&rig);
    rig->Start(AvoxSide::kVideoReceive);
  }

  void Input(const Frames& frames, uint32_t index = kIndex) {
    for (const Frame& frame : frames) {
      for (const CBIBuffer& block : frame) rig->InputPacket(index, 0, block, index);
    }
  }

  // The numbers of the pictures shown, up to picture `last`. Every one must look like what was filmed.
  std::vector<int> ShownUntil(int last) {
    std::vector<int> numbers;
    // Also ends when no picture comes, so a missing one gives a shorter list for the test to
    // compare, not an endless loop. Repeats and pictures out of order stay in the list.
    while (numbers.empty() || numbers.back() != last) {
      const auto pictures = rig.pictures.Take(1);
      if (pictures.empty()) break;
      for (const ShownPicture& picture : pictures) {
        // Redrawn at the size that was shown, so a scaled picture can be compared too. The bound
        // of 30 dB leaves room for what the encoding loses.
        const CBIBuffer filmed = MovingPicture(picture.width, picture.height, picture.flag);
        EXPECT_GE(Psnr(picture.data, filmed), 30) << "picture " << int{picture.flag};
        EXPECT_EQ(picture.index, kIndex);
        numbers.push_back(picture.flag);
        // Grows over all calls, so a test can check the sizes of several rounds together.
        widths.push_back(picture.width);
      }
    }
    return numbers;
  }

  Recorder<std::string> lines;
  EngineRig rig;
  std::vector<uint32_t> widths;
};

// While it lives, every encoder and decoder after the next `made` cannot be made, as for want of memory.
struct RefusedCodecs {
  // With 0 the very next codec is refused, with 1 one more can be made. The destructor's -1 lifts
  // the refusal.
  explicit RefusedCodecs(int made) { avox::RefuseCodecsAfter(made); }
  // A copy's destructor would lift the refusal while the first object still lives.
  RefusedCodecs(const RefusedCodecs&) = delete;
  ~RefusedCodecs() { avox::RefuseCodecsAfter(-1); }
};

const char* NameOf(uint32_t codec) { return codec == kVideoCodecVP8 ? "VP8" : "H.264"; }

// Both ends of a range belong to it: {{10, 12}, {20, 21}} gives 10, 11, 12, 20, 21.
std::vector<int> Numbers(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<int> numbers;
  for (auto [first, last] : ranges) {
    while (first <= last) numbers.push_back(first++);
  }
  return numbers;
}

// Gives the pictures' own numbers, not their places in `frames`, so the result holds for a list
// with frames taken out. Each frame must have a block.
std::vector<int> KeyFrames(const Frames& frames) {
  std::vector<int> numbers;
  for (const Frame& frame : frames) {
    if (IsKey(frame)) numbers.push_back(frame[0][7]);
  }
  return numbers;
}

double Kbps(const Frames& frames, double seconds) {
  size_t bytes = 0;
  for (const Frame& frame : frames) {
    for (const CBIBuffer& block : frame) bytes += block.size();
  }
  // One kilobit is 125 bytes, so 150000 bytes over 4 seconds are 300 kbps. Whole blocks count,
  // headers included.
  return static_cast<double>(bytes) / 125 / seconds;
}

class Codec : public testing::TestWithParam<uint32_t> {
 protected:
  // Declared first, so that the clock is frozen before the viewer's engine is made and until it is
  // gone.
  FrozenClock clock_;
  // The stream runs at 10 pictures a second and 300 kbps, with a key frame every 10 pictures.
  // Blocks of key frames may have 500 bytes, those of other frames 400.
  tagVideoQosParam qos_{
      .oBigStream = {GetParam(), kWidth, kHeight, 10, 300}, .uiIMtu = 500, .uiPMtu = 400, .uiGop = 10};
  Viewer viewer_;
};

INSTANTIATE_TEST_SUITE_P(Video, Codec, testing::Values(kVideoCodecVP8, kVideoCodecH264),
                         [](const auto& info) { return info.param == kVideoCodecVP8 ? "VP8" : "H264"; });

TEST_P(Codec, MovingPicturesArriveAtTheSetBitrateInBlocksThatFitTheMtu) {
  Camera camera(qos_);
  const Frames frames = camera.Film(40);
  // 40 pictures at 100 ms make 4 seconds. A fifth either way is allowed, as an encoder meets its
  // rate only roughly.
  EXPECT_NEAR(Kbps(frames, 4), 300, 60);
  EXPECT_THAT(KeyFrames(frames), ElementsAre(0, 10, 20, 30));
  size_t blocks = 0;
  for (const Frame& frame : frames) {
    blocks += frame.size();
    for (const CBIBuffer& block : frame) ASSERT_TRUE(block[4] == 2 && block.size() <= (IsKey(frame) ? 500 : 400));
  }

  tagVideoSendStat sent;
  ASSERT_TRUE(camera.rig->GetSendStatistics(sent, true));
  EXPECT_NEAR(sent.value7, 300, 60);
  // The two measured rates are compared with themselves here and checked with a tolerance on their
  // own, so the remaining fields must match exactly, such as 40 pictures and 4 key frames.
  EXPECT_EQ(sent, (tagVideoSendStat{GetParam(), 320, 240, sent.value4, 40, 4, sent.value7, uint32_t(blocks), 0, 300}));
  EXPECT_NEAR(sent.value4, 10, 1);

  // Fed one at a time with the clock moved on between, so that the receiver too can measure 10
  // pictures a second.
  for (const Frame& frame : frames) {
    viewer_.Input({frame});
    ASSERT_THAT(viewer_.ShownUntil(frame[0][7]), testing::SizeIs(1));
    kl::AdvanceClock(100ms);
  }
  tagVideoRecvQuality received;
  ASSERT_TRUE(viewer_.rig->GetRecvStat(kIndex, received));
  EXPECT_EQ(std::tie(received.dwWidth, received.dwCodecType, received.dwPackets), std::tuple(320, GetParam(), blocks));
  EXPECT_NEAR(received.dwRecvBitrate, 300, 60);
  EXPECT_NEAR(received.dwFps, 10, 1);
  EXPECT_FALSE(viewer_.rig->GetRecvStat(kIndex + 1, received));
}

TEST_P(Codec, NewSettingsActFromTheNextFrameAndOnlyANewSizeCostsAKeyFrame) {
  qos_.uiGop = 0;
  Camera camera(qos_);
  Frames frames = camera.Film(5);

  qos_.oBigStream.dwBitrate = 150;
  camera.rig->SetEncodeParam(qos_);
  const Frames slower = camera.Film(30);
  // The first 10 pictures give the encoder time to settle on the new rate. The 20 after them last
  // 2 seconds.
  EXPECT_NEAR(Kbps({slower.begin() + 10, slower.end()}, 2), 150, 40);
  frames.insert(frames.end(), slower.begin(), slower.end());

  camera.rig->ResetEncodeState();
  std::ranges::move(camera.Film(2), std::back_inserter(frames));

  // Odd on purpose: I420 has one colour sample for two pixels each way, so the picture shown is
  // 174 wide.
  qos_.oBigStream = {GetParam(), 175, 131, 10, 300};
  camera.rig->SetEncodeParam(qos_);
  std::ranges::move(camera.Film(2), std::back_inserter(frames));

  // Picture 0 starts the stream, 20 comes from the interval used when uiGop is 0, 35 from
  // ResetEncodeState after 5 + 30 pictures, and 37 from the new size. Picture 5, the first at the
  // new bitrate, is no key frame.
  EXPECT_THAT(KeyFrames(frames), ElementsAre(0, 20, 35, 37));
  viewer_.Input(frames);
  EXPECT_EQ(viewer_.ShownUntil(38), Numbers({{0, 38}}));
  EXPECT_EQ(viewer_.widths.back(), 174);
}

TEST_P(Codec, AfterALossOrALateStartNoDamagedPictureIsShown) {
  Frames frames = Camera(qos_).Film(34);
  // From here on picture n stands at n - 2.
  frames.erase(frames.begin(), frames.begin() + 2);
  // With a single block, pop_back would take the whole frame and not leave a damaged one.
  ASSERT_GT(frames[13 - 2].size(), 1);
  frames[13 - 2].pop_back();
  // Counted before the frame is cleared: one block of picture 13 and all those of picture 25.
  const size_t lost = 1 + frames[25 - 2].size();
  frames[25 - 2].clear();

  viewer_.Input(frames);
  // Key frames are 0, 10, 20 and 30. The viewer joins at 2 and waits for 10, the damage to 13
  // hides all up to 20, and the loss of 25 all up to 30: 3 + 5 + 4 make the 12 pictures counted
  // below.
  EXPECT_EQ(viewer_.ShownUntil(33), Numbers({{10, 12}, {20, 24}, {30, 33}}));
  tagVideoRecvStat stat;
  ASSERT_TRUE(viewer_.rig->GetRecvStatistics(kIndex, stat));
  // Pictures 0 and 1, sent before the viewer joined, do not count as lost.
  EXPECT_EQ(stat.value6, lost);
  EXPECT_EQ(stat.value9, 12);
}

TEST_P(Codec, RepeatedAndReorderedBlocksCostNoPicture) {
  Frames frames = Camera(qos_).Film(8);
  Frame tangle;
  for (size_t i = 1; i < frames.size(); ++i) {
    // Every block after the key frame goes in twice, then all are shuffled together, with a fixed
    // seed so that a failure can be repeated.
    for (const CBIBuffer& block : frames[i]) tangle.insert(tangle.end(), 2, block);
  }
  std::ranges::shuffle(tangle, std::mt19937(1));
  std::ranges::reverse(frames[0]);
  // The key frame goes first, though with its blocks backwards, since nothing can be decoded
  // without it. It comes once more at the end and must not be shown again.
  viewer_.Input({frames[0], tangle, frames[0]});
  EXPECT_EQ(viewer_.ShownUntil(7), Numbers({{0, 7}}));
}

TEST_P(Codec, AnIndexThatGoesToAnotherMemberNeverMixesTheirPictures) {
  const Frames first = Camera(qos_).Film(3);
  qos_.oBigStream.dwBitrate = 600;
  Frames second = Camera(qos_).Film(12);
  viewer_.Input(first);
  EXPECT_EQ(viewer_.ShownUntil(2), Numbers({{0, 2}}));

  // The worst case: the other member's numbers go on exactly where these ended.
  second.erase(second.begin(), second.begin() + 3);
  // With the sequence unbroken, no gap tells the receiver that the member changed. It must still
  // wait for key frame 10 and not decode 3 to 9 on top of the first member's picture 2.
  uint16_t sequence = Field(first.back().back(), 8);
  for (Frame& frame : second) {
    for (CBIBuffer& block : frame) StoreInteger(&block[8], ++sequence);
  }
  viewer_.Input(second);
  EXPECT_EQ(viewer_.ShownUntil(11), Numbers({{10, 11}}));
}

TEST_P(Codec, TheSmallStreamIsShownWhileTheBigOneIsNotComing) {
  qos_.oSmallStream = {GetParam(), 160, 120, 10, 200};
  const Frames frames = Camera(qos_).Film(6, 100ms, 2);
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i][0][4], i % 2 ? 3 : 2);

  // Frame 2n is picture n of the big stream and 2n + 1 that of the small one, so these seven are
  // big 0 to 3 and small 0 to 2. While the big stream comes, the small one is not shown.
  viewer_.Input({frames.begin(), frames.begin() + 7});
  viewer_.ShownUntil(3);
  // The big stream has now been silent for over a second, and the small pictures 3, 4 and 5 are
  // shown in its place. Picture 3 thus appears twice, once in each size.
  kl::AdvanceClock(1100ms);
  viewer_.Input({frames[7], frames[9], frames[11]});
  viewer_.ShownUntil(5);
  EXPECT_THAT(viewer_.widths, ElementsAre(320, 320, 320, 320, 160, 160, 160));
}

TEST_P(Codec, TheSecondStreamsEngineSendsOneStreamOfKindSeven) {
  qos_.oSmallStream = {GetParam(), 160, 120, 10, 200};
  qos_.oBigStream = {GetParam(), kWidth, kHeight, 10, 900};
  Camera screen(qos_);
  screen.rig->SetSubStreamFlag(1);
  screen.rig->SetSubStreamValue(200);
  // A small stream is set up as well, yet one frame for each picture is awaited and its kind must
  // be 7, neither the big stream's 2 nor the small one's 3.
  const Frames frames = screen.Film(12);
  for (const Frame& frame : frames) EXPECT_EQ(frame[0][4], 7);
  viewer_.Input(frames);
  EXPECT_EQ(viewer_.ShownUntil(11), Numbers({{0, 11}}));
}

TEST_P(Codec, TheQuantiserBoundsOutweighTheBitrate) {
  // Gives the rate of 5 pictures in half a second. Bounds of 0 and 0 make the run that the bounded
  // one is compared with.
  const auto kbps = [this](uint32_t bitrate, uint32_t min_qp, uint32_t max_qp) {
    qos_.oBigStream = {GetParam(), kWidth, kHeight, 10, bitrate, 1, min_qp, max_qp};
    return Kbps(Camera(qos_).Film(5), 0.5);
  };
  // A higher quantiser is coarser and costs fewer bits: a floor of 45 keeps the rate far under a
  // generous 2000 kbps, and a ceiling of 12 pushes it far over a meagre 20.
  EXPECT_LT(kbps(2000, 45, 51), kbps(2000, 0, 0) / 3);
  EXPECT_GT(kbps(20, 0, 12), kbps(20, 0, 0) * 3);
}

TEST_P(Codec, CorruptedFramesAreSurvivedAndTheNextKeyFrameIsShown) {
  // Gives key frames at 0 and 3. The rounds spoil copies of 0 to 2, and 3 is kept whole for the
  // end.
  qos_.uiGop = 3;
  const Frames frames = Camera(qos_).Film(4);
  std::mt19937 random(GetParam());
  for (uint8_t round = 0; round < 100; ++round) {
    Frames damaged(frames.begin(), frames.begin() + 3);
    for (Frame& frame : damaged) {
      // The value runs from 1 to 100 and is never 0, so no round shares its source with another or
      // with the untouched frame 3.
      for (CBIBuffer& block : frame) block[0] ^= round + 1;  // a source of its own
    }
    CBIBuffer& victim = damaged[round % 3][0];
    // Hits bytes 8 to 55, which takes in the sequence and fragment fields and what follows them.
    // The picture's number at 7 stays, so a picture numbered 3 can come only from the whole frame.
    for (int i = 0; i < 3; ++i) victim[8 + random() % 48] = static_cast<uint8_t>(random());
    viewer_.Input(damaged);
  }
  viewer_.Input({frames[3]});
  std::vector<ShownPicture> shown;
  // Any number of damaged pictures may have been shown before, so all are passed over until number
  // 3. An empty Take ends the search.
  do shown = viewer_.rig.pictures.Take(1);
  while (!shown.empty() && shown.back().flag != 3);
  ASSERT_FALSE(shown.empty());
  EXPECT_GE(Psnr(shown.back().data, MovingPicture(kWidth, kHeight, 3)), 30);
}

// Each key frame that no decoder takes would otherwise cost a new decoder, and its member's viewers would wait for
// ever: the member's stream stops, which one line tells for each member and cause, and the others go on. A sender that
// starts over is tried again.
TEST_P(Codec, AMembersStreamThatCannotBeDecodedStopsUntilItStartsOverAndEachMembersCauseIsToldOnce) {
  constexpr uint32_t kOther = kIndex + 5;
  const Frames frames = Camera(qos_).Film(40);
  ASSERT_EQ(KeyFrames(frames), Numbers({{0, 0}, {10, 10}, {20, 20}, {30, 30}}));
  // Holds three key frames, as many as the failures in a row that stop a member. The fourth, 30,
  // is kept whole in `late` to show that a good key frame does not start a stopped stream again.
  const Frames early(frames.begin(), frames.begin() + 30);
  const Frames late(frames.begin() + 30, frames.end());
  // The headers stay and the payload becomes zeros, so the key frames are still put together and
  // reach the decoder, which fails on them.
  Frames spoiled = early;
  for (Frame& frame : spoiled) {
    if (!IsKey(frame)) continue;
    for (CBIBuffer& block : frame) std::fill(block.begin() + avox::kBlockHeaderSize, block.end(), 0);
  }
  // Each line names its member by the tiny id, which the viewer gives as the stream's index.
  const auto unmade = [&](uint32_t member) {
    return std::string("Video decoding stopped: a member's ") + NameOf(GetParam()) +
           " decoder cannot be made: " + avox::kRefusedForTest + ", tiny id = " + std::to_string(kIndex + member);
  };
  const auto undecodable = [&](uint32_t member) {
    return std::string("Video decoding stopped: a member's ") + NameOf(GetParam()) +
           " pictures failed to decode 3 times in a row, tiny id = " + std::to_string(kIndex + member);
  };
  // Of the members kIndex, kIndex + 1 and kIndex + 2, in turn: true where no decoder can be made for them.
  const struct {
    std::array<bool, 3> is_refused;
    std::vector<std::string> told;
  } kCases[] = {
      {{true, true, false}, {unmade(0), unmade(1), undecodable(2)}},
      {{false, false, true}, {undecodable(0), undecodable(1), unmade(2)}},
  };
  for (const auto& [is_refused, told] : kCases) {
    SCOPED_TRACE(told.front());
    Viewer viewer;
    const auto failures = [&](uint32_t index) {
      tagVideoRecvStat stat;
      return viewer.rig->GetRecvStatistics(index, stat) ? stat.value10 : 0;
    };
    std::vector<ShownPicture> shown;
    // `shown` keeps all that was ever taken, so the count is the member's total and not that since
    // the last call.
    const auto count_of = [&](uint32_t index) {
      std::ranges::move(viewer.rig.pictures.Take(), std::back_inserter(shown));
      return std::ranges::count(shown, index, &ShownPicture::index);
    };
    // The decoding thread takes frames in turn, and the other member's decoder, once made, is kept: once its next
    // picture is shown, what came before was dealt with.
    int others = 0;
    const auto settle = [&] {
      viewer.Input({frames[others++]}, kOther);
      EXPECT_TRUE(WaitUntil([&] { return count_of(kOther) == others; })) << count_of(kOther);
    };
    // Makes the other member's decoder before any refusal begins. Inside the loop it would be
    // refused too.
    settle();
    for (uint32_t member = 0; member < is_refused.size(); ++member) {
      std::optional<RefusedCodecs> refused;
      // Lives until the end of the round, past settle(), so the refusal holds while the member's
      // frames are dealt with.
      if (is_refused[member]) refused.emplace(0);
      viewer.Input(is_refused[member] ? early : spoiled, kIndex + member);
      settle();
      if (!is_refused[member]) {
        // One failure for each key frame, 0, 10 and 20. The frames between them add none.
        EXPECT_EQ(failures(kIndex + member), 3);
      }
    }
    // No refusal is in force any more and these frames are whole, yet none of the three members
    // may show a picture.
    for (uint32_t member = 0; member < is_refused.size(); ++member) viewer.Input(late, kIndex + member);

    // settle() has run four times, so `others` is 4, and frames 4 to 39 complete the 40.
    viewer.Input(Frames(frames.begin() + others, frames.end()), kOther);
    EXPECT_TRUE(WaitUntil([&] { return count_of(kOther) == 40; })) << count_of(kOther);
    for (uint32_t member = 0; member < is_refused.size(); ++member) EXPECT_EQ(count_of(kIndex + member), 0);
    EXPECT_EQ(viewer.lines.all(), told);
    EXPECT_TRUE(viewer.rig->IsStarted(AvoxSide::kVideoReceive));

    Frames again(frames.begin(), frames.begin() + 10);
    for (Frame& frame : again) {
      // Another source under the same index, which is how a sender that starts over looks to the
      // viewer.
      for (CBIBuffer& block : frame) block[0] ^= 0x5A;
    }
    viewer.Input(again);
    EXPECT_TRUE(WaitUntil([&] { return count_of(kIndex) == 10; })) << count_of(kIndex);
    EXPECT_EQ(viewer.lines.size(), told.size());
  }
}

// Each picture would otherwise try another encoder, and the viewers wait for a stream that never comes.
TEST_P(Codec, AnEncoderThatCannotBeMadeStopsTheSendingWhichIsToldOnceAndStartsAgainWhenAsked) {
  qos_.oSmallStream = {GetParam(), 160, 120, 10, 200};
  for (const int made : {0, 1}) {  // the big stream's encoder, then the small one's
    SCOPED_TRACE(made);
    Camera camera(qos_);
    {
      // With 0 the big stream's encoder is refused, with 1 the big one is made and the small one's
      // is refused.
      const RefusedCodecs refused(made);
      camera.Input();
      EXPECT_TRUE(WaitUntil([&] { return !camera.rig->IsStarted(AvoxSide::kVideoSend); }));
    }
    EXPECT_FALSE(camera.rig->InputFrame(kAvoxColorI420, MovingPicture(kWidth, kHeight, 1), kWidth, kHeight, 1));
    EXPECT_THAT(camera.lines.all(), ElementsAre(std::string("Video encoding stopped: its ") + NameOf(GetParam()) +
                                                " encoder cannot be made: " + avox::kRefusedForTest));
    // Await(0) takes what is already there: nothing in the first case, the big stream's frame in
    // the second.
    EXPECT_EQ(camera.Await(0).size(), static_cast<size_t>(made));

    ASSERT_TRUE(camera.rig->Start(AvoxSide::kVideoSend));
    camera.Input();
    // Both streams send again, one frame each, and no further line is written.
    EXPECT_EQ(camera.Await(2).size(), 2);
    EXPECT_EQ(camera.lines.size(), 1);
  }
}

// The line that tells of a codec that cannot be made ends with these words.
TEST(Video, ACodecThatCannotBeMadeSaysWhyInItsLibrarysWords) {
  const struct {
    uint32_t codec;
    const char* error;
  } kCases[] = {
      {kVideoCodecVP8, "Invalid parameter"},
      {kVideoCodecH264, "parameters are invalid"},
  };
  for (const auto& [codec, error] : kCases) {
    std::string why;
    // A picture of size zero is what makes each library refuse its encoder.
    EXPECT_FALSE(avox::MakeVideoEncoder({.codec = codec, .width = 0, .height = 0, .fps = 10, .kbps = 100}, &why));
    EXPECT_EQ(why, error);
  }
}

TEST_P(Codec, SettingsThatCannotBeRunAreClamped) {
  const struct {
    // Sizes are raised to 16 or brought down in proportion: ~0u by 1u << 26 is about 64 to 1,
    // which at 2560 wide leaves a height of 40. Zeros stand for the input's size. The second case
    // also has its lowest quantiser, 40, above its highest, 20.
    tagVideoStreamQos wanted;
    uint32_t width, height;
  } kCases[] = {
      {{GetParam(), 1, 1, ~0u, 1, ~0u, ~0u, ~0u}, 16, 16},
      {{GetParam(), ~0u, 1u << 26, 1, ~0u, 0, 40, 20}, 2560, 40},
      {{GetParam()}, kWidth, kHeight},
      {{77, 64, 64}, kWidth, kHeight},  // an unknown codec changes nothing
  };
  Camera camera(std::nullopt);
  for (const auto& c : kCases) {
    // All cases change the same running engine, so the last one must still give the size set by
    // the case before it and not 64 x 64.
    camera.rig->SetEncodeParam({.oBigStream = c.wanted, .uiIMtu = 1, .uiPMtu = ~0u});
    // One case asks for a single picture a second, so a whole second passes before the next input,
    // which would otherwise be thinned out.
    viewer_.Input(camera.Film(1, 1s));
    const auto shown = viewer_.rig.pictures.Take(1);
    ASSERT_EQ(shown.size(), 1) << &c - kCases;
    EXPECT_EQ(std::pair(shown[0].width, shown[0].height), std::pair(c.width, c.height));
  }
}

TEST(Video, FramesAreThinnedToTheSetRate) {
  FrozenClock clock;
  // The small stream takes every picture, and so tells when one has been dealt with.
  Camera camera(
      tagVideoQosParam{.oBigStream = {kVideoCodecVP8, 64, 48, 10, 100}, .oSmallStream = {kVideoCodecVP8, 32, 24}});
  int big = 0;
  for (int i = 0; i < 50; ++i) {
    camera.Input();
    for (bool done = false; !done;) {
      const Frames frames = camera.Await(1);
      ASSERT_FALSE(frames.empty());
      // The big frame comes before the small one. Whether both arrive in one Await or in two, the
      // big one is counted once and the small one ends the wait.
      big += frames.front()[0][4] == kBlockBigVideo;
      done = frames.back()[0][4] == kBlockSmallVideo;
    }
    kl::AdvanceClock(40ms);
  }
  // 50 pictures at 40 ms are 2 seconds, which at 10 a second leaves 20.
  EXPECT_NEAR(big, 20, 1);
}

TEST(Video, WithoutSettingsEachColourIsSentAtTheInputSizeAndBadFramesAreRefused) {
  Camera camera(std::nullopt);
  Viewer viewer;
  const CBIBuffer i420 = MovingPicture(kWidth, kHeight, 0);
  constexpr size_t kPixels = kWidth * kHeight;
  CBIBuffer nv12 = i420;
  // Weaves the two colour planes into pairs: even bytes come from the U plane, odd ones from the V
  // plane, which starts kPixels / 4 later. So bytes 0, 1 and 2 are U0, V0 and U1.
  for (size_t i = 0; i < kPixels / 2; ++i) nv12[kPixels + i] = i420[kPixels + i / 2 + i % 2 * kPixels / 4];
  CBIBuffer red, red_i420(kPixels, 82);
  // The bytes are in the order blue, green, red and one unused. 82, 90 and 240 are the same full
  // red as Y, U and V.
  for (size_t i = 0; i < kPixels; ++i) red.insert(red.end(), {0, 0, 255, 0});
  red_i420.insert(red_i420.end(), kPixels / 4, 90);
  red_i420.insert(red_i420.end(), kPixels / 4, 240);

  const std::tuple<uint32_t, const CBIBuffer&, const CBIBuffer&> kCases[] = {
      {kAvoxColorI420, i420, i420}, {kAvoxColorNV12, nv12, i420}, {kAvoxColorRGB32, red, red_i420}};
  for (const auto& [color, input, expected] : kCases) {
    // One byte short of a whole picture must be refused.
    EXPECT_FALSE(camera.rig->InputFrame(color, ByteSpan(input).subspan(1), kWidth, kHeight, 0));
    ASSERT_TRUE(camera.rig->InputFrame(color, input, kWidth, kHeight, 0));
    viewer.Input(camera.Await(1));
    EXPECT_GE(Psnr(viewer.rig.pictures.Take(1).at(0).data, expected), 30) << color;
  }
  EXPECT_FALSE(camera.rig->InputFrame(1, red, kWidth, kHeight, 0));
  EXPECT_FALSE(camera.rig->InputFrame(kAvoxColorI420, i420, 0, kHeight, 0));
  // The product is 2^32, which is 0 in 32 bits: a size worked out in 32 bits would let any buffer
  // pass.
  EXPECT_FALSE(camera.rig->InputFrame(kAvoxColorI420, i420, 1 << 16, 1 << 16, 0));
  camera.rig->Stop(AvoxSide::kVideoSend);
  EXPECT_FALSE(camera.rig->InputFrame(kAvoxColorI420, i420, kWidth, kHeight, 0));
}

TEST(Video, FramesThatAnnounceHugePicturesNeverReachADecoder) {
  const auto key_frame = [](const char* sequence_set) {
    return Hex(std::string("00 00 00 01 67 ") + sequence_set + " 00 00 01 68 CE 00 00 01 65 88");
  };
  EXPECT_TRUE(avox::IsAcceptableH264(key_frame("42 C0 1F DA 00 A0 01 41")));   // 160 x 160 macroblocks
  EXPECT_FALSE(avox::IsAcceptableH264(key_frame("42 C0 1F DA 00 A1 01 41")));  // 161 wide
  EXPECT_FALSE(avox::IsAcceptableH264(key_frame("64 00 1F DA 00 A0 01 41")));  // another profile
  EXPECT_FALSE(avox::IsAcceptableH264(key_frame("42 C0 1F DA 00")));
  EXPECT_FALSE(avox::IsAcceptableH264(Hex("00 00 01 67 42 C0 1F DA 00 A0 01 41 00 00 01 61 E0")));

  // 161 macroblocks wide, one more than the widest accepted above. The encoder takes it, so the
  // refusal checked at the end is the decoder's own.
  const auto wide = avox::MakeVp8Encoder({.width = 2576, .height = 16, .fps = 10, .kbps = 100});
  const CBIBuffer picture = MovingPicture(2576, 16, 0);
  const auto encoded = wide->Encode(avox::PackedI420(picture.data(), 2576, 16), true);
  ASSERT_TRUE(encoded && encoded->key);
  EXPECT_FALSE(avox::MakeVp8Decoder()->Decode(encoded->data));
}

TEST(Video, WhatIsHeldOfUnfinishedFramesIsBounded) {
  avox::FrameAssembler assembler;
  const CBIBuffer payload(1300);
  for (int64_t sequence = 0; sequence < 20000; ++sequence) {
    // Each frame claims 4096 fragments but gets 4000, so none is ever finished. A single one would
    // hold 5.2 million bytes, well over the limit of 2 MiB that is checked after every block.
    const avox::BlockHeader header{.fragment = static_cast<uint16_t>(sequence % 4000), .fragments = 4096};
    assembler.Insert(sequence, {header, payload}, {});
    ASSERT_LE(assembler.bytes(), size_t{2} << 20);
  }
  EXPECT_FALSE(assembler.Take());
}

// The assembler puts each frame together in the memory of one given back before: none may keep another's bytes or
// fragments. Fragment f of frame k is f + 1 bytes of 0xk0 + f.
TEST(Video, FramesPutTogetherInMemoryGivenBackHoldTheirOwnBytesAlone) {
  const struct {
    std::vector<uint16_t> arrival;
    const char* bytes;
  } kFrames[] = {
      {{0, 1, 2}, "A0 A1 A1 A2 A2 A2"},
      {{0}, "B0"},
      {{2, 0, 1}, "C0 C1 C1 C2 C2 C2"},
      {{1, 0}, "D0 D1 D1"},
      {{0, 1, 2, 3}, "E0 E1 E1 E2 E2 E2 E3 E3 E3 E3"},
  };
  avox::FrameAssembler assembler;
  // The sequence number of the frame's first fragment. The others follow it by their place, in
  // whatever order they arrive.
  int64_t first = 0;
  const uint8_t* given_back = nullptr;
  for (const auto& c : kFrames) {
    const auto k = static_cast<uint8_t>(0xA0 + 0x10 * (&c - kFrames));
    const auto count = static_cast<uint16_t>(c.arrival.size());
    for (const uint16_t fragment : c.arrival) {
      const CBIBuffer payload(fragment + 1u, static_cast<uint8_t>(k + fragment));
      assembler.Insert(first + fragment, {{.marked = true, .fragment = fragment, .fragments = count}, payload}, {});
    }
    // Half a frame that is never finished, and is dropped when the next one is given out.
    assembler.Insert(first + count, {{.marked = true, .fragment = 0, .fragments = 2}, CBIBuffer(1, 0xFF)}, {});
    std::optional<avox::AssembledFrame> frame = assembler.Take();
    ASSERT_TRUE(frame) << c.bytes;
    EXPECT_EQ(ToHex(frame->data), c.bytes);
    // The second frame is smaller than the first, so it must fit into the memory just given back,
    // at the same address.
    if (&c == &kFrames[1]) {
      EXPECT_EQ(frame->data.data(), given_back);  // smaller, and in order
    }
    // Noted before the buffer is moved away, and only compared later, never read through.
    given_back = frame->data.data();
    assembler.Recycle(std::move(frame->data));
    // Steps over the half frame's two numbers as well, the one that came and the one that never
    // will.
    first += count + 2;
  }
  // What remains is the single byte of the last half frame. Those before it were dropped, and
  // memory given back does not count.
  EXPECT_EQ(assembler.bytes(), 1u);
}

TEST(FrameConverters, ReadAndWriteTheNamedLayouts) {
  const struct {
    FrameConverter convert;
    // The RGB layouts start with blue, so 0000FF is red and FF000000 blue. The I420 side has four
    // bytes of Y, then one of U and one of V.
    const char* from;  // 2 x 2 pixels
    const char* to;
  } kCases[] = {
      {YV12_I420, "01 02 03 04 B0 A0", "01 02 03 04 A0 B0"},
      {NV12_I420, "01 02 03 04 A0 B0", "01 02 03 04 A0 B0"},
      {YUY2_I420, "01 A0 02 B0 03 A0 04 B0", "01 02 03 04 A0 B0"},
      {YUYV_I420, "01 A0 02 B0 03 A0 04 B0", "01 02 03 04 A0 B0"},
      {UYVY_I420, "A0 01 B0 02 A0 03 B0 04", "01 02 03 04 A0 B0"},
      {RGB24_I420, "0000FF 0000FF 0000FF 0000FF", "52 52 52 52 5A F0"},
      {RGB32_I420, "FF000000 FF000000 FF000000 FF000000", "29 29 29 29 F0 6E"},
      {I420_RGB24, "52 52 52 52 5A F0", "0000FF 0000FF 0000FF 0000FF"},
      {RGB32_RGB24, "010203FF 040506FF 070809FF 0A0B0CFF", "010203 040506 070809 0A0B0C"},
  };
  for (const auto& c : kCases) {
    const CBIBuffer expected = Hex(c.to);
    // The converter writes through a bare pointer and is told no length, so the buffer must have
    // the full size of the result beforehand.
    CBIBuffer converted(expected.size());
    c.convert(Hex(c.from).data(), converted.data(), 2, 2);
    // Leaves room for rounding: one off in every byte is about 48 dB and passes, two off in every
    // byte is about 42 and fails.
    EXPECT_GE(Psnr(converted, expected), 45) << c.from << " gave " << ToHex(converted);
  }
}

}  // namespace
}  // namespace veltro::test
