// The plug-in as the library loads it, with virtual cameras.

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include "pivra/core/capture.h"
#include "pivra/core/devices.h"
#include "pivra/core/virtual_catalog.h"
#include "tests/pivra/watched_capture.h"
#include "tests/support/refused_threads.h"
#include "tests/support/resources.h"
#include "tests/support/virtual_cameras.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The size the pattern camera delivers until SetCaptureSize asks for another.
constexpr tagSIZE kPreset{320, 240};
// A 2x2 frame in 4:2:0 is four luma bytes and one byte for each chroma plane, so "aaaabc" is
// exactly one frame, at 100 frames per second.
constexpr char kTinyClip[] = "YUV4MPEG2 W2 H2 F100:1\nFRAME\naaaabc";

class CaptureTest : public testing::Test {
 protected:
  VirtualCameras cameras;
  // Declared after cameras because its initializer plugs into them. It keeps the id that
  // SelectDeviceById takes.
  const std::string front = cameras.Plug("front");
};

TEST(CameraListTest, TheEnvironmentNamesTheCameras) {
  const TempDir folder;
  const std::string clip = folder / "clip.y4m", comma = folder / "a,b.y4m";
  WriteFile(clip, kTinyClip);
  WriteFile(comma, kTinyClip);
  WriteFile(folder / "notes.txt", "");
  // A repeated camera gets "#2" so that ids stay unique. Missing files and empty entries between
  // commas are skipped. A list that is itself the path of a file counts as one entry, even with a
  // comma in it. A folder stands for its .y4m files in name order, so "a,b.y4m" comes before
  // "clip.y4m" and notes.txt is left out.
  const struct {
    std::string list;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {}},
      {"none", {}},
      {"pattern,pattern", {"virtual:pattern", "virtual:pattern#2"}},
      {clip + ",missing.y4m,,pattern", {"virtual:" + clip, "virtual:pattern"}},
      {comma, {"virtual:" + comma}},
      {folder.path(), {"virtual:" + comma, "virtual:" + clip}},
  };
  for (const auto& [list, ids] : cases) {
    setenv("VELTRO_CAMERAS", list.c_str(), 1);
    EXPECT_EQ(WatchedCapture().List(kDeviceStringId), ids) << list;
  }
  // Leaves the process with a list that names no cameras, rather than with the last case's folder.
  setenv("VELTRO_CAMERAS", "none", 1);
}

TEST_F(CaptureTest, ThePatternMovesAndFollowsTheSizeWhileRunning) {
  WatchedCapture camera;
  ASSERT_EQ(camera.Start(0), S_OK);
  const auto frames = camera.frames.Take(2);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].format, kCaptureFormatI420);
  EXPECT_EQ(frames[0].size, kPreset);
  EXPECT_EQ(frames[0].bytes.size(), 320u * 240 * 3 / 2);
  EXPECT_NE(frames[0].bytes, frames[1].bytes);

  // Both refusals leave the running capture as it is; the next call still resizes it without a new
  // Start.
  EXPECT_EQ(camera->SetCaptureSize(0, 120), E_INVALIDARG);
  EXPECT_EQ(camera->SetCaptureSize(160, -120), E_INVALIDARG);
  // I420 halves its chroma planes in both directions, so odd sizes are rounded down to even ones:
  // 163x91 gives 162x90, a frame of 162 * 90 * 3 / 2 = 21870 bytes.
  EXPECT_EQ(camera->SetCaptureSize(163, 91), S_OK);
  EXPECT_EQ(camera.AwaitFrame({162, 90}).bytes.size(), 162u * 90 * 3 / 2);
  // The width is in the upper 16 bits and the height in the lower. There is one entry only, so the
  // change of size was not told as another first frame.
  EXPECT_THAT(camera.first_frames.all(), ElementsAre(320 << 16 | 240));

  camera->Stop();
  EXPECT_EQ(camera->IsCapturing(), S_FALSE);
}

TEST_F(CaptureTest, TheInfoValuesNoticeABusyProcessor) {
  for (const auto value : {&IAVDDevices::GetFirstInfoValue, &IAVDDevices::GetSecondInfoValue}) {
    // A single reading may still be 0, so the spin and the reading are repeated until one shows
    // load. The 20 ms of spinning come first, to give each reading something to notice.
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < start + 20ms;) {
      }
      const uint16_t load = (*CreateAVDDevices().*value)();
      EXPECT_LE(load, 10000);
      return load > 0;
    }));
  }
}

