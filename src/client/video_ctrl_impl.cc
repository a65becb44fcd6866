/*
 * Gives the host a text on the quality of sent and received video, and takes its description of an
 * external capture device. Both calls need the main thread and an entered room, and answer with an
 * empty text or false without them. The object keeps nothing itself: figures come from the
 * context's video logic and room, and the description goes to the context.
 */
#include "client/video_ctrl_impl.h"

#include "client/common/client_log.h"
#include "client/context_impl.h"
#include "client/room_multi_impl.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/session/quality_tips.h"

namespace veltro::av {

// SetExternalCapAbility checks a device id against the public limit alone, so the build must stop
// if the two sizes ever differ.
static_assert(ExternalCapAbility::MAX_DEVICE_ID_SIZE == kMaxEntryCameraNameSize);

AVVideoCtrlImpl::AVVideoCtrlImpl(AVContextImpl& context) : context_(context) {
  CLIENT_LOG("AVVideoCtrlImpl::AVVideoCtrlImpl");
}

AVVideoCtrlImpl::~AVVideoCtrlImpl() { CLIENT_LOG("AVVideoCtrlImpl::~AVVideoCtrlImpl"); }

std::string AVVideoCtrlImpl::GetQualityTips() {
  REQUIRE_MAIN_THREAD({});
  REQUIRE_ROOM(context_.IsRoomEntered(), {});
  IZorVideoLogic& logic = *context_.GetVideoLogic();

  tagVideoSendQuality sent;
  tagSIZE capture_size{};
  logic.GetVideoSendQuality(sent, &capture_size);
  std::string text = "\r\n\r\n" + SentVideoBlock(capture_size, sent) + "MainVideoRecv:\r\n";
  for (const auto& [tiny_id, endpoint] : context_.room()->endpoints().all()) {
    if (tiny_id == 0 || tiny_id == context_.GetSelfTinyId() || !endpoint->HasVideo()) continue;
    // A member whose figures are not available still gets its block, filled with default values.
    text += ReceivedVideoBlock(tiny_id, logic.GetVideoRecvQuality(tiny_id).value_or(tagVideoRecvQuality{}));
  }
  return text;
}

bool AVVideoCtrlImpl::SetExternalCapAbility(const ExternalCapAbility* pinfo) {
  if (!pinfo) {
    CLIENT_INFO("ERROR. SetExternalCapAbility failed. pinfo == NULL.");
    return false;
  }
  // Logged ahead of the thread and room checks, so that a refused call leaves its arguments in the
  // log too.
  CLIENT_INFO("SetExternalCapAbility. device id = %s, height = %d, width = %d, fps = %d.", pinfo->device_id.c_str(),
              pinfo->height, pinfo->width, pinfo->fps);
  REQUIRE_MAIN_THREAD(false);
  REQUIRE_ROOM(context_.IsRoomEntered(), false);
  // An id of exactly the maximum size is accepted.
  if (pinfo->device_id.size() > ExternalCapAbility::MAX_DEVICE_ID_SIZE) {
    CLIENT_ERROR("ERROR. SetExternalCapAbility failed. device id length = %zu, more than %zu.", pinfo->device_id.size(),
                 ExternalCapAbility::MAX_DEVICE_ID_SIZE);
    return false;
  }
  context_.SetExternalCapAbility(*pinfo);
  CLIENT_INFO("SetExternalCapAbility OK.");
  return true;
}

}  // namespace veltro::av
