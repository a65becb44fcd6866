/*
 * Carries out the host's requests for the video of a list of members and for the end of all video,
 * one operation at a time. The public functions log the call and its outcome around the static
 * ones, which work on a single instance that exists only while a stay has got past its entry.
 * Check refuses what cannot be done now, RoomViews sends the rest to the server, and the answer
 * comes back to a callback here that calls the host's function and then clears the pending state.
 * The host's function is called only for an operation that was answered with AV_OK.
 */
#include "client/view_list_oper.h"

#include <algorithm>

#include "base/bind.h"
#include "client/common/client_log.h"
#include "client/common/client_text.h"
#include "client/identifiers.h"
#include "client/refusals.h"
#include "client/room_multi_impl.h"

namespace veltro::av {
namespace {

constexpr ViewLogStyle kRequestStyle{.name = "OnRequestViewListCallback", .announces = true, .before_no_reply = " "};
constexpr ViewLogStyle kCancelStyle{.name = "OnCancelAllViewCallback", .announces = true};

// Success here means that the operation has started, not that it is done: "RequestViewList" is
// logged as "RequestViewListing...". The completions therefore use this for errors only.
int LogOutcome(const char* name, int result) {
  if (result == AV_OK) {
    CLIENT_INFO("******%sing...", name);
  } else {
    CLIENT_INFO("******ERROR. %s failed. ret_code = %d.", name, result);
  }
  return result;
}

}  // namespace

int AVEndpoint::RequestViewList(const std::string* identifier_list, const View* view_list, int count,
                                RequestViewListCompleteCallback complete_callback, void* custom_data) {
  std::string entries;
  // This runs before the arguments are checked, so the loop itself has to cope with null arrays
  // and a count of zero or less. The length limit keeps a long list from building text without
  // end.
  for (int i = 0; identifier_list && view_list && i < count && entries.size() < kMaxFormattedLength; ++i) {
    entries += FormatString(", id = %s, size_type = %d, video_src_type = %d", identifier_list[i].c_str(),
                            view_list[i].size_type, view_list[i].video_src_type);
  }
  CLIENT_INFO("******RequestViewList%s, complete_callback = %p, custom_data = %p.", entries.c_str(),
              reinterpret_cast<void*>(complete_callback), custom_data);
  return LogOutcome("RequestViewList", ViewListOperImpl::RequestViewList(identifier_list, view_list, count,
                                                                         complete_callback, custom_data));
}

int AVEndpoint::CancelAllView(CancelAllViewCompleteCallback complete_callback, void* custom_data) {
  CLIENT_INFO("******CancelAllView. complete_callback = %p, custom_data = %" PRIdPTR ".",
              reinterpret_cast<void*>(complete_callback), reinterpret_cast<intptr_t>(custom_data));
  return LogOutcome("CancelAllView", ViewListOperImpl::CancelAllView(complete_callback, custom_data));
}

void ViewListOperImpl::CreateInstance(AVRoomMultiImpl& room) {
  CLIENT_LOG("ViewListOperImpl::CreateInstance.");
  // While an instance exists, a further call changes nothing, and the instance stays with the room
  // it was made for.
  if (!s_instance) s_instance = new ViewListOperImpl(room);
}

void ViewListOperImpl::DestroyInstance() {
  // s_instance is cleared before the release, so nothing that runs during it can find the old
  // instance.
  if (const ViewListOperImpl* instance = std::exchange(s_instance, nullptr)) instance->Release();
  CLIENT_LOG("ViewListOperImpl::DestroyInstance()");
}

ViewListOperImpl::ViewListOperImpl(AVRoomMultiImpl& room) : room_(room) {
  CLIENT_LOG("ViewListOperImpl::ViewListOperImpl. this = %p", static_cast<void*>(this));
}

ViewListOperImpl::~ViewListOperImpl() {
  CLIENT_LOG("ViewListOperImpl::~ViewListOperImpl. this = %p", static_cast<void*>(this));
}

// After 0 there is an instance.
int ViewListOperImpl::Check(ViewOperation operation, bool arguments_valid) {
  // The thread comes first because s_instance and its state are read without a lock. The order
  // also decides which error wins: bad arguments outside a room give AV_ERR_ROOM_NOT_EXIST, and
  // bad arguments during a pending operation give AV_ERR_INVALID_ARGUMENT.
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  if (!s_instance) CLIENT_ERROR("ViewListOperImpl::s_instance == NULL.");
  REQUIRE_ROOM(s_instance && s_instance->room_.IsEnteredForHost(), AV_ERR_ROOM_NOT_EXIST);
  if (!arguments_valid) {
    CLIENT_INFO("ERROR. AV_ERR_INVALID_ARGUMENT.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  const int refusal = ViewRefusal(s_instance->view_list_oper_state_, operation);
  if (refusal != AV_OK) CLIENT_INFO("ERROR. %s.", RefusalName(refusal));
  return refusal;
}

// Requesting.

int ViewListOperImpl::RequestViewList(const std::string* identifier_list, const AVEndpoint::View* view_list, int count,
                                      AVEndpoint::RequestViewListCompleteCallback complete_callback,
                                      void* custom_data) {
  CLIENT_INFO("RequestViewList. count = %d, complete_callback = %p. ", count,
              reinterpret_cast<void*>(complete_callback));
  const bool arguments_valid = count > 0 && complete_callback && identifier_list && view_list;
  if (const int refusal = Check(ViewOperation::kRequest, arguments_valid)) return refusal;

  // Check has made sure of the instance, both arrays and a positive count, without which these
  // ranges could not be formed.
  const Selection selection =
      s_instance->Select({identifier_list, identifier_list + count}, {view_list, view_list + count});
  // An empty selection must not get as far as Request, which would take it for a cancellation and
  // stop all video.
  if (selection.views.empty()) {
    CLIENT_INFO("ERROR. tiny_id_list_.size() == 0.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  // The selected identifiers are bound, not the host's list, so the completion names just the
  // members that were asked for. Of five entries with two dropped, it reports three.
  if (!s_instance->room_.views().Request(selection.views, kRequestStyle,
                                         base::Bind(s_instance, &ViewListOperImpl::OnRequestViewListCallback,
                                                    selection.identifiers, complete_callback, custom_data))) {
    CLIENT_INFO("ERROR. RequestViewList failed.");
    return AV_ERR_FAILED;
  }
  // Set only once the request has been accepted, so a failed call does not block the next one.
  s_instance->view_list_oper_state_ = ViewOperation::kRequest;
  CLIENT_INFO("RequestViewListing...");
  return AV_OK;
}

// Drops unusable entries one by one instead of failing the whole list. Both vectors of the result
// grow together, so the same index means the same member in each.
ViewListOperImpl::Selection ViewListOperImpl::Select(std::span<const std::string> identifiers,
                                                     std::span<const AVEndpoint::View> views) const {
  Selection selection;
  for (size_t i = 0; i < identifiers.size(); ++i) {
    const std::string& identifier = identifiers[i];
    const uint64_t tiny_id = IdentifierToTinyId(identifier);
    // Neither an identifier without a tiny id nor the host's own can be requested.
    if (tiny_id == 0 || tiny_id == room_.self_tiny_id()) {
      CLIENT_ERROR("ERROR. tiny_id == 0 || AV_CONTEXT_IMPL->GetSelfTinyId() == tiny_id. identifier = %s.",
                   identifier.c_str());
    } else if (AVEndpoint* endpoint = room_.GetEndpointById(identifier); !endpoint || !endpoint->HasVideo()) {
      CLIENT_ERROR("ERROR. endpoint == NULL || !endpoint->HasVideo(). identifier = %s.", identifier.c_str());
    } else if (std::ranges::count(selection.identifiers, identifier) == 0) {
      // The first entry for an identifier wins: a member listed as big and later as small is
      // requested once, as big. The view is taken by the index in the host's list, which runs
      // ahead of the selection once an entry has been dropped.
      CLIENT_LOG("identifier = %s, tiny id = %" PRIu64 ".", identifier.c_str(), tiny_id);
      selection.identifiers.push_back(identifier);
      selection.views.push_back(MakeView(tiny_id, views[i]));
    }
  }
  return selection;
}

void ViewListOperImpl::OnRequestViewListCallback(std::vector<std::string> identifiers,
                                                 AVEndpoint::RequestViewListCompleteCallback complete_callback,
                                                 void* custom_data, int code) {
  CLIENT_LOG("OnRequestViewListCallback. ret_code = %d.", code);
  const int count = static_cast<int>(identifiers.size());
  if (code == AV_OK) {
    std::string entries;
    for (const std::string& identifier : identifiers) entries += ", id = " + identifier;
    CLIENT_INFO("******RequestViewListing OK. identifier count = %d%s.", count, entries.c_str());
  } else {
    LogOutcome("RequestViewList", code);
  }
  // The array belongs to this call and is gone when it returns, so a host that needs the
  // identifiers later has to copy them. It gets the same list on failure as on success.
  complete_callback(identifiers.data(), count, code, custom_data);
  // Cleared only after the host's function has returned. A new request from inside it gets
  // AV_ERR_REPEATED_OPERATION, and a cancellation AV_ERR_EXCLUSIVE_OPERATION.
  view_list_oper_state_ = ViewOperation::kNone;
}

// Cancelling.

int ViewListOperImpl::CancelAllView(AVEndpoint::CancelAllViewCompleteCallback complete_callback, void* custom_data) {
  CLIENT_INFO("CancelAllView. complete_callback = %p. ", reinterpret_cast<void*>(complete_callback));
  // The function is the only argument checked; custom_data may be null and is handed back as it
  // came.
  if (const int refusal = Check(ViewOperation::kCancel, complete_callback != nullptr)) return refusal;

  // The empty list stands for nobody. Once this is accepted the rendering has stopped, whatever
  // the server answers later.
  if (!s_instance->room_.views().Request(
          {}, kCancelStyle,
          base::Bind(s_instance, &ViewListOperImpl::OnCancelAllViewCallback, complete_callback, custom_data))) {
    CLIENT_INFO("ERROR. CancellAllView failed.");
    return AV_ERR_FAILED;
  }
  s_instance->view_list_oper_state_ = ViewOperation::kCancel;
  CLIENT_INFO("CancellAllViewing...");
  return AV_OK;
}

void ViewListOperImpl::OnCancelAllViewCallback(AVEndpoint::CancelAllViewCompleteCallback complete_callback,
                                               void* custom_data, int code) {
  if (code == AV_OK) {
    CLIENT_INFO("******CancelAllView OK.");
  } else {
    LogOutcome("CancelAllView", code);
  }
  // An error here does not bring the pictures back; the host has to request the views again.
  complete_callback(code, custom_data);
  view_list_oper_state_ = ViewOperation::kNone;
}

}  // namespace veltro::av
