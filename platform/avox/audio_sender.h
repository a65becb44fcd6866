#pragma once

#include <atomic>

#include "avox/accompaniment.h"
#include "avox/audio_device.h"
#include "avox/audio_settings.h"
#include "avox/mix_tap.h"
#include "avox/outlet.h"
#include "avox/sound_queue.h"
#include "keel/sync.h"

namespace veltro::avox {

// The controls of the way from the microphone to the network. Any thread: each member is atomic or locks itself, and
// the capture thread reads them for every frame.
struct CaptureControls {
  kl::Guarded<AudioSettings> settings;
  std::atomic<bool> echo_cancelling = kDefaultAudioQos.cAEC;
  std::atomic<bool> noise_suppression = kDefaultAudioQos.cNS;
  std::atomic<bool> gain_control = kDefaultAudioQos.cAGC;
  std::atomic<bool> boost = false;
  std::atomic<uint32_t> volume = kAvoxMaxVolume;
  std::atomic<uint32_t> measured_loss_percent = 0;
  std::atomic<uint64_t> self_uin = 0;

  std::atomic<uint32_t> level = 0;  // written by the capture thread

  Accompaniment accompaniment;
  MixTap tap;
  // What the speaker plays. It must reach the canceller before its echo does, so little is held back.
  SoundQueue played{Millis(10), Millis(120)};
};

// Cleans, mixes, encodes and sends the microphone's sound until the stream fails.
void SendAudio(AudioStream& microphone, CaptureControls& controls, const Outlet& outlet);

}  // namespace veltro::avox