TEST_F(CaptureTest, SelectingLeavesARunningCaptureAloneUntilTheNextStart) {
  cameras.PlugY4m("rear", kTinyClip);
  WatchedCapture camera;
  ASSERT_EQ(camera.Start(0), S_OK);
  camera.AwaitFrame(kPreset);
  // A Start with nothing newly selected succeeds and leaves the capture running; the single entry
  // in first_frames below shows that it did not begin again.
  EXPECT_EQ(camera->Start(), S_OK);
  // Listing while the capture runs is what moves the selection here: nothing else selects "rear",
  // yet the next Start plays its 2x2 frames.
  EXPECT_THAT(camera.List(kDeviceStringName), ElementsAre("front", "rear"));
  // Drops the frames recorded so far, so that those checked next were delivered after the listing.
  camera.frames.Take();
  EXPECT_EQ(camera.frames.Take(2).back().size, kPreset);
  EXPECT_EQ(camera.first_frames.size(), 1u);

  EXPECT_EQ(camera->Start(), S_OK);
  camera.AwaitFrame({2, 2});

  // A name that matches no camera also clears the selection. The Start after it therefore fails,
  // and ends the capture that was running, until a camera is selected again.
  EXPECT_EQ(camera->SelectDeviceByName("side"), E_INVALIDARG);
  EXPECT_EQ(camera->Start(), E_FAIL);
  EXPECT_EQ(camera->IsCapturing(), S_FALSE);
  EXPECT_EQ(camera->SelectDeviceById(front), S_OK);
  EXPECT_EQ(camera.Text(kDeviceStringName), "front");
}

TEST_F(CaptureTest, APauseHoldsFramesBackUntilTheNextStart) {
  // The second capture serves as a clock: its frames show that time has passed in which the first
  // could have delivered more.
  WatchedCapture camera, metronome;
  // A frame is recorded only after this hook returns, so the recorder is still empty during the
  // first callback. The pause is thus made from inside that callback, and its own frame still
  // counts as the one delivered.
  camera.during_frame = [&] {
    if (camera.frames.size() == 0) camera->Pause();
  };
  EXPECT_EQ(camera->Pause(), E_FAIL);
  ASSERT_EQ(camera.Start(0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return camera.frames.size() > 0; }));
  ASSERT_EQ(metronome.Start(0), S_OK);
  metronome.frames.Take(4);
  EXPECT_EQ(camera.frames.size(), 1u);
  EXPECT_EQ(camera->IsPaused(), S_OK);

  // Start also resumes. The first frame was never taken out of the recorder, so two frames here
  // mean that at least one came after the pause.
  EXPECT_EQ(camera->Start(), S_OK);
  EXPECT_GE(camera.frames.Take(2).size(), 2u);
  EXPECT_EQ(camera->IsPaused(), S_FALSE);
}

TEST_F(CaptureTest, StoppingAndDetachingWaitForTheCallInFlight) {
  WatchedCapture camera;
  std::promise<void> release;
  std::atomic<bool> entered = false;
  // The shared future can be copied along with the lambda and waited on in more than one call,
  // which a plain std::future does not allow.
  camera.during_frame = [&, released = release.get_future().share()] {
    entered = true;
    released.wait();
    camera->IsCapturing();  // the waiting threads hold no lock that a callback needs
  };
  ASSERT_EQ(camera.Start(0), S_OK);
  // The calls below must find a callback in flight, so they are not made before it has been
  // entered.
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));

  std::future<HRESULT> calls[] = {
      std::async(std::launch::async, [&] { return camera->Stop(); }),
      std::async(std::launch::async, [&] { return camera->Stop(); }),
      std::async(std::launch::async, [&] { return camera->SetCaptureCallback(nullptr); }),
  };
  // The state changes as soon as a stop is asked for, while the stopping threads are still waiting
  // for the callback.
  EXPECT_TRUE(WaitUntil([&] { return camera->IsCapturing() == S_FALSE; }));
  // None of the three may return yet, since a caller may destroy what the callback uses once its
  // call is back.
  for (auto& call : calls) EXPECT_EQ(call.wait_for(30ms), std::future_status::timeout);
  // This has to come before the gets, which would otherwise wait forever for a callback that waits
  // for the release.
  release.set_value();
  for (auto& call : calls) call.get();
  EXPECT_EQ(camera.frames.size(), 1u);
}

