#pragma once

#include "keel/weak_ref.h"

namespace veltro {

// Told, on the main thread, that the devices have been enumerated and their lists can be read.
class IZorEnumDeviceCallback : public CRefCountSafe {
 public:
  virtual void OnEnumDeviceCallback() = 0;
};

template <class Host>
struct CZorEnumDeviceCallback final : CKLRefSink<IZorEnumDeviceCallback, Host> {
  void OnEnumDeviceCallback() override { this->Forward(&Host::OnEnumDeviceCallback); }
};

}  // namespace veltro
