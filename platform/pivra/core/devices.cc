#include "pivra/core/devices.h"

#include <utility>

#include "keel/fault_report.h"
#include "pivra/core/cpu_load.h"

namespace veltro::pivra {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(250);

}  // namespace

void Devices::SetCameraDetectCallback(IAVDCameraDetectCallback* callback) {
  callback_->SetHost(callback);
  std::unique_ptr<Worker> ended;  // joined after the lock is released
  std::lock_guard lock(mutex_);
  if (!callback) {
    ended = std::move(watcher_);
  } else if (!watcher_ || watcher_->stopping()) {  // one whose thread was refused is tried again
    watcher_ = Watch();
  }
}

// The first stamp is taken here, so every change after the callback was set is reported. A watch that fails is over
// until the callback is set again, and its line says that no change is told meanwhile.
std::unique_ptr<Worker> Devices::Watch() const {
  const auto catalog = make_catalog_();
  return std::make_unique<Worker>(
      "PivraDetect",
      [catalog, callback = callback_, known = catalog->Stamp()](StopSignal& stop) mutable {
        while (!stop.raised()) {
          if (std::string stamp = catalog->Stamp(); stamp != known) {
            known = std::move(stamp);
            const auto count = static_cast<uint32_t>(catalog->List().size());
            if (auto receiver = callback->GetHost()) receiver->OnVideoDeviceDetect(count);
          }
          stop.Wait(Clock::now() + kWatchInterval);
        }
      },
      [](const std::string& cause) {
        kl::ReportFault("The PivraDetect thread stopped: " + cause + "; cameras that come or go are no longer told");
      });
}

uint16_t Devices::GetFirstInfoValue() { return ProcessCpuLoad(); }
uint16_t Devices::GetSecondInfoValue() { return MachineCpuLoad(); }

}  // namespace veltro::pivra
