// The devices that hand the room's sound to the host. Main thread; the engine's audio threads touch only the media path
// and the preview callback, and are done with both once the mix is stopped.
#pragma once

#include <veltro/av/audio_device.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/device/device_host.h"
#include "client/device/device_impl.h"

namespace veltro {
struct MixAudio;
}

namespace veltro::av {

template <class Exported>
class MixDeviceOf : public DeviceOf<Exported> {
 public:
  MixDeviceOf(AVDeviceMgrImpl& mgr, const AVDevice::Info& info);

  uint32_t GetVolume() override;
  void SetVolume(uint32_t) override { GetVolume(); }
  uint32_t GetDynamicVolume() override { return GetVolume(); }

  int GetDeviceCount() override;
  std::vector<std::string> GetDeviceIdList() override;

 protected:
  // Unless it is listed already.
  void Append(const std::string& device_id);
  // On an audio thread.
  int Deliver(std::string identifier, const MixAudio& audio) const;

  const CScopePtr<IMediaPath> path_;
  std::vector<std::string> device_ids_;
};

extern template class MixDeviceOf<AVMixInputDevice>;
extern template class MixDeviceOf<AVMixOutputDevice>;

// What the member sends. Its list has no effect.
class AVMixInputDeviceImpl final : public MixDeviceOf<AVMixInputDevice> {
 public:
  using MixDeviceOf::MixDeviceOf;

  int Enable(bool is_select) override;
  void Close() override;
  bool AddDevice(std::string device_id) override;
  bool RemoveDevice(std::string device_id) override;

  // The engine's call with a block of the mix, on an audio thread. `context` is the device. Gives a public result code.
  static int OnCaptureLocalMixAudioData(const MixAudio& audio, void* context);
};

// What the listed members say, each on their own.
class AVMixOutputDeviceImpl final : public MixDeviceOf<AVMixOutputDevice> {
 public:
  using MixDeviceOf::MixDeviceOf;

  int Enable(bool is_select) override;
  void Close() override;
  bool AddDevice(std::string device_id) override;
  bool RemoveDevice(std::string device_id) override;

  // As the input's.
  static int OnCaptureRemoteListAudioData(const MixAudio& audio, void* context);

 private:
  // 0, and a log line, when it is not known.
  uint64_t TinyIdOf(const std::string& identifier) const;
  bool Start(IZorAudioLogic& logic);

  // Stays true when the audio logic stops the mix because its last member was removed.
  bool is_enabled_ = false;
  // Listed while the mix ran, but not given to the engine.
  std::vector<std::string> unsent_ids_;
};

}  // namespace veltro::av
