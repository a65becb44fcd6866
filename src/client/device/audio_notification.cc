/*
 * Turns the system's endpoint changes into calls on the owner. Changes of the default device go
 * straight through, while arrivals and losses first pass a filter that drops repeats.
 */
#include "client/device/audio_notification.h"

#include <veltro/av/device_mgr.h>

#include "client/common/client_text.h"

namespace veltro::av {
namespace {

void Tell(AVDetectDelegate& owner, decltype(&AVDetectDelegate::OnNewDeviceAdded) event,
          const os::AudioEndpoint& endpoint) {
  const bool is_input = endpoint.flow == os::DataFlow::kCapture;
  (owner.*event)(is_input ? DetectedDeviceInfo::FLOW_INPUT : DetectedDeviceInfo::FLOW_OUTPUT, endpoint.name,
                 WithCountedNul(endpoint.id));
}

}  // namespace

CZelvoDeviceNotification::CZelvoDeviceNotification(AVDetectDelegate& owner)
    : owner_(owner), watcher_([this](os::EndpointChange change, const os::AudioEndpoint& endpoint) {
        if (change == os::EndpointChange::kDefault) {
          Tell(owner_, &AVDetectDelegate::OnDefaultDeviceChanged, endpoint);
        } else {
          OnDeviceStateChanged(endpoint, change == os::EndpointChange::kActive);
        }
      }) {}

void CZelvoDeviceNotification::OnDeviceStateChanged(const os::AudioEndpoint& endpoint, bool is_active) {
  std::string& last_alike = is_active ? last_active_device_id_ : last_inactive_device_id_;
  std::string& last_opposite = is_active ? last_inactive_device_id_ : last_active_device_id_;
  if (endpoint.flow == last_data_flow_ && endpoint.id == last_alike) return;

  // Forgetting the opposite notice lets a real return through. After "A active", a second one is
  // dropped; "A inactive" clears the remembered active id, so the next "A active" is told again.
  if (last_opposite == endpoint.id) last_opposite.clear();
  last_alike = endpoint.id;
  last_data_flow_ = endpoint.flow;
  Tell(owner_, is_active ? &AVDetectDelegate::OnNewDeviceAdded : &AVDetectDelegate::OnCurrentDeviceUnuseable, endpoint);
}

}  // namespace veltro::av
