#pragma once

#include <veltro/av/room.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/endpoint_impl.h"
#include "zorsdk/audiologic/audio_sink.h"
#include "zorsdk/commands/core_room_logic.h"

namespace veltro::av {

// What follows from one change of the list.
struct EndpointChanges {
  // Why members wait for their identifiers. The numbers appear in the log.
  enum ParkedAs : int { kNotParked = 0, kParkedEntry = 1, kParkedVideo = 2 };

  struct Event {
    AVRoom::EndpointEventId id;
    std::vector<std::string> identifiers;  // never empty
  };

  std::vector<Event> events;                        // for the host, in this order
  std::vector<CScopePtr<AVEndpointImpl>> departed;  // the host may use these until it has heard the events
  std::vector<uint64_t> unknown;                    // the look-up to start: members whose identifiers to ask for
  ParkedAs parked_as = kNotParked;
};

// The members as the host knows them. The engine names them by tiny id, the host by identifier, so a member whose
// identifier is yet to be learnt is parked until it is. One look-up is out at a time, and a member is asked for once
// until it leaves: whoever turns up meanwhile waits for the next one. A member that a look-up could not name, because
// it failed or the service did not know it, is reported entered with an empty identifier, and exited with one when it
// leaves; it gets no endpoint. Calls nobody. Main thread.
class EndpointList {
 public:
  using Endpoints = std::map<uint64_t, CScopePtr<AVEndpointImpl>>;

  explicit EndpointList(WeakRef<AVRoomMultiImpl> room) : room_(std::move(room)) {}

  const Endpoints& all() const { return endpoints_; }
  AVEndpointImpl* FindEndpoint(uint64_t tiny_id) const;
  void Clear();

  EndpointChanges OnUserJoin(const UserList& users);
  EndpointChanges OnUserInfoUpdate(const UserList& users);
  EndpointChanges OnUserDelete(const UserList& users);
  // `users` are all who send video now.
  EndpointChanges OnUserVideoStateChanged(const UserList& users);
  EndpointChanges UpdateSpeakingEndpointList(const UinList& started, const UinList& stopped);
  // Ends the look-up out: takes in the parked members whose identifiers are known by now, and reports the ones asked
  // for that are still unknown as unnamed. When `answered` is false the room could not take the answer: nothing
  // changes, and the members asked for are asked for again with the next look-up.
  EndpointChanges OnLookUpEnded(bool answered = true);
  // Those reported with an empty identifier and still in the room.
  const std::set<uint64_t>& unnamed() const { return unnamed_; }
  // The events that tell the whole list to one who has heard nothing yet.
  EndpointChanges Introduce() const;

 private:
  struct Member;

  void EndpointsEnter(const std::vector<Member>& members, EndpointChanges& changes);
  void EndpointsExit(const std::vector<Member>& members, EndpointChanges& changes);
  void EndpointsUpdate(const std::vector<Member>& members, EndpointChanges& changes);
  AVEndpointImpl& Add(const Member& member);

  void Park(const Member& member, EndpointChanges::ParkedAs kind, EndpointChanges& changes);
  // Queues a look-up for the member unless one is out or queued, or it is unnamed.
  void Want(uint64_t uin);
  bool IsParked(uint64_t uin) const;
  // Starts the queued look-up when none is out.
  EndpointChanges Asking(EndpointChanges changes);
  void StartKnownSpeakers(EndpointChanges& changes);
  static std::vector<Member> TakeKnown(UserList& parked, const char* log_name);
  void GiveUp(EndpointChanges& changes);

  const WeakRef<AVRoomMultiImpl> room_;
  Endpoints endpoints_;
  UserList parked_entries_;  // each member at most once in each
  UserList parked_videos_;
  std::set<uint64_t> parked_speakers_;
  std::set<uint64_t> asking_;  // the look-up out
  std::set<uint64_t> to_ask_;  // for the next look-up
  std::set<uint64_t> unnamed_;
};

}  // namespace veltro::av
