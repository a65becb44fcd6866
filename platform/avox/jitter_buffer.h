#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "avox/millis.h"

namespace veltro::avox {

// Holds one sender's audio packets until their turn. It has no clock: time passes as frames are taken. The delay grows
// when packets come too late, and shrinks again when it has not been needed for a second. The owner locks.
class JitterBuffer {
 public:
  struct Delays {
    Millis target{40};  // kept in reserve
    Millis limit{500};  // beyond this the oldest packets are dropped
  };

  enum class Action {
    kSilence,  // nothing to play; ask again after `wait`
    kPlay,     // decode `payload`
    kRecover,  // the packet is missing, and `payload` is the next one, which may hold a copy of it
    kConceal,  // the packet is missing
  };

  struct Step {
    Action action = Action::kSilence;
    Millis duration{};
    std::span<const uint8_t> payload;  // valid until the buffer is next used
  };

  void SetDelays(const Delays& delays) { delays_ = delays; }

  // False when the packet's turn has passed.
  bool Insert(int64_t sequence, Millis duration, std::span<const uint8_t> payload);

  // `wait` is how long the caller plays silence for when told to.
  Step Next(Millis wait);

  Millis held() const { return held_; }

 private:
  struct Packet {
    Millis duration{};
    std::vector<uint8_t> payload;
  };

  bool Prime(Millis wait);
  Step Underrun();
  Step Play();
  void TrimBacklog();
  void PopOldest();

  Delays delays_;
  std::map<int64_t, Packet> packets_;
  Millis held_{};
  Packet last_;                  // played, or dropped
  std::optional<int64_t> next_;  // whose turn it is
  bool playing_ = false;
  Millis waited_{};        // while not playing
  int64_t underruns_ = 0;  // frames concealed while empty, which stand for packets that turn out to be lost
  Millis played_{};        // since the last trim
  Millis least_held_{};
};

}  // namespace veltro::avox
