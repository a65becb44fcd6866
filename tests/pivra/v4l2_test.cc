// The V4L2 backend over a fake of its system calls.

#include "pivra/core/capture.h"
#include "pivra/core/devices.h"
#include "pivra/core/v4l2_catalog.h"
#include "tests/pivra/fake_v4l2.h"
#include "tests/pivra/watched_capture.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace veltro::test {
namespace {

using pivra::V4l2Mode;
using testing::ElementsAre;
using testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV, kNv12 = V4L2_PIX_FMT_NV12, kMjpeg = V4L2_PIX_FMT_MJPEG;
// The mode for tests that need just one; its frames are those of RedYuyv.
constexpr V4l2Mode kSmall{kYuyv, {16, 16}, 30};

// 16x16, all of it Y 81, Cb 90, Cr 240.
constexpr char kRedJpeg[] =
    "FFD8FFDB004300080808080808080808080808080808080808080808080808080808080808080808080808080808080808080808080808"
    "08080808080808080808080808080808FFC00011080010001003012200021100031100FFC4001600000300000000000000000000000000"
    "00000607FFC40014100100000000000000000000000000000000FFDA000C03010002000300003F005000165707FFD9";

// Padded rows of a repeated group of bytes.
Bytes Rows(int count, int length, const Bytes& group, Bytes bytes = {}) {
  for (int y = 0; y < count; ++y) {
    // The group repeats along the row and starts afresh in each one. Passing an earlier result as
    // bytes appends to it, which is how the two planes of an NV12 frame are put together.
    for (int x = 0; x < length; ++x) bytes.push_back(group[x % group.size()]);
    bytes.insert(bytes.end(), FakeV4l2::kRowPadding, 0);
  }
  return bytes;
}

// Two pixels share the four bytes Y, Cb, Y, Cr, so 16 pixels make a row of 32 bytes before the
// padding.
Bytes RedYuyv() { return Rows(16, 32, {81, 90, 81, 240}); }

class V4l2Test : public testing::Test {
 protected:
  // Runs after the captures local to a test body are gone, so anything still open or mapped by
  // then has leaked.
  ~V4l2Test() override { EXPECT_EQ(kernel->Held(), 0u); }

  std::string Plug(const char* name, FakeV4l2::Camera camera) {
    // The fake must know the camera before its node appears, because a running watch may open the
    // node as soon as it sees the file.
    kernel->Add(dev / name, std::move(camera));
    WriteFile(dev / name, "");
    return dev / name;
  }
  CScopePtr<IAVDCapture> NewCapture() const { return MakeRef<pivra::Capture>(catalog); }

