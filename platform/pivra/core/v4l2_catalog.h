#pragma once

#include <filesystem>

#include "pivra/core/camera_catalog.h"
#include "pivra/core/v4l2_device.h"

namespace veltro::pivra {

// The cameras among the "video<N>" nodes of a device folder.
class V4l2Catalog final : public CameraCatalog {
 public:
  V4l2Catalog(std::filesystem::path folder, std::shared_ptr<V4l2System> system)
      : folder_(std::move(folder)), system_(std::move(system)) {}

  std::vector<Camera> List() const override;
  std::string Stamp() const override;

 private:
  std::vector<std::string> Nodes() const;
  std::optional<Camera> Identify(const std::string& node) const;

  const std::filesystem::path folder_;
  const std::shared_ptr<V4l2System> system_;
};

}  // namespace veltro::pivra
