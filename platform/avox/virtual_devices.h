#pragma once

// Microphones and speakers that need no hardware. A device is named by a description:
//   microphones  "tone", "tone:<Hz>", "wav:<path>" (played in a loop)
//   speakers     "null", "null:<label>", "wav:<path>"
// The two environment variables hold lists of them, separated by commas; an entry that gives no device is a fault
// (keel/fault_report.h), told once for each value that its variable takes, such as
// "VELTRO_MICROPHONES: \"tone:99999\" gives no microphone: ...". One that nobody could be told of is told when the
// devices are next listed or opened. A WAV file is read or written only when it is a regular file. Any thread.

#include <memory>
#include <string>
#include <string_view>

#include "avox/audio_device.h"

namespace veltro::avox {

inline constexpr char kMicrophonesVariable[] = "VELTRO_MICROPHONES";
inline constexpr char kSpeakersVariable[] = "VELTRO_SPEAKERS";

// Returns the device's id, or an empty string for a description that makes no sense. The first device is the default.
std::string PlugVirtualDevice(AudioDirection direction, std::string_view description);

// A stream that has the device open loses it.
void UnplugVirtualDevice(AudioDirection direction, const std::string& id);

std::shared_ptr<AudioBackend> VirtualAudioBackend();

}  // namespace veltro::avox
