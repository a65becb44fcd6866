#include "client/device/device_registry.h"

#include <algorithm>
#include <utility>

namespace veltro::av {
namespace {

constexpr Direction kDirections[] = {kInput, kOutput};

AVDeviceImpl* Find(const DeviceList& list, const std::string& id) {
  const auto found = std::ranges::find_if(list, [&](AVDeviceImpl* device) { return device->Public().GetId() == id; });
  return found == list.end() ? nullptr : found->get();
}

AVDeviceImpl* Find(const std::array<DeviceList, 2>& lists, const std::string& id) {
  AVDeviceImpl* const input = Find(lists[kInput], id);
  return input ? input : Find(lists[kOutput], id);
}

}  // namespace

void AVDeviceMgrHelper::AddDevice(CScopePtr<AVDeviceImpl> device, Direction direction) {
  const AVDevice::Info info = device->Public().GetInfo();
  DeviceList& list = devices_[direction];
  if (AVDeviceImpl* const listed = Find(list, info.device_id)) return listed->Public().SetInfo(info);

  if (AVDeviceImpl* const removed = Find(removed_devices_[direction], info.device_id)) {
    device = removed;
    device->Public().SetInfo(info);
    std::erase(removed_devices_[direction], removed);
  }
  list.insert(list.begin(), std::move(device));
}

void AVDeviceMgrHelper::RemoveDevice(const std::string& id) {
  for (const Direction direction : kDirections) {
    AVDeviceImpl* const device = Find(devices_[direction], id);
    if (!device) continue;
    UpdateSelectedDevice(direction, *device, false);
    removed_devices_[direction].push_back(device);
    std::erase(devices_[direction], device);
    return;
  }
}

DeviceList AVDeviceMgrHelper::TakeAll() {
  DeviceList all;
  for (const Direction direction : kDirections) {
    ClearSelectedDevices(direction);
    for (Lists* const lists : {&devices_, &removed_devices_}) {
      for (auto& device : std::exchange((*lists)[direction], {})) all.push_back(std::move(device));
    }
  }
  return all;
}

AVDeviceImpl* AVDeviceMgrHelper::FindDeviceById(const std::string& id) const { return Find(devices_, id); }

AVDeviceImpl* AVDeviceMgrHelper::FindRemovedDevice(const std::string& id) const { return Find(removed_devices_, id); }

DeviceList AVDeviceMgrHelper::FindDevicesByType(const std::string& type) const {
  DeviceList found;
  for (const DeviceList& list : devices_) {
    for (const auto& device : list) {
      if (device->Public().GetType() == type) found.push_back(device);
    }
  }
  return found;
}

void AVDeviceMgrHelper::UpdateSelectedDevice(Direction direction, AVDeviceImpl& device, bool is_select) {
  device.Public().SetSelect(is_select);
  DeviceList& list = selected_devices_[direction];
  if (!is_select) {
    std::erase(list, &device);
  } else if (std::find(list.begin(), list.end(), &device) == list.end()) {
    list.push_back(&device);
  }
}

void AVDeviceMgrHelper::ClearSelectedDevices(Direction direction) {
  for (const auto& device : std::exchange(selected_devices_[direction], {})) device->Public().SetSelect(false);
}

}  // namespace veltro::av
