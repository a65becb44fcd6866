/*
 * Serves all camera devices with the video logic's single capture. An accepted request puts its
 * device in a queue, and the logic's reports, posted to the main thread, are matched to the
 * requests by their order. The capture thread sees only open_camera_, which is empty from a
 * request until the last report due has come, so pictures in between are dropped.
 */
#include "client/device/camera_device_win.h"

#include <veltro/av/error.h>

#include <utility>

#include "base/posted_call.h"
#include "client/common/client_log.h"
#include "client/common/client_text.h"
#include "client/device/device_mgr_impl.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {

AVCameraDeviceWin::AVCameraDeviceWin(AVDeviceMgrImpl& mgr, IZorVideoLogic& logic) : mgr_(mgr), logic_(logic) {
  CLIENT_LOG("AVCameraDeviceWin::AVCameraDeviceWin");
  logic_.SetCameraDeviceSink(sink_);
}

AVCameraDeviceWin::~AVCameraDeviceWin() {
  // The sink goes first, so that neither a report nor a picture reaches an object half destroyed.
  // The close below is therefore not reported.
  logic_.SetCameraDeviceSink(nullptr);
  sink_.Detach();
  // A camera that is still opening counts too, hence the look at the queue.
  if (open_camera_.Get() || !awaited_.empty()) logic_.EnableCamera(kCameraAsChosen, false);
  CLIENT_LOG("AVCameraDeviceWin::~AVCameraDeviceWin");
}

int AVCameraDeviceWin::EnableCamera(AVCameraDeviceImpl& camera, bool is_select) {
  const std::optional<int32_t> index = IndexOf(camera);
  const int32_t camera_id = index.value_or(kCameraAsChosen);
  CLIENT_LOG("AVCameraDeviceWin::EnableCamera. camera_id = %d, is_select = %d", camera_id, is_select);
  // Only an opening needs the index. A camera that has left the list can still be closed, with
  // kCameraAsChosen.
  if (is_select && !index) {
    CLIENT_LOG("ERROR. AV_ERR_DEVICE_NOT_EXIST.");
    return AV_ERR_DEVICE_NOT_EXIST;
  }
  if (is_select && open_camera_.Get() == &camera) {
    CLIENT_LOG("AV_ERR_HAS_IN_THE_STATE. camera_id = %d.", camera_id);
    return AV_ERR_HAS_IN_THE_STATE;
  }
  return Request(&camera, camera_id, is_select);
}

void AVCameraDeviceWin::Abandon(const AVCameraDeviceImpl& camera) {
  // The latest request decides who has the capture. With A and then B awaited, abandoning A does
  // nothing, while abandoning B closes the camera.
  const CScopePtr<AVCameraDeviceImpl> in_use = awaited_.empty() ? open_camera_.Get() : awaited_.back();
  if (in_use == &camera) Request(nullptr, kCameraAsChosen, false);
}

// Looked up each time, because the logic's list changes before the manager hears of it.
std::optional<int32_t> AVCameraDeviceWin::IndexOf(const AVCameraDeviceImpl& camera) const {
  for (uint32_t position = 0, count = logic_.GetCameraCount(); position < count; ++position) {
    // The record can be missing if the list shrinks after the count was read.
    const std::optional<tagZorDeviceInfo> record = logic_.GetCameraInfo(position);
    if (record && WithCountedNul(record->strID) == camera.GetId()) return static_cast<int32_t>(record->nID);
  }
  return std::nullopt;
}

// Until the report nobody gets pictures, so that one camera's never reach the device of another.
int AVCameraDeviceWin::Request(AVCameraDeviceImpl* reported_camera, int32_t camera_id, bool is_select) {
  // Emptied before the logic is called, and put back if it refuses, so that the camera which was
  // running keeps its pictures.
  CScopePtr<AVCameraDeviceImpl> was_open = open_camera_.Exchange(nullptr);
  const int result = logic_.EnableCamera(camera_id, is_select);
  if (result == AV_OK) {
    awaited_.push_back(reported_camera);
  } else {
    open_camera_.Set(std::move(was_open));
  }
  return result;
}

void AVCameraDeviceWin::OnOpenCamera(int32_t ret_code, int32_t camera_id) {
  PostToMain(weak_, &AVCameraDeviceWin::OnReport, true, ret_code, camera_id);
}

void AVCameraDeviceWin::OnCloseCamera(int32_t ret_code, int32_t camera_id) {
  PostToMain(weak_, &AVCameraDeviceWin::OnReport, false, ret_code, camera_id);
}

void AVCameraDeviceWin::OnReport(bool is_open, int32_t ret_code, int32_t camera_id) {
  CLIENT_LOG("%s. ret_code = %d, camera_id = %d.", is_open ? "OnOpenCamera" : "OnCloseCamera", ret_code, camera_id);
  if (awaited_.empty()) return;
  const CScopePtr<AVCameraDeviceImpl> camera = std::move(awaited_.front());
  awaited_.pop_front();
  // Only the last report due may open the way for pictures. If B is requested before A's report,
  // that report leaves B in the queue and nothing is set; B's success then sets B.
  if (is_open && ret_code == AV_OK && awaited_.empty()) open_camera_.Set(camera);

  REQUIRE_ROOM(mgr_.host()->IsRoomEntered(), );
  // Last, since the host may end the room, and this object with it.
  if (camera) mgr_.OnDeviceOperation(OperationOf(is_open), camera->GetId(), ret_code);
}

void AVCameraDeviceWin::OnCaptureFrame(ByteSpan picture, tagSIZE size, uint8_t engine_value) {
  const CScopePtr<AVCameraDeviceImpl> camera = open_camera_.Get();
  if (!camera) return;
  VideoFrame frame;
  frame.desc = {.color_format = COLOR_FORMAT_I420,
                .width = static_cast<uint32_t>(size.cx),
                .height = static_cast<uint32_t>(size.cy),
                .engine_value = engine_value};
  frame.data_size = static_cast<uint32_t>(picture.size());
  // The cast does not permit writing: the device copies the bytes before it lets the host edit
  // them.
  frame.data = const_cast<uint8_t*>(picture.data());
  camera->OnCaptureFrame(std::move(frame));
}

}  // namespace veltro::av
