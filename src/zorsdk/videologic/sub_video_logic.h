#pragma once

#include <atomic>
#include <span>
#include <vector>

#include "base/log_repeats.h"
#include "keel/sync.h"
#include "zorsdk/videologic/qos/qos_strategy.h"
#include "zorsdk/videologic/render_table.h"
#include "zorsdk/videologic/sub_capture.h"
#include "zorsdk/videologic/video_engine.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// The second stream, on a media engine of its own; a member of CZorVideoLogic. Any thread. It has no lock beyond those
// of its members.
class CZorSubVideoLogic final : public IZorSubVideoLogic, private IAvoxSink, private IAVDCaptureCallback {
 public:
  // `main_engine`, which outlives this object, is told whether there is a second stream. `session` is not null.
  CZorSubVideoLogic(const VideoEngine& main_engine, WeakRef<ICoreSession> session, IVideoSink* sink,
                    SubVideoCapture::Factory create_capture, ScreenSize screen);
  ~CZorSubVideoLogic() { Close(); }

  uint32_t GetSubVideoSrcType() const override { return source_.Get().type; }
  void SetSubVideoSrcType(uint32_t type) override;
  int32_t StartScreenShare(const tagRECT& region, uint32_t window, uint32_t flags) override;
  bool StartSubCamera(const std::string& camera_name) override;
  bool SetScreenCaptureOption(uint8_t option) override;
  void SetScreenPreview(bool on) override { screen_preview_ = on; }
  bool GetSubCaptureInfo(const std::string& camera_name, uint32_t format_index, uint32_t* capturing,
                         tagSubCaptureInfo* info) override {
    return capture_.GetInfo(camera_name, format_index, capturing, info);
  }

  bool SubCaptureStart() override { return capture_.Call(&IAVDCapture::Start) >= 0; }
  void StopSubCapture() override { capture_.Call(&IAVDCapture::Stop); }
  bool SubCaptureStop() override;
  bool IsSubCapturing() override { return capture_.Call(&IAVDCapture::IsCapturing) == S_OK; }
  bool SubCaptureOp22() override { return capture_.Call(&IAVDCapture::Pause) >= 0; }
  bool SubCaptureOp23() override { return capture_.Call(&IAVDCapture::IsPaused) == S_OK; }
  bool SubCaptureOp15(uint32_t a, uint32_t b) override { return capture_.Call(&IAVDCapture::Control, 15u, a, b) >= 0; }
  bool SubCaptureOp16(uint32_t a, uint32_t b) override { return capture_.Call(&IAVDCapture::Control, 16u, a, b) >= 0; }
  void EnableVirtualSonde(bool on) override { capture_.EnableSonde(on); }

  bool InputSubCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) override;
  bool SetSubEncodeParam(tagSubEncodeParam& request) override;
  bool EnableSubHDMode(bool hd) override;
  uint32_t GetSubEncodeMode() override { return strategy().GetEncodeMode(); }
  bool StopSubEncode() override { return StopSide(AvoxSide::kVideoSend); }
  void SetSubVideoRender(uint64_t uin, IAVVideoRender* render) override;
  bool GetSubVideoStat(uint64_t uin, tagVideoSendQuality* send, tagVideoRecvQuality* recv,
                       tagSIZE* capture_size) override;

  // ---- For the owner; ICoreVideoLogic describes most of them ----

  // Also without an engine, it leaves the source type kVideoSrcNone. False when nothing was being received.
  bool Destroy();
  void StartEncode();
  // False while the source type is kVideoSrcNone. The first block that arrives starts the receive side too.
  bool StartDecode();
  // Also sets the source type to kVideoSrcNone. False when nothing was being received.
  bool StopDecode() { return StopSide(AvoxSide::kVideoReceive); }
  void SetSubBitmaps(std::span<const tagBITMAP> bitmaps);
  bool OnRecvSubVideoData(uint64_t uin, uint32_t word, ByteSpan block);
  bool ForwardToCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) {
    return capture_.Call(&IAVDCapture::PullAudio, buffer, bytes, sample_rate, channels) >= 0;
  }

  void OnRecv0x1BScPush(const tagZorAbilityOption& push);
  void OnRecvVidQosPush(const tagVideoQosPush& push);
  void OnLocalFlowCtrl(uint32_t rtt, uint16_t loss);

  tagVideoSendStat GetSendStatistics();
  // One record for each member received. The server is told of one second stream, that of the highest user id: only the
  // last record is filled.
  std::vector<tagVideoRecvStat> GetRecvStatistics();

 private:
  struct Source {
    uint32_t type = kVideoSrcNone;
    IVideoQosStrategy* strategy = nullptr;
  };

  IVideoQosStrategy& strategy() const { return *source_.Get().strategy; }
  void SelectSource(uint32_t type);
  // Null without the plug-in.
  CScopePtr<IAVDCapture> SwitchCaptureTo(uint32_t type);
  bool StopSide(AvoxSide side);
  void Close();

  // On the engine's threads.
  bool OnOXSendData(ByteSpan block) override;
  bool OnOXEvent(uint32_t, uint32_t, uint32_t, const void*) override { return true; }
  bool OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                      uint8_t flag) override;
  bool OnOXQueryValue(uint32_t* out, uint32_t key, uint32_t param) override;
  bool OnOXVideoCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels,
                        uint32_t) override {
    return ForwardToCapture(buffer, bytes, sample_rate, channels);
  }

  // On the capture thread.
  HRESULT OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) override;
  HRESULT OnCaptureFrame(uint32_t format, ByteSpan frame, tagSIZE size, ByteSpan recognized, uint8_t flag) override;

  const VideoEngine& main_engine_;
  const WeakRef<ICoreSession> session_;
  kl::Guarded<CScopePtr<IVideoSink>> sink_;
  VideoEngine engine_;
  // Each keeps its state while the other is in use.
  const CScopePtr<IVideoQosStrategy> screen_strategy_;
  const CScopePtr<IVideoQosStrategy> media_strategy_;
  kl::Guarded<Source> source_;
  CRenderTable renders_{VideoKind::kSecondStream};
  kl::Guarded<tagSIZE> capture_size_;
  std::atomic<uint32_t> last_loss_ = 0;
  LogRepeats pushes_;  // of the line on each push, which a server may repeat without end
  std::atomic<bool> screen_preview_ = false;
  SubVideoCapture capture_;
};

}  // namespace veltro
