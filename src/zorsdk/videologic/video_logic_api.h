// The video half of a room session, as the client and the session see it.
#pragma once

#include <veltro/av/camera.h>
#include <veltro/av/frame.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "avox/avox.h"
#include "keel/weak_ref.h"
#include "zorsdk/media/core_session.h"
#include "zorsdk/media/enum_device_callback.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/records/control.h"
#include "zorsdk/records/device_info.h"
#include "zorsdk/records/report_state.h"
#include "zorsdk/videologic/qos/sub_encode_param.h"
#include "zorsdk/videologic/video_frame.h"
#include "zorsdk/videologic/video_render.h"
#include "zorsdk/videologic/video_sink.h"

namespace veltro {

class CFrameAdapter;

// Camera indexes that name no entry of the list.
inline constexpr int32_t kCameraNone = -1;
inline constexpr int32_t kCameraAsChosen = -2;  // the camera chosen before, or else the first

// One format of a second camera.
struct tagSubCaptureInfo {
  uint64_t u64Value = 0;            // frames a second
  std::array<char, 32> szFirst{};   // name: the low byte of each UTF-16 unit, zero-terminated unless it fills the array
  std::array<char, 32> szSecond{};  // id, likewise
  uint32_t dwFirst = 0;             // width
  uint32_t dwSecond = 0;            // height
};

// The members' received video, averaged.
struct tagVideoQualityTotals {
  tagVideoRecvQuality oAverage;
  uint32_t dwBigStreamFps = 0;
  uint32_t dwSmallStreamFps = 0;
};

// The second stream: the member's screen or second camera, sent beside the camera, and those of the other members.
// Any thread.
class IZorSubVideoLogic {
 public:
  // ---- Source ----

  // One of kVideoSrc...; it decides how the stream is encoded.
  virtual uint32_t GetSubVideoSrcType() const = 0;
  virtual void SetSubVideoSrcType(uint32_t type) = 0;
  // Both choose the source, and StartSubCapture starts it. `window` is an X window in which the region lies, or 0.
  // The answer is the plug-in's HRESULT: negative for a failure, and 1 while capture is yet to be started.
  virtual int32_t StartScreenShare(const tagRECT& region, uint32_t window, uint32_t flags) = 0;
  virtual bool StartSubCamera(const std::string& camera_name) = 0;
  virtual bool SetScreenCaptureOption(uint8_t option) = 0;
  // Whether the shared screen also goes to the render of kPreviewUin, as a second camera always does.
  virtual void SetScreenPreview(bool on) = 0;
  virtual bool GetSubCaptureInfo(const std::string& camera_name, uint32_t format_index, uint32_t* capturing,
                                 tagSubCaptureInfo* info) = 0;

  // ---- Capture; false until a source has been chosen ----

  virtual bool SubCaptureStart() = 0;
  bool SubCaptureStartEx() { return SubCaptureStart(); }
  void StartSubCapture() { SubCaptureStart(); }
  virtual void StopSubCapture() = 0;
  // Also tells the audio logic that the second camera's sound has ended.
  virtual bool SubCaptureStop() = 0;
  virtual bool IsSubCapturing() = 0;
  virtual bool SubCaptureOp22() = 0;  // pauses
  virtual bool SubCaptureOp23() = 0;  // whether it is paused
  virtual bool SubCaptureOp15(uint32_t first, uint32_t second) = 0;
  virtual bool SubCaptureOp16(uint32_t first, uint32_t second) = 0;
  bool SubCaptureReserved() { return false; }
  // Drains the source's sound while nobody listens to it.
  virtual void EnableVirtualSonde(bool on) = 0;

  // ---- Sending and receiving ----

