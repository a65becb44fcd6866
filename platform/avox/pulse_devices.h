#pragma once

#include <string_view>

namespace veltro::avox {

// Whether this microphone is one of the sound server's monitors, which hear what a speaker plays.
bool IsMonitor(std::string_view device_id);

// While any of these lives, the sound server's sources and sinks are in the device table and their changes are
// published. The last one takes the connection and its thread with it. Every engine has one. Whoever listens for
// endpoint events makes one before the watcher, so that what is there already is not reported.
// Any thread. Making one waits for the first list of devices: for a few seconds, if the server has stalled.
class SoundServerUse {
 public:
  SoundServerUse();
  SoundServerUse(const SoundServerUse&) = delete;
  ~SoundServerUse();
};

}  // namespace veltro::avox
