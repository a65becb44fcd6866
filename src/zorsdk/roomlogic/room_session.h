#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keel/ref_count.h"

namespace veltro {

struct tagZorAbilityOption;

// What a room needs of the session that owns it. The room holds it weakly and calls it with no lock held.
class IRoomSession : public virtual CRefCountSafe {
 public:
  // Whether entry and hello use the protobuf form. Any thread.
  virtual bool IsPBMode() const = 0;

  // A member's account identifier, for a log line; empty when it is not known. Work thread.
  virtual std::string TinyIdToIdentifier(uint64_t uin) = 0;

  // The rest serves a redirect, which enters the new room on the session's behalf.

  // Fills in the general, audio and video limits; false when the media engine cannot tell its abilities. Work thread.
  virtual bool FillMediaLimits(tagZorAbilityOption& option) = 0;

  // Starts the audio logic's check timer, creating the audio logic if need be. Main thread.
  virtual void StartAudioCheck(uint32_t interval_ms, uint32_t count) = 0;

  // Has the video logic enumerate its devices and then calls `done`, on any thread; at once when there is no video
  // logic. Main thread.
  virtual void EnumVideoDevices(std::function<void()> done) = 0;
};

}  // namespace veltro
