#pragma once

#include <veltro/av/camera.h>

#include <memory>

namespace veltro {

struct CaptureObjectDeleter {
  void operator()(IAVCamera* camera) const { IAVCamera_Destroy(camera); }
};

// A capture device as IAVCamera_Create makes it, never null. Destroying it detaches its callback and recognizer and
// stops capture. It converts to a std::shared_ptr where several threads use it.
inline std::unique_ptr<IAVCamera, CaptureObjectDeleter> CreateCaptureObject() {
  return std::unique_ptr<IAVCamera, CaptureObjectDeleter>(IAVCamera_Create());
}

}  // namespace veltro
