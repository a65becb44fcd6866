#pragma once

#include <cstdint>

namespace veltro {

// The mean of the samples since the last reset. Not synchronised.
class CSampleStat {
 public:
  void AddSample(uint32_t sample) {
    sum_ += sample;
    ++count_;
  }

  void ResetAcc() { *this = {}; }

  // The mean times `scale`; 0 without samples.
  uint32_t GetValueAvg(uint32_t scale) const { return count_ ? static_cast<uint32_t>(sum_ * scale / count_) : 0; }

 private:
  uint64_t sum_ = 0;
  uint64_t count_ = 0;
};

}  // namespace veltro
