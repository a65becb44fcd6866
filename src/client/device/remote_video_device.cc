/*
 * Brings the pictures of remote members from the engine's media threads to the host. DoRender
 * checks a picture and leaves it in the mailbox, and a posted DoRenderInternal takes it out on the
 * main thread, counts it and lets Show pass it to the preview callback and then to the delegate.
 * Which members are shown depends on the render list, where an id stands only after the video
 * logic has been given this object as its render. The enabled flag and the media path are checked
 * on both threads, since either can change while a picture waits.
 */
#include "client/device/remote_video_device.h"

#include <veltro/av/error.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/log_repeats.h"
#include "base/posted_call.h"
#include "client/common/client_text.h"
#include "client/device/device_guards.h"
#include "client/device/device_mgr_impl.h"
#include "client/device/video_preview.h"
#include "keel/clock.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

// The picture itself says what it is: the host's wish may have changed since it was made.
std::optional<ColorFormat> FormatOf(ByteSpan picture, tagSIZE size) {
  // Only the byte count tells the formats apart. A picture whose length fits neither at this size
  // gives nothing, and DoRender then drops it without a log line.
  if (picture.size() == FrameBytes(kFrameI420, size)) return COLOR_FORMAT_I420;
  if (picture.size() == FrameBytes(kFrameRGB24, size)) return COLOR_FORMAT_RGB24;
  return std::nullopt;
}

}  // namespace

AVRemoteVideoDeviceImpl::AVRemoteVideoDeviceImpl(AVDeviceMgrImpl& mgr)
    : DeviceOf(mgr, MakeDeviceInfo(DEVICE_REMOTE_VIDEO, {})), path_(mgr.host()->GetMediaPath()) {
  CLIENT_LOG("AVRemoteVideoDeviceImpl::AVRemoteVideoDeviceImpl");
}

AVRemoteVideoDeviceImpl::~AVRemoteVideoDeviceImpl() { CLIENT_LOG("AVRemoteVideoDeviceImpl::~AVRemoteVideoDeviceImpl"); }

int AVRemoteVideoDeviceImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  IZorVideoLogic* const logic = mgr_.GetVideoLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  is_select ? logic->StartDecode() : logic->StopDecode();
  REQUIRE_ROOM(mgr_.host()->IsRoomEntered(), AV_ERR_ROOM_NOT_EXIST);
  is_enable_ = is_select;
  // The counts start again at each switch, but the running report period does not, so the next
  // report may cover less than a whole period.
  render_stats_.clear();
  return CompleteLater(is_select, AV_OK);
}

// ---- The render list ----

bool AVRemoteVideoDeviceImpl::AddRenderTinyId(uint64_t tiny_id) {
  CLIENT_INFO("AddRenderTinyId. tiny id = %" PRIu64 ".", tiny_id);
  // Keeps each id in the list once, and asks nothing of the video logic for one that is there
  // already.
  if (IsRendered(tiny_id)) {
    CLIENT_INFO("AddRenderTinyId OK. tiny id is exist.");
    return true;
  }
  // The render is set before the id is listed, so a failure for want of a video logic leaves the
  // list as it was.
  if (!SetRender(tiny_id, this)) return false;
  render_tiny_ids_.push_back(tiny_id);
  CLIENT_INFO("AddRenderTinyId OK.");
  return true;
}

bool AVRemoteVideoDeviceImpl::RemoveRenderTinyId(uint64_t tiny_id) {
  CLIENT_INFO("RemoveRenderTinyId. tiny id = %" PRIu64 ".", tiny_id);
  // For an id that is not listed the video logic is not needed, and the removal succeeds even
  // without one. For a listed id a failure keeps it in the list, so that the caller can try again.
  if (IsRendered(tiny_id) && !SetRender(tiny_id, nullptr)) return false;
  std::erase(render_tiny_ids_, tiny_id);
  CLIENT_INFO("RemoveRenderTinyId OK.");
  return true;
}

void AVRemoteVideoDeviceImpl::ClearRenderTinyIdList() {
  // The list is empty before the first render is withdrawn. Results are ignored: without a video
  // logic the ids are dropped all the same, which suits Close.
  for (const uint64_t tiny_id : std::exchange(render_tiny_ids_, {})) SetRender(tiny_id, nullptr);
}

bool AVRemoteVideoDeviceImpl::IsRendered(uint64_t tiny_id) const {
  return std::ranges::find(render_tiny_ids_, tiny_id) != render_tiny_ids_.end();
}

bool AVRemoteVideoDeviceImpl::SetRender(uint64_t tiny_id, IAVVideoRender* render) {
  IZorVideoLogic* const logic = mgr_.GetVideoLogic();
  REQUIRE_LOGIC(logic, false);
  logic->SetVideoRender(tiny_id, render);
  return true;
}

