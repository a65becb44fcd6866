#pragma once

#include "pivra/pivra.h"

namespace veltro {

// Each makes an object of the plug-in in the library's own folder. Empty when the plug-in is not there.
// Link `pivra_loader`.
CScopePtr<IAVDCapture> CreateAVDCapture();
CScopePtr<IAVDDevices> CreateAVDDevices();

}  // namespace veltro