TEST_F(CaptureTest, ACallbackMayStopRestartAndReleaseItsOwnCapture) {
  WatchedCapture camera;
  std::promise<void> started;
  std::atomic<int> calls = 0;
  // The callback is held until the outer Start has returned, so that its own calls do not overlap
  // with that one. The first call stops and restarts the capture from the capture's own thread,
  // where waiting for the callback to end would be waiting for itself. The second call comes from
  // the restarted capture.
  camera.during_frame = [&, ready = started.get_future().share()] {
    ready.wait();
    if (++calls == 1) {
      camera->Stop();
      camera->Start();
    } else {
      // Waits until the first call's frame has been recorded, so that the object is not released
      // while that callback is still under way.
      ASSERT_TRUE(WaitUntil([&] { return camera.frames.size() == 1; }));
      camera.capture = nullptr;
    }
  };
  ASSERT_EQ(camera.Start(0), S_OK);
  started.set_value();
  // Both frames were recorded, and no capture thread outlives the released object.
  EXPECT_TRUE(WaitUntil([&] { return camera.frames.size() == 2 && !NamedThreads().contains("PivraCapture"); }));
  EXPECT_EQ(calls, 2);
}

TEST_F(CaptureTest, PluggingIsDetectedAndUnpluggingEndsTheCapture) {
  // Declared before the devices that hold its address, so it is destroyed after them.
  DetectRecorder detected;
  const auto devices = CreateAVDDevices();
  devices->SetCameraDetectCallback(&detected);
  WatchedCapture camera;
  ASSERT_EQ(camera.Start(0), S_OK);

  cameras.Plug("rear");
  // The callback is told how many cameras there are, not which one changed: two with "rear", then
  // one without "front".
  EXPECT_THAT(detected.counts.Take(1), ElementsAre(2));
  cameras.Unplug("front");
  EXPECT_THAT(detected.counts.Take(1), ElementsAre(1));
  EXPECT_EQ(camera.no_frames.Take(1).size(), 1u);
  EXPECT_THAT(camera.log.Take(), ElementsAre(HasSubstr("unplugged")));
  EXPECT_EQ(camera->IsCapturing(), S_FALSE);
  EXPECT_EQ(camera->Start(), E_FAIL);

  // The selection outlasts the camera's absence: once "front" is back, Start works without
  // selecting it again.
  cameras.Plug("front");
  EXPECT_EQ(camera->Start(), S_OK);
}

// A worker whose body throws would end the host: it stops as a refused one does, and one line says why where its owner
// tells of faults, the watch's that changes are no longer told. The watch is tried again when its callback is next set;
// the capture, as a lost camera, at its next start. The objects are the plug-in's own, made here, so that the fault can
// be injected into them.
TEST_F(CaptureTest, AWorkerThatFailsStopsAsARefusedOneAndSaysWhy) {
  // Ends the injected fault with its scope, also when a failed assertion leaves the test early.
  struct FailedWorkers {
    explicit FailedWorkers(const char* name) { pivra::FailWorkersNamed(name); }
    ~FailedWorkers() { pivra::FailWorkersNamed(""); }
  };
  // Devices takes this as a function and makes its catalogs itself, while Capture below is handed
  // one already made. The variable is read at each call.
  const auto catalog = [] { return std::make_shared<pivra::VirtualCatalog>(std::getenv("VELTRO_CAMERAS")); };
  const RecordedFaults faults;
  DetectRecorder detected;
  const auto devices = MakeRef<pivra::Devices>(catalog);
  {
    const FailedWorkers failed("PivraDetect");
    devices->SetCameraDetectCallback(&detected);
    EXPECT_THAT(faults.Take(1), ElementsAre("The PivraDetect thread stopped: Cannot allocate memory; cameras that "
                                            "come or go are no longer told"));
  }
  // Setting the same callback again is enough to start a new watch; the guard's scope has to be
  // over by then, or that one would fail too.
  devices->SetCameraDetectCallback(&detected);
  cameras.Plug("rear");
  EXPECT_THAT(detected.counts.Take(1), ElementsAre(2));
  devices->SetCameraDetectCallback(nullptr);

  WatchedCapture camera(MakeRef<pivra::Capture>(catalog()));
  {
    const FailedWorkers failed("PivraCapture");
    // The fault arises on the worker, after Start has succeeded, so it reaches the caller through
    // the no-frame callback and the log.
    EXPECT_EQ(camera.Start(0), S_OK);
    EXPECT_EQ(camera.no_frames.Take(1).size(), 1u);
  }
  EXPECT_THAT(camera.log.Take(), ElementsAre("The capture thread stopped: Cannot allocate memory"));
  EXPECT_EQ(camera->IsCapturing(), S_FALSE);
  EXPECT_EQ(camera->Start(), S_OK);
  EXPECT_FALSE(camera.frames.Take(1).empty());
  // The capture told of its fault in its own log; the shared faults got nothing beyond the line
  // already taken.
  EXPECT_TRUE(faults.Take().empty());
}

