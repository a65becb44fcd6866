// Getting into a room, by request or by accept.
#pragma once

#include <cstdint>

#include "zorsdk/commands/room_state_handler.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/transport/framing.h"

namespace veltro {

// What an entry's packet leaves for the name of the camera, or of the external source, in its ability. The reserve
// holds the rest of the entry, some 800 bytes with the longest room key in its head, and a datagram's 28 bytes of IP
// and UDP headers, with room to spare.
inline constexpr size_t kEntryReserve = 4096;
inline constexpr size_t kMaxEntryCameraNameSize = kMaxCommandPacketSize - kEntryReserve;

// Both callbacks come on the main thread, after the room's state has changed. All that follows `reply` is 0 or empty
// unless the result is a success.
class IZorRoomRequestCallback : public CRefCountSafe {
 public:
  virtual void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id,
                                     bool new_room, uint32_t value5) = 0;
};

class IZorRoomAcceptCallback : public CRefCountSafe {
 public:
  virtual void OnRoomAcceptCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id,
                                    const UserList& members, uint32_t accept_value) = 0;
};

template <class Host>
struct CZorRoomRequestCallback final : CKLRefSink<IZorRoomRequestCallback, Host> {
  void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id,
                             bool new_room, uint32_t value5) override {
    this->Forward(&Host::OnRoomRequestCallback, result, reply, room_id, new_room, value5);
  }
};

// Takes the room from kRoomRequesting or kRoomAccepting to kRoomEntered, or else to kRoomNone. A timeout or a closed
// connection moves on to the room's next server, and is reported only when none is left. An entry that no packet can
// carry is not sent, and ends at once with EZORCALLBACK_TOO_LONG. Any thread.
template <class Callback>
class CBaseEntryHandler : public CRoomStateHandler {
 public:
  // Once per handler, which must be the room's state handler by then. False, with no callback to come, when the room is
  // in another state, has no processor, or has one that is still connecting.
  virtual bool Start(const tagZorAbilityOption& option, Callback* callback) = 0;

  // Gives up silently and leaves the room's state alone. False unless `callback` is null or the one given to Start.
  virtual bool Withdraw(const Callback* callback) = 0;

 protected:
  using CRoomStateHandler::CRoomStateHandler;
};

using CBaseRequestHandler = CBaseEntryHandler<IZorRoomRequestCallback>;
using CBaseAcceptHandler = CBaseEntryHandler<IZorRoomAcceptCallback>;

// A good reply's room id and room value go into `room_info`.
CScopePtr<CBaseRequestHandler> CreateRoomRequestHandler(bool protobuf, const WeakRef<ICoreRoomLogic>& room,
                                                        const WeakRef<IZorCsProcessor>& processor,
                                                        const CScopePtr<tagRoomInfo>& room_info);
CScopePtr<CBaseAcceptHandler> CreateRoomAcceptHandler(bool protobuf, const WeakRef<ICoreRoomLogic>& room,
                                                      const WeakRef<IZorCsProcessor>& processor,
                                                      const CScopePtr<tagRoomInfo>& room_info);

// Notes in the option whether the room's current server is reached over TCP. False when it has no current server.
bool FillAbilityTcpFlag(const ICoreRoomLogic& room, tagZorAbilityOption& option);

}  // namespace veltro