  // A frame that the caller captured. I420 and RGB32 are sent; any format is previewed. False when it is not complete.
  virtual bool InputSubCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) = 0;
  // Rounds the width down to a multiple of 16 and the height to one of 2, in the caller's record too. The request is
  // kept in any case; true when it reached a running encoder.
  virtual bool SetSubEncodeParam(tagSubEncodeParam& request) = 0;
  virtual bool EnableSubHDMode(bool hd) = 0;
  // An ESubEncodeMode, or 0.
  virtual uint32_t GetSubEncodeMode() = 0;
  // Also sets the source type to kVideoSrcNone. False when nothing was being sent.
  virtual bool StopSubEncode() = 0;
  // As IZorVideoLogic::SetVideoRender.
  virtual void SetSubVideoRender(uint64_t uin, IAVVideoRender* render) = 0;
  // Fills what is asked for; `recv` stays as it is for an unknown member. False after Destroy.
  virtual bool GetSubVideoStat(uint64_t uin, tagVideoSendQuality* send, tagVideoRecvQuality* recv,
                               tagSIZE* capture_size) = 0;

 protected:
  ~IZorSubVideoLogic() = default;
};

// Any thread. Whatever stops a camera, and whatever removes a render, returns once the calls in flight on other threads
// have ended: hold no lock across it that a sink or a render takes. After Destroy nothing is captured or coded.
class IZorVideoLogic : public CRefCountSafe {
 public:
  // ---- Streams; they start and stop on the work thread, in order, and report nothing ----

  virtual void StartEncode() = 0;
  virtual void StopEncode() = 0;
  virtual bool IsEncodeStarted() = 0;
  virtual void StartDecode() = 0;
  virtual void StopDecode() = 0;
  virtual bool IsDecodeStarted() = 0;
  // Without effect.
  virtual void SetVideoFlag(bool flag) = 0;

  // ---- Pictures ----

  // Only members with a render are decoded. Null removes the render; no call reaches the old one after this returns.
  virtual void SetVideoRender(uint64_t uin, IAVVideoRender* render) = 0;
  virtual void ClearVideoRender() = 0;
  // A picture to send, kFrameI420 or kFrameNV12. False when it is not complete or nothing is being sent.
  virtual bool InputCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) = 0;
  // Brings `source` to the format and size that `target` describes (with a side of 0, to its own size, which is then
  // written there), in the caller's `adapter`. The target's data is the source's own, or stays valid until the
  // adapter's next conversion. AV_ERR_NOT_IMPLEMENTED for an unknown format; AV_ERR_INVALID_ARGUMENT for an incomplete
  // source, and when sizes that are odd or above 2560 would have to be scaled.
  virtual int32_t ConvertFormatAndScale(CFrameAdapter& adapter, av::VideoFrame& target,
                                        const av::VideoFrame& source) = 0;
  // Appends copies to the pictures that are laid over the video. False, and none is added, when one is malformed or the
  // session does not allow them.
  virtual bool AddImages(std::span<const tagBITMAP> images) = 0;

  // ---- Cameras ----

  // Null removes it.
  virtual void SetCameraDeviceSink(ICameraDeviceSink* sink) = 0;
  // Lists the cameras on the work thread, then calls back once on the main thread, also when there are none.
  virtual void EnumDevice(IZorEnumDeviceCallback* callback) = 0;
  // 1 in external capture mode.
  virtual uint32_t GetCameraCount() = 0;
  virtual std::optional<tagZorDeviceInfo> GetCameraInfo(uint32_t index) = 0;
  virtual std::optional<std::string> GetCameraDeviceName() = 0;
  virtual void SetCameraDeviceID(const std::string& id) = 0;
  virtual void SetCameraDeviceID(int32_t index) = 0;
  // The models whose 1280x720 is not to be relied on.
  virtual void SetLimitedDeviceNames(std::span<const std::string> names) = 0;
  // After 0 the outcome follows at the ICameraDeviceSink, and a camera that does not open is reported there. Nothing
  // follows AV_ERR_FAILED (kCameraNone is chosen) or AV_ERR_DEVICE_NOT_EXIST.
  virtual int32_t EnableCamera(int32_t index, bool enable) = 0;
  // Makes the screen the source of the main stream.
  virtual void SelectScreenSource(const tagRECT& region, uint32_t window) = 0;
  // One of kVideoSrc...; the camera in external capture mode.
  virtual uint32_t GetVideoSrcType() = 0;
  // Not counted. Null removes it, and waits for a call in flight.
  virtual void SetImageRecognizerCallback(IImageRecognizerCallback* callback) = 0;

  // ---- The host's own pictures in place of a camera ----

  virtual void SetExternalCaptureMode(bool on) = 0;
  // Offered to the server in place of the camera's formats.
  virtual void SetExternalCapAbility(std::optional<tagExternalCapAbility> ability) = 0;
  // False unless it is a complete kAvoxColorI420 picture. Outside external capture mode it is dropped.
  virtual bool InputExternalFrame(uint32_t color, ByteSpan data, tagSIZE size, uint8_t flag) = 0;

  // ---- The encoder ----

  // Proposed to the server when a room is entered.
  virtual void SetVideoCodecParam(const tagVideoParam& param) = 0;
  // For share mode. True when it reached a running encoder.
  virtual bool EnableHDMode(bool hd) = 0;
  virtual void SetMaxEncodeSize(uint16_t width, uint16_t height) = 0;
  virtual void SetCPUVideoAbility(uint16_t level) = 0;
  // Of the server's last push.
  virtual tagVideoQosParam GetLastQosParam() = 0;
  // The encode masks last offered, before the camera's limit. False while both are 0.
  virtual bool GetValuePair(uint32_t& h264_mask, uint32_t& vp8_mask) = 0;
  // True when the media engine decodes as the hardware settings ask.
  virtual bool InitHwVideo(bool enable) = 0;
  virtual bool GetHwPostProcess() = 0;

  // ---- Figures ----

  // Leaves alone what it does not know.
  virtual void GetVideoSendQuality(tagVideoSendQuality& quality, tagSIZE* capture_size) = 0;
  virtual std::optional<tagVideoRecvQuality> GetVideoRecvQuality(uint64_t uin) = 0;
  virtual tagVideoQualityTotals GetVideoQualityTotals() = 0;

  // ---- The second stream ----

  // It lives as long as this object.
  virtual IZorSubVideoLogic& SubVideo() = 0;
  // Starts sending, with the images of AddImages. Nothing happens while the source type is kVideoSrcNone.
  virtual void StartSubEncode() = 0;
};

