/*
 * Hands samples from a writer to a reader, converted on the way in to the reader's format. Read
 * sets that format and so opens the queue; after Close, Write drops everything until the next
 * Read. Capacity bounds the backlog at each write, and TrimBacklog lowers it over a run of reads.
 */
#include "avox/sound_queue.h"

#include <algorithm>

namespace veltro::avox {
namespace {

constexpr int kReadsBetweenTrims = 100;

}  // namespace

void SoundQueue::Write(std::span<const int16_t> samples, AudioFormat format) {
  const std::lock_guard hold(lock_);
  if (!format_) return;
  if (!converter_ || converter_->from() != format || converter_->to() != format_) converter_.emplace(format, *format_);
  converter_->Append(samples, samples_);
  const size_t capacity = format_->Samples(capacity_);
  if (samples_.size() > capacity) Drop(samples_.size() - capacity);
}

bool SoundQueue::Read(std::span<int16_t> out, AudioFormat format) {
  const std::lock_guard hold(lock_);
  if (format_ != format) {
    format_ = format;
    samples_.clear();
  }
  const size_t lead = format.Samples(lead_);
  // Starting takes the lead as well, going on does not: for 480 samples with a lead of 960, 1440
  // and then 480.
  flowing_ = samples_.size() >= out.size() + (flowing_ ? 0 : lead);
  if (!flowing_) {
    reads_ = 0;
    return false;
  }
  std::copy_n(samples_.begin(), out.size(), out.begin());
  Drop(out.size());
  TrimBacklog(lead);
  return true;
}

void SoundQueue::Close() {
  const std::lock_guard hold(lock_);
  format_.reset();
  samples_.clear();
}

void SoundQueue::Drop(size_t samples) {
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(samples));
}

// What was never needed in a whole run of reads is only delay.
void SoundQueue::TrimBacklog(size_t lead) {
  least_held_ = reads_ == 0 ? samples_.size() : std::min(least_held_, samples_.size());
  if (++reads_ < kReadsBetweenTrims) return;
  reads_ = 0;
  // With a lead of 960, a least backlog of 2500 drops 1540.
  if (least_held_ > 2 * lead) Drop(least_held_ - lead);
}

}  // namespace veltro::avox
