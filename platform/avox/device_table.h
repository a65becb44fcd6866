#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avox/audio_device.h"

namespace veltro::avox {

// The process's audio devices: those of every backend, in the backends' order, the virtual ones first. The default
// device is that of the first backend that has any. Each change is published as an endpoint event of platform/os.
// Any thread; the lock guards everything.
class AudioDeviceTable {
 public:
  static AudioDeviceTable& Instance();

  AudioDeviceTable();

  void AddBackend(std::shared_ptr<AudioBackend> backend);
  void RemoveBackend(const std::shared_ptr<AudioBackend>& backend);

  AudioBackend::Devices List(AudioDirection direction);
  // On failure `failure` says why, if the device's backend knows.
  std::unique_ptr<AudioStream> Open(AudioDirection direction, const std::string& id, std::string& failure);

  // Asks the backends again.
  void Refresh();

 private:
  AudioBackend::Devices Gather(AudioDirection direction) const;

  std::mutex lock_;
  std::vector<std::shared_ptr<AudioBackend>> backends_;
  std::array<AudioBackend::Devices, 2> known_;  // by direction
};

// Null when `id` is not listed.
const AudioDeviceInfo* FindDevice(const AudioBackend::Devices& devices, const std::string& id);

}  // namespace veltro::avox
