// How the devices and their managers reach the context and its room, which lie above them.
#pragma once

#include <veltro/av/frame.h>

#include <cstdint>
#include <string>

#include "keel/weak_ref.h"

namespace veltro {
class IZorAudioLogic;
class IZorVideoLogic;
}  // namespace veltro

namespace veltro::av {

// What the member tells the server that it sends.
enum AVState : uint32_t { kAVStateNone = 0, kAVStateAudio = 1, kAVStateAudioVideo = 3 };

// All that media, capture and host threads may touch of a room. Any thread, also after the room has gone.
class IMediaPath : public CRefCountSafe {
 public:
  // True from the completed entry until the exit begins. Teardown closes the path before it touches a device.
  virtual bool IsOpen() const = 0;

  // Hands an I420 picture to the encoder. False while the path is closed, and when the picture is refused.
  virtual bool SendFrameToEnc(const VideoFrame& frame) = 0;

  // Whether the room lists the member, whose sound or pictures (`what`) are not to reach the host otherwise. Of one
  // that it does not list, the first thing that it sends has one F line.
  virtual bool IsListed(uint64_t tiny_id, const char* what) const = 0;

  // Empty or 0 when the member is not known.
  virtual std::string TinyIdToIdentifier(uint64_t tiny_id) const = 0;
  virtual uint64_t IdentifierToTinyId(const std::string& identifier) const = 0;
};

// The context, as a device manager sees it. Main thread. It uninitialises its managers before the room, and before it
// dies itself; that may happen inside any call to the host. Two-party rooms never get as far as having devices.
class IDeviceHost {
 public:
  // The context is started and has a room with its engine, entered or not.
  virtual bool IsRoomInited() const = 0;
  // The entry has completed and the host has not asked to leave.
  virtual bool IsRoomEntered() const = 0;

  // Each is null unless IsRoomInited, and the same object for as long as that holds.
  virtual IZorAudioLogic* GetAudioLogic() const = 0;
  virtual IZorVideoLogic* GetVideoLogic() const = 0;
  virtual IMediaPath* GetMediaPath() const = 0;

  // The state asked for last, whether or not the server has answered yet; after a refusal, the one in force.
  virtual uint32_t GetRequestedAVState() const = 0;
  // A public result code: 0 when the request was sent or queued.
  virtual int ChangeAVState(uint32_t av_state) = 0;

 protected:
  ~IDeviceHost() = default;
};

// Tells that a manager's first enumeration is over. Main thread.
class IInitDeviceCallBack : public CRefCountSafe {
 public:
  virtual void OnInitDeviceCallback(int result) = 0;
};

}  // namespace veltro::av
