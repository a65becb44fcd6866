/*
 * Declares the object behind the video interface and the machine-dependent parts it is built from.
 * Calls that concern a single member are answered inline: cameras by source_, encoder settings by
 * encoder_, the other streams' data by sub_video_. Those that combine members or change threads
 * are defined out of line. Several members hold on to others given at construction, so the order
 * of the fields matters: what is used stands before its user, is built earlier and is destroyed
 * later.
 */
#pragma once

#include <atomic>

#include "pivra/loader.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/videologic/capture/capture_object.h"
#include "zorsdk/videologic/encoder_control.h"
#include "zorsdk/videologic/frame_adapter.h"
#include "zorsdk/videologic/hw_video_helper.h"
#include "zorsdk/videologic/image_list.h"
#include "zorsdk/videologic/main_source.h"
#include "zorsdk/videologic/render_table.h"
#include "zorsdk/videologic/sub_video_logic.h"
#include "zorsdk/videologic/video_engine.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// What the video logic finds on the machine.
struct VideoPlatform {
  // The defaults are the real capture factories; a caller of the constructor can pass others
  // instead.
  MainVideoSource::CameraFactory create_camera = CreateCaptureObject;
  SubVideoCapture::Factory create_sub_capture = CreateAVDCapture;
  HwVideoEnvironment hardware;
  // Measured when the record is created, so a later change of the screen size is not seen through
  // it.
  ScreenSize screen = GetScreenEncodeSize();
};

// Ties the source, the encoder's control, the renders and the second stream together. Any thread. It has no lock of its
// own: each member guards its state, and none is held across a call of another.
class CZorVideoLogic final : public ICoreVideoLogic {
 public:
  CZorVideoLogic(IAvox* engine, WeakRef<ICoreSession> session, IVideoSink* sink, VideoPlatform platform);
  ~CZorVideoLogic() override;

  void Destroy() override;

  void StartEncode() override;
  void StopEncode() override;
  // Reads the engine's state at once, while StartEncode only posts: right after a start it may
  // still answer false.
  bool IsEncodeStarted() override { return engine_.IsStarted(AvoxSide::kVideoSend); }
  void StartDecode() override;
  void StopDecode() override;
  bool IsDecodeStarted() override { return engine_.IsStarted(AvoxSide::kVideoReceive); }
  void SetVideoFlag(bool) override {}