// ---- On media threads ----

void AVRemoteVideoDeviceImpl::CheckFormat(uint64_t tiny_id, VideoKind, bool& rgb24, tagSIZE& size, uint8_t) {
  const auto param = VideoPreviewReader::ParamFor(*this, path_->TinyIdToIdentifier(tiny_id));
  // With no wish from the host, `rgb24` and `size` keep the values that the engine passed in.
  if (!param) return;
  size = SizeOf(param->width, param->height);
  rgb24 = param->color_format == COLOR_FORMAT_RGB24;
}

void AVRemoteVideoDeviceImpl::DoRender(uint64_t tiny_id, VideoKind, ByteSpan picture, tagSIZE size, uint8_t flag,
                                       uint32_t src_type) {
  if (!is_enable_) return CLIENT_ERROR("RemoteVideoDevice. DoRender ERROR. is_enable_ == false.");
  REQUIRE_ROOM(path_->IsOpen(), );
  const std::optional<ColorFormat> format = FormatOf(picture, size);
  if (!format) return;
  const VideoFrameDesc desc{.color_format = *format,
                            .width = static_cast<uint32_t>(size.cx),
                            .height = static_cast<uint32_t>(size.cy),
                            .engine_value = flag,
                            .src_type = static_cast<int32_t>(src_type)};
  // One post is enough for all that arrives before it runs. If a member's pictures 1, 2 and 3 come
  // while the main thread is busy, the first Put gives true and posts, the next two replace what
  // waits, and the single DoRenderInternal shows picture 3.
  if (mailbox_.Put(tiny_id, desc, picture)) PostToMain(weak_, &AVRemoteVideoDeviceImpl::DoRenderInternal, tiny_id);
}

// ---- Back on the main thread ----

void AVRemoteVideoDeviceImpl::DoRenderInternal(uint64_t tiny_id) {
  std::optional<PictureMailbox::Picture> picture = mailbox_.Take(tiny_id);
  if (!picture) return;
  // Counted before the checks below, so the report includes pictures that are then not shown, but
  // not those replaced in the mailbox.
  CountPicture(tiny_id);
  // Looked at again because the device may have been disabled, or the room closed, after DoRender
  // let the picture through.
  if (is_enable_ && path_->IsOpen()) Show(tiny_id, *picture);
  // Show must be done by now, as its frame points into this buffer, which a later Put may
  // overwrite.
  mailbox_.Recycle(std::move(*picture));
}

// A render stays while its member is away, so a server can go on sending pictures in the name of one who has left.
void AVRemoteVideoDeviceImpl::Show(uint64_t tiny_id, PictureMailbox::Picture& picture) {
  if (!IsRendered(tiny_id)) {
    VELTRO_LOG_REPEATED(unrendered_lines_, tiny_id, kLogError, "Client",
                        "RemoteVideoDevice. DoRender ERROR. tiny id is not exist. tiny id = %" PRIu64 ".", tiny_id);
    return;
  }
  if (!path_->IsListed(tiny_id, "video")) return;
  VideoFrame frame = picture.AsFrame(path_->TinyIdToIdentifier(tiny_id));
  if (frame.identifier.empty()) {
    VELTRO_LOG_REPEATED(nameless_lines_, tiny_id, kLogError, "Client",
                        "ERROR. identifier == NULL, tiny id = %" PRIu64 ".", tiny_id);
    return;
  }

  VideoPreviewReader::Show(*this, frame);
  // The host may have ended the room from its callback, and its delegate with it.
  if (delegate_ && path_->IsOpen()) delegate_->OnFrameReceive(&frame, delegate_custom_data_);
}

void AVRemoteVideoDeviceImpl::CountPicture(uint64_t tiny_id) {
  const auto known = std::ranges::find(render_stats_, tiny_id, &RenderStat::tiny_id);
  // A new entry starts at 0 and is raised at once, so the first picture of a member in a period
  // counts as 1.
  ++(known == render_stats_.end() ? render_stats_.emplace_back(RenderStat{tiny_id}) : *known).count;
  if (!report_period_.HasEnded(kl_gettickcount())) return;

  std::string line = "DORENDER in 10 secs";
  // Empties the counts for the next period. A member who sends nothing in that one is then missing
  // from its report, not listed with 0.
  for (const RenderStat& stat : std::exchange(render_stats_, {})) {
    line += FormatString(", id = %s, tinyId = %" PRIu64 ", cnt = %d", path_->TinyIdToIdentifier(stat.tiny_id).c_str(),
                         stat.tiny_id, stat.count);
  }
  CLIENT_LOG("%s.", line.c_str());
}

}  // namespace veltro::av
