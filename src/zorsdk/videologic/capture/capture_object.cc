#include "zorsdk/videologic/capture/capture_object.h"

#include "base/forked_child.h"
#include "pivra/loader.h"
#include "zorsdk/videologic/capture/plugin_capture.h"

namespace veltro {

void CaptureObjectDeleter::operator()(IAVCamera* camera) const { delete static_cast<VideoCaptureHelper*>(camera); }

std::unique_ptr<IAVCamera, CaptureObjectDeleter> CreateCaptureObject() {
  return std::unique_ptr<IAVCamera, CaptureObjectDeleter>(new VideoCaptureHelper(CreateAVDCapture()));
}

}  // namespace veltro

// A forked child's copy of a camera, and of the locks that cameras share, is as the parent's threads left it.
veltro::IAVCamera* IAVCamera_Create() {
  return veltro::RefusedInForkedChild("IAVCamera_Create") ? nullptr : veltro::CreateCaptureObject().release();
}

void IAVCamera_Destroy(veltro::IAVCamera* camera) {
  if (camera && !veltro::RefusedInForkedChild("IAVCamera_Destroy")) veltro::CaptureObjectDeleter()(camera);
}
