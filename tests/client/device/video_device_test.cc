// The video devices, through the exported interface.
#include <atomic>
#include <map>
#include <thread>

#include "client/context_impl.h"
#include "client/device/remote_video_device.h"
#include "keel/clock_control.h"
#include "tests/client/device/device_fixture.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What matters of a picture of even brightness.
struct Picture {
  ColorFormat format = COLOR_FORMAT_I420;
  uint32_t width = 0;
  uint32_t height = 0;
  int first_byte = 0;
};

bool IsNear(int value, int expected) { return std::abs(value - expected) <= 4; }

// Takes a device's previews, and checks that each is as long as it says.
class Screen final : public AVRemoteVideoDevice::Delegate {
 public:
  explicit Screen(AVSupportVideoPreview& device) {
    device.SetPreviewCallback([](VideoFrame* frame, void* self) { static_cast<Screen*>(self)->Show(*frame); }, this);
  }

  bool Shows(const std::string& identifier, const Picture& expected) {
    const Picture& shown = newest[identifier];
    return shown.format == expected.format && shown.width == expected.width && shown.height == expected.height &&
           IsNear(shown.first_byte, expected.first_byte);
  }

  std::map<std::string, Picture> newest;
  int previews = 0;
  int delegate_calls = 0;
  std::function<void(const VideoFrame&)> on_preview;

 private:
  void Keep(const VideoFrame& frame) {
    const VideoFrameDesc& desc = frame.desc;
    EXPECT_EQ(std::this_thread::get_id(), main_thread_);
    EXPECT_EQ(frame.data_size, desc.width * desc.height * (desc.color_format == COLOR_FORMAT_RGB24 ? 6 : 3) / 2);
    newest[frame.identifier] = {desc.color_format, desc.width, desc.height, frame.data[0]};
  }

  void Show(const VideoFrame& frame) {
    Keep(frame);
    ++previews;
    if (on_preview) on_preview(frame);
  }

  void OnFrameReceive(VideoFrame* frame, void*) override {
    ++delegate_calls;
    Keep(*frame);
  }

  const std::thread::id main_thread_ = std::this_thread::get_id();
};

VideoFrame FrameOf(CBIBuffer& picture, uint32_t width, uint32_t height) {
  return {"", {COLOR_FORMAT_I420, width, height}, static_cast<uint32_t>(picture.size()), picture.data()};
}

void Paint(VideoFrame& frame, uint8_t luma) {
  std::ranges::copy(FlatPicture(frame.desc.width, frame.desc.height, luma), frame.data);
}

class VideoDevices : public DeviceTest {
 protected:
  // A camera that films an even brightness, at 64 by 48.
  std::string PlugFlatCamera(const std::string& name, uint8_t luma) {
    const CBIBuffer picture = FlatPicture(64, 48, luma);
    return PlugClip(name, "YUV4MPEG2 W64 H48 F30:1\nFRAME\n" + std::string(picture.begin(), picture.end()));
  }

  std::string PlugClip(const std::string& name, const std::string& clip) {
    const std::string id = cameras.PlugY4m(name, clip) + '\0';
    EXPECT_TRUE(WaitUntil([&] { return video->GetDeviceById(id) != nullptr; }));
    return id;
  }

  void Unplug(const std::string& name, const std::string& id) {
    cameras.Unplug(name);
    EXPECT_TRUE(WaitUntil([&] { return video->GetDeviceById(id) == nullptr; }));
  }

  // Waits until `count` different states were asked for in turn, after the first `before` requests.
  std::vector<uint32_t> StatesAskedSince(size_t before, size_t count) {
    std::vector<uint32_t> states;
    EXPECT_TRUE(WaitUntil([&] {
      states.clear();
      const auto requests = host.server().Requests(service::cmd::kChangeState);
      for (const auto& request : std::span(requests).subspan(before)) {
        if (states.empty() || states.back() != request.body[0]) states.push_back(request.body[0]);
      }
      return states.size() >= count;
    }));
    Settle();
    return states;
  }

  // Waits until another member sees that brightness.
  [[nodiscard]] bool IsSeen(
      uint8_t luma, const std::function<void()>& feed = [] {}) {
    return WaitUntil([&] {
      feed();
      const std::optional<ShownPicture> seen = Seen();
      return seen && IsNear(seen->data.front(), luma);
    });
  }
};

// ---- Selection ----

