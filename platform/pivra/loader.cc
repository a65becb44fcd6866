#include "pivra/loader.h"

#include "keel/fault_report.h"
#include "keel/plugin.h"

namespace veltro {
namespace {

template <class Interface>
CScopePtr<Interface> Create(const char* factory_name) {
  const kl::Plugin plugin("libpivra.so");
  // The plug-in's faults, such as a thread of its own that fails, are told in the library's log.
  if (auto* set_report = plugin.Find<void(kl::FaultReport*)>("PivraSetFaultReport")) set_report(&kl::ReportFault);
  auto* factory = plugin.Find<Interface*()>(factory_name);
  return CScopePtr<Interface>::Adopt(factory ? factory() : nullptr);
}

}  // namespace

CScopePtr<IAVDCapture> CreateAVDCapture() { return Create<IAVDCapture>("PivraCreateCapture"); }
CScopePtr<IAVDDevices> CreateAVDDevices() { return Create<IAVDDevices>("PivraCreateDevices"); }

}  // namespace veltro
