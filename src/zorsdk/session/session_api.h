// The engine as the client sees it: a factory of sessions, one for each room.
#pragma once

#include <veltro/av/export.h>

#include <cstdint>
#include <span>

#include "keel/pack.h"
#include "keel/ref_count.h"
#include "zorsdk/records/network_addr.h"
#include "zorsdk/session/session_sink.h"

namespace veltro {

class IZorAudioLogic;
class IZorRoomAcceptCallback;
class IZorRoomLogic;
class IZorRoomQuitCallback;
class IZorRoomRequestCallback;
class IZorVideoLogic;
struct tagZorAbilityOption;

// Ties one room to one media engine. Main thread. Callbacks may be null, and are called later, on the main thread.
class IZorSession : public virtual CRefCountSafe {
 public:
  // Request creates or enters the room, Accept enters one that exists. The session completes a copy of the option with
  // this machine's limits. The callback is not called when they return false, or the session is closed before the
  // command has been sent.
  virtual bool Request(const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) = 0;
  virtual bool Accept(const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) = 0;

  // Drops the sink, quits the room and destroys the audio and the video logic. The callback is called exactly once. The
  // session may be released at once: it lives on until the quit is over.
  virtual void Close(uint32_t reason, IZorRoomQuitCallback* callback) = 0;
  // After Close: gives up waiting for the quit, which has been sent once, so that nothing keeps the session alive. The
  // quit's callback is not called any more.
  virtual void Destroy() = 0;

  // The one in use, which a redirect replaces.
  virtual CScopePtr<IZorRoomLogic> GetRoomLogic() = 0;
  // Created when first asked for; null when that fails.
  virtual CScopePtr<IZorAudioLogic> GetAudioLogic() = 0;
  virtual CScopePtr<IZorVideoLogic> GetVideoLogic() = 0;

  // Starts moving to other servers; RoomLogic_OnIpRedirectStatus tells the outcome. False when refused.
  virtual bool RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) = 0;

  // Whether entry and hello use the protobuf form, as they do unless told otherwise. Set it before entering.
  virtual void SetPBMode(bool on) = 0;
  // Lets the video logic lay bitmaps over what it sends.
  virtual void SetExtFlag(bool on) = 0;
  // An ignored member's sound is dropped on arrival.
  virtual void SetIgnoreUserAudio(bool ignore, uint64_t uin) = 0;
};

// Main thread, after ZORAPI_SetSDKEnv and CMainThreadHelp::Init. Both return null when the session cannot be made.
class IZorSDK {
 public:
  // `key` is what the room's servers want to see in every command. `audio_category` is a hint for the media engine,
  // which treats all categories alike.
  virtual CScopePtr<IZorSession> CreateSession(uint32_t video_mode, uint32_t room_id,
                                               std::span<const tagNetworkAddr> servers, ByteSpan key,
                                               IZorSessionSink* sink, uint32_t audio_category) = 0;
  // A session without room id, key or sink, which serves to test the line to one server.
  virtual CScopePtr<IZorSession> CreateSession(const tagNetworkAddr& server) = 0;

 protected:
  ~IZorSDK() = default;
};

// Never null; lives as long as the process.
extern "C" VELTRO_AV_EXPORT IZorSDK* ZORAPI_GetSDKInstance();

}  // namespace veltro