// What only the session calls. Any thread, with no lock held that a sink or a render takes.
class ICoreVideoLogic : public IZorVideoLogic {
 public:
  // Stops everything and lets go of the engine, the sinks and the cameras. It waits for the capture and media threads,
  // but not for the work thread. It may be repeated.
  virtual void Destroy() = 0;

  // Writes the video part of the option. False, with nothing written, after Destroy and before there is a source to
  // describe: the cameras must have been listed or chosen from, or an external ability set.
  virtual bool FillVideoLimit(const VideoCodecLimits& codec_limits, tagZorAbilityOption& option) = 0;
  virtual bool FillCameraLimit(tagZorAbilityOption& option) = 0;

  // Handled on the work thread.
  virtual void OnRecv0x1BScPush(const tagZorAbilityOption& push) = 0;
  // On the work thread.
  virtual void OnRecvVidQosPush(const tagVideoQosPush& push) = 0;
  // On the work thread, after each hello: its round trip in ms and the uplink loss in 0.01 %.
  virtual void OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) = 0;
  virtual void FillVideoStatistics(tagVideoReportState& report) = 0;

  // The key under which the session's engine takes this member's video; 0 when it is not wanted.
  virtual uint32_t GetStreamIndex(uint64_t uin) = 0;
  // A block of kind kBlockSubVideo. False when it is dropped.
  virtual bool OnRecvSubVideoData(uint64_t uin, uint32_t word, ByteSpan block) = 0;
  // IAvoxSink::OnOXVideoFrame and OnOXVideoCapture of the session's engine.
  virtual bool OnRecvRemoteFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                                 uint8_t flag) = 0;
  virtual bool ForwardToCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) = 0;
};

// Never null; any argument may be. It asks the session for its video mode, and waits for no other thread.
CScopePtr<ICoreVideoLogic> CreateVideoLogic(IAvox* engine, WeakRef<ICoreSession> session, IVideoSink* sink);

}  // namespace veltro