  void SetVideoRender(uint64_t uin, IAVVideoRender* render) override;
  void ClearVideoRender() override;
  // The index comes from the table of renders, so a member without a render has none and gets 0.
  uint32_t GetStreamIndex(uint64_t uin) override { return renders_.indexes().Find(uin); }
  bool OnRecvRemoteFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                         uint8_t flag) override;
  bool InputCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) override;
  bool InputExternalFrame(uint32_t color, ByteSpan data, tagSIZE size, uint8_t flag) override;
  int32_t ConvertFormatAndScale(CFrameAdapter& adapter, av::VideoFrame& target, const av::VideoFrame& source) override {
    // Uses no state of this object. The working memory is the caller's adapter, so threads with
    // adapters of their own do not disturb each other.
    return ConvertClientFrame(adapter, target, source);
  }
  bool AddImages(std::span<const tagBITMAP> images) override;

  void SetCameraDeviceSink(ICameraDeviceSink* sink) override { source_->SetSink(sink); }
  void EnumDevice(IZorEnumDeviceCallback* callback) override { source_->EnumDevice(callback); }
  uint32_t GetCameraCount() override { return source_->GetCameraCount(); }
  std::optional<tagZorDeviceInfo> GetCameraInfo(uint32_t index) override { return source_->GetCameraInfo(index); }
  std::optional<std::string> GetCameraDeviceName() override { return source_->GetCameraDeviceName(); }
  // Choosing a device also selects the camera as the source, for instance after
  // SelectScreenSource.
  void SetCameraDeviceID(const std::string& id) override { ChooseCamera()->SetDeviceID(id); }
  void SetCameraDeviceID(int32_t index) override { ChooseCamera()->SetDeviceID(index); }
  void SetLimitedDeviceNames(std::span<const std::string> names) override { source_->SetLimitedDeviceNames(names); }
  int32_t EnableCamera(int32_t index, bool enable) override {
    // Takes the hardware settings as they are now, so InitHwVideo has to come first to matter for
    // this camera.
    return source_->EnableCamera(index, enable, hardware_.settings());
  }
  void SelectScreenSource(const tagRECT& region, uint32_t window) override {
    source_->SelectScreenSource(region, window);
  }
  uint32_t GetVideoSrcType() override { return source_->GetSrcType(); }
  void SetImageRecognizerCallback(IImageRecognizerCallback* callback) override { source_->SetRecognizer(callback); }
  void SetExternalCaptureMode(bool on) override { source_->SetExternalMode(on); }
  void SetExternalCapAbility(std::optional<tagExternalCapAbility> ability) override {
    source_->SetExternalAbility(std::move(ability));
  }

  void SetVideoCodecParam(const tagVideoParam& param) override { encoder_.SetVideoCodecParam(param); }
  bool EnableHDMode(bool hd) override { return encoder_.EnableHDMode(hd); }
  void SetMaxEncodeSize(uint16_t width, uint16_t height) override {
    // Goes to the strategy picked at construction, for share or for video mode.
    encoder_.strategy().SetMaxEncodeSize(width, height);
  }
  void SetCPUVideoAbility(uint16_t level) override { encoder_.strategy().SetCPUVideoAbility(level); }
  tagVideoQosParam GetLastQosParam() override { return encoder_.last_pushed(); }
  bool GetValuePair(uint32_t& h264_mask, uint32_t& vp8_mask) override;
  bool InitHwVideo(bool enable) override;
  // Answers with the general switch of the hardware settings.
  bool GetHwPostProcess() override { return hardware_.settings().enabled; }
  bool FillVideoLimit(const VideoCodecLimits& codec_limits, tagZorAbilityOption& option) override {
    return encoder_.FillVideoLimit(codec_limits, option);
  }
  bool FillCameraLimit(tagZorAbilityOption& option) override { return encoder_.FillCameraLimit(option); }
  void OnRecv0x1BScPush(const tagZorAbilityOption& push) override;
  void OnRecvVidQosPush(const tagVideoQosPush& push) override;
  void OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) override;

  void GetVideoSendQuality(tagVideoSendQuality& quality, tagSIZE* capture_size) override;
  std::optional<tagVideoRecvQuality> GetVideoRecvQuality(uint64_t uin) override;
  tagVideoQualityTotals GetVideoQualityTotals() override;
  void FillVideoStatistics(tagVideoReportState& report) override;

  IZorSubVideoLogic& SubVideo() override { return sub_video_; }
  // Stands here and not in SubVideo() because the pictures to lay over the stream are in images_.
  void StartSubEncode() override;
  bool OnRecvSubVideoData(uint64_t uin, uint32_t word, ByteSpan block) override {
    return sub_video_.OnRecvSubVideoData(uin, word, block);
  }
  bool ForwardToCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) override {
    return sub_video_.ForwardToCapture(buffer, bytes, sample_rate, channels);
  }

 private:
  CScopePtr<CCameraCtrller> ChooseCamera();

  // On the work thread.
  void AsynStartStream(AvoxSide side);
  // One method serves both directions; `side` tells which one stops.
  void AsynStopStream(AvoxSide side);
  void AsynHandle0x1BScPush(const tagZorAbilityOption& push);

  // Starts, stops and 0x1B pushes all go through this one task, which keeps them in the order of
  // the calls.
  const CZorWorkTaskHelper work_task_;
  // The proxy is always there, but its GetHost() can answer null and has to be tested at each use.
  const WeakRef<ICoreSession> session_;  // never null
  VideoEngine engine_;                   // the session's
  // Stands before renders_ and encoder_, which are both given access to it.
  CIntelHwVideoHelper hardware_;
  // Filled by AddImages and read when either stream starts to send.
  ImageList images_;
  // Keeps the address of hardware_, which therefore must be declared above it.
  CRenderTable renders_{VideoKind::kCamera, &hardware_};
  // The pointer never changes, so any thread may read it without a lock. Destroy closes the source
  // but does not release it, and calls that come later still find an object.
  const CScopePtr<MainVideoSource> source_;
  // Built with a reference to *source_, so the source has to exist by then.
  EncoderControl encoder_;
  // Shares engine_ and session_ with the main stream, and so comes after both.
  CZorSubVideoLogic sub_video_;
  // Of the last hello.
  std::atomic<uint32_t> rtt_ = 0;
  // Written on the work thread and read by whoever asks for figures. Each value is atomic by
  // itself, so a reader may meet a new round trip with an old loss. Both are 0 before the first
  // hello.
  std::atomic<uint16_t> uplink_loss_ = 0;
  // Last, so that it is destroyed first, before the members that a posted call would use.
  WeakOwner<CZorVideoLogic> weak_{this};
};

}  // namespace veltro
