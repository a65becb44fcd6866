/*
 * Merges the device lists of several audio backends into one per direction and reports how each
 * differs from the one before. Refresh gathers a new list, swaps it for the known one and
 * publishes the difference; adding or removing a backend and listing all go through it. Open
 * instead tries the backends in turn, on a copy of their list.
 */
#include "avox/device_table.h"

#include <algorithm>
#include <utility>

#include "avox/virtual_devices.h"
#include "keel/immortal.h"
#include "os/audio_endpoints.h"

namespace veltro::avox {
namespace {

using Devices = AudioBackend::Devices;

constexpr AudioDirection kDirections[] = {AudioDirection::kCapture, AudioDirection::kPlayback};

// Devices are compared by id alone, so a changed name is not published. Losses go out before
// arrivals, and the default last, when its device has already been announced. If no device is
// left, no default is published.
void PublishChanges(AudioDirection direction, const Devices& before, const Devices& after) {
  const auto flow = direction == AudioDirection::kCapture ? os::DataFlow::kCapture : os::DataFlow::kRender;
  const auto publish = [flow](os::EndpointChange change, const AudioDeviceInfo& device) {
    os::PublishEndpointChange(change, {.flow = flow, .id = device.id, .name = device.name});
  };
  for (const AudioDeviceInfo& device : before.list) {
    if (!FindDevice(after, device.id)) publish(os::EndpointChange::kInactive, device);
  }
  for (const AudioDeviceInfo& device : after.list) {
    if (!FindDevice(before, device.id)) publish(os::EndpointChange::kActive, device);
  }
  const AudioDeviceInfo* preferred = FindDevice(after, after.default_id);
  if (preferred && after.default_id != before.default_id) publish(os::EndpointChange::kDefault, *preferred);
}

}  // namespace

const AudioDeviceInfo* FindDevice(const Devices& devices, const std::string& id) {
  const auto found = std::ranges::find(devices.list, id, &AudioDeviceInfo::id);
  return found == devices.list.end() ? nullptr : &*found;
}

AudioDeviceTable& AudioDeviceTable::Instance() {
  static kl::Immortal<AudioDeviceTable> table;
  return *table;
}

// What is there from the start is no change, and is not published.
AudioDeviceTable::AudioDeviceTable() : backends_{VirtualAudioBackend()} {
  for (const AudioDirection direction : kDirections) known_[static_cast<size_t>(direction)] = Gather(direction);
}

void AudioDeviceTable::AddBackend(std::shared_ptr<AudioBackend> backend) {
  {
    // Held only for the change to the list: Refresh takes the same lock, which is not recursive.
    const std::lock_guard hold(lock_);
    backends_.push_back(std::move(backend));
  }
  Refresh();
}

void AudioDeviceTable::RemoveBackend(const std::shared_ptr<AudioBackend>& backend) {
  {
    const std::lock_guard hold(lock_);
    std::erase(backends_, backend);
  }
  Refresh();
}

Devices AudioDeviceTable::List(AudioDirection direction) {
  Refresh();
  const std::lock_guard hold(lock_);
  return known_[static_cast<size_t>(direction)];
}

std::unique_ptr<AudioStream> AudioDeviceTable::Open(AudioDirection direction, const std::string& id,
                                                    std::string& failure) {
  std::unique_lock hold(lock_);
  // The copied shared pointers keep each backend alive during its Open, even if another thread
  // removes it meanwhile.
  const auto backends = backends_;
  hold.unlock();  // opening may take a while
  for (const auto& backend : backends) {
    if (auto stream = backend->Open(direction, id, failure)) return stream;
  }
  return nullptr;
}

void AudioDeviceTable::Refresh() {
  // Held through gathering and publishing, so that concurrent refreshes cannot mix and each
  // difference is taken from the state last published. A backend's List must therefore not call
  // back into this table.
  const std::lock_guard hold(lock_);
  for (const AudioDirection direction : kDirections) {
    Devices& known = known_[static_cast<size_t>(direction)];
    const Devices before = std::exchange(known, Gather(direction));
    PublishChanges(direction, before, known);
  }
}

// Reads `backends_`, so the caller holds the lock, except in the constructor, where no other
// thread has the table yet.
Devices AudioDeviceTable::Gather(AudioDirection direction) const {
  Devices all;
  for (const auto& backend : backends_) {
    const Devices devices = backend->List(direction);
    if (all.list.empty() && !devices.list.empty()) {
      // A default that its own backend does not list gives way to that backend's first device:
      // with x and y listed and z as the default, x is taken. Later backends cannot change the
      // choice, as `all.list` is no longer empty.
      all.default_id = FindDevice(devices, devices.default_id) ? devices.default_id : devices.list.front().id;
    }
    all.list.insert(all.list.end(), devices.list.begin(), devices.list.end());
  }
  return all;
}

}  // namespace veltro::avox
