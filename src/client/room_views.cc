/*
 * Asks the server for the video of a set of members and keeps what the remote-video device renders
 * in step with the answer. Request binds the members' ids to the callback, and OnAnswer turns the
 * answer into a public code, adjusts the rendering and calls the completion last. An empty set is
 * a cancellation, which stops the rendering as soon as the request is accepted. rendered_
 * remembers the members last given to the device, so that the next change can tell whom to remove.
 */
#include "client/room_views.h"

#include <algorithm>

#include "base/bind.h"
#include "client/common/client_log.h"
#include "client/context_impl.h"
#include "client/device/remote_video_device.h"
#include "client/device/video_device_mgr.h"
#include "client/refusals.h"
#include "client/room_multi_impl.h"

namespace veltro::av {
namespace {

constexpr uint32_t kViewFlags = 3;

// The room logic may keep it long after the answer, so it lets go of its function then.
class ViewCallback final : public IZorRequestViewCallback {
 public:
  using Function = std::function<void(EZORCALLBACK_RESULT, const tagCsCmdDataReply*)>;

  explicit ViewCallback(Function function) : function_(std::move(function)) {}

  void OnRequestViewCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) override {
    // Emptying function_ before the call makes a second answer do nothing, and what the function
    // had captured is freed when this block ends.
    if (const Function function = std::exchange(function_, nullptr)) function(result, reply);
  }

 private:
  Function function_;
};

void LogAnswer(const ViewLogStyle& style, EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) {
  const bool succeeded = result == EZORCALLBACK_SUCCESS;
  // A failure falls through, so that the server's own code, or the lack of a reply, is logged as
  // well. Anything that is neither success nor failure is logged as a timeout and ends there.
  if (result == EZORCALLBACK_FAIL) {
    CLIENT_ERROR("%s: ERROR! EZORCALLBACK_FAIL%s", style.name, style.after_fail);
  } else if (!succeeded) {
    return CLIENT_ERROR("%s: ERROR! AV_ERR_TIMEOUT.", style.name);
  }

  if (!reply) {
    CLIENT_ERROR("%s.%sERROR. result = %d, pDataReply == NULL.", style.name, succeeded ? style.before_no_reply : "",
                 result);
  } else if (succeeded && ServerResult(reply) == 0) {
    CLIENT_LOG("%s.OK. result = %d, retCode = %d.", style.name, result, ServerResult(reply));
  } else {
    CLIENT_ERROR("%s.ERROR. result = %d, retCode = %d.", style.name, result, ServerResult(reply));
  }
}

bool Contains(const std::vector<uint64_t>& tiny_ids, uint64_t tiny_id) {
  return std::ranges::find(tiny_ids, tiny_id) != tiny_ids.end();
}

}  // namespace

int ViewRefusal(ViewOperation pending, ViewOperation wanted) {
  if (pending == ViewOperation::kNone) return AV_OK;
  return pending == wanted ? AV_ERR_REPEATED_OPERATION : AV_ERR_EXCLUSIVE_OPERATION;
}

tagZorView MakeView(uint64_t tiny_id, const AVEndpoint::View& view) {
  // Any size type other than big gets 192 x 144. Only the size type counts here; the view's
  // video_src_type is not read.
  if (view.size_type == AVEndpoint::VIEW_SIZE_TYPE_BIG) return {.u64Uin = tiny_id, .wHeight = 240, .wWidth = 320};
  return {.u64Uin = tiny_id, .wHeight = 144, .wWidth = 192};
}

bool RoomViews::Request(std::span<const tagZorView> views, const ViewLogStyle& style, Completion done) {
  std::vector<uint64_t> tiny_ids;
  for (const tagZorView& view : views) tiny_ids.push_back(view.u64Uin);
  const auto callback =
      MakeRef<ViewCallback>(base::Bind(weak_, &RoomViews::OnAnswer, std::move(tiny_ids), style, std::move(done)));
  // After a refusal nothing has been rendered or removed, and `done` is never called.
  if (!room_.GetRoomLogic()->RequestView(views, kViewFlags, callback)) return false;

  if (views.empty()) {
    RenderOnly({});
    SelectRemoteVideo(false);
  }
  return true;
}

void RoomViews::OnAnswer(const std::vector<uint64_t>& tiny_ids, const ViewLogStyle& style, const Completion& done,
                         EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) {
  if (style.announces) {
    CLIENT_ERROR("%s. result = %d, pDataReply = %p.", style.name, result, static_cast<const void*>(reply));
  }
  REQUIRE_ROOM(room_.IsEnteredForHost(), );
  LogAnswer(style, result, reply);

  const int code = CompletionCode(result, reply);
  // A cancellation that succeeds has nothing left to do here, as Request has already stopped the
  // rendering. An error other than a timeout also leaves the picture as it was.
  if (code == AV_OK && !tiny_ids.empty()) {
    SelectRemoteVideo(true);
    RenderOnly(tiny_ids);
  } else if (code == AV_ERR_TIMEOUT) {
    // Nobody knows what the server sends now, and the host is told that it does not get these.
    std::vector<uint64_t> others = rendered_;
    // With 1, 2 and 3 rendered and an unanswered request for 2 and 4, members 1 and 3 stay, 2 is
    // removed and 4 is never added.
    std::erase_if(others, [&](uint64_t tiny_id) { return Contains(tiny_ids, tiny_id); });
    RenderOnly(std::move(others));
  }
  done(code);
}

// A member that stays keeps its render, and so its decoder.
void RoomViews::RenderOnly(std::vector<uint64_t> tiny_ids) {
  AVRemoteVideoDeviceImpl* device = room_.context().video_device_mgr().GetRemoteVideoDevice();
  if (!device) return;
  for (const uint64_t tiny_id : rendered_) {
    if (!Contains(tiny_ids, tiny_id)) device->RemoveRenderTinyId(tiny_id);
  }
  // Going from 1 and 2 to 2 and 3 removes 1 and then adds both 2 and 3, so the device is also
  // given members that it already renders.
  for (const uint64_t tiny_id : tiny_ids) device->AddRenderTinyId(tiny_id);
  rendered_ = std::move(tiny_ids);
}

void RoomViews::SelectRemoteVideo(bool is_select) {
  room_.context().video_device_mgr().SelectOutputDevice(DEVICE_REMOTE_VIDEO, is_select);
}

}  // namespace veltro::av
