/*
 * Feeds loss, round-trip and tick reports to the camera, sub and share flow controls and checks
 * the rate, redundancy, frame rate and size that come back. The flow objects carry their rate,
 * limits and last step from one report to the next, so an expected value rests on the reports
 * before it and the rows of a table can't be reordered. Expect plays such a table through a
 * pointer to the method under test, and the other tests call the methods directly.
 */
#include <gmock/gmock.h>

#include "zorsdk/videologic/qos/camera_flow_ctrl.h"
#include "zorsdk/videologic/qos/share_flow_ctrl.h"
#include "zorsdk/videologic/qos/sub_flow_ctrl.h"

namespace veltro {
namespace {

using testing::ElementsAre;

constexpr ScreenSize kScreen{1920, 1440};

// One report, `after_ms` later than the one before, and the rate it leads to.
struct Report {
  uint32_t after_ms, loss, rtt, bitrate;
};

template <class FlowCtrl>
void Expect(FlowCtrl& flow, tagMediaFlowCtrl (FlowCtrl::*step)(uint32_t, uint32_t, uint32_t),
            std::initializer_list<Report> reports) {
  uint32_t now = 0xFFFFE000;  // the ticks wrap on the way
  for (const Report& report : reports) {
    // The tick moves on before the call, so a report of 0 ms arrives at the same tick as the one
    // before it.
    EXPECT_EQ((flow.*step)(report.loss, report.rtt, now += report.after_ms).bitrate, report.bitrate)
        << "report " << &report - reports.begin();
  }
}

// 1366x1079 is only aligned, to 1360 = 85 * 16 and an even 1078. The 144 enlarges 1280x720 by
// half, while the 120 enlarges nothing. 2560x1441 meets the upper bound.
TEST(ScreenEncodeSize, IsScaledBoundedAndAligned) {
  EXPECT_EQ(GetScreenEncodeSize({1366, 1079, 120}), (ScreenSize{1360, 1078}));
  EXPECT_EQ(GetScreenEncodeSize({1280, 720, 144}), (ScreenSize{1920, 1080}));
  EXPECT_EQ(GetScreenEncodeSize({2560, 1441, 96}), (ScreenSize{1920, 1440}));
}

TEST(CameraFlowCtrl, StepsOncePerPeriodAndRemembersWhereLossBegan) {
  CVideoLocalFlowCtrl flow;
  Expect(flow, &CVideoLocalFlowCtrl::GetMediaFlowCtrl,
         {{0, 0, 10, 215},
          {5900, 0, 10, 215},
          {50, 0, 10, 230},
          {6000, 0, 250, 200},  // delay takes 30
          {6000, 0, 100, 200},  // neither good nor bad
          {0, 100, 10, 150},    // loss takes 60, down to the floor, and makes 200 the limit
          {6000, 0, 10, 165},
          {6000, 0, 10, 180},
          {6000, 0, 10, 180},  // the limit creeps, without using up the period
          {0, 0, 10, 180},
          {0, 0, 10, 180},
          {0, 0, 10, 195}});
}

TEST(CameraFlowCtrl, SparesRedundancyOnACalmLineOnlyWithTheDatagramLayer) {
  CVideoLocalFlowCtrl flow;
  EXPECT_EQ(flow.GetMediaFlowCtrl(0, 10, 0).fec, (FecPercents{5, 0, 0}));
  EXPECT_EQ(flow.GetMediaFlowCtrl(500, 10, 0).fec, (FecPercents{10, 15, 10}));
  flow.SetUDTParam(false);
  flow.SetAdjustParam({}, true);
  // The first pair fixes the element type, to which the bare ones convert. 999 and 1000 sit on
  // either side of a tier.
  for (const auto& [loss, percent] : {std::pair{999u, 15u}, {1000, 30}, {1800, 50}}) {
    EXPECT_EQ(flow.GetMediaFlowCtrl(loss, 10, 0).fec, (FecPercents{percent, percent, percent}));
  }
}

TEST(SubFlowCtrl, StepsInPercentOfTheRate) {
  CSubVideoLocalFlowCtrl flow(kScreen);
  flow.SetAdjustParam({.wLowRate = 50,
                       .wAdjustPeriod = 6,
                       .wAscendDelay = 100,
                       .wDescendDelay = 300,
                       .wAscendRate = 10,
                       .wDescendRate = 10,
                       .wAscendLostRate = 1,
                       .wDescendLostRate = 3});
  Expect(flow, &CSubVideoLocalFlowCtrl::GetFlowCtrl,
         {{0, 20, 10, 128},  // heavy loss is its own percentage
          {5400, 3, 10, 128},
          {100, 3, 10, 116},
          {6000, 0, 10, 121},  // half a step at a low rate
          {6000, 0, 10, 121},  // too near the limit of 128
          {0, 90, 10, 61},     // at most half
          {6000, 90, 10, 50}});
}

TEST(SubFlowCtrl, TheFrameRateFollowsTheBitrateAndTheSizeTheScreen) {
  CSubVideoLocalFlowCtrl flow({1360, 768});
  EXPECT_FALSE(flow.UpdateEncodeParam({1360, 768, 5, kSubEncodeHD}));
  EXPECT_TRUE(flow.UpdateEncodeParam({1000, 900, 15, 0}));
  EXPECT_EQ(flow.GetEncodeParam(), (tagSubEncodeParam{1008, 768, 15, kSubEncodeHD}));
  std::vector<uint32_t> rates;
  uint32_t now = 0;
  // A step is a tenth of the rate, rounded down: 176 + 17 = 193, then 193 - 19 = 174. The report
  // after the loop makes it 142 - 14 = 128, where the frame rate drops to 5.
  for (const uint32_t loss : {0, 0, 10, 10, 10}) rates.push_back(flow.GetFlowCtrl(loss, 10, now += 6000).fps);
  EXPECT_THAT(rates, ElementsAre(15, 10, 10, 10, 10));  // at 176, 193, 174, 157 and 142 kbit/s
  EXPECT_EQ(flow.GetFlowCtrl(10, 10, now + 6000).fps, 5u);
}

TEST(SubFlowCtrl, TwoCollapsesCapTheRateForThirtySecondsAtAnySize) {
  CSubVideoLocalFlowCtrl flow(kScreen);
  uint32_t now = 1000000;
  // Returns 0 for no cap. Each call moves the shared clock, which works in the list below because
  // a braced list is evaluated from left to right.
  const auto capped = [&](uint32_t after_ms, uint32_t bitrate) {
    const auto cap = flow.GetCappedBitrate(kScreen.width, kScreen.height, bitrate, now += after_ms);
    return cap ? cap->bitrate : 0;
  };
  const std::vector<uint32_t> caps{capped(0, 100),    capped(0, 70),    capped(0, 100),    capped(180001, 70),
                                   capped(1000, 100), capped(1000, 70), capped(29999, 60), capped(1, 60)};
  // A fall from 100 to 70 is a collapse. The second comes 180001 ms after the first and doesn't
  // pair with it; the third, 2000 ms after the second, does. The cap holds at 29999 ms and is gone
  // at 30000.
  EXPECT_THAT(caps, ElementsAre(0, 0, 0, 0, 0, 50, 50, 0));
}

TEST(ShareFlowCtrl, SitsOutTwoReportsAfterEachStep) {
  CShareModeLocalFlowCtrl flow(kScreen);
  std::vector<uint32_t> rates;
  for (int i = 0; i < 21; ++i) {
    const uint32_t rate = flow.GetFlowCtrl(0, 10).bitrate;
    // Every third answer is kept, so the list shows a single step of 30 between entries until 200
    // holds.
    if (i % 3 == 2) rates.push_back(rate);
  }
  EXPECT_THAT(rates, ElementsAre(50, 80, 110, 140, 170, 200, 200));
  Expect(flow, &CShareModeLocalFlowCtrl::GetFlowCtrl, {{0, 4, 249, 200}, {0, 5, 10, 140}, {0, 50, 500, 140}});
}

}  // namespace
}  // namespace veltro
