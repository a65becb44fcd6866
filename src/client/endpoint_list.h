#pragma once

#include <veltro/av/room.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/log_repeats.h"
#include "client/endpoint_impl.h"
#include "client/listed_members.h"
#include "keel/clock.h"
#include "zorsdk/audiologic/audio_sink.h"
#include "zorsdk/commands/core_room_logic.h"

namespace veltro::av {

// What follows from one change of the list.
struct EndpointChanges {
  // Why members wait for their identifiers. The numbers appear in the log.
  enum ParkedAs : int { kNotParked = 0, kParkedEntry = 1 };

  struct Event {
    AVRoom::EndpointEventId id;
    std::vector<std::string> identifiers;  // never empty
  };

  std::vector<Event> events;                        // for the host, in this order
  std::vector<CScopePtr<AVEndpointImpl>> departed;  // the host may use these until it has heard the events
  std::vector<uint64_t> unknown;                    // the look-up to start: members whose identifiers to ask for
  ParkedAs parked_as = kNotParked;
};

// The members as the host knows them. Only a member of the room's list, as its joins, updates and deletes tell it, is
// ever told of: entered first and once, and exited when it goes. Sound and video of anyone else are dropped, with one F
// line a sender; what such a sender says before the room lists it (speech overtakes the list on a loaded machine) is
// kept, within a bound, until it is listed.
//
// The engine names members by tiny id, the host by identifier, so a listed member whose identifier is yet to be learnt
// waits until it is. One look-up is out at a time, and a member is asked for once: whoever turns up meanwhile waits for
// the next one. A member that a look-up could not name, because it failed or the service did not know it, is reported
// entered with an empty identifier and gets no endpoint; it is asked for again after a pause that doubles up to a
// bound, at the first event after the pause. Once named it is reported exited with the empty identifier and entered
// with its own, and when it leaves it is reported exited as the host last heard of it.
//
// An event costs its own size times the logarithm of the room; a video list, which names everyone who sends video,
// costs its length and what differs from the last one times that logarithm. Calls nobody. Main thread.
class EndpointList {
 public:
  using Endpoints = std::map<uint64_t, CScopePtr<AVEndpointImpl>>;

  static constexpr kl::Milliseconds kFirstRetryPause = 30s;
  static constexpr kl::Milliseconds kLongestRetryPause = 16min;
  // Unlisted speakers kept for their listing. Beyond it, the one heard first gives way to the new one.
  static constexpr size_t kMaxUnlistedSpeakers = 256;

  explicit EndpointList(WeakRef<AVRoomMultiImpl> room) : room_(std::move(room)) {}

  const Endpoints& all() const { return endpoints_; }
  // How many entries the list keeps of members in all: bounded by the room and the last video list, whoever came and
  // went.
  size_t Held() const {
    return endpoints_.size() + waiting_.size() + video_list_.size() + video_touched_.size() + asking_.size() +
           to_ask_.size() + unnamed_.size() + retries_.size() + unlisted_speakers_.size() + unlisted_starts_.size() +
           unlisted_video_.size();
  }
  // Those with an endpoint and those waiting for one, kept for other threads.
  const std::shared_ptr<ListedMembers>& listed() const { return listed_; }
  AVEndpointImpl* FindEndpoint(uint64_t tiny_id) const;
  void Clear();

  EndpointChanges OnUserJoin(const UserList& users);
  EndpointChanges OnUserInfoUpdate(const UserList& users);
  EndpointChanges OnUserDelete(const UserList& users);
  // `users` are all who send video now.
  EndpointChanges OnUserVideoStateChanged(const UserList& users);
  EndpointChanges UpdateSpeakingEndpointList(const UinList& started, const UinList& stopped);
  // Ends the look-up out: enters the members asked for whose identifiers are known by now, and reports the others as
  // unnamed. When `answered` is false the room could not take the answer: nothing changes, and the members asked for
  // are asked for again with the next look-up.
  EndpointChanges OnLookUpEnded(bool answered = true);
  // Those reported with an empty identifier and still in the room.
  const std::set<uint64_t>& unnamed() const { return unnamed_; }
  // The events that tell the whole list to one who has heard nothing yet.
  EndpointChanges Introduce() const;

 private:
  struct Member;
  // A listed member without an endpoint.
  struct Waiting {
    tagZorUserInfo user;  // its video as the video lists say
    bool speaking = false;
    kl::Milliseconds pause{};  // before it is asked for again, once unnamed
    kl::TimePoint retry_at{};
  };

  // A member that the room lists and that has no endpoint. Those whose identifiers are known go to `named`.
  void Arrive(const Member& member, std::vector<uint64_t>& named, EndpointChanges& changes);
  void EndpointsEnter(const std::vector<Member>& members, EndpointChanges& changes);
  void EndpointsExit(const std::vector<Member>& members, EndpointChanges& changes);
  AVEndpointImpl& Add(const Member& member);
  void SetVideo(uint64_t uin, bool on, std::vector<std::string>* told);

  // Members named meanwhile, by the look-up out or by another, leave the waiting room.
  void EnterNamed(const std::vector<uint64_t>& uins, EndpointChanges& changes);
  void Want(uint64_t uin);
  // Queues the members whose pause is over, and starts the queued look-up when none is out.
  EndpointChanges Asking(EndpointChanges changes);
  // Returns whether the member is news to the host.
  bool GiveUp(uint64_t uin, Waiting& waiting);
  void KeepUnlistedSpeaker(uint64_t uin);
  // Whether it was kept.
  bool ForgetUnlistedSpeaker(uint64_t uin);

  const WeakRef<AVRoomMultiImpl> room_;
  Endpoints endpoints_;
  std::map<uint64_t, Waiting> waiting_;
  std::vector<uint64_t> video_list_;                      // whom the last video list named, in order
  std::set<uint64_t> video_touched_;                      // whose records have spoken of their video since
  std::set<uint64_t> asking_;                             // the look-up out
  std::set<uint64_t> to_ask_;                             // for the next look-up
  std::set<uint64_t> unnamed_;                            // waiting, and told of with an empty identifier
  std::set<std::pair<kl::TimePoint, uint64_t>> retries_;  // of the unnamed, by when
  // Heard before the room listed them, oldest first by the number of their start; the oldest gives way to the new.
  std::map<uint64_t, uint64_t> unlisted_speakers_;  // tiny id -> number of its start
  std::map<uint64_t, uint64_t> unlisted_starts_;    // number of a start -> tiny id
  uint64_t next_start_ = 0;
  std::set<uint64_t> unlisted_video_;  // named by the last video list before the room listed them
  // What a server can make the list say again and again, by tiny id. The lines on each member's coming and going have
  // a key for each member of rooms of this size, so that each is told the first time; beyond it they share a count.
  static constexpr size_t kMembersTold = 16384;
  LogRepeats member_lines_{2 * 3 * kMembersTold};  // of its three kinds of line, named and unnamed
  LogRepeats arrival_lines_{kMembersTold};
  LogRepeats departure_lines_{kMembersTold};
  // Of the endpoints, which may outlive the list: as each is made and as it goes.
  const std::shared_ptr<LogRepeats> endpoint_lines_ = std::make_shared<LogRepeats>(2 * kMembersTold);
  LogRepeats unnamed_lines_;
  LogRepeats nameless_exit_lines_;
  LogRepeats entered_again_lines_;
  // Also the F lines of what the room's list does not account for, one a sender.
  const std::shared_ptr<ListedMembers> listed_ = std::make_shared<ListedMembers>();
};

}  // namespace veltro::av
