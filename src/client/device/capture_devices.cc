/*
 * Brings the member's own pictures, from a camera or from the host, to the frame-data callback,
 * which at first feeds the encoder. Selecting a source announces video to the room and starts the
 * encoder; a camera is then opened through its driver, while external capture just completes. A
 * camera's picture passes through the host's pre-treatment, then the callback, then the conversion
 * for the preview. The preview crosses to the main thread in a mailbox and is shown there.
 */
#include "client/device/capture_devices.h"

#include <veltro/av/error.h>

#include <optional>
#include <utility>

#include "base/posted_call.h"
#include "client/device/camera_device_win.h"
#include "client/device/device_guards.h"
#include "client/device/device_mgr_impl.h"
#include "client/device/video_preview.h"
#include "keel/clock.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

constexpr uint64_t kOwnPictures = 0;  // the camera's one source in its mailbox
// With the 4:3 rule below, this also limits the height to 480.
constexpr uint32_t kMaxExternalWidth = 640;

bool ChangeAVState(IDeviceHost& host, AVState state) {
  const int result = host.ChangeAVState(state);
  if (result == AV_OK) {
    CLIENT_LOG("ChangeAVState OK. request_change_ret_code = %d.", result);
  } else {
    CLIENT_ERROR("ChangeAVState failed. request_change_ret_code = %d.", result);
    CLIENT_ERROR("ERROR. ChangeAVState failed.");
  }
  return result == AV_OK;
}

bool IsVideoAnnounced(const IDeviceHost& host) { return host.GetRequestedAVState() == kAVStateAudioVideo; }

// Tells the room whether the member sends video, and starts or stops the encoder. Only a start can fail.
int SendVideo(const AVDeviceMgrImpl& mgr, bool on) {
  IZorVideoLogic* const logic = mgr.GetVideoLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  IDeviceHost& host = *mgr.host();
  // The room's answer is not looked at here, so the encoder stops even if the change of state
  // fails.
  if (!on) {
    ChangeAVState(host, kAVStateAudio);
    logic->StopEncode();
  } else if (IsVideoAnnounced(host) || ChangeAVState(host, kAVStateAudioVideo)) {
    logic->StartEncode();
  } else {
    CLIENT_INFO("ERROR. AV_ERR_FAILED.");
    return AV_ERR_FAILED;
  }
  return AV_OK;
}

// The callback is read once into a local, so the pointer that was tested is the one that is
// called.
void PassOn(const AVVideoDevice& device, VideoFrame& frame) {
  if (const VideoFrameCallback callback = device.GetFrameDataCallback()) callback(&frame, device.GetFrameCustomData());
}

}  // namespace

// The custom data must be an IMediaPath pointer, as the cast cannot check it.
void EncoderFrameCallback(VideoFrame* frame, void* custom_data) {
  static_cast<IMediaPath*>(custom_data)->SendFrameToEnc(*frame);
}

// ---- Camera ----

AVCameraDeviceImpl::AVCameraDeviceImpl(AVDeviceMgrImpl& mgr, AVCameraDeviceWin& driver, const Info& info)
    : DeviceOf(mgr, info), driver_(driver), path_(mgr.host()->GetMediaPath()), logic_(*mgr.GetVideoLogic()) {
  CLIENT_LOG("AVCameraDeviceImpl::AVCameraDeviceImpl");
  // The callback gets a bare pointer; path_ keeps the media path alive as long as this device.
  SetFrameDataCallback(&EncoderFrameCallback, path_.get());
}

AVCameraDeviceImpl::~AVCameraDeviceImpl() { CLIENT_LOG("AVCameraDeviceImpl::~AVCameraDeviceImpl"); }

int AVCameraDeviceImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  // Must be read before SendVideo, which changes the very state it looks at. If camera A is
  // sending and B is refused, this is true and A goes on; if nothing was sending, the failed
  // selection is undone.
  const bool was_sending = IsVideoAnnounced(*mgr_.host());
  if (const int result = SendVideo(mgr_, is_select); result != AV_OK) return result;

  const int result = driver_.EnableCamera(*this, is_select);
  if (result == AV_OK) {
    CLIENT_INFO("EnableCamera OK.");
  } else {
    CLIENT_INFO("ERROR. EnableCamera failed. ret_code = %d.", result);
    // A refusal leaves a camera that was running as it is.
    if (is_select && !was_sending) StopSending();
  }
  return result;
}

void AVCameraDeviceImpl::StopSending() { SendVideo(mgr_, false); }

