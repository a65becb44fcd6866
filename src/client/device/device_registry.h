#pragma once

#include <array>
#include <string>
#include <vector>

#include "client/device/device_impl.h"

namespace veltro::av {

enum Direction { kInput = 0, kOutput = 1 };

using DeviceList = std::vector<CScopePtr<AVDeviceImpl>>;

// A manager's devices, and which of them are selected. Ids are compared byte for byte. Main thread.
class AVDeviceMgrHelper {
 public:
  const DeviceList& devices(Direction direction) const { return devices_[direction]; }
  // In the order of their selection.
  const DeviceList& selected_devices(Direction direction) const { return selected_devices_[direction]; }

  // Puts the device in front. Where its id is known, the older object stays, or comes back, and takes its description.
  void AddDevice(CScopePtr<AVDeviceImpl> device, Direction direction);
  // Unlists and unmarks the device. The object lives on until TakeAll, since the host may hold a pointer to it.
  void RemoveDevice(const std::string& id);
  // Empties the registry, and hands over every object that it kept alive, unmarked.
  DeviceList TakeAll();

  // Inputs come before outputs.
  AVDeviceImpl* FindDeviceById(const std::string& id) const;
  AVDeviceImpl* FindRemovedDevice(const std::string& id) const;
  DeviceList FindDevicesByType(const std::string& type) const;

  // Both keep the devices' own marks in step.
  void UpdateSelectedDevice(Direction direction, AVDeviceImpl& device, bool is_select);
  void ClearSelectedDevices(Direction direction);

 private:
  using Lists = std::array<DeviceList, 2>;  // by direction

  Lists devices_;
  Lists selected_devices_;
  Lists removed_devices_;
};

}  // namespace veltro::av
