#include "avox/jitter_buffer.h"

#include <algorithm>

namespace veltro::avox {
namespace {

constexpr Millis kMaxConcealment{120};  // a longer gap is a pause
constexpr Millis kTrimPeriod{1000};

}  // namespace

bool JitterBuffer::Insert(int64_t sequence, Millis duration, std::span<const uint8_t> payload) {
  if (next_ && sequence < *next_) return false;
  if (!packets_.try_emplace(sequence, Packet{duration, {payload.begin(), payload.end()}}).second) return false;
  held_ += duration;
  while (held_ > delays_.limit && packets_.size() > 1) PopOldest();
  return true;
}

JitterBuffer::Step JitterBuffer::Next(Millis wait) {
  if (!playing_ && !Prime(wait)) return {};
  TrimBacklog();
  if (packets_.empty()) return Underrun();

  const auto& [first, packet] = *packets_.begin();
  const int64_t covered = std::min(first - *next_, underruns_);
  *next_ += covered;
  underruns_ = 0;

  const int64_t gap = first - *next_;
  if (gap == 0 || gap * packet.duration > kMaxConcealment) return Play();
  ++*next_;
  if (gap == 1) return {Action::kRecover, packet.duration, packet.payload};
  return {Action::kConceal, packet.duration};
}

// Sound starts once the reserve is there, or has had the time to come.
bool JitterBuffer::Prime(Millis wait) {
  if (packets_.empty()) return false;
  const auto& [first, packet] = *packets_.begin();
  if (waited_ < delays_.target && held_ < delays_.target + packet.duration) {
    waited_ += wait;
    return false;
  }
  playing_ = true;
  next_ = first;
  waited_ = played_ = {};
  return true;
}

// The turn stays with the missing packet: if it is only late, it is still played, and the delay has grown to suit.
JitterBuffer::Step JitterBuffer::Underrun() {
  least_held_ = {};
  if (++underruns_ * last_.duration <= kMaxConcealment) return {Action::kConceal, last_.duration};
  playing_ = false;
  underruns_ = 0;
  return {};
}

JitterBuffer::Step JitterBuffer::Play() {
  PopOldest();
  least_held_ = played_ == Millis::zero() ? held_ : std::min(least_held_, held_);
  played_ += last_.duration;
  return {Action::kPlay, last_.duration, last_.payload};
}

// What was never needed in a whole period is only delay. It goes at once: one click is better than many.
void JitterBuffer::TrimBacklog() {
  if (played_ < kTrimPeriod) return;
  played_ = {};
  if (least_held_ <= delays_.target + last_.duration) return;
  const Millis keep = held_ - (least_held_ - delays_.target);
  while (packets_.size() > 1 && held_ - packets_.begin()->second.duration >= keep) PopOldest();
}

void JitterBuffer::PopOldest() {
  auto oldest = packets_.extract(packets_.begin());
  next_ = oldest.key() + 1;
  last_ = std::move(oldest.mapped());
  held_ -= last_.duration;
}

}  // namespace veltro::avox
