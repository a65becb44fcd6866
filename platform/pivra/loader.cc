#include "pivra/loader.h"

#include "keel/plugin.h"

namespace veltro {
namespace {

template <class Interface>
CScopePtr<Interface> Create(const char* factory_name) {
  const kl::Plugin plugin("libpivra.so");
  auto* factory = plugin.Find<Interface*()>(factory_name);
  return CScopePtr<Interface>::Adopt(factory ? factory() : nullptr);
}

}  // namespace

CScopePtr<IAVDCapture> CreateAVDCapture() { return Create<IAVDCapture>("PivraCreateCapture"); }
CScopePtr<IAVDDevices> CreateAVDDevices() { return Create<IAVDDevices>("PivraCreateDevices"); }

}  // namespace veltro