TEST_F(VideoDevices, OneSourceIsSelectedAtATime) {
  EXPECT_THAT(video.Inputs(), ElementsAre(DEVICE_EXTERNAL_CAPTURE, camera_a, camera_b));
  EXPECT_THAT(video.Outputs(), ElementsAre(DEVICE_REMOTE_VIDEO));
  EXPECT_EQ(video->SelectInputDevice(DEVICE_REMOTE_VIDEO, true), AV_ERR_DEVICE_NOT_EXIST);
  EXPECT_EQ(video->SelectOutputDevice(camera_a, true), AV_ERR_DEVICE_NOT_EXIST);

  ASSERT_EQ(video->SelectInputDevice(camera_a, true), AV_OK);
  EXPECT_EQ(video->SelectInputDevice(camera_b, true), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_EQ(video.AwaitCompletion(), Completion{.id = camera_a});
  EXPECT_EQ(video.Select(DEVICE_EXTERNAL_CAPTURE), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_EQ(video.Select(camera_b), AV_OK);
  EXPECT_THAT(video.Selected(), ElementsAre(camera_b));
  EXPECT_TRUE(IsAnnounced(true));

  EXPECT_EQ(video.Deselect(camera_b), AV_OK);
  EXPECT_TRUE(IsAnnounced(false));
  EXPECT_EQ(video.Select(DEVICE_EXTERNAL_CAPTURE), AV_OK);
  EXPECT_EQ(video.Select(camera_a), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_TRUE(IsAnnounced(true));
}

TEST_F(VideoDevices, OffAndOnAtOnceLeavesTheVideoOn) {
  ASSERT_EQ(video.Select(DEVICE_EXTERNAL_CAPTURE), AV_OK);
  ASSERT_TRUE(IsAnnounced(true));
  const size_t before = host.server().Count(service::cmd::kChangeState);
  ASSERT_EQ(video->SelectInputDevice(DEVICE_EXTERNAL_CAPTURE, false), AV_OK);
  ASSERT_EQ(video->SelectInputDevice(camera_a, true), AV_OK);
  EXPECT_THAT(StatesAskedSince(before, 2), ElementsAre(kAVStateAudio, kAVStateAudioVideo));
}

TEST_F(VideoDevices, ARefusalLeavesTheRunningCameraAlone) {
  const std::string camera = PlugFlatCamera("c", 60);
  ASSERT_EQ(video.Select(camera), AV_OK);
  video->ClearSelectedDevice(false);
  EXPECT_EQ(video.Select(camera), AV_ERR_HAS_IN_THE_STATE);
  Settle();
  Seen();
  EXPECT_TRUE(IsSeen(60));
  EXPECT_TRUE(IsAnnounced(true));
}

TEST_F(VideoDevices, ACameraThatDoesNotOpenIsTakenBack) {
  const std::string broken = PlugClip("c", "no film");
  ASSERT_EQ(video.Select(camera_a), AV_OK);
  ASSERT_TRUE(IsAnnounced(true));
  EXPECT_EQ(video.Select(broken), AV_ERR_FAILED);
  EXPECT_THAT(video.Selected(), IsEmpty());
  EXPECT_TRUE(IsAnnounced(false));
  EXPECT_EQ(video.Select(camera_a), AV_OK);
  EXPECT_TRUE(IsAnnounced(true));
}

// ---- Cameras ----

TEST_F(VideoDevices, WhatTheHostPaintsIsSentAndPreviewed) {
  auto& camera = video.Get<AVCameraDevice>(PlugFlatCamera("c", 60));
  camera.SetPreTreatmentFun(
      [](VideoFrame* frame, void*) {
        EXPECT_EQ(frame->data[0], 60);
        Paint(*frame, 235);
      },
      nullptr);
  Screen screen(camera);
  ASSERT_EQ(video.Select(camera.GetId()), AV_OK);
  EXPECT_TRUE(IsSeen(235));
  EXPECT_TRUE(WaitUntil([&] { return screen.Shows("", {COLOR_FORMAT_I420, 64, 48, 235}); }));
  camera.SetPreviewParam("", 160, 120, COLOR_FORMAT_RGB24);
  EXPECT_TRUE(WaitUntil([&] { return screen.Shows("", {COLOR_FORMAT_RGB24, 160, 120, 255}); }));
  camera.SetPreviewParam("", 0, 0, COLOR_FORMAT_RGB24);
  EXPECT_TRUE(WaitUntil([&] { return screen.Shows("", {COLOR_FORMAT_RGB24, 64, 48, 255}); }));
  ASSERT_EQ(video.Deselect(camera.GetId()), AV_OK);
}

TEST_F(VideoDevices, APreviewThatCannotBeMadeIsDropped) {
  auto& camera = video.Get<AVCameraDevice>(PlugFlatCamera("c", 60));
  Screen screen(camera);
  Recorder<int> frames;
  camera.SetFrameDataCallback([](VideoFrame*, void* data) { static_cast<Recorder<int>*>(data)->Add(0); }, &frames);
  for (const Picture& wish : {Picture{static_cast<ColorFormat>(3), 64, 48}, {COLOR_FORMAT_I420, 30000, 30000}}) {
    camera.SetPreviewParam("", wish.width, wish.height, wish.format);
    ASSERT_EQ(video.Select(camera.GetId()), AV_OK);
    EXPECT_GE(frames.Take(3).size(), 3u);
    ASSERT_EQ(video.Deselect(camera.GetId()), AV_OK);
    frames.Take();
  }
  EXPECT_EQ(screen.previews, 0);
}

TEST_F(VideoDevices, AMainThreadThatLagsGetsTheNewestPicture) {
  // Numbers the pictures, and holds up the sixth that comes while the main thread lags.
  struct Filter {
    std::atomic<bool> lagging = false;
    int number = 0;
    CKLEvent held, released;
  } filter;
  auto& camera = video.Get<AVCameraDevice>(camera_a);
  camera.SetPreTreatmentFun(
      [](VideoFrame* frame, void* data) {
        Filter& filter = *static_cast<Filter*>(data);
        Paint(*frame, filter.lagging ? ++filter.number : 0);
        if (filter.number != 6) return;
        filter.held.Post();
        filter.released.Wait(kPatience);
      },
      &filter);
  Screen screen(camera);
  ASSERT_EQ(video.Select(camera_a), AV_OK);

  screen.previews = 0;
  filter.lagging = true;
  EXPECT_TRUE(filter.held.Wait(kPatience));
  RunPendingCalls(0);
  EXPECT_EQ(screen.previews, 1);
  EXPECT_EQ(screen.newest[""].first_byte, 5);
  filter.released.Post();
  host.DestroyContext();
}

TEST_F(VideoDevices, CamerasComeAndGo) {
  int changes = 0;
  video->SetDeviceChangeCallback([](AVDeviceMgr*, void* count) { ++*static_cast<int*>(count); }, &changes);
  const std::string dark = PlugFlatCamera("c", 60), bright = PlugFlatCamera("d", 200);
  const AVDevice* const unplugged = video->GetDeviceById(camera_a);
  Unplug("a", camera_a);
  EXPECT_GE(changes, 3);
  EXPECT_THAT(video.Inputs(), ElementsAre(bright, dark, DEVICE_EXTERNAL_CAPTURE, camera_b));
  EXPECT_EQ(unplugged->GetId(), camera_a);  // the host's pointer is still good
  EXPECT_EQ(video.Select(camera_a), AV_ERR_DEVICE_NOT_EXIST);

  ASSERT_EQ(video.Select(dark), AV_OK);  // whose index has changed
  EXPECT_TRUE(IsSeen(60));
  Screen screen(video.Get<AVCameraDevice>(dark));
  Unplug("b", camera_b);  // and changes again while it runs
  screen.previews = 0;
  EXPECT_TRUE(WaitUntil([&] { return screen.previews > 1; }));

  Unplug("c", dark);
  EXPECT_THAT(video.Selected(), IsEmpty());
  EXPECT_TRUE(IsAnnounced(false));
  ASSERT_EQ(PlugFlatCamera("c", 130), dark);
  ASSERT_EQ(video.Select(dark), AV_OK);
  EXPECT_TRUE(IsSeen(130));
  host.DestroyContext();
}

TEST_F(VideoDevices, TheEngineMayKnowOfAChangeBeforeTheManager) {
  const std::string camera = PlugFlatCamera("c", 60);
  cameras.Unplug("a");
  static_cast<AVContextImpl*>(host.context())->GetVideoLogic()->EnumDevice(nullptr);
  kl::SettleTasks();

  const size_t before = host.server().Count(service::cmd::kChangeState);
  ASSERT_NE(video->GetDeviceById(camera_a), nullptr);
  EXPECT_EQ(video.Select(camera_a), AV_ERR_DEVICE_NOT_EXIST);
  EXPECT_THAT(StatesAskedSince(before, 2), ElementsAre(kAVStateAudioVideo, kAVStateAudio));
  EXPECT_FALSE(static_cast<AVContextImpl*>(host.context())->GetVideoLogic()->IsEncodeStarted());
  ASSERT_EQ(video.Select(camera), AV_OK);
  EXPECT_TRUE(IsSeen(60));
}

// ---- External capture ----

TEST_F(VideoDevices, ExternalPicturesAreCheckedAndSent) {
  auto& capture = video.Get<AVExternalCapture>(DEVICE_EXTERNAL_CAPTURE);
  ASSERT_EQ(video.Select(DEVICE_EXTERNAL_CAPTURE), AV_OK);
  CBIBuffer ample = FlatPicture(1280, 960, 0);
  const struct {
    const char* why;
    VideoFrame frame;
  } refused[] = {
      {"too wide", FrameOf(ample, 1280, 960)},
      {"not 4:3", FrameOf(ample, 640, 360)},
      {"4:3 in 32 bits only", FrameOf(ample, 640, 480 + (1u << 30))},
      {"no size", FrameOf(ample, 0, 0)},
      {"not I420", {"", {COLOR_FORMAT_RGB24, 640, 480}, 921600, ample.data()}},
      {"no data", {"", {COLOR_FORMAT_I420, 640, 480}, 460800, nullptr}},
      {"a byte short", {"", {COLOR_FORMAT_I420, 640, 480}, 460799, ample.data()}},
  };
  for (auto [why, frame] : refused) EXPECT_EQ(capture.OnCaptureFrame(frame), AV_ERR_INVALID_ARGUMENT) << why;
  // The host may learn why at once.
  EXPECT_EQ(LevelOf(host.LogSoFar(), "The picture is empty or incomplete. data_size = 460799."), 'F');

  CBIBuffer picture = FlatPicture(640, 480, 170);
  VideoFrame frame = FrameOf(picture, 640, 480);
  EXPECT_TRUE(IsSeen(170, [&] { EXPECT_EQ(capture.OnCaptureFrame(frame), AV_OK); }));
}

TEST_F(VideoDevices, AFeedingThreadMayStopAsLateAsTheExitCallback) {
  auto& capture = video.Get<AVExternalCapture>(DEVICE_EXTERNAL_CAPTURE);
  ASSERT_EQ(video.Select(DEVICE_EXTERNAL_CAPTURE), AV_OK);
  CKLEvent stop;
  std::thread feeder([&] {
    CBIBuffer picture = FlatPicture(64, 48, 170);
    VideoFrame frame = FrameOf(picture, 64, 48);
    while (!stop.Wait(1ms)) capture.OnCaptureFrame(frame);
    EXPECT_EQ(capture.OnCaptureFrame(frame), AV_OK);
  });
  host.on_line = [&](const std::string& line) {
    if (!line.starts_with("exit")) return;
    stop.Post();
    feeder.join();
  };
  EXPECT_TRUE(IsSeen(170));
  host.server().Kick(kMe);
  EXPECT_EQ(host.AwaitResult("exit "), AV_ERR_SERVER_NO_PERMISSION);
}

// ---- Remote video ----

TEST_F(VideoDevices, EachMemberIsShownAsTheHostAsks) {
  Peer ann(host, kAnn), bob(host, kBob);
  auto& remote = video.Get<AVRemoteVideoDevice>(DEVICE_REMOTE_VIDEO);
  Screen screen(remote);
  remote.SetDelegate(&screen, nullptr);
  screen.on_preview = [](const VideoFrame& frame) { EXPECT_EQ(frame.data[0] > 128, frame.identifier == "ann"); };
  ASSERT_EQ(host.RequestViewList({"ann", "bob"}), AV_OK);
  const auto are_shown = [&](const Picture& of_ann, const Picture& of_bob) {
    return WaitUntil([&] {
      ann.Show(160, 120, 235);
      bob.Show(64, 48, 16);
      return screen.Shows("ann", of_ann) && screen.Shows("bob", of_bob);
    });
  };
  const Picture plain_ann{COLOR_FORMAT_I420, 160, 120, 235}, plain_bob{COLOR_FORMAT_I420, 64, 48, 16};
  EXPECT_TRUE(are_shown(plain_ann, plain_bob));

  remote.SetPreviewParam("", 32, 24, COLOR_FORMAT_RGB24);
  EXPECT_TRUE(are_shown({COLOR_FORMAT_RGB24, 32, 24, 255}, {COLOR_FORMAT_RGB24, 32, 24, 0}));
  remote.SetPreviewParam("ann", 80, 60, COLOR_FORMAT_RGB24);  // forgets the wish for everybody
  EXPECT_TRUE(are_shown({COLOR_FORMAT_RGB24, 80, 60, 255}, plain_bob));
  // Neither of these can be made as asked, and the frames say what they are.
  remote.SetPreviewParam("ann", 41, 31, COLOR_FORMAT_I420);
  remote.SetPreviewParam("bob", 128, 96, static_cast<ColorFormat>(3));
  EXPECT_TRUE(are_shown({COLOR_FORMAT_I420, 42, 32, 235}, {COLOR_FORMAT_I420, 128, 96, 16}));
  EXPECT_EQ(screen.delegate_calls, screen.previews);

  // Wishes are the preview callback's; the delegate alone gets the pictures as they come.
  remote.SetPreviewCallback(nullptr, nullptr);
  EXPECT_TRUE(are_shown(plain_ann, plain_bob));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pictures handed to the device as the engine would, one round at a time: of Ann, of Bob, whose view stays after he
// has left, and of Cat, whom no view asked for. Only Ann's reach the host, and the others' say so in few lines.
TEST_F(VideoDevices, OnlyViewedMembersThatTheRoomListsAreShown) {
  Peer ann(host, kAnn), bob(host, kBob);
  auto& remote = video.Get<AVRemoteVideoDeviceImpl>(DEVICE_REMOTE_VIDEO);
  Screen screen(remote);
  ASSERT_EQ(host.RequestViewList({"ann", "bob"}), AV_OK);
  host.server().RemoveMember(kTestRoom, kBob);
  ASSERT_TRUE(WaitUntil([&] { return host.room()->GetEndpointById("bob") == nullptr; }));
  Settle();
  screen.newest.clear();

  const CBIBuffer picture = FlatPicture(64, 48, 200);
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    for (const uint64_t tiny_id : {kAnn, kBob, kCat}) {
      remote.DoRender(tiny_id, VideoKind::kCamera, picture, {64, 48}, 0, kVideoSrcCamera);
    }
    Settle();
  }
  std::vector<std::string> shown;
  for (const auto& [identifier, newest] : screen.newest) shown.push_back(identifier);
  EXPECT_THAT(shown, ElementsAre("ann"));
  const std::string log = host.LogSoFar();
  EXPECT_EQ(Count(log, "video of a member the room has not listed, tiny id = " + std::to_string(kBob)), 1u) << log;
  // The first and the tenth.
  EXPECT_EQ(Count(log, "tiny id is not exist. tiny id = " + std::to_string(kCat)), 2u) << log;
  EXPECT_EQ(Count(log, "tiny id is not exist. tiny id = " + std::to_string(kCat) + ". (10 times)"), 1u) << log;
}

TEST_F(VideoDevices, ThePicturesOfTenSecondsAreCountedInTheLog) {
  Peer ann(host, kAnn);
  Screen screen(video.Get<AVRemoteVideoDevice>(DEVICE_REMOTE_VIDEO));
  ASSERT_EQ(host.RequestView("ann"), AV_OK);
  for (const uint8_t luma : {100, 200}) {
    ASSERT_TRUE(WaitUntil([&] {
      ann.Show(64, 48, luma);
      return screen.Shows("ann", {COLOR_FORMAT_I420, 64, 48, luma});
    }));
    if (luma == 100) kl::AdvanceClock(10s);
  }
  EXPECT_THAT(host.FinishLog(),
              testing::ContainsRegex("DORENDER in 10 secs, id = ann, tinyId = 5000000002, cnt = [1-9][0-9]*\\."));
}

TEST_F(VideoDevices, TheHostMayDestroyTheContextFromAPreview) {
  Peer ann(host, kAnn);
  auto& remote = video.Get<AVRemoteVideoDevice>(DEVICE_REMOTE_VIDEO);
  Screen screen(remote);
  remote.SetDelegate(&screen, nullptr);
  ASSERT_EQ(video.Select(camera_a), AV_OK);
  screen.on_preview = [&](const VideoFrame& frame) {
    host.DestroyContext();
    EXPECT_TRUE(IsNear(frame.data[0], 235));  // the frame is good to the end of the call
  };
  ASSERT_EQ(host.RequestView("ann"), AV_OK);
  ASSERT_TRUE(WaitUntil([&] {
    ann.Show(160, 120, 235);
    return !host.context();
  }));
  Settle();
  EXPECT_EQ(screen.previews, 1);
  EXPECT_EQ(screen.delegate_calls, 0);
}

TEST_F(VideoDevices, TheHostMayDestroyTheContextFromACompletion) {
  video.on_completion = [&] { host.DestroyContext(); };
  ASSERT_EQ(video->SelectInputDevice(camera_a, true), AV_OK);
  EXPECT_EQ(video.AwaitCompletion(), Completion{.id = camera_a});
  EXPECT_EQ(host.context(), nullptr);
}

}  // namespace
}  // namespace veltro::test
