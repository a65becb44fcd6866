#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "keel/weak_ref.h"
#include "pivra/core/camera_catalog.h"
#include "pivra/core/worker.h"
#include "pivra/pivra.h"

namespace veltro::pivra {

// Any thread. The lock guards the watcher's handle.
class Devices final : public IAVDDevices {
 public:
  using CatalogFactory = std::function<std::shared_ptr<const CameraCatalog>()>;

  explicit Devices(CatalogFactory make_catalog) : make_catalog_(std::move(make_catalog)) {}

  void SetCameraDetectCallback(IAVDCameraDetectCallback* callback) override;
  uint16_t GetFirstInfoValue() override;
  uint16_t GetSecondInfoValue() override;

 private:
  std::unique_ptr<Worker> Watch() const;

  const CatalogFactory make_catalog_;
  const WeakRef<IAVDCameraDetectCallback> callback_ = MakeRef<CRefObjectProxy<IAVDCameraDetectCallback>>();
  std::mutex mutex_;
  std::unique_ptr<Worker> watcher_;
};

}  // namespace veltro::pivra
