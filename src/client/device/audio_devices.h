// The microphone, the speaker and the accompaniment. Main thread. The audio logic reports their starts and stops.
#pragma once

#include <veltro/av/audio_device.h>

#include <cstdint>
#include <string>

#include "client/device/device_impl.h"

namespace veltro::av {

// A microphone or a speaker.
template <class Exported>
class AVStreamDeviceImpl final : public DeviceOf<Exported> {
 public:
  using DeviceOf<Exported>::DeviceOf;

  // AV_OK means that the request was passed on, not that the device runs.
  int Enable(bool is_select) override;
  uint32_t GetVolume() override;
  void SetVolume(uint32_t volume) override;
  uint32_t GetDynamicVolume() override;
};

using AVMicDeviceImpl = AVStreamDeviceImpl<AVMicDevice>;
using AVPlayerDeviceImpl = AVStreamDeviceImpl<AVPlayerDevice>;

// The template's bodies are in audio_devices.cc, which instantiates these two. A further kind of
// device needs a line both here and there, or it will not link.
extern template class AVStreamDeviceImpl<AVMicDevice>;
extern template class AVStreamDeviceImpl<AVPlayerDevice>;

// Its volumes are percentages from 0 to 100, whatever range the audio logic uses.
class AVAccompanyDeviceImpl final : public DeviceOf<AVAccompanyDevice> {
 public:
  using DeviceOf::DeviceOf;

  int Enable(bool is_select) override;
  uint32_t GetVolume() override;
  void SetVolume(uint32_t volume) override;
  uint32_t GetDynamicVolume() override;

  void SetSource(std::string player_path, std::string media_file_path, int source_type) override;
  int GetSourceType() override { return source_type_; }
  std::string GetPlayerPath() override { return player_path_; }
  std::string GetMediaFilePath() override { return media_file_path_; }

 private:
  // Any other type, such as the SOURCE_TYPE_NONE it begins with, counts as no source: a selection
  // fails and the volumes read 0.
  bool HasSource() const { return source_type_ == SOURCE_TYPE_SYSTEM || source_type_ == SOURCE_TYPE_PROCESS; }

  int source_type_ = SOURCE_TYPE_NONE;
  std::string player_path_;
  std::string media_file_path_;
};

}  // namespace veltro::av
