// What each hello tells the server of the member's media.
#pragma once

#include <cstdint>

#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/commands/hello.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// Bits of tagHelloSend::cStateFlags.
enum HelloStateFlag : uint8_t {
  kHelloHasCamera = 0x01,
  kHelloCameraNotSent = 0x02,
  kHelloMicrophoneOff = 0x04,
};

// Starts a new interval of the audio counters. Either logic may be null.
void FillHelloMedia(IZorAudioLogic* audio, ICoreVideoLogic* video, tagHelloSend& hello);

}  // namespace veltro
