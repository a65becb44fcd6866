/*
 * Drives the pull function from a periodic timer that Start sets and Stop kills under the same id.
 */
#include "zorsdk/media/virtual_sonde.h"

#include <array>
#include <utility>

namespace veltro {
namespace {

constexpr uint32_t kTimerId = 101;
constexpr kl::Milliseconds kPeriod = 20ms;

}  // namespace

CZorVirtualSonde::CZorVirtualSonde(Pull pull)
    : timer_(nullptr, [pull = std::move(pull)](uint32_t) {
        // Made and zeroed anew for each pull, so no block carries over.
        std::array<uint8_t, kBufferSize> buffer{};
        pull(buffer);
      }) {}

void CZorVirtualSonde::Start() { timer_.SetTimer(kPeriod, kTimerId, CKLTimer::kPeriodic); }

void CZorVirtualSonde::Stop() { timer_.KillTimer(kTimerId); }

}  // namespace veltro