TEST_F(CaptureTest, Y4mVariantsPlayInALoop) {
  // Each file decodes to the frames "abcdef" and "ABCDEF". 120000:1001 is 119.88 and rounds to
  // 120; the unknown rate 0:0 becomes 30, and the last frame, with 3 of its 6 bytes, is dropped. A
  // 3x3 frame has 9 luma bytes and two 2x2 chroma planes, of which the dots are cropped away.
  // Ten-bit samples are little-endian and lose two bits: 84 01 is 388, and 388 / 4 = 97, an "a".
  const struct {
    const char* name;
    std::string file;
    uint32_t rate;
  } cases[] = {
      {"no chroma tag", "YUV4MPEG2 W2 H2 F200:1\nFRAME\nabcdefFRAME\nABCDEF", 200},
      {"siting, frame parameters", "YUV4MPEG2 C420paldv H2 W2 Ip A1:1 XA=b F120000:1001\nFRAME Ip\nabcdefFRAME\nABCDEF",
       120},
      {"unknown rate, cut short", "YUV4MPEG2 W2 H2 F0:0 C420mpeg2\nFRAME\nabcdefFRAME\nABCDEFFRAME\n123", 30},
      {"odd size", "YUV4MPEG2 W3 H3 F200:1 C420jpeg\nFRAME\nab.cd....e...f...FRAME\nAB.CD....E...F...", 200},
      {"10 bits",
       "YUV4MPEG2 W2 H2 F200:1 C420p10\nFRAME\n\x84\1\x88\1\x8C\1\x90\1\x94\1\x98\1"
       "FRAME\n\x04\1\x08\1\x0C\1\x10\1\x14\1\x18\1",
       200},
  };
  for (const auto& [name, file, rate] : cases) {
    SCOPED_TRACE(name);
    cameras.PlugY4m("clip", file);
    WatchedCapture camera;
    ASSERT_EQ(camera.Start(0), S_OK);
    std::vector<tagAVCamParam> formats;
    camera->GetCaptureFormats(formats);
    EXPECT_THAT(formats, ElementsAre(tagAVCamParam{kCaptureFormatI420, 2, 2, rate}));
    std::string played;
    // The third frame shows the loop starting over. More than three may have come, so only the
    // beginning is compared.
    for (const auto& frame : camera.frames.Take(3)) played.append(frame.bytes.begin(), frame.bytes.end());
    EXPECT_THAT(played, testing::StartsWith("abcdefABCDEFabcdef"));
  }
}

TEST_F(CaptureTest, AY4mFilePlaysNoFasterThanItsRateAndStopsWithoutWaitingForAFrame) {
  // One frame a minute: a second frame during the test would be too fast, and a Stop that waited
  // for the next one would be plainly late.
  cameras.PlugY4m("clip", "YUV4MPEG2 W2 H2 F1:60\nFRAME\naaaabc");
  WatchedCapture slow, metronome;
  ASSERT_EQ(slow.Start(0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return slow.frames.size() > 0; }));
  // Index 0 is the clip and index 1 the pattern camera, whose four frames pass while the clip must
  // show nothing new.
  ASSERT_EQ(metronome.Start(1), S_OK);
  metronome.frames.Take(4);
  EXPECT_EQ(std::async(std::launch::async, [&] { slow->Stop(); }).wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(slow.frames.size(), 1u);
}

