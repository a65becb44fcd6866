#pragma once

#include <veltro/av/endpoint.h>

#include <span>
#include <string>
#include <vector>

#include "client/room_views.h"
#include "keel/ref_count.h"

namespace veltro::av {

// Stands behind AVEndpoint's two static calls, which have no room to go by. There is one while a room is entered. It is
// counted only so that it outlasts a completion in which the host destroys the context. Main thread.
class ViewListOperImpl final : public CRefCountSafe {
 public:
  // The room must outlive the instance.
  static void CreateInstance(AVRoomMultiImpl& room);
  static void DestroyInstance();

  static int RequestViewList(const std::string* identifier_list, const AVEndpoint::View* view_list, int count,
                             AVEndpoint::RequestViewListCompleteCallback complete_callback, void* custom_data);
  static int CancelAllView(AVEndpoint::CancelAllViewCompleteCallback complete_callback, void* custom_data);

 private:
  // The members of a request that can be viewed, in its order.
  struct Selection {
    std::vector<std::string> identifiers;
    std::vector<tagZorView> views;
  };

  explicit ViewListOperImpl(AVRoomMultiImpl& room);
  ~ViewListOperImpl() override;

  static int Check(ViewOperation operation, bool arguments_valid);
  Selection Select(std::span<const std::string> identifiers, std::span<const AVEndpoint::View> views) const;
  void OnRequestViewListCallback(std::vector<std::string> identifiers,
                                 AVEndpoint::RequestViewListCompleteCallback complete_callback, void* custom_data,
                                 int code);
  void OnCancelAllViewCallback(AVEndpoint::CancelAllViewCompleteCallback complete_callback, void* custom_data,
                               int code);

  static inline ViewListOperImpl* s_instance = nullptr;

  AVRoomMultiImpl& room_;
  ViewOperation view_list_oper_state_ = ViewOperation::kNone;
};

}  // namespace veltro::av
