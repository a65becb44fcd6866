#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "avox/audio_device.h"
#include "avox/outlet.h"

namespace veltro::avox {

// Capture or playback: the choice of a device, and the thread that the open device paces.
// Any thread. The lock guards the choice and the current run, and is never held while a device opens or a thread ends.
class AudioSide {
 public:
  // Works the stream until it fails, on the side's thread. It owns what it touches: the thread may outlive the side.
  using Pump = std::function<void(AudioStream& stream)>;

  AudioSide(AudioDirection direction, Outlet outlet, Pump pump);
  ~AudioSide();

  bool Select(int32_t index);
  bool Select(const std::string& id);
  bool HasSelection() const;

  bool Start();
  void Stop();
  // Stays true when the device is lost, so that a new choice starts it again.
  bool IsStarted() const;
  std::string DeviceInUse() const;

 private:
  class Run;

  std::optional<std::string> SelectedDevice() const;
  bool IsRunningOn(const std::string& id) const;

  const AudioDirection direction_;
  const Outlet outlet_;
  const Pump pump_;

  mutable std::mutex lock_;
  int32_t index_ = kAudioDeviceNone;  // counts while id_ is empty; with no selection the default device starts
  std::string id_;
  std::string in_use_;
  std::unique_ptr<Run> run_;
};

// Fault injection for tests: the next `count` starts of an audio device that is not running fail, as of a device that
// cannot be opened, with the line "Audio device cannot be opened: ID: refused for a test"; 0 lifts the refusal.
void RefuseAudioStarts(int count);

}  // namespace veltro::avox