void AVCameraDeviceImpl::OnCaptureFrame(VideoFrame frame) {
  // Pictures that come after the room has closed are dropped before they are counted.
  REQUIRE_ROOM(path_->IsOpen(), );
  ++camera_frame_count_;
  if (report_period_.HasEnded(kl_gettickcount())) {
    CLIENT_LOG("DORENDER in 10 secs. camera_frame_count = %d.", camera_frame_count_);
    camera_frame_count_ = 0;
  }

  // The copy is made only when the host has a pre-treatment. The edited frame then serves both the
  // encoder and the preview.
  if (pre_treatment_fun_) {
    // The camera only lends its bytes for reading.
    editable_picture_.assign(frame.data, frame.data + frame.data_size);
    frame.data = editable_picture_.data();
    pre_treatment_fun_(&frame, pre_treatment_custom_data_);
  }
  PassOn(*this, frame);
  if (VideoPreviewReader::HasCallback(*this)) Preview(frame);
}

// The conversion also runs when there is nothing to convert, as it checks the frame that the host may have edited.
void AVCameraDeviceImpl::Preview(const VideoFrame& frame) {
  VideoFrame preview = frame;
  // Without parameters for this frame's identifier, the preview keeps the format and size of the
  // frame itself.
  if (const auto param = VideoPreviewReader::ParamFor(*this, frame.identifier)) {
    preview.desc.color_format = param->color_format;
    preview.desc.width = param->width;
    preview.desc.height = param->height;
  }
  if (logic_.ConvertFormatAndScale(preview_adapter_, preview, frame) != AV_OK) return;
  if (mailbox_.Put(kOwnPictures, preview.desc, {preview.data, preview.data_size})) {
    PostToMain(weak_, &AVCameraDeviceImpl::DoRenderInternal);
  }
}

void AVCameraDeviceImpl::DoRenderInternal() {
  std::optional<PictureMailbox::Picture> picture = mailbox_.Take(kOwnPictures);
  if (!picture) return;
  VideoFrame frame = picture->AsFrame({});
  // The room may have closed since the picture was posted; it is then not shown, but its buffer
  // still goes back.
  if (path_->IsOpen()) VideoPreviewReader::Show(*this, frame);
  // Comes last, because the frame shown was made from this picture.
  mailbox_.Recycle(std::move(*picture));
}

// ---- External capture ----

AVExternalCaptureImpl::AVExternalCaptureImpl(AVDeviceMgrImpl& mgr)
    : DeviceOf(mgr, MakeDeviceInfo(DEVICE_EXTERNAL_CAPTURE, DEVICE_EXTERNAL_CAPTURE, DEVICE_EXTERNAL_CAPTURE)),
      path_(mgr.host()->GetMediaPath()) {
  SetFrameDataCallback(&EncoderFrameCallback, path_.get());
}

int AVExternalCaptureImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  const int result = SendVideo(mgr_, is_select);
  // No hardware will report on this device, so it arranges its own completion. A failure is
  // returned at once and has none.
  return result == AV_OK ? CompleteLater(is_select, AV_OK) : result;
}

// A room can end without warning while a thread of the host hands in pictures. The device therefore outlives the call
// that tells the host, in which the host stops that thread.
void AVExternalCaptureImpl::Close() {
  // The empty task does nothing but hold the device until the main thread reaches it.
  PostToMain(this, [] {});
}

int AVExternalCaptureImpl::OnCaptureFrame(VideoFrame& frame) {
  const VideoFrameDesc& desc = frame.desc;
  // 640 x 480 passes, as 640 * 3 = 480 * 4 = 1920. 640 x 360 fails the ratio, and 1280 x 960 has
  // the ratio but is too wide. The products are taken in 64 bits, so a huge size cannot wrap round
  // into a match.
  if (desc.color_format != COLOR_FORMAT_I420 || desc.width > kMaxExternalWidth ||
      uint64_t{desc.width} * 3 != uint64_t{desc.height} * 4) {
    CLIENT_INFO(
        "ERROR. AV_ERR_INVALID_ARGUMENT. (COLOR_FORMAT_I420 != frame.desc.color_format) || ((frame.desc.width * 3) != "
        "(frame.desc.height * 4)).");
    return AV_ERR_INVALID_ARGUMENT;
  }
  // The size is worked out from the description and not taken from data_size. I420 needs 460800
  // bytes for 640 x 480; a larger buffer is accepted, a smaller one is refused.
  const std::optional<size_t> needed = FrameBytes(kFrameI420, SizeOf(desc.width, desc.height));
  if (!frame.data || !needed || frame.data_size < *needed) {
    CLIENT_ERROR("ERROR. AV_ERR_INVALID_ARGUMENT. The picture is empty or incomplete. data_size = %u.",
                 frame.data_size);
    return AV_ERR_INVALID_ARGUMENT;
  }
  PassOn(*this, frame);
  return AV_OK;
}

}  // namespace veltro::av
