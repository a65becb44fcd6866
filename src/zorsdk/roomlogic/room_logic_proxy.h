// The session's way to its room.
#pragma once

#include <cstdint>
#include <span>

#include "keel/pack.h"
#include "keel/weak_ref.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/roomlogic/room_session.h"
#include "zorsdk/roomlogic/room_sink.h"

namespace veltro {

// Holds the room logic in use, the origin. During a redirect it holds a second one, keeps the session from noticing,
// and in the end swaps that one in or drops it. Any thread, except where noted.
class IRoomLogicProxy : public virtual CRefCountSafe {
 public:
  // Shuts the rooms down without a word to their servers. Operations under way get no callback.
  virtual void Destroy() = 0;

  // Leaves the room, whatever it is doing, and ends a redirect. The callback, if any, is called exactly once, later, on
  // the main thread: with -2 when no quit could be sent. Main thread.
  virtual void Close(uint32_t reason, IZorRoomQuitCallback* callback) = 0;

  // The new room once a redirect has entered it, otherwise the origin. Null after Destroy.
  virtual CScopePtr<IRoomLogicControl> GetCurrentRoomLogic() const = 0;

  // Request, Accept and Quit of the origin.
  virtual bool RequestRoom(bool protobuf, const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) = 0;
  virtual bool AcceptRoom(bool protobuf, const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) = 0;
  virtual bool QuitRoom(uint32_t reason, IZorRoomQuitCallback* callback) = 0;

  // Keeps what a redirect must repeat of the entry's option. Main thread.
  virtual void SaveZorAbilityOption(const tagZorAbilityOption& option) = 0;

  // Starts moving to other servers; RoomLogic_OnIpRedirectStatus tells the outcome. False when refused. Main thread.
  virtual bool RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) = 0;

  // These three concern the origin. During a redirect they do nothing, and answer false or kRoomNone.
  virtual bool StartHello() = 0;
  virtual RoomState GetRoomState() const = 0;
  virtual RoomState SetRoomState(RoomState state) = 0;

  // Goes to every room that is entered. False when none of them took it.
  virtual bool SendData(ByteSpan data, uint8_t kind) = 0;

  // Goes to the first room that is entered; false when none is.
  virtual bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) = 0;
};

// `key` is what the room's servers want to see in every command. Null when the list is empty.
CScopePtr<IRoomLogicProxy> CreateRoomLogicProxy(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                                                WeakRef<IRoomSession> session, IZorRoomSink* sink);

}  // namespace veltro
