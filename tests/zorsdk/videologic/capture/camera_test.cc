/*
 * Exercises the camera objects and their controllers at three levels. The first tests drive the
 * exported object over the real plug-in, with virtual cameras as the source and recorders that
 * keep the events and frames it delivers. The next ones put a mocked plug-in below the camera
 * object, to check which calls reach it, in what order, and what happens when one blocks, throws
 * or is short of memory. The last ones run the camera and screen controllers over the same mock
 * and compare the calls they cause. Tests about threads hold a recognition or a plug-in call open
 * with events, so the overlap they are about is arranged rather than left to luck.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "keel/text.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/forked_child.h"
#include "tests/support/refused_threads.h"
#include "tests/support/virtual_cameras.h"
#include "tests/support/wait.h"
#include "tests/zorsdk/videologic/capture/mock_capture.h"
#include "zorsdk/videologic/capture/camera_ctrller.h"
#include "zorsdk/videologic/capture/capture_object.h"
#include "zorsdk/videologic/capture/screen_ctrller.h"

namespace veltro::test {
namespace {

using namespace testing;

// Owns a copy of the recognized bytes, so a test can compare them after the callback that
// delivered them has returned.
struct SeenFrame {
  tagSIZE size;
  std::string recognized;
};

// Keeps the code and value of an event, and the size and recognized bytes of a frame. The image
// itself is dropped, since the tests tell cameras apart by size and result.
struct Receiver final : IAVCameraCallback {
  void OnCaptureEvent(uint32_t event, uint32_t, uint32_t, uintptr_t value, uint32_t) override {
    events.Add({event, value});
  }
  void OnCaptureFrame(uint32_t, std::span<const uint8_t>, tagSIZE size, std::span<const uint8_t> recognized,
                      uint8_t) override {
    frames.Add({size, {recognized.begin(), recognized.end()}});
  }

  Recorder<std::pair<uint32_t, uintptr_t>> events;
  Recorder<SeenFrame> frames;
};

// Answers the byte count of the image as decimal text, so the result shows which camera's image it
// was made from. It appends to the result instead of replacing it, so text left from an earlier
// frame would show up as extra digits.
struct SizeRecognizer final : IAVImageRecognizer {
  void Recognize(std::span<const uint8_t> image, tagSIZE, std::vector<uint8_t>& result) override {
    std::ranges::copy(std::to_string(image.size()), std::back_inserter(result));
  }
};

// Sets only the size of the big stream; the other fields keep their defaults.
tagVideoQosParam Encoding(uint32_t width, uint32_t height) {
  return {.oBigStream = {.dwWidth = width, .dwHeight = height}};
}

// The exported object, over the real plug-in.

TEST(CameraTest, CamerasThatShareARecognizerEachGetTheirOwnResult) {
  // Declared first, like the recognizer and receivers after it, so that they are destroyed only
  // after the camera objects that use them.
  VirtualCameras cameras;
  const std::u16string id = bi_utf82utf16(cameras.Plug("caméra"));
  SizeRecognizer recognizer;
  Receiver small, large;
  const auto start = [&](Receiver& receiver, tagSIZE size) {
    auto camera = CreateCaptureObject();
    // The steps are chained with &&, so the first refusal ends the setup and the capture starts
    // only with callback, recognizer, device and size in place.
    EXPECT_TRUE(camera->SetCallback(&receiver) && camera->SetImageRecognizer(&recognizer) &&
                camera->SelectDevice(kSelectById, &id) && camera->SetCaptureSize(&size) && camera->StartCapture());
    return camera;
  };
  auto first = start(small, {2, 2});
  const auto second = start(large, {16, 8});
  // An image takes one and a half bytes per pixel here: 2 * 2 * 3 / 2 = 6, and 16 * 8 * 3 / 2 =
  // 192 for the other camera. Each() also holds for an empty list, hence the check that there are
  // frames at all.
  EXPECT_THAT(small.frames.Take(2), AllOf(Not(IsEmpty()), Each(FieldsAre(tagSIZE{2, 2}, "6"))));
  // The first-frame event packs the width into the high 16 bits and the height into the low ones:
  // 16 << 16 | 8 is 1048584.
  EXPECT_THAT(large.events.Take(1), ElementsAre(Pair(kCaptureEventFirstFrame, 16 << 16 | 8)));

  first.reset();  // while it runs, with its callback and recognizer set
  // Empties both records, so the checks below see only frames that came after the first camera was
  // destroyed: the second must go on with its own result, and the first must add nothing.
  small.frames.Take();
  large.frames.Take();
  EXPECT_THAT(large.frames.Take(3), AllOf(Not(IsEmpty()), Each(FieldsAre(tagSIZE{16, 8}, "192"))));
  EXPECT_EQ(small.frames.size(), 0u);

  EXPECT_TRUE(second->SetImageRecognizer(nullptr));
  // Frames recorded around the removal may still carry a result, so they are dropped before a
  // later one is checked for having none.
  large.frames.Take();
  EXPECT_EQ(large.frames.Take(2).back().recognized, "");
}

// Whether the thread sleeps, which the remover below does only while it waits for the recognition to end.
bool IsAsleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread's name stands in parentheses and may itself hold spaces or a ')', so the last ')'
  // is the one that ends it. In "12 (a) b) S 1" the three characters after it are " S ".
  const size_t name_end = line.rfind(')');
  // If the thread has gone and its file cannot be read, the line is empty, no ')' is found and the
  // answer is false.
  return name_end != std::string::npos && line.substr(name_end + 1, 3) == " S ";
}

// The other thread waits for this recognition to end, so the recognizer's own removal must not wait for it: it is
// refused when the other thread is under way, and made when that one has not begun.
TEST(CameraTest, ARecognizerThatRemovesItselfWhileAnotherThreadRemovesItIsNotMadeToWait) {
  for (const bool other_first : {true, false}) {
    VirtualCameras cameras;
    cameras.Plug("front");
    const auto camera = CreateCaptureObject();
    // Stops inside its first recognition until the test releases it, then removes itself from the
    // camera from within that same recognition.
    struct Leaving final : IAVImageRecognizer {
      void Recognize(std::span<const uint8_t>, tagSIZE, std::vector<uint8_t>&) override {
        // Later frames may be recognized before the removal takes effect; they must neither wait
        // for the release again nor overwrite the answer.
        if (std::exchange(called, true)) return;
        entered.Post();
        release.Wait();
        removed = camera->SetImageRecognizer(nullptr);
        // Posted after the answer is stored, so whoever has waited for it may read the answer from
        // another thread.
        left.Post();
      }
      IAVCamera* camera = nullptr;
      bool called = false;
      // Empty until the removal has returned, so a removal that never answered differs from one
      // that was refused.
      std::optional<bool> removed;
      CKLEvent entered, release, left;
    } recognizer;
    recognizer.camera = camera.get();
    ASSERT_TRUE(camera->SetImageRecognizer(&recognizer) && camera->ForwardOp14(u"front") && camera->StartCapture());
    // From here on a recognition is known to be in progress, and it stays so until release is
    // posted.
    ASSERT_TRUE(recognizer.entered.Wait(kPatience));

    std::atomic<pid_t> remover = 0;
    const auto remove = [&] {
      // Published before the call that may block, so the test can look up this thread's state
      // while it waits.
      remover = gettid();
      return camera->SetImageRecognizer(nullptr);
    };
    std::future<bool> removing;
    if (other_first) {
      removing = std::async(std::launch::async, remove);
      // The thread counts as waiting only when it has given its id and sleeps. The timed wait
      // after it confirms that its removal is still pending and that it was not some brief sleep.
      ASSERT_TRUE(WaitUntil([&] { return remover != 0 && IsAsleep(remover); }));
      EXPECT_EQ(removing.wait_for(50ms), std::future_status::timeout);
      recognizer.release.Post();
    } else {
      // In this order the recognizer finishes its own removal before the other thread starts, so
      // nothing competes with it.
      recognizer.release.Post();
      ASSERT_TRUE(recognizer.left.Wait(kPatience));
      removing = std::async(std::launch::async, remove);
    }
    // The other thread's removal succeeds in both orders, even when the recognizer has already
    // removed itself.
    EXPECT_TRUE(removing.get()) << other_first;
    // The answer may be read only after left was posted; the other order has already waited for
    // that above.
    if (other_first) {
      ASSERT_TRUE(recognizer.left.Wait(kPatience));
    }
    // Expects false when the other thread came first and true when it did not. An empty answer
    // equals neither, so it fails the check as well.
    EXPECT_EQ(recognizer.removed, !other_first) << other_first;
    camera->StopCapture();
  }
}

TEST(CameraTest, CamerasOnDifferentThreadsMayShareAndDropARecognizer) {
  SizeRecognizer recognizer;
  const auto churn = [&] {
    // The camera is a temporary that dies at the end of the statement, so each round both takes up
    // the shared recognizer and gives it up while the other thread does the same.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(CreateCaptureObject()->SetImageRecognizer(&recognizer));
  };
  // The future of std::async waits for its thread when destroyed, and it is declared after the
  // recognizer, so the recognizer outlives both loops.
  const auto other = std::async(std::launch::async, churn);
  churn();
}

TEST(CameraTest, NumberedOperationsReachThePlugIn) {
  VirtualCameras cameras;
  // Longer than the 32 characters that the query at the end returns, and two bytes per character
  // in UTF-8, so a cut made in the wrong encoding would show.
  const std::u16string name(40, u'é');
  const std::string id = cameras.Plug(bi_utf162utf8(name));
  const auto camera = CreateCaptureObject();
  EXPECT_FALSE(camera->ForwardOp14(u"other"));
  ASSERT_TRUE(camera->ForwardOp14(name) && camera->StartCapture());
  // The same call is refused before ForwardOp22 and accepted after it, so the order of these two
  // lines matters.
  EXPECT_FALSE(camera->ForwardOp23());
  EXPECT_TRUE(camera->ForwardOp22() && camera->ForwardOp23());
  EXPECT_FALSE(camera->ForwardOp15(1, 2));
  // Starts at a value other than zero, so the zero expected below proves that the call wrote it.
  uint32_t bytes = 9;
  EXPECT_TRUE(camera->ForwardOp25(nullptr, &bytes, nullptr, nullptr));
  EXPECT_EQ(bytes, 0u);

  bool capturing = false;
  tagCaptureQueryInfo info;
  // Formats are numbered from zero: 1 is the second one and is found, while 3 is past the end and
  // makes the query fail with capturing still false, although the camera is running.
  const uint8_t missing_format = 3, second_format = 1;
  EXPECT_FALSE(camera->ForwardOp26(name, &missing_format, &capturing, &info));
  EXPECT_FALSE(capturing);
  EXPECT_TRUE(camera->ForwardOp26(name, &second_format, &capturing, &info));
  EXPECT_TRUE(capturing);
  EXPECT_THAT(info, FieldsAre(30, name.substr(0, 32), bi_utf82utf16(id).substr(0, 32), 640, 480));
  // Destroying a null camera has to be accepted.
  IAVCamera_Destroy(nullptr);
}

TEST(CameraTest, AnEnumerationOnAnotherThreadNeverChangesWhichCameraStarts) {
  VirtualCameras cameras;
  const std::string id = cameras.Plug("a");
  // Listed beside the good camera but unable to start. If an enumeration on the other thread left
  // this one selected on the shared camera object, a Start below would fail.
  cameras.PlugY4m("b", "not a clip, so it would fail to start");
  const auto camera = CreateCaptureObject();
  const auto controller = MakeRef<CCameraCtrller>();
  std::atomic<bool> done = false;
  auto enumerating = std::async(std::launch::async, [&] {
    // Enumerates at least once, even if done is already set when this thread gets to run.
    do controller->EnumDevice(camera.get());
    while (!done);
  });
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(controller->Start(Encoding(2, 2), camera.get()));
  // Must come before get(), which otherwise waits for a loop that does not end.
  done = true;
  enumerating.get();

  controller->EnumDevice(camera.get());
  // Enumerating without a camera leaves the list of two as it was.
  controller->EnumDevice(nullptr);
  EXPECT_EQ(controller->GetDeviceCount(), 2u);
  EXPECT_EQ(controller->GetDeviceInfo(0), (tagZorDeviceInfo{"a", id, 0}));
  EXPECT_EQ(controller->GetDeviceInfo(1).value().nID, 1u);
  EXPECT_EQ(controller->GetDeviceInfo(2), std::nullopt);
  // After an enumeration the camera object names the second camera, not the one started last, so a
  // start cannot rely on the selection it finds.
  EXPECT_EQ(controller->GetDeviceName(camera.get()), "b");
}

// A child forked while the parent's threads use cameras has only a copy of them, and of the locks that those threads
// held, such as the one of the recognizers that cameras share: it is refused a camera of its own and the destruction of
// its parent's at once, rather than left waiting for such a lock.
TEST(CameraTest, AChildForkedWhileCamerasChangeTheirRecognizersIsRefusedTheCameraCallsAtOnce) {
  if (kForks == 0) GTEST_SKIP() << kWhyNoForks;
  SizeRecognizer recognizer;
  IAVCamera* const camera = IAVCamera_Create();
  ASSERT_TRUE(camera->SetImageRecognizer(&recognizer));
  // Counts finished set-and-remove rounds, which tells the forking thread that the changer is at
  // work.
  std::atomic<int> changes = 0;
  std::jthread changer([&](std::stop_token stop) {
    const auto other = CreateCaptureObject();
    while (!stop.stop_requested()) {
      other->SetImageRecognizer(&recognizer);
      other->SetImageRecognizer(nullptr);
      ++changes;
    }
  });
  for (int i = 0; i < kForks; ++i) {
    SCOPED_TRACE(i);
    const int before = changes;
    // Waits for one more round before each fork, so every child is forked while the changer is
    // running and may hold a lock at that moment.
    ASSERT_TRUE(WaitUntil([&] { return changes > before; }));
    const ForkedChild child = ForkAndExit([&] {
      IAVCamera_Destroy(camera);  // its parent's, which would give up its recognizer
      // The value returned becomes the child's exit status: 1 if it was given a camera after all,
      // 0 if it was refused one.
      if (IAVCamera* const own = IAVCamera_Create()) {
        own->SetImageRecognizer(&recognizer);
        return 1;
      }
      return 0;
    });
    ASSERT_EQ(child.status, 0) << "the child has not ended, or not well";
  }
  // Assigning an empty jthread asks the old one to stop and joins it, so no thread uses the
  // recognizer any more when the camera is destroyed.
  changer = {};
  IAVCamera_Destroy(camera);
}

TEST(CameraTest, WithoutThePlugInEverythingButSetCallbackFails) {
  // A null plug-in stands for one that could not be loaded; each call has to fail by itself
  // instead of reaching through the null pointer.
  VideoCaptureHelper camera(nullptr);
  SizeRecognizer recognizer;
  EXPECT_TRUE(camera.SetCallback(nullptr));
  EXPECT_FALSE(camera.StartCapture());
  EXPECT_FALSE(camera.SetImageRecognizer(&recognizer));
  EXPECT_FALSE(camera.SetScreenCapture(nullptr, 0, 5));
  EXPECT_FALSE(camera.ForwardOp25(nullptr, nullptr, nullptr, nullptr));

  const auto controller = MakeRef<CCameraCtrller>();
  controller->EnumDevice(&camera);
  EXPECT_EQ(controller->GetDeviceCount(), 0u);
  EXPECT_FALSE(controller->Start({}, &camera));
  tagVideoLimit limit;
  EXPECT_EQ(controller->GetCameraAbility(&camera, limit), kCameraLevelNone);
  // The capability stays unset when the grade is none, so a caller must check it before use.
  EXPECT_FALSE(limit.pCameraCap);
}

// What reaches the plug-in.

TEST(CameraCallsTest, DestructionDetachesStopsAndGivesUpTheRecognizer) {
  // The strict mock fails on a call that is not listed, and the sequence on one out of order. The
  // list is therefore the whole traffic: one call on construction, one for the recognizer, three
  // on destruction.
  const auto plugin = MakeRef<StrictMock<MockCapture>>();
  IAVDCaptureCallback* callback = nullptr;
  InSequence in_order;
  EXPECT_CALL(*plugin, SetCaptureCallback(NotNull())).WillOnce(DoAll(SaveArg<0>(&callback), Return(S_OK)));
  EXPECT_CALL(*plugin, SetImageRecognizer(NotNull()));
  EXPECT_CALL(*plugin, SetCaptureCallback(nullptr));
  EXPECT_CALL(*plugin, Stop());
  EXPECT_CALL(*plugin, SetImageRecognizer(nullptr));

  // Declared before the camera, so it still exists when the camera's destructor gives it up.
  SizeRecognizer recognizer;
  VideoCaptureHelper camera(plugin);
  // No receiver is set on this camera, so a frame is answered with a failure, and the first-frame
  // and no-frame notices below with false.
  EXPECT_EQ(callback->OnCaptureFrame(2, {}, {}, {}, 0), E_FAIL);
  // Removing a recognizer when none is set succeeds without reaching the plug-in, and setting the
  // same one twice reaches it once.
  EXPECT_TRUE(camera.SetImageRecognizer(nullptr));
  EXPECT_TRUE(camera.SetImageRecognizer(&recognizer));
  EXPECT_TRUE(camera.SetImageRecognizer(&recognizer));
  const uint32_t index = 0;
  // A selection kind of 2 is refused before the plug-in sees it.
  EXPECT_FALSE(camera.SelectDevice(2, &index));
  EXPECT_FALSE(camera.OnCameraFirstFrame(640, 480));
  EXPECT_FALSE(camera.OnCameraNoFrame(0, 0));
}

// Answers its name, after doing what it is told to.
struct NamedRecognizer final : IAVImageRecognizer {
  explicit NamedRecognizer(std::string text) : name(std::move(text)) {}
  void Recognize(std::span<const uint8_t>, tagSIZE, std::vector<uint8_t>& result) override {
    // Runs on the thread that recognizes and inside the recognition, which lets a test make camera
    // calls from there.
    if (first_do) first_do();
    result.assign(name.begin(), name.end());
  }

  const std::string name;
  std::function<void()> first_do;
};

// Plays the plug-in's part by running one recognition on an empty image. A null delegate gives an
// empty string, so the text tells which recognizer is behind the delegate.
std::string RecognizedBy(IAVDImageRecognizer* delegate) {
  std::vector<uint8_t> result;
  if (delegate) delegate->Recognize({}, {}, result);
  return {result.begin(), result.end()};
}

// The third thread may be waiting in the plug-in for that very recognition, so the recognizer is told its change failed
// rather than made to wait, or told of a change that is not made.
TEST(CameraCallsTest, ARecognizersChangeOfACameraThatAThirdThreadIsChangingFailsAtOnce) {
  NamedRecognizer first("first"), second("second"), caller("caller");
  MockedCamera changed, recognizing;
  // The delegate the plug-in was given last; atomic because the third thread stores it while the
  // test's thread reads it.
  std::atomic<IAVDImageRecognizer*> given = nullptr;
  CKLEvent entered, release;
  ON_CALL(*changed.plugin, SetImageRecognizer).WillByDefault([&](IAVDImageRecognizer* delegate) {
    // Only the first call finds null and is held until the release. The comma keeps both event
    // calls under the if; later calls pass straight through.
    if (!given.exchange(delegate)) entered.Post(), release.Wait();
    return S_OK;
  });
  IAVDImageRecognizer* recognizing_delegate = nullptr;
  ON_CALL(*recognizing.plugin, SetImageRecognizer)
      .WillByDefault(DoAll(SaveArg<0>(&recognizing_delegate), Return(S_OK)));
  ASSERT_TRUE(recognizing.camera.SetImageRecognizer(&caller));
  // Starts as true, so the false expected below must come from the refused call.
  bool answer = true;
  caller.first_do = [&] { answer = changed.camera.SetImageRecognizer(&second); };

  std::jthread third([&] { EXPECT_TRUE(changed.camera.SetImageRecognizer(&first)); });
  ASSERT_TRUE(entered.Wait(kPatience));
  // The recognition runs on this thread while the third is still held in the plug-in. If the
  // nested change waited, release would never be posted and the test would hang.
  EXPECT_EQ(RecognizedBy(recognizing_delegate), "caller") << "it must not wait for the third thread";
  EXPECT_FALSE(answer);
  release.Post();
  third.join();
  EXPECT_EQ(RecognizedBy(given), "first");

  // Once nobody else is changing it, a recognizer's change is made.
  caller.first_do = [&] { answer = changed.camera.SetImageRecognizer(&second); };
  EXPECT_EQ(RecognizedBy(recognizing_delegate), "caller");
  EXPECT_TRUE(answer);
  EXPECT_EQ(RecognizedBy(given), "second");
}

// The plug-in's capture threads may have no memory to spare: a recognition there asks for none of its own, such as the
// C library's record of a thread-local's destructor, whose refusal would end the process.
TEST(CameraCallsTest, ARecognitionAsksForNoMemoryOfItsOwn) {
  if (kWhyNoFailingMalloc) GTEST_SKIP() << kWhyNoFailingMalloc;
  NamedRecognizer recognizer("found");
  MockedCamera mocked;
  IAVDImageRecognizer* delegate = nullptr;
  ON_CALL(*mocked.plugin, SetImageRecognizer).WillByDefault(DoAll(SaveArg<0>(&delegate), Return(S_OK)));
  ASSERT_TRUE(mocked.camera.SetImageRecognizer(&recognizer));
  std::string recognized = "none";
  // A fresh thread, so anything set up on a thread's first use would have to be set up during the
  // recognition itself.
  std::thread([&] {
    std::vector<uint8_t> result;
    // Room for 16 bytes is more than the five of "found", so writing the result needs no
    // allocation.
    result.reserve(16);  // the caller's, made beforehand
    {
      // Every allocation from the first on fails, but only within this block; the copy of the
      // result is made after it.
      const MallocsFail fail(1, Refusal::kThatAndEveryLater);
      delegate->Recognize({}, {}, result);
    }
    recognized.assign(result.begin(), result.end());
  }).join();
  EXPECT_EQ(recognized, "found");
}

// The mock answers S_OK and leaves the string empty. That still counts as a failure, and the
// caller's text is not touched.
TEST(CameraCallsTest, AnEmptyDeviceStringIsAFailure) {
  MockedCamera mocked;
  std::u16string text = u"before";
  EXPECT_FALSE(mocked.camera.GetDeviceString(kDeviceStringName, &text));
  EXPECT_EQ(text, u"before");
}

// Thrown on, it would drop the task's call that waits for the answer, such as the listing of the devices.
TEST(CameraCallsTest, ACallThatThrowsFailsAndSaysWhy) {
  const RecordedFaults faults;
  MockedCamera mocked;
  EXPECT_CALL(*mocked.plugin, GetDeviceCount).WillOnce([](uint32_t&) -> HRESULT { throw std::bad_alloc(); });
  // Starts at 7 to show that a failed call sets the count to zero.
  uint32_t count = 7;
  EXPECT_FALSE(mocked.camera.GetDeviceCount(&count));
  EXPECT_EQ(count, 0u);
  EXPECT_THAT(faults.Take(), ElementsAre("A call of the camera plug-in failed: Cannot allocate memory"));
}

TEST(CameraCtrllerTest, OnlyAnExplicitChoiceFallsBackToTheFirstCamera) {
  const struct {
    std::function<void(CCameraCtrller&)> choose;
    uint32_t cameras;
    // Indexes and ids tried, in order and without separators: "50" is index 5, refused, then the
    // fallback 0; "lost0" is an unknown id, then 0. With no camera at all, 0 is tried just once.
    const char* selections;
    // Whether a start is possible is judged from the choice alone, so with no camera plugged in it
    // is true and the start itself fails.
    bool can_start, starts;
  } cases[] = {
      {[](auto&) {}, 2, "0", true, true},
      {[](auto&) {}, 0, "0", true, false},
      {[](auto& c) { c.SetDeviceID(-1); }, 2, "", false, false},
      {[](auto& c) { c.SetDeviceID(1); }, 2, "1", true, true},
      {[](auto& c) { c.SetDeviceID(5); }, 2, "50", true, true},
      {[](auto& c) { c.SetDeviceID(-1), c.SetDeviceID("known"); }, 2, "known", true, true},
      {[](auto& c) { c.SetDeviceID("lost"); }, 2, "lost0", true, true},
      {[](auto& c) { c.SetDeviceID("known"), c.SetDeviceID(""); }, 2, "0", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    MockedCamera mocked;
    std::string selections;
    ON_CALL(*mocked.plugin, SelectDevice).WillByDefault([&](uint32_t index) {
      selections += std::to_string(index);
      return index < c.cameras ? S_OK : E_INVALIDARG;
    });
    ON_CALL(*mocked.plugin, SelectDeviceById).WillByDefault([&](std::string_view id) {
      selections += id;
      return id == "known" ? S_OK : E_INVALIDARG;
    });
    InSequence in_order;
    // The flag converts to a count of one or zero: a failed selection must leave size, parameters
    // and start untouched.
    EXPECT_CALL(*mocked.plugin, SetCaptureSize(640, 360)).Times(c.starts);
    EXPECT_CALL(*mocked.plugin, SetCaptureParam(1, 1, 0, 0, 0)).Times(c.starts);
    EXPECT_CALL(*mocked.plugin, Start()).Times(c.starts);

    const auto controller = MakeRef<CCameraCtrller>();
    c.choose(*controller);
    EXPECT_EQ(controller->CanStart(), c.can_start);
    EXPECT_EQ(controller->Start(Encoding(640, 360), &mocked.camera), c.starts);
    EXPECT_EQ(selections, c.selections);
  }
}

TEST(CameraCtrllerTest, OnlyANewSizeReachesTheCamera) {
  MockedCamera mocked;
  InSequence in_order;
  EXPECT_CALL(*mocked.plugin, SetCaptureSize(320, 240));
  EXPECT_CALL(*mocked.plugin, SetCaptureSize(640, 480));
  const auto controller = MakeRef<CCameraCtrller>();
  controller->SetCaptureSize(nullptr, 640, 480);
  // Sizes with a zero in them and the repeated 640x480 must be dropped; any extra call would break
  // the two expectations above.
  for (const auto [width, height] : {tagSIZE{0, 0}, {320, 240}, {640, 480}, {640, 480}, {0, 720}}) {
    controller->SetCaptureSize(&mocked.camera, width, height);
  }
}

TEST(CameraCtrllerTest, GradesTheCameraByItsFormats) {
  const struct {
    std::string model;
    std::vector<tagAVCamParam> offered;
    uint16_t level;
    // In ascending order of size, with one entry per size at its highest rate: 640x480 offered at
    // 30 and 10 is reported once, at 30.
    std::vector<tagVideoFormat> reported;
  } cases[] = {
      {"good", {{0, 1280, 720, 30}, {0, 640, 480, 30}}, 3, {{640, 480, 30}, {1280, 720, 30}}},
      {"limited", {{0, 1280, 720, 15}, {0, 640, 480, 30}}, 2, {{640, 480, 30}, {1280, 720, 15}}},
      {"limited", {{0, 1280, 720, 14}, {0, 640, 480, 15}}, 1, {{640, 480, 15}, {1280, 720, 14}}},
      {"good", {{0, 640, 480, 30}, {0, 640, 360, 30}, {0, 640, 480, 10}}, 1, {{640, 360, 30}, {640, 480, 30}}},
      {"good", {{0, 1920, 1080, 30}}, 0, {{1920, 1080, 30}}},
  };
  const auto controller = MakeRef<CCameraCtrller>();
  controller->SetLimitedDeviceNames(std::vector<std::string>{"good"});
  controller->SetLimitedDeviceNames(std::vector<std::string>{"limited"});
  // Reused for every row, like the controller, so the comparison below also fails if formats of an
  // earlier row are left in it.
  tagVideoLimit limit;
  for (const auto& [model, offered, level, reported] : cases) {
    MockedCamera mocked;
    EXPECT_CALL(*mocked.plugin, GetDeviceString(2, _)).WillOnce(DoAll(SetArgReferee<1>(model), Return(S_OK)));
    EXPECT_CALL(*mocked.plugin, GetCaptureFormats).WillOnce(DoAll(SetArgReferee<0>(offered), Return(S_OK)));
    EXPECT_EQ(controller->GetCameraAbility(&mocked.camera, limit), level);
    EXPECT_EQ(limit.pCameraCap, (tagCameraCapability{model, reported, 1}));
  }
}

TEST(ScreenCtrllerTest, ARegionRestartsOnlyARunningCaptureAndANewRateAlwaysStarts) {
  MockedCamera mocked;
  std::string calls;
  bool running = false;
  // S_FALSE is itself a success code, so the caller has to compare with S_OK to learn that nothing
  // is running.
  ON_CALL(*mocked.plugin, IsCapturing).WillByDefault([&] { return running ? S_OK : S_FALSE; });
  ON_CALL(*mocked.plugin, UseScreen(1)).WillByDefault([&] { return calls += "screen ", S_OK; });
  ON_CALL(*mocked.plugin, Start).WillByDefault([&] { return calls += "start ", running = true, S_OK; });
  ON_CALL(*mocked.plugin, SetScreenCapture)
      .WillByDefault([&](const tagRECT& region, uint32_t source, uint32_t rate, uint32_t) {
        calls += kl::Format("%d/%u/%u ", region.right, source, rate);
        // Fails on purpose: the start that follows is still expected to be made and to succeed.
        return E_FAIL;
      });

  const auto controller = MakeRef<CScreenCtrller>();
  // The record is not cleared until after the start, so the string compared there covers these
  // calls too: together they lead to a single setup with region 100, source 7 and rate 5.
  controller->SetCaptureRegion(&mocked.camera, {0, 0, 100, 50}, 7);
  controller->SetFrameRate(&mocked.camera, 5);
  EXPECT_FALSE(controller->Start({}, nullptr));
  EXPECT_TRUE(controller->Start({}, &mocked.camera));
  EXPECT_EQ(std::exchange(calls, ""), "screen 100/7/5 start ");

  controller->SetCaptureRegion(&mocked.camera, {0, 0, 200, 50}, 8);
  EXPECT_EQ(std::exchange(calls, ""), "200/8/5 start start ");  // the device restarts itself, then the controller does

  // With nothing running the device does not restart itself, so a new rate gives one start where
  // the region above gave two. The region and source of the last call are kept.
  running = false;
  controller->SetFrameRate(&mocked.camera, 10);
  EXPECT_EQ(calls, "200/8/10 start ");
}

}  // namespace
}  // namespace veltro::test
