/*
 * Joins two video logics in one process, without a network, and records what comes out. For the
 * main stream, camera pictures enter the logic, the engine's blocks are put into the viewer's
 * engine, and its decoded frames go back through the viewer's logic to a Display. The sub stream's
 * blocks skip the engines and go from logic to logic. ShowTo makes this link in one direction and
 * has to be called before sending starts. Callbacks may come on other threads, so tests wait for
 * recorded results instead of reading them at once.
 */
#pragma once

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "keel/text.h"
#include "tests/support/wait.h"
#include "zorsdk/videologic/capture/plugin_capture.h"
#include "zorsdk/videologic/video_logic.h"

namespace veltro {
// GoogleTest finds this through the argument's namespace, so it has to stay beside tagSIZE and not
// move into veltro::test.
inline void PrintTo(tagSIZE size, std::ostream* out) { *out << size.cx << 'x' << size.cy; }
}  // namespace veltro

namespace veltro::test {

struct RenderedPicture {
  uint64_t uin = 0;
  VideoKind kind{};
  tagSIZE size;
  uint8_t flag = 0;
  uint32_t src_type = 0;
  CBIBuffer data;
};

// A render that keeps what it is given. Set its wishes before pictures flow.
struct Display final : IAVVideoRender {
  explicit Display(std::optional<tagSIZE> size = std::nullopt, bool rgb24 = false)
      : wants_rgb24(rgb24), wanted_size(size) {}

  // The size comes in as the one offered and stays so unless a size is wished for. The hook runs
  // on the caller's thread, after both answers are set.
  void CheckFormat(uint64_t, VideoKind, bool& rgb24, tagSIZE& size, uint8_t) override {
    rgb24 = wants_rgb24;
    size = wanted_size.value_or(size);
    if (on_check) on_check();
  }

  void DoRender(uint64_t uin, VideoKind kind, ByteSpan picture, tagSIZE size, uint8_t flag, uint32_t src) override {
    pictures.Add({uin, kind, size, flag, src, ToBuffer(picture)});
  }

  // The next picture that passes the test.
  RenderedPicture Await(const std::function<bool(const RenderedPicture&)>& test = nullptr) {
    pictures.Take();
    RenderedPicture found;
    EXPECT_TRUE(WaitUntil([&] {
      for (RenderedPicture& picture : pictures.Take()) {
        if (!test || test(picture)) found = std::move(picture);
      }
      return !found.data.empty();
    }));
    return found;
  }

  bool wants_rgb24;
  std::optional<tagSIZE> wanted_size;
  std::function<void()> on_check;
  Recorder<RenderedPicture> pictures;
};

inline auto HasSize(tagSIZE size) {
  return [size](const RenderedPicture& picture) { return picture.size == size; };
}

// The flags are atomic because a test may switch them while the logic's threads read them. The
// mode is a plain number, set before the logic exists.
struct FakeSession final : ICoreSession {
  uint32_t GetVideoMode() const override { return video_mode; }
  bool IsPBMode() const override { return pb_mode; }
  bool GetExtFlag() const override { return ext_flag; }
  void SetSubVideoAudio(bool on) override { sub_video_audio = on; }
  std::optional<uint32_t> GetSubVideoSrcType() override { return std::nullopt; }
  void EnableVirtualSonde(bool) override {}

  uint32_t video_mode = 0;
  std::atomic<bool> pb_mode = true;
  std::atomic<bool> ext_flag = false;
  std::atomic<bool> sub_video_audio = false;
  WeakOwner<ICoreSession> weak{this};
};

// A video logic with the session's and the client's ends around it: camera pictures go to the encoder, and blocks
// straight to the member that watches this one.
class VideoMember final : private IAvoxSink {
 public:
  explicit VideoMember(uint64_t id, VideoPlatform platform = {}, uint32_t video_mode = 0) : uin(id) {
    session->video_mode = video_mode;
    // The logic is made in the body, when the sinks declared further down already exist. The
    // engine gets its sink last, because its callbacks use the logic.
    logic = MakeRef<CZorVideoLogic>(engine, session->weak.ref(), video_sink_, std::move(platform));
    logic->SetCameraDeviceSink(camera_sink_);
    engine->SetSink(this);
  }

  ~VideoMember() {
    // The order matters: the logic ends first, work under way is given time to finish, and only
    // then does the engine lose its sink and the fields go.
    logic->Destroy();
    Settle();
    engine->SetSink(nullptr);
  }

