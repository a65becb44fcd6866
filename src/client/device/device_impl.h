#pragma once

#include <veltro/av/device.h>

#include <string>
#include <utility>

#include "keel/ref_count.h"

namespace veltro::av {

class AVDeviceMgrImpl;

// The half of a device that the host does not see. Main thread.
class AVDeviceImpl : public CRefCountSafe {
 public:
  // The other half.
  virtual AVDevice& Public() = 0;

  // Starts or stops the device. After AV_OK the outcome reaches the manager's OnDeviceOperation, never inside this
  // call.
  virtual int Enable(bool is_select) = 0;

  // The room is ending. Once this returns the engine calls the device no more, and the device must leave its manager
  // alone.
  virtual void Close() {}

 protected:
  explicit AVDeviceImpl(AVDeviceMgrImpl& mgr) : mgr_(mgr) {}

  // For the devices whose engine reports nothing: queues the completion of an Enable, and gives Enable's result.
  int CompleteLater(bool is_select, int result);

  AVDeviceMgrImpl& mgr_;
};

// Joins an exported device class to its hidden half.
template <class Exported>
class DeviceOf : public Exported, public AVDeviceImpl {
 public:
  DeviceOf(AVDeviceMgrImpl& mgr, const AVDevice::Info& info) : Exported(info), AVDeviceImpl(mgr) {}

  AVDevice& Public() final { return *this; }
};

AVDevice::Info MakeDeviceInfo(std::string id, std::string name, std::string reserved = {});

}  // namespace veltro::av
