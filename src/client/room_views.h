// What an endpoint's view calls and the view list's have in common.
#pragma once

#include <veltro/av/endpoint.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "keel/weak_ref.h"
#include "zorsdk/commands/request_view.h"

namespace veltro::av {

class AVRoomMultiImpl;

// The one operation that an endpoint, or the view list, may have pending. It lasts until the host's completion function
// has returned.
enum class ViewOperation { kNone, kRequest, kCancel };

// What `wanted` is answered while `pending` is under way.
int ViewRefusal(ViewOperation pending, ViewOperation wanted);

tagZorView MakeView(uint64_t tiny_id, const AVEndpoint::View& view);

// How a completion words its log lines.
struct ViewLogStyle {
  const char* name;
  bool announces = false;  // with a line of its own, before anything is checked
  const char* after_fail = ".";
  const char* before_no_reply = "";
};

// Asks the server for the members' video, and keeps the remote-video device in step with its answers. Main thread.
class RoomViews {
 public:
  // Gets a public result code.
  using Completion = std::function<void(int code)>;

  explicit RoomViews(AVRoomMultiImpl& room) : room_(room) {}

  // Asks for exactly these members, and with none for nobody. What is being shown goes on until the server has agreed
  // to something else; only a cancellation stops it at once. False, and nothing changes, while the previous request is
  // unanswered. Otherwise `done` follows, unless the host leaves the room first.
  bool Request(std::span<const tagZorView> views, const ViewLogStyle& style, Completion done);

 private:
  void OnAnswer(const std::vector<uint64_t>& tiny_ids, const ViewLogStyle& style, const Completion& done,
                EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply);
  void RenderOnly(std::vector<uint64_t> tiny_ids);
  void SelectRemoteVideo(bool is_select);

  WeakOwner<RoomViews> weak_{this};
  AVRoomMultiImpl& room_;
  std::vector<uint64_t> rendered_;
};

}  // namespace veltro::av
