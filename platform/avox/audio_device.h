#pragma once

// What the engine needs of a source of microphones and speakers.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "avox/avox.h"
#include "avox/pcm.h"

namespace veltro::avox {

// Sound moves to and from devices in chunks of this length. A microphone may be asked for several at once.
inline constexpr Millis kDeviceChunk{10};

// Every speaker takes this format. A microphone chooses its own.
inline constexpr AudioFormat kPlaybackFormat{.rate = 48000, .channels = 2};

// An open device. One thread transfers; any other may interrupt.
class AudioStream {
 public:
  virtual ~AudioStream() = default;

  virtual AudioFormat format() const = 0;

  // Fills `chunk` from the microphone, or plays it. Blocks for as long as the device needs: this is what paces the
  // engine. False once the device is gone or the stream has been interrupted.
  virtual bool Transfer(std::span<int16_t> chunk) = 0;

  // Why Transfer failed, once it has, where the device can say, such as a file that could not be written; else empty.
  virtual std::string failure() const { return {}; }

  // Makes the running Transfer, and every later one, fail at once.
  virtual void Interrupt() = 0;

  // Whether a microphone could hear this speaker; the echo canceller listens only to those.
  virtual bool IsAudible() const { return true; }
};

// Any thread. List is called under the device table's lock, so it should answer from memory; a backend tells of changes
// by calling AudioDeviceTable::Refresh while it holds no lock that List takes.
class AudioBackend {
 public:
  struct Devices {
    std::vector<AudioDeviceInfo> list;  // with ids that are stable and unique among all backends
    std::string default_id;             // the first, if this is not in the list
  };

  virtual ~AudioBackend() = default;

  virtual Devices List(AudioDirection direction) = 0;

  // Null when the device is not this backend's, or cannot be opened; in the latter case `failure` says why.
  virtual std::unique_ptr<AudioStream> Open(AudioDirection direction, const std::string& id, std::string& failure) = 0;
};

}  // namespace veltro::avox