  // An arrow reaches the logic and a dot this helper, so member->Destroy() ends the logic while
  // the member lives on.
  ICoreVideoLogic* operator->() const { return logic; }
  IZorSubVideoLogic& sub() const { return logic->SubVideo(); }

  // The viewer outlives this member. Call it before anything is sent.
  void ShowTo(VideoMember& viewer) { viewer_ = &viewer; }

  void Enumerate() {
    // The record keeps growing over the member's life, so a new entry is what counts. A failed
    // assertion here leaves this helper, not the test that called it.
    const size_t before = enumerations.size();
    logic->EnumDevice(enum_callback_);
    ASSERT_TRUE(WaitUntil([&] { return enumerations.size() > before; }));
  }

  void StartSending() {
    logic->StartEncode();
    ASSERT_TRUE(WaitUntil([&] { return logic->IsEncodeStarted(); }));
  }

  void Watch(const VideoMember& sender, Display& display) {
    logic->SetVideoRender(sender.uin, &display);
    logic->StartDecode();
    ASSERT_TRUE(WaitUntil([&] { return logic->IsDecodeStarted(); }));
  }

  void OnEnumDeviceCallback() { enumerations.Add(klthread_selfid()); }
  void OnOpenCamera(int32_t result, int32_t index) { reports.Add(kl::Format("open %d: %d", index, result)); }
  void OnCloseCamera(int32_t result, int32_t index) { reports.Add(kl::Format("close %d: %d", index, result)); }
  void OnCaptureFrame(ByteSpan picture, tagSIZE size, uint8_t flag) {
    ++captured;
    logic->InputCaptureFrame(kFrameI420, picture, size, flag);
  }
  // No test expects these two events, so either one fails the test that is running.
  void VideoLogic_OnDeviceStart(const std::string&, int32_t) { ADD_FAILURE(); }
  void VideoLogic_OnDeviceStop(const std::string&, int32_t) { ADD_FAILURE(); }
  void VideoLogic_OnSubVideoData(ByteSpan block) {
    EXPECT_EQ(block[kBlockKindOffset], kBlockSubVideo);
    // Kept before it is passed on, so a test that has seen the viewer's picture can rely on
    // finding the block here.
    last_sub_block.Set(ToBuffer(block));
    if (viewer_) viewer_->logic->OnRecvSubVideoData(uin, 0, block);
  }

  const uint64_t uin;
  const CScopePtr<FakeSession> session = MakeRef<FakeSession>();
  const CScopePtr<IAvox> engine = CreateMultiAvox();
  CScopePtr<ICoreVideoLogic> logic;
  Recorder<uint32_t> enumerations;  // the thread of each
  Recorder<std::string> reports;
  std::atomic<int> captured = 0;
  kl::Guarded<CBIBuffer> last_sub_block;

 private:
  bool OnOXSendData(ByteSpan block) override {
    const uint32_t index = viewer_ ? viewer_->logic->GetStreamIndex(uin) : 0;
    // Index 0 stands for no stream, either without a viewer or while the viewer has none for this
    // sender. The block is then reported as not sent.
    return index != 0 && viewer_->engine->InputPacket(index, 0, block, uin);
  }
  bool OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t w, uint32_t h, uint8_t flag) override {
    return logic->OnRecvRemoteFrame(index, color, data, w, h, flag);
  }
  bool OnOXEvent(uint32_t, uint32_t, uint32_t, const void*) override { return true; }
  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  VideoMember* viewer_ = nullptr;
  CKLRefSinkPtr<CVideoSink<VideoMember>> video_sink_{this};
  CKLRefSinkPtr<CCameraDeviceSink<VideoMember>> camera_sink_{this};
  CKLRefSinkPtr<CZorEnumDeviceCallback<VideoMember>> enum_callback_{this};
};

// A machine on which both streams capture through this object; null for one without the plug-in.
inline VideoPlatform WithPlugin(const CScopePtr<IAVDCapture>& plugin) {
  // Both functions hold their own reference to the plug-in. With null, the camera still gets a
  // helper, around nothing, while the sub stream gets no capture at all.
  return {.create_camera = [plugin] { return std::make_shared<VideoCaptureHelper>(plugin); },
          .create_sub_capture = [plugin] { return plugin; }};
}

inline tagViewStruct PushedStream(uint32_t codec, uint32_t width, uint32_t height) {
  return {.dwCodecType = codec, .dwWidth = width, .dwHeight = height, .dwFps = 30, .dwBitrate = 400, .dwGop = 10};
}

}  // namespace veltro::test
