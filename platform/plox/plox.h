// What the accompaniment plug-in exports. It takes sound from one source at a time and feeds it to one media engine,
// for the whole process. Any thread. Texts are UTF-8, and a result of 0 means no.
#pragma once

#include <cstdint>

#include "avox/sonde.h"

namespace veltro::plox {

inline constexpr char kFileName[] = "libplox.so";

// Called on any thread. It must not call the plug-in.
using LogFunction = void(const char* line);

#pragma GCC visibility push(default)
extern "C" {

void SetAudioHookLogFunc(LogFunction* log);

// Where the sound goes; null drops it. On return the previous engine is no longer being called.
void SetSondeInstance(IAvoxSonde* sonde);

// Each of the three takes the place of the source before it, also when it fails. No program is ever started, and
// `flags` has no effect.

// What the running program at that path plays.
int32_t HookProcess(const char* player_path, int32_t flags);
// The media file, played once by the plug-in itself in the player's stead.
int32_t HookProcessEx(const char* player_path, const char* media_path, int32_t flags);
// All that the system plays.
int32_t HookSystem();

void Unhook();

// Whether HookSystem can succeed.
int32_t SystemHookabled();
// Whether the source is the system's sound.
int32_t IsCurrentHookSystem();
// Whether it is so by way of the microphone's mixer, which this plug-in never uses.
int32_t IsCurrentXpHookSystem();

}  // extern "C"
#pragma GCC visibility pop

}  // namespace veltro::plox