  const TempDir dev;
  const std::shared_ptr<FakeV4l2> kernel = std::make_shared<FakeV4l2>();
  // Built from dev and kernel, so it has to be declared after both.
  const std::shared_ptr<pivra::CameraCatalog> catalog = std::make_shared<pivra::V4l2Catalog>(dev.path(), kernel);
};

TEST_F(V4l2Test, ListsCaptureNodesWithTheSizesAndRatesWeCanUse) {
  const std::string full(32, 'x');
  // Grey is a format we cannot convert, so this camera offers two sizes, listed from the smaller
  // up.
  Plug("video2", {.modes = {{kMjpeg, {1280, 720}, 30}, {V4L2_PIX_FMT_GREY, {64, 64}, 30}, {kYuyv, {640, 480}, 15}}});
  Plug("video3", {.abilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING});
  // A range has no list of sizes, so common ones that fit are offered. The fake knows a rate for
  // 1280x720 only, and the others count as 30.
  Plug("video4", {.modes = {{kNv12, {1280, 720}, 60}}, .size_range = true});
  // Nodes are ordered by number, so this comes after video4, where plain text order would put it
  // before video2. It has no modes and is listed all the same.
  Plug("video10", {.card = full, .bus = "pci"});
  Plug("radio0", {});
  WriteFile(dev / "video11", "");  // a node whose driver has gone

  WatchedCapture camera(NewCapture());
  EXPECT_THAT(camera.List(kDeviceStringName), ElementsAre("Webcam", "Webcam", full));
  // Two cameras with the same bus and name are told apart by a suffix.
  EXPECT_THAT(camera.List(kDeviceStringId),
              ElementsAre("v4l2:usb-1:Webcam", "v4l2:usb-1:Webcam#2", "v4l2:pci:" + full));

  std::vector<tagAVCamParam> formats;
  camera->SelectDevice(0);
  camera->GetCaptureFormats(formats);
  EXPECT_THAT(formats, ElementsAre(tagAVCamParam{2, 640, 480, 15}, tagAVCamParam{2, 1280, 720, 30}));
  camera->SelectDevice(1);
  camera->GetCaptureFormats(formats);
  EXPECT_THAT(formats, ElementsAre(tagAVCamParam{2, 320, 240, 30}, tagAVCamParam{2, 640, 480, 30},
                                   tagAVCamParam{2, 1280, 720, 60}));
}

TEST_F(V4l2Test, ConvertsEachPixelFormatAndSkipsDamagedFrames) {
  const CBIBuffer jpeg = Hex(kRedJpeg);
  const struct {
    uint32_t format;
    Bytes bytes;
  } cases[] = {
      {kYuyv, RedYuyv()},
      {kNv12, Rows(8, 16, {90, 240}, Rows(16, 16, {81}))},
      {kMjpeg, {jpeg.begin(), jpeg.end()}},
  };
  // The expected I420 frame has 256 luma bytes and two 8x8 chroma planes of 64 each, with no row
  // padding.
  Bytes red(256, 81);
  red.insert(red.end(), 64, 90);
  red.insert(red.end(), 64, 240);

  for (const auto& [format, bytes] : cases) {
    SCOPED_TRACE(format);
    const std::string node = Plug("video0", {.modes = {{format, {16, 16}, 30}}});
    WatchedCapture camera(NewCapture());
    ASSERT_EQ(camera.Start(0), S_OK);
    // Three rounds of five frames are 15, against 8 buffers. The buffers of skipped frames must
    // therefore be queued again too, or Emit would run out and return false.
    for (int round = 0; round < 3; ++round) {  // more frames than buffers
      // Nothing at all, half a frame, and a claimed 65536 bytes that exceed the 8192 of the
      // buffer.
      for (const size_t length : {size_t{0}, bytes.size() / 2, size_t{1} << 16}) {
        ASSERT_TRUE(kernel->Emit(node, Bytes(length, 7)));
      }
      // The length is right here, so only the error flag marks the frame as damaged.
      ASSERT_TRUE(kernel->Emit(node, Bytes(bytes.size(), 7), V4L2_BUF_FLAG_ERROR));
      ASSERT_TRUE(kernel->Emit(node, bytes));
      EXPECT_THAT(camera.frames.Take(1), ElementsAre(testing::Field(&CapturedFrame::bytes, red)));
    }
  }
}

TEST_F(V4l2Test, ARunningCameraMovesToTheModeThatServesANewSize) {
  const V4l2Mode qvga{kYuyv, {320, 240}, 30}, vga{kYuyv, {640, 480}, 30}, hd{kMjpeg, {1280, 720}, 30};
  const V4l2Mode wide{kMjpeg, {960, 540}, 30};
  const std::string node = Plug(
      "video0",
      {.modes = {{kMjpeg, {640, 480}, 60}, hd, wide, {kYuyv, {1280, 720}, 10}, vga, qvga, {kYuyv, {1920, 1080}, 5}}});
  WatchedCapture camera(NewCapture());
  ASSERT_EQ(camera.Start(0), S_OK);
  EXPECT_EQ(kernel->Streaming(node), qvga);

  // A mode should cover the size at a usable rate: 480x360 takes 640x480, and 1280x720 takes MJPEG
  // at 30 over YUYV at 10. 640x360 goes to 960x540, which has its shape, though 640x480 would
  // cover it. 1920x1080 exists only at 5 frames per second, so the smaller 1280x720 serves it.
  const std::pair<tagSIZE, V4l2Mode> cases[] = {
      {{480, 360}, vga}, {{1280, 720}, hd}, {{640, 360}, wide}, {{1920, 1080}, hd}, {{160, 120}, qvga}};
  for (const auto& [size, mode] : cases) {
    camera->SetCaptureSize(size.cx, size.cy);
    EXPECT_TRUE(WaitUntil([&, &mode = mode] {
      // The empty frame wakes a thread that is polling the camera, and is itself skipped as
      // damaged.
      kernel->Emit(node, {});
      return kernel->Streaming(node) == mode;
    })) << size.cx;
  }
}

TEST_F(V4l2Test, AStartThatFailsSaysWhyAndHoldsNothing) {
  // The four fail at different stages: at opening, at choosing a mode, and at two requests made
  // with the camera already open.
  const std::pair<FakeV4l2::Camera, const char*> cases[] = {
      {{.modes = {kSmall}, .open_error = EACCES}, "cannot open: Permission denied"},
      {{.modes = {{V4L2_PIX_FMT_GREY, {16, 16}, 30}}}, "YUYV, NV12 or MJPEG"},
      {{.modes = {kSmall}, .failing_request = VIDIOC_QBUF}, "cannot queue"},
      {{.modes = {kSmall}, .failing_request = VIDIOC_STREAMON}, "cannot stream"},
  };
  for (const auto& [device, reason] : cases) {
    Plug("video0", device);
    WatchedCapture camera(NewCapture());
    EXPECT_EQ(camera.Start(0), E_FAIL) << reason;
    EXPECT_THAT(camera.log.all(), ElementsAre(HasSubstr(reason)));
    // Checked while the capture object still exists, so the failed start itself must have let go,
    // not the destructor.
    EXPECT_EQ(kernel->Held(), 0u) << reason;
  }
}

TEST_F(V4l2Test, ACameraInUseIsBusyUntilItsStopReturns) {
  Plug("video0", {.modes = {kSmall}});
  WatchedCapture first(NewCapture()), second(NewCapture());
  ASSERT_EQ(first.Start(0), S_OK);
  EXPECT_EQ(second.Start(0), E_FAIL);
  EXPECT_THAT(second.log.all(), ElementsAre(HasSubstr("busy")));
  first->Stop();
  // There is no waiting between the two calls: the buffers have to be given back before Stop
  // returns.
  EXPECT_EQ(second.Start(0), S_OK);
}

TEST_F(V4l2Test, ACameraThatFailsIsClosedBeforeItsLossIsReported) {
  // Start does not dequeue, so it succeeds, and the failure comes with the first frame.
  const std::string node = Plug("video0", {.modes = {kSmall}, .failing_request = VIDIOC_DQBUF});
  Recorder<size_t> held;
  WatchedCapture camera(NewCapture());
  camera.during_no_frame = [&] {
    // The same callback also reports mere silence while the capture goes on, so only the call that
    // finds it ended is counted.
    if (camera->IsCapturing() == S_FALSE) held.Add(kernel->Held());
  };
  ASSERT_EQ(camera.Start(0), S_OK);
  ASSERT_TRUE(kernel->Emit(node, RedYuyv()));
  EXPECT_THAT(held.Take(1), ElementsAre(0));
  camera->Stop();
}

TEST_F(V4l2Test, SilenceIsReportedAndUnpluggingEndsTheCapture) {
  DetectRecorder detected;
  const auto devices = MakeRef<pivra::Devices>([this] { return catalog; });
  devices->SetCameraDetectCallback(&detected);
  const std::string node = Plug("video0", {.modes = {kSmall}});
  EXPECT_EQ(detected.counts.Take(1).at(0), 1u);

  WatchedCapture camera(NewCapture());
  ASSERT_EQ(camera.Start(0), S_OK);
  // No frame has been emitted yet. The silence is reported but does not end the capture, which
  // delivers the next frame as usual.
  EXPECT_EQ(camera.no_frames.Take(1).size(), 1u);
  ASSERT_TRUE(kernel->Emit(node, RedYuyv()));
  camera.AwaitFrame({16, 16});

  // The driver fails first and the node goes after it, so the log gives the cause from the failed
  // request, ENODEV.
  kernel->Disconnect(node);
  std::filesystem::remove(node);
  EXPECT_THAT(camera.log.Take(1), ElementsAre(HasSubstr("No such device")));
  EXPECT_EQ(camera->IsCapturing(), S_FALSE);
  // Looks through all the counts told so far, as a count of 0 need not be the first to arrive.
  EXPECT_TRUE(WaitUntil([&] { return std::ranges::count(detected.counts.all(), 0u) > 0; }));
}

}  // namespace
}  // namespace veltro::test
