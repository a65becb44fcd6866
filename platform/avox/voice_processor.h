#pragma once

#include <memory>
#include <span>
#include <vector>

#include "avox/pcm.h"

namespace veltro::avox {

struct VoiceSwitches {
  bool echo_cancelling = false;
  bool noise_suppression = false;
  bool gain_control = false;
};

// Cleans up a microphone's sound, frame by frame. One thread.
class VoiceProcessor {
 public:
  VoiceProcessor(AudioFormat format, Millis frame);
  ~VoiceProcessor();

  // `played` is what the speaker was given meanwhile, mono at the frame's rate; it is read only for echo cancelling.
  void Process(std::span<int16_t> frame, std::span<const int16_t> played, const VoiceSwitches& switches);

 private:
  class Channel;

  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<int16_t> mono_;
};

}  // namespace veltro::avox
