#pragma once

#include <cstdint>
#include <optional>

namespace veltro::av {

// Paces the log's picture counts. One thread at a time.
class ReportPeriod {
 public:
  // True, and the next one begins, when a period has ended. The first begins with the first call.
  bool HasEnded(uint32_t now_ms) {
    if (!start_ms_) start_ms_ = now_ms;
    if (now_ms - *start_ms_ < kLengthMs) return false;
    start_ms_ = now_ms;
    return true;
  }

 private:
  static constexpr uint32_t kLengthMs = 10000;

  std::optional<uint32_t> start_ms_;
};

}  // namespace veltro::av
