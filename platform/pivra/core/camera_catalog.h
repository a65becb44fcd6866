#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pivra/core/frame_source.h"

namespace veltro::pivra {

struct Camera {
  std::string id;
  std::string name;
  // Both throw SourceError.
  std::function<std::vector<tagAVCamParam>()> list_formats;
  std::function<std::unique_ptr<FrameSource>(const CaptureSettings&)> open;
};

// Where cameras come from. Any thread.
class CameraCatalog {
 public:
  virtual ~CameraCatalog() = default;

  virtual std::vector<Camera> List() const = 0;
  // Changes when a camera comes or goes. It wakes no device, so it can be asked often.
  virtual std::string Stamp() const = 0;

 protected:
  // Appends the camera, numbering its id if another has the same.
  static void Add(std::vector<Camera>& cameras, Camera camera) {
    const std::string id = camera.id;
    for (int number = 2; std::ranges::count(cameras, camera.id, &Camera::id) > 0; ++number) {
      camera.id = id + "#" + std::to_string(number);
    }
    cameras.push_back(std::move(camera));
  }
};

}  // namespace veltro::pivra
