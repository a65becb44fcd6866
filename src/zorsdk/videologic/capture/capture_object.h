#pragma once

#include <veltro/av/camera.h>

#include <memory>

namespace veltro {

struct CaptureObjectDeleter {
  void operator()(IAVCamera* camera) const;
};

// A capture device as IAVCamera_Create makes it, never null. Destroying it detaches its callback and recognizer and
// stops capture. It converts to a std::shared_ptr where several threads use it.
std::unique_ptr<IAVCamera, CaptureObjectDeleter> CreateCaptureObject();

}  // namespace veltro
