#pragma once

#include <veltro/av/device.h>
#include <veltro/av/export.h>
#include <veltro/av/frame.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Every call is for the main thread unless it says otherwise. A callback and its custom data are two separate words:
// change them only while no frames flow. A null callback stops the calls.
namespace veltro::av {

// A device whose sound the host can listen in on. Only the mix devices call the callback, on an audio thread, where it
// must be quick, leave the samples as they are and never wait for the main thread.
class VELTRO_AV_EXPORT AVSupportAudioPreview {
 public:
  void SetPreviewCallback(AudioFrameCallback callback, void* custom_data) {
    preview_callback_ = callback;
    preview_custom_data_ = custom_data;
  }
  AudioFrameCallback GetPreviewCallback() const { return preview_callback_; }
  void* GetPreviewCustomData() const { return preview_custom_data_; }

 protected:
  AVSupportAudioPreview() = default;
  virtual ~AVSupportAudioPreview() = default;

 private:
  AudioFrameCallback preview_callback_ = nullptr;
  void* preview_custom_data_ = nullptr;
};

class VELTRO_AV_EXPORT AVAudioDevice : public AVDevice {
 public:
  explicit AVAudioDevice(const Info& info = {}) : AVDevice(info, DEVICE_AUDIO) {}

  // Kept, but no device calls it.
  void SetFrameDataCallback(AudioFrameCallback callback, void* custom_data) {
    frame_data_callback_ = callback;
    frame_custom_data_ = custom_data;
  }
  AudioFrameCallback GetFrameDataCallback() const { return frame_data_callback_; }
  void* GetFrameCustomData() const { return frame_custom_data_; }

  // Volumes and levels run from 0 to 100. All microphones share theirs, and so do all speakers.
  virtual uint32_t GetVolume() = 0;
  virtual void SetVolume(uint32_t volume) = 0;
  // The level of the running stream.
  virtual uint32_t GetDynamicVolume() = 0;

 protected:
  AVAudioDevice(const Info& info, std::string type) : AVDevice(info, std::move(type)) {}
  ~AVAudioDevice() override = default;

 private:
  AudioFrameCallback frame_data_callback_ = nullptr;
  void* frame_custom_data_ = nullptr;
};

// A microphone: an input.
class VELTRO_AV_EXPORT AVMicDevice : public AVAudioDevice, public AVSupportAudioPreview {
 public:
  explicit AVMicDevice(const Info& info = {}) : AVAudioDevice(info, DEVICE_MIC) {}

 protected:
  ~AVMicDevice() override = default;
};

// A speaker: an output.
class VELTRO_AV_EXPORT AVPlayerDevice : public AVAudioDevice, public AVSupportAudioPreview {
 public:
  explicit AVPlayerDevice(const Info& info = {}) : AVAudioDevice(info, DEVICE_PLAYER) {}

 protected:
  ~AVPlayerDevice() override = default;
};

// Another member's sound.
class VELTRO_AV_EXPORT AVRemoteAudioDevice : public AVAudioDevice, public AVSupportAudioPreview {
 public:
  explicit AVRemoteAudioDevice(const Info& info = {}) : AVAudioDevice(info, DEVICE_REMOTE_AUDIO) {}

 protected:
  ~AVRemoteAudioDevice() override = default;
};

// Music that is sent along with a running microphone: an input. Each type of source has its own volume, which may read
// back one lower than it was set.
class VELTRO_AV_EXPORT AVAccompanyDevice : public AVAudioDevice, public AVSupportAudioPreview {
 public:
  explicit AVAccompanyDevice(const Info& info = {}) : AVAudioDevice(info, DEVICE_ACCOMPANY) {}

  enum SourceType : int {
    SOURCE_TYPE_NONE = 0,     // selecting fails
    SOURCE_TYPE_SYSTEM = 1,   // all that the system plays
    SOURCE_TYPE_PROCESS = 2,  // one player program, or a media file, which is played once
  };

  // Takes effect at the next selection.
  virtual void SetSource(std::string player_path, std::string media_file_path, int source_type) = 0;
  virtual int GetSourceType() = 0;
  virtual std::string GetPlayerPath() = 0;
  virtual std::string GetMediaFilePath() = 0;

 protected:
  ~AVAccompanyDevice() override = default;
};

// Hands the room's sound to the host's preview callback. It has no volume.
class VELTRO_AV_EXPORT AVMixDevice : public AVAudioDevice, public AVSupportAudioPreview {
 public:
  explicit AVMixDevice(const Info& info = {}) : AVAudioDevice(info, DEVICE_MIX) {}

  virtual bool AddDevice(std::string device_id) = 0;
  virtual bool RemoveDevice(std::string device_id) = 0;
  virtual int GetDeviceCount() = 0;
  virtual std::vector<std::string> GetDeviceIdList() = 0;

 protected:
  AVMixDevice(const Info& info, std::string type) : AVAudioDevice(info, std::move(type)) {}
  ~AVMixDevice() override = default;
};

// An input: what the member sends while its microphone runs, accompaniment included. The list has no effect.
class VELTRO_AV_EXPORT AVMixInputDevice : public AVMixDevice {
 public:
  explicit AVMixInputDevice(const Info& info = {}) : AVMixDevice(info, DEVICE_MIX_INPUT) {}

 protected:
  ~AVMixInputDevice() override = default;
};

// An output: the sound of each listed member on its own, while a speaker runs. Members are listed by identifier, before
// or after the selection; one that is not known fails the selection with AV_ERR_ENDPOINT_TINY_ID_IS_NULL. One block
// of a member may still come after its removal; none comes after a deselection.
class VELTRO_AV_EXPORT AVMixOutputDevice : public AVMixDevice {
 public:
  explicit AVMixOutputDevice(const Info& info = {}) : AVMixDevice(info, DEVICE_MIX_OUTPUT) {}

 protected:
  ~AVMixOutputDevice() override = default;
};

}  // namespace veltro::av
