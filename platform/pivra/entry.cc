// What the plug-in exports. Each function hands its caller the object's one reference.

#include <cstdlib>

#include "keel/fault_report.h"
#include "pivra/core/capture.h"
#include "pivra/core/devices.h"
#include "pivra/core/v4l2_catalog.h"
#include "pivra/core/virtual_catalog.h"

namespace veltro::pivra {
namespace {

std::shared_ptr<const CameraCatalog> CatalogOfEnvironment() {
  if (const char* cameras = std::getenv("VELTRO_CAMERAS")) return std::make_shared<VirtualCatalog>(cameras);
  return std::make_shared<V4l2Catalog>("/dev", std::make_shared<V4l2System>());
}

}  // namespace

// The library's report: the plug-in has a fault report of its own, which nobody else sets.
extern "C" [[gnu::visibility("default")]] void PivraSetFaultReport(kl::FaultReport* report) {
  kl::SetFaultReport(report);
}

extern "C" [[gnu::visibility("default")]] IAVDCapture* PivraCreateCapture() {
  return MakeRef<Capture>(CatalogOfEnvironment()).Detach();
}

extern "C" [[gnu::visibility("default")]] IAVDDevices* PivraCreateDevices() {
  return MakeRef<Devices>(CatalogOfEnvironment).Detach();
}

}  // namespace veltro::pivra