TEST_F(CaptureTest, AMalformedY4mFileFailsToStartAndSaysWhy) {
  // Among the refused files are a wrong signature, a missing height, negative sizes, a size whose
  // pixel count of 2^32 overflows 32 bits, unsupported chroma and depth, a single frame one byte
  // short of its 6, and an overlong header.
  for (const std::string& file : std::vector<std::string>{
           "",
           "RIFF W2 H2\nFRAME\naaaabc",
           "YUV4MPEG2 W2\nFRAME\naaaabc",
           "YUV4MPEG2 W-2 H-2\nFRAME\naaaabc",
           "YUV4MPEG2 W65536 H65536\nFRAME\naaaabc",
           "YUV4MPEG2 W2 H2 C444\nFRAME\naaaabbbbcccc",
           "YUV4MPEG2 W2 H2 C420p99\nFRAME\naaaabbbbcccc",
           "YUV4MPEG2 W2 H2\nFRAME\naaaab",
           "YUV4MPEG2 W2 H2 X" + std::string(5000, 'x') + "\nFRAME\naaaabc",
       }) {
    SCOPED_TRACE(file.substr(0, 40));
    cameras.PlugY4m("clip", file);
    WatchedCapture camera;
    EXPECT_EQ(camera.Start(0), E_FAIL);
    EXPECT_THAT(camera.log.all(), ElementsAre(HasSubstr("clip.y4m")));
    std::vector<tagAVCamParam> formats;
    EXPECT_EQ(camera->GetCaptureFormats(formats), E_FAIL);
    EXPECT_THAT(formats, IsEmpty());
  }
}

TEST_F(CaptureTest, AY4mFileThatCanNoLongerBeOpenedFailsAtOnceWithItsCause) {
  const struct {
    const char* obstacle;
    void (*place)(const std::filesystem::path&);
    const char* cause;
  } kObstacles[] = {
      {"named pipe", MakeNamedPipe, " is not a regular file"},
      {"link to itself", [](const std::filesystem::path& file) { std::filesystem::create_symlink(file, file); },
       " cannot be opened: Too many levels of symbolic links"},
  };
  for (const auto& [obstacle, place, cause] : kObstacles) {
    SCOPED_TRACE(obstacle);
    // PlugY4m returns the camera's id; without its prefix that is the path of the file.
    const std::string file = cameras.PlugY4m("clip", kTinyClip).substr(std::strlen("virtual:"));
    WatchedCapture camera;
    // The camera is selected while its file is still good. Only then is the file replaced, so the
    // failure has to come from opening it later.
    ASSERT_EQ(camera->SelectDevice(0), S_OK);
    ASSERT_EQ(camera.Text(kDeviceStringId), "virtual:" + file);
    std::filesystem::remove(file);
    place(file);
    // Opening a named pipe to read normally blocks until somebody writes, which would hang the
    // caller.
    EXPECT_TRUE(EndsWithoutWaitingFor(file, [&] {
      std::vector<tagAVCamParam> formats;
      EXPECT_EQ(camera->GetCaptureFormats(formats), E_FAIL);
      EXPECT_EQ(camera->Start(), E_FAIL);
    }));
    EXPECT_THAT(camera.log.all(), ElementsAre(HasSubstr(file + cause)));
    // The obstacle must go before the next round writes a regular file under the same name.
    std::filesystem::remove(file);
  }
}

TEST_F(CaptureTest, CameraFramesComeAsRgbWhenAsked) {
  cameras.PlugY4m("clip", "YUV4MPEG2 W2 H2\nFRAME\n\x51\x51\x51\x51\x5A\xF0");  // red
  WatchedCapture camera;
  EXPECT_EQ(camera->SetOutputFormat(3), E_INVALIDARG);
  EXPECT_EQ(camera->SetOutputFormat(kCaptureFormatRgb32), S_OK);
  ASSERT_EQ(camera.Start(0), S_OK);
  const CapturedFrame frame = camera.AwaitFrame({2, 2});
  EXPECT_EQ(frame.format, kCaptureFormatRgb32);
  ASSERT_EQ(frame.bytes.size(), 16u);
  // The last pixel's bytes are blue, green and red, with some room for rounding; the fourth byte
  // is not checked.
  EXPECT_THAT(std::vector(frame.bytes.end() - 4, frame.bytes.end() - 1),
              ElementsAre(testing::Le(3), testing::Le(3), testing::Ge(252)));
}

}  // namespace
}  // namespace veltro::test
