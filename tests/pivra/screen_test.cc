/*
 * Checks screen capture against an X server that each test starts for itself, or leaves out to see
 * the failure. Windows of known colour are placed at known spots, so a frame's size and single
 * pixels tell which part of the screen was taken. The last test moves one capture object from the
 * screen to a camera.
 */
#include "os/screen.h"

#include "tests/pivra/watched_capture.h"
#include "tests/support/virtual_cameras.h"
#include "tests/support/x_server.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The three differences share one allowance of 3, for rounding in the conversion.
MATCHER_P3(IsYuv, y, u, v, "") { return std::abs(arg[0] - y) + std::abs(arg[1] - u) + std::abs(arg[2] - v) <= 3; }

const auto kBlack = IsYuv(16, 128, 128);
const auto kRed = IsYuv(81, 90, 240);
const auto kBlue = IsYuv(41, 240, 110);

TEST(ScreenTest, WithoutADisplayThereIsNoSizeAndNoStart) {
  EXPECT_EQ(os::GetScreenMetrics(), (os::ScreenMetrics{0, 0, 96}));
  WatchedCapture screen;
  screen->SetScreenCapture({}, 0, 5, 0);
  EXPECT_EQ(screen->Start(), E_FAIL);
  EXPECT_THAT(screen.log.all(), ElementsAre(HasSubstr("no X display")));
}

TEST(ScreenTest, MetricsFollowTheDesktopsDpi) {
  XServer server(1920, 1080);
  // From 144 dpi on the size is given in scaled units, 1920 * 96 / 144 = 1280, while 120 leaves it
  // unscaled. A value of 0 counts as 96.
  const struct {
    const char* resources;
    os::ScreenMetrics metrics;
  } cases[] = {
      {"", {1920, 1080, 96}},
      {"Xft.dpi:\t144\n", {1280, 720, 144}},
      {"Xcursor.size:\t24\nXft.dpi: 120\n", {1920, 1080, 120}},
      {"Xft.dpi:\t0\n", {1920, 1080, 96}},
  };
  for (const auto& [resources, metrics] : cases) {
    server.SetResources(resources);
    EXPECT_EQ(os::GetScreenMetrics(), metrics) << resources;
  }
}

TEST(ScreenTest, CapturesTheScreenARegionOrAWindowUntilTheServerGoes) {
  XServer server(160, 120);
  server.ShowWindow({0, 0, 80, 60}, 0xFF0000);
  const uint32_t window = server.ShowWindow({100, 80, 140, 110}, 0x0000FF);
  WatchedCapture screen;

  screen->SetScreenCapture({200, 0, 300, 100}, 0, 30, 0);
  EXPECT_EQ(screen->Start(), E_FAIL);
  screen->SetScreenCapture({}, window + 1000, 30, 0);
  EXPECT_EQ(screen->Start(), E_FAIL);

  // Cut at the screen's bottom the region is 61x80, and even sizes make it 60x80. Its pixel (19,
  // 19) is (79, 59) on the screen, the red window's last; (40, 40) is (100, 80), the blue one's
  // first.
  screen->SetScreenCapture({60, 40, 121, 500}, 0, 30, 0);
  ASSERT_EQ(screen->Start(), S_OK);
  CapturedFrame frame = screen.AwaitFrame({60, 80});
  EXPECT_THAT(frame.Yuv(19, 19), kRed);
  EXPECT_THAT(frame.Yuv(20, 20), kBlack);
  EXPECT_THAT(frame.Yuv(40, 40), kBlue);

  // The running capture takes the new area without another Start.
  screen->SetScreenCapture({}, 0, 30, 0);
  frame = screen.AwaitFrame({160, 120});
  EXPECT_THAT(frame.Yuv(0, 0), kRed);
  EXPECT_THAT(frame.Yuv(159, 119), kBlack);

  screen->SetOutputFormat(kCaptureFormatRgb32);
  screen->SetScreenCapture({}, window, 30, 0);
  frame = screen.AwaitFrame({40, 30});
  EXPECT_EQ(frame.format, kCaptureFormatRgb32);
  ASSERT_EQ(frame.bytes.size(), 40u * 30 * 4);
  EXPECT_THAT(std::vector(frame.bytes.begin(), frame.bytes.begin() + 3), ElementsAre(255, 0, 0));

  server.Stop();
  EXPECT_EQ(screen.no_frames.Take(1).size(), 1u);
  EXPECT_EQ(screen->IsCapturing(), S_FALSE);
}

TEST(ScreenTest, OneObjectSwitchesBetweenScreenAndCamera) {
  XServer server(64, 48);
  VirtualCameras cameras;
  cameras.Plug("front");
  WatchedCapture capture;
  capture->UseScreen(1);
  // Index 0 would be "front", but the screen's 64x48 shows that UseScreen prevails.
  ASSERT_EQ(capture.Start(0), S_OK);
  capture.AwaitFrame({64, 48});

  capture->SetCaptureParam(kCaptureParamCamera, 1, 0, 0, 0);
  ASSERT_EQ(capture->Start(), S_OK);
  capture.AwaitFrame({320, 240});
}

}  // namespace
}  // namespace veltro::test
