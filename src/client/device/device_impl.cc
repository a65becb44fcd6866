#include "client/device/device_impl.h"

#include <veltro/av/error.h>

#include "client/common/client_log.h"
#include "client/device/device_mgr_impl.h"

namespace veltro::av {

int AVDeviceImpl::CompleteLater(bool is_select, int result) {
  mgr_.PostDeviceOperation(OperationOf(is_select), Public().GetId(), result);
  CLIENT_INFO("Enableing...");
  return AV_OK;
}

AVDevice::Info MakeDeviceInfo(std::string id, std::string name, std::string reserved) {
  AVDevice::Info info;
  info.device_id = std::move(id);
  info.device_name = std::move(name);
  info.reserved = std::move(reserved);
  return info;
}

}  // namespace veltro::av
