/*
 * Drives the camera, share, conference and media strategies through IVideoQosStrategy and checks
 * which streams and redundancy they decide on. A strategy takes abilities and server pushes first,
 * then turns loss and delay reports into decisions; an empty decision means that nothing changed.
 * Strategies remember their last decision, so the same report can give streams once and nothing
 * the next time. Streams turns a decision into a short text, while Words and FlowPush build the
 * binary pushes.
 */
#include "zorsdk/videologic/qos/qos_strategy.h"

#include <gmock/gmock.h>

#include "keel/text.h"
#include "tests/support/bytes.h"
#include "tests/support/wait.h"

namespace veltro {
namespace {

using test::Hex;
using test::ToHex;

constexpr ScreenSize kScreen{1920, 1080};

// Codec, size, frame rate and bitrate of the big and the small stream.
std::string Streams(const IVideoQosStrategy::Decision& decision) {
  // A 320x240 stream of codec 5 at 15 frames and rate 140 reads "5:320x240/15/140", and a stream
  // without a codec reads "-".
  const auto describe = [](const tagVideoStreamQos& s) {
    if (s.dwCodecType == kVideoCodecNone) return std::string("-");
    return kl::Format("%u:%ux%u/%u/%u", s.dwCodecType, s.dwWidth, s.dwHeight, s.dwFps, s.dwBitrate);
  };
  return decision ? describe(decision->oBigStream) + " " + describe(decision->oSmallStream) : "unchanged";
}

CBIBuffer Words(std::initializer_list<uint16_t> words) {
  CBIPack pack;
  for (const uint16_t word : words) pack.Adduint16(word, kLittleEndian);
  return pack.GetBufferOut();
}

// Flow control parameters that start at `rate` and never step, and a list from 192x144 to 1280x720.
tagZorAbilityOption FlowPush(uint16_t rate, uint16_t codetype) {
  // The 4 that ends the parameters counts the entries after it, each of them width, height, the
  // rate it needs and its frame rate.
  return {.bufUDTQosParam =
              Words({25,  1,   2,   3,   38,       150, 400, 20, 100, 0,   rate, 2000, 50,   100, 250, 10,
                     10,  300, 180, 140, codetype, 0,   4,  //
                     192, 144, 100, 10,  320,      240, 200, 12, 640, 480, 500,  15,   1280, 720, 900, 20})};
}

TEST(CameraStrategy, OffersWhatProcessorAndCameraAllow) {
  const struct {
    uint16_t cpu, camera;
    bool hardware;
    const char* masks;  // VP8 and H.264 to encode, then to decode
  } kCases[] = {
      {11, 2, false, "0F0F0000 0F0F0000 FF0F0000 FF0F0000"}, {12, 2, false, "FF0F0000 FF0F0000 FFFF0000 FFFF0000"},
      {25, 2, false, "FFFF0000 FFFF0000 FFFF0000 FFFFFF00"}, {40, 2, false, "FFFF0000 FFFF0F00 FFFF0000 FFFFFFFF"},
      {40, 0, false, "FFFF0000 FFFF0000 FFFF0000 FFFFFFFF"}, {0, 2, true, "FFFF0000 FFFFFFFF FFFF0000 FFFFFFFF"},
      {0, 3, true, "FFFF0000 FFFF0F00 FFFF0000 FFFFFFFF"},
  };
  // The rows come in pairs around a limit: processor 11 against 12 widens all four masks, camera 2
  // against 0 at processor 40 costs only H.264 encoding its third byte, and camera 3 against 2
  // narrows the same mask with hardware, where the processor's 0 doesn't count.
  for (const auto& c : kCases) {
    const auto strategy = CreateVideoQosStrategy(kScreen);
    strategy->SetCPUVideoAbility(c.cpu);
    strategy->SetCameraAbility(c.camera);
    tagZorAbilityOption option;
    strategy->FillVideoLimit(nullptr, option, c.hardware);
    EXPECT_EQ(Hex(ToHex(option.bufVP8Enc) + ToHex(option.stVideoLimit.bufH264EncAbility) + ToHex(option.bufVP8Dec) +
                  ToHex(option.bufH264Dec)),
              Hex(c.masks))
        << c.masks;
    EXPECT_EQ(option.dwFlags, 0x1Eu);
  }
}

TEST(CameraStrategy, FollowsTheServersSelections) {
  const struct {
    const char *vp8, *h264, *streams;
  } kCases[] = {
      {"0F", "", "- 2:160x120/10/80"},
      {"30 F1", "", "2:320x240/10/140 2:192x144/15/100"},
      {"00 00 01", "", "- -"},
      {"", "00 00 00 80", "5:1280x720/30/2000 -"},
      {"", "00 00 03 80", "5:640x480/15/400 -"},
      {"11", "20", "5:320x240/15/140 2:160x120/15/80"},
  };
  const auto strategy = CreateVideoQosStrategy(kScreen);
  EXPECT_FALSE(strategy->InitQosParam(false));
  EXPECT_EQ(strategy->GetEncodeMode(), 0u);  // it goes out in the hello
  // One strategy takes all the rows. Both flags are set each time, so an empty selection replaces
  // the one from the row before instead of leaving it in force. InitQosParam then has to repeat
  // the decision that the push gave.
  for (const auto& c : kCases) {
    const tagZorAbilityOption push{
        .dwFlags = EAOF_VP8ENC | EAOF_H264ENC, .bufVP8Enc = Hex(c.vp8), .bufH264Enc = Hex(c.h264)};
    EXPECT_EQ(Streams(strategy->OnRecv0x1BScPush(push)), c.streams);
    EXPECT_EQ(Streams(strategy->InitQosParam(false)), c.streams);
  }

  // The three bytes fill the first three fields, 0x1E being 30. The 20 and 1000 aren't in the
  // push, so a short buffer leaves the later fields at values of their own.
  const auto q = *strategy->OnRecv0x1BScPush({.bufQosParam = Hex("1E 02 07")});
  EXPECT_EQ(std::tie(q.uiGop, q.uiFecType, q.uiIFecPrecent, q.uiSPFecPercent, q.uiPMtu),
            std::tuple(30, 2, 7, 20, 1000));
  EXPECT_FALSE(strategy->OnLocalFlowCtrl(10, 0));
}

TEST(CameraStrategy, UnderFlowControlPicksTheLargestEntryThatRateAndCameraBear) {
  const struct {
    uint16_t rate, codetype, camera, max_width;
    const char* streams;
  } kCases[] = {
      {60, 1, 2, 0, "- 2:192x144/10/60"},      {300, 0, 2, 0, "5:320x240/12/300 -"},
      {1000, 2, 3, 0, "5:1280x720/20/1000 -"}, {1000, 2, 1, 0, "5:640x480/15/1000 -"},
      {1000, 2, 0, 0, "5:320x240/12/1000 -"},  {1000, 2, 2, 640, "5:640x480/15/500 -"},
  };
  // Rate 60 is below even the first entry's 100 and still gets that entry, at its own rate. Rate
  // 300 stops at 320x240, as 640x480 needs 500. At rate 1000 the camera decides: 3 allows
  // 1280x720, 1 allows 640x480 and 0 allows 320x240. A width limit of 640 also brings the rate
  // down to that entry's 500, and a width of 0 sets no limit.
  for (const auto& c : kCases) {
    const auto strategy = CreateVideoQosStrategy(kScreen);
    strategy->SetCameraAbility(c.camera);
    strategy->SetMaxEncodeSize(c.max_width, 480);
    // The push only stores the parameters, and the first report makes the decision. The same
    // report again changes nothing, and from then on a pushed selection is no longer followed.
    EXPECT_FALSE(strategy->OnRecv0x1BScPush(FlowPush(c.rate, c.codetype)));
    EXPECT_EQ(Streams(strategy->OnLocalFlowCtrl(10, 0)), c.streams);
    EXPECT_FALSE(strategy->OnLocalFlowCtrl(10, 0));
    EXPECT_FALSE(strategy->OnRecv0x1BScPush({.dwFlags = EAOF_VP8ENC, .bufVP8Enc = Hex("10")}));
  }
}

TEST(CameraStrategy, AListCutShortIsNotTakenButStillStartsFlowControl) {
  const auto strategy = CreateVideoQosStrategy(kScreen);
  tagZorAbilityOption push = FlowPush(1000, 1);
  // Takes one byte, so the last word of the list is incomplete.
  push.bufUDTQosParam.pop_back();
  strategy->OnRecv0x1BScPush(push);
  const auto decision = strategy->OnLocalFlowCtrl(150, 1800);
  // The list has 320x240 at 12 frames, so the 10 here shows that the size wasn't taken from it.
  EXPECT_EQ(Streams(decision), "5:320x240/10/150 -");
  EXPECT_EQ(std::tie(decision->uiGop, decision->uiPFecMinPkg, decision->uiIMtu), std::tuple(30, 2, 1300));
}

TEST(ShareStrategy, EncodesLargeScreensForSharpness) {
  const auto strategy = CreateShareQosStrategy(kScreen);
  EXPECT_FALSE(strategy->OnLocalFlowCtrl(10, 0));
  // Dereferences the decision unchecked, so it may only be given calls that must produce one.
  const auto summary = [](const IVideoQosStrategy::Decision& q) {
    return std::tuple(q->oBigStream.dwWidth, q->uiGop, q->oBigStream.dwMinQp, q->oBigStream.dwMaxQp, q->uiEncMode,
                      q->uiIFecPrecent);
  };
  // Equal lower and upper bounds pin the quantizer at 37. The standard request below opens the
  // range to 25 to 42 instead.
  EXPECT_EQ(summary(strategy->InitQosParam(false)), std::tuple(1920, 80, 37, 37, 1, 15));
  EXPECT_EQ(summary(strategy->SetSubEncodeParam({1280, 720})), std::tuple(1280, 80, 36, 36, 1, 15));
  EXPECT_EQ(summary(strategy->SetSubEncodeParam(kStandardEncodeRequest)), std::tuple(960, 60, 25, 42, 0, 20));
  EXPECT_EQ(strategy->GetEncodeMode(), kSubEncodeHD);
}

TEST(ConferenceStrategy, TiersItsRedundancyAndTakesPushedParameters) {
  test::FrozenClock clock;
  const auto strategy = CreateConferenceQosStrategy(kScreen);
  EXPECT_EQ(Streams(strategy->InitQosParam(false)), "5:1920x1080/5/144 -");
  // The digits are the minimum packets for I, SP and P frames, so 432 means 4, 3 and 2. Tiers
  // change between 1000 and 2000, between 900 and 1000, and between 400 and 900.
  for (const auto& [loss, packets] : {std::pair{2000, 432u}, {1000, 321}, {900, 211}, {400, 210}}) {
    const auto q = *strategy->OnLocalFlowCtrl(10, loss);
    EXPECT_EQ(q.uiIFecMinPkg * 100 + q.uiSPFecMinPkg * 10 + q.uiPFecMinPkg, packets);
  }
  // 499 falls in the same tier as the 400 before it, so there is nothing new to decide.
  EXPECT_FALSE(strategy->OnLocalFlowCtrl(10, 499));

  strategy->OnRecv0x1BScPush({.bufSubVideoQosParam = Words({100, 300, 60, 2})});
  test::Elapse(2s, 2s);
  const auto q = *strategy->OnLocalFlowCtrl(10, 0);
  EXPECT_EQ(std::tie(q.oBigStream.dwBitrate, q.uiGop, q.oBigStream.dwMaxQp), std::tuple(84, 80, 37));

  // Only the fixed size overrides what the server pushed: the width of 1 survives in standard mode
  // and becomes 800 otherwise.
  for (const auto& [mode, width] : {std::pair{kSubEncodeStandard, 1u}, {kSubEncodeFixedSize, 800}}) {
    strategy->SetSubEncodeParam({800, 600, 0, mode});
    tagVideoQosParam pushed{.oBigStream = {.dwWidth = 1}};
    strategy->AdjustQosParam(pushed, 0);
    EXPECT_EQ(pushed.oBigStream.dwWidth, width);
  }
}

TEST(MediaStrategy, WalksTheServersListDownAtOnceAndUpSlowly) {
  const auto strategy = CreateMediaQosStrategy(kScreen);
  EXPECT_EQ(Streams(strategy->InitQosParam(false)), "5:320x240/5/144 -");
  strategy->OnRecv0x1BScPush({.bufSubMediaQosParam = Words({30,  0,   0,   0,  0,   100, 500, 0, 0, 2, 1, 1, 2,  //
                                                            320, 180, 200, 10, 640, 360, 600, 20})});
  // One report of 500 is enough to go down, but it takes two of 100 to climb back. The second 500
  // finds the lowest entry already in use. The first 100 yields a decision with the same streams
  // as before, so it differs in something that Streams doesn't print.
  const std::pair<uint16_t, const char*> kReports[] = {
      {300, "5:640x360/20/600 -"}, {500, "5:320x180/10/200 -"}, {500, "unchanged"}, {100, "5:320x180/10/200 -"},
      {100, "5:640x360/20/600 -"}, {100, "unchanged"},          {100, "unchanged"}};
  for (const auto& [loss, streams] : kReports) EXPECT_EQ(Streams(strategy->OnLocalFlowCtrl(10, loss)), streams) << loss;
}

}  // namespace
}  // namespace veltro
