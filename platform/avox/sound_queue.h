#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "avox/pcm.h"

namespace veltro::avox {

// Carries sound from one thread to another that has its own format and its own clock. Sound that piles up, because the
// clocks drift or the reader stalls, is dropped rather than delayed. The lock guards everything.
class SoundQueue {
 public:
  // `lead` is held in reserve against an uneven writer.
  SoundQueue(Millis lead, Millis capacity) : lead_(lead), capacity_(capacity) {}

  // Dropped while nobody reads.
  void Write(std::span<const int16_t> samples, AudioFormat format);

  // False, with `out` untouched, when there is not enough.
  bool Read(std::span<int16_t> out, AudioFormat format);

  // Empties the queue, which then stays empty until the next Read.
  void Close();

 private:
  void Drop(size_t samples);
  void TrimBacklog(size_t lead);

  const Millis lead_;
  const Millis capacity_;

  std::mutex lock_;
  std::optional<AudioFormat> format_;  // the reader's, and that of samples_
  std::optional<PcmConverter> converter_;
  std::vector<int16_t> samples_;
  bool flowing_ = false;
  int reads_ = 0;  // since the last trim
  size_t least_held_ = 0;
};

}  // namespace veltro::avox
