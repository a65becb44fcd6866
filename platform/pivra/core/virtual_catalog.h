#pragma once

#include "pivra/core/camera_catalog.h"

namespace veltro::pivra {

// The cameras that a list such as "pattern,clip.y4m,folder" names. A camera that is a file is plugged in while that
// file exists.
class VirtualCatalog final : public CameraCatalog {
 public:
  explicit VirtualCatalog(std::string list) : list_(std::move(list)) {}

  std::vector<Camera> List() const override;
  std::string Stamp() const override;

 private:
  const std::string list_;
};

}  // namespace veltro::pivra
