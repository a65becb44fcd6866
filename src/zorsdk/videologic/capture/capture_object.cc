#include "zorsdk/videologic/capture/capture_object.h"

#include "pivra/loader.h"
#include "zorsdk/videologic/capture/plugin_capture.h"

veltro::IAVCamera* IAVCamera_Create() { return new veltro::VideoCaptureHelper(veltro::CreateAVDCapture()); }

void IAVCamera_Destroy(veltro::IAVCamera* camera) { delete static_cast<veltro::VideoCaptureHelper*>(camera); }
