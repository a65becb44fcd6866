#include "client/endpoint_list.h"

#include <algorithm>

#include "client/common/client_log.h"
#include "client/identifiers.h"

namespace veltro::av {
namespace {

using Identifiers = std::vector<std::string>;

void AddEvent(AVRoom::EndpointEventId id, Identifiers identifiers, EndpointChanges& changes) {
  if (!identifiers.empty()) changes.events.push_back({id, std::move(identifiers)});
}

bool Lists(const UserList& users, uint64_t uin) { return std::ranges::count(users, uin, &tagZorUserInfo::uin) > 0; }

void Remove(UserList& users, uint64_t uin) {
  std::erase_if(users, [uin](const tagZorUserInfo& user) { return user.uin == uin; });
}

}  // namespace

// The engine's record of a member, with its identifier if that is known.
struct EndpointList::Member : tagZorUserInfo {
  explicit Member(const tagZorUserInfo& user) : tagZorUserInfo(user), identifier(TinyIdToIdentifier(user.uin)) {}

  bool known() const { return !identifier.empty(); }

  void Log(const char* what) const {
    CLIENT_LOG("%s. identifier = %s, tiny id = %" PRIu64 ", cFlag = 0x%x, HasVideo = %d.", what, identifier.c_str(),
               uin, cFlag, HasVideo());
  }

  std::string identifier;
};

AVEndpointImpl* EndpointList::FindEndpoint(uint64_t tiny_id) const {
  const auto found = endpoints_.find(tiny_id);
  return found == endpoints_.end() ? nullptr : found->second.get();
}

void EndpointList::Clear() {
  endpoints_.clear();
  parked_entries_.clear();
  parked_videos_.clear();
  parked_speakers_.clear();
  asking_.clear();
  to_ask_.clear();
  unnamed_.clear();
}

EndpointChanges EndpointList::Introduce() const {
  Identifiers entered;
  Identifiers with_video;
  for (const auto& [tiny_id, endpoint] : endpoints_) {
    entered.push_back(endpoint->GetId());
    if (endpoint->HasVideo()) with_video.push_back(endpoint->GetId());
  }
  entered.insert(entered.end(), unnamed_.size(), std::string());
  EndpointChanges changes;
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, std::move(entered), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(with_video), changes);
  return changes;
}

// The engine's events.

EndpointChanges EndpointList::OnUserJoin(const UserList& users) {
  EndpointChanges changes;
  std::vector<Member> entering;
  for (const tagZorUserInfo& user : users) {
    const Member member(user);
    member.Log("OnUserJoin");
    member.known() ? entering.push_back(member) : Park(member, EndpointChanges::kParkedEntry, changes);
  }
  EndpointsEnter(entering, changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnUserInfoUpdate(const UserList& users) {
  EndpointChanges changes;
  std::vector<Member> entering;
  std::vector<Member> leaving;
  for (const tagZorUserInfo& user : users) {
    const Member member(user);
    if (member.IsLeave()) {
      if (member.known()) member.Log("OnUserInfoUpdate. user leave");
      leaving.push_back(member);
    } else if (!FindEndpoint(member.uin)) {
      member.Log("OnUserInfoUpdate. user enter");
      member.known() ? entering.push_back(member) : Park(member, EndpointChanges::kParkedEntry, changes);
    }
  }
  EndpointsEnter(entering, changes);
  EndpointsExit(leaving, changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnUserDelete(const UserList& users) {
  const std::vector<Member> leaving(users.begin(), users.end());
  for (const Member& member : leaving) {
    if (!member.known()) continue;
    CLIENT_LOG("OnRoomUserDelete identifier = %s, tiny id = %" PRIu64 ", HasVideo = %d.", member.identifier.c_str(),
               member.uin, member.HasVideo());
  }
  EndpointChanges changes;
  EndpointsExit(leaving, changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnUserVideoStateChanged(const UserList& users) {
  // The list overrules what parked records say of video.
  parked_videos_.clear();
  for (tagZorUserInfo& parked : parked_entries_) {
    if (!Lists(users, parked.uin)) parked.cFlag &= ~kMainVideoMask;
  }

  EndpointChanges changes;
  Identifiers came_on;
  for (const tagZorUserInfo& user : users) {
    const Member member(user);
    if (!member.known()) {
      Park(member, EndpointChanges::kParkedVideo, changes);
    } else if (AVEndpointImpl* endpoint = FindEndpoint(member.uin); !endpoint) {
      came_on.push_back(Add(member).GetId());
    } else if (endpoint->SetHasVideo(true)) {
      came_on.push_back(member.identifier);
    }
  }

  Identifiers went_off;
  for (const auto& [tiny_id, endpoint] : endpoints_) {
    if (!Lists(users, tiny_id) && endpoint->SetHasVideo(false)) went_off.push_back(endpoint->GetId());
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(came_on), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_EXIT, std::move(went_off), changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::UpdateSpeakingEndpointList(const UinList& started, const UinList& stopped) {
  EndpointChanges changes;
  for (const uint64_t uin : started) {
    if (TinyIdToIdentifier(uin).empty()) Want(uin);
    parked_speakers_.insert(uin);
  }
  StartKnownSpeakers(changes);

  Identifiers silent;
  for (const uint64_t uin : stopped) {
    parked_speakers_.erase(uin);
    if (TinyIdToIdentifier(uin).empty()) {
      // An unnamed member's silence has been accounted for.
      if (!unnamed_.contains(uin)) CLIENT_ERROR("identifier == NULL, tiny id = %" PRIu64 ".", uin);
    } else if (AVEndpointImpl* endpoint = FindEndpoint(uin); !endpoint) {
      CLIENT_LOG("endpoint == NULL, tiny id = %" PRIu64 ".", uin);
    } else if (endpoint->SetHasAudio(false)) {
      silent.push_back(endpoint->GetId());
    }
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_SPEAKING_STOPPED, std::move(silent), changes);
  return Asking(std::move(changes));
}

// Members without an identifier.

// Whoever is talking when the host enters is heard before its identifier is known.
// A speaker whose speech comes before the room's word of its entry, as on a loaded machine, has an endpoint from then
// on; its entry, when it comes, finds the endpoint there and is not told again, so the host is told of it now.
void EndpointList::StartKnownSpeakers(EndpointChanges& changes) {
  Identifiers entered;
  Identifiers speaking;
  for (const uint64_t uin : std::exchange(parked_speakers_, {})) {
    const Member member({.uin = uin});
    if (!member.known()) {
      parked_speakers_.insert(uin);
      continue;
    }
    AVEndpointImpl* endpoint = FindEndpoint(uin);
    if (!endpoint) {
      endpoint = &Add(member);
      entered.push_back(member.identifier);
    }
    if (endpoint->SetHasAudio(true)) speaking.push_back(member.identifier);
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, std::move(entered), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_SPEAKING_STARTED, std::move(speaking), changes);
}

void EndpointList::Park(const Member& member, EndpointChanges::ParkedAs kind, EndpointChanges& changes) {
  UserList& parked = kind == EndpointChanges::kParkedEntry ? parked_entries_ : parked_videos_;
  Remove(parked, member.uin);
  parked.push_back(member);
  changes.parked_as = kind;
  Want(member.uin);
}

void EndpointList::Want(uint64_t uin) {
  if (asking_.contains(uin) || unnamed_.contains(uin)) return;
  to_ask_.insert(uin);
}

bool EndpointList::IsParked(uint64_t uin) const {
  return Lists(parked_entries_, uin) || Lists(parked_videos_, uin) || parked_speakers_.contains(uin);
}

EndpointChanges EndpointList::Asking(EndpointChanges changes) {
  if (asking_.empty() && !to_ask_.empty()) {
    asking_.insert(to_ask_.begin(), to_ask_.end());
    changes.unknown.assign(to_ask_.begin(), to_ask_.end());
    to_ask_.clear();
  }
  return changes;
}

EndpointChanges EndpointList::OnLookUpEnded(bool answered) {
  EndpointChanges changes;
  if (!answered) {
    for (const uint64_t uin : std::exchange(asking_, {})) {
      if (IsParked(uin)) Want(uin);
    }
    return changes;
  }
  EndpointsEnter(TakeKnown(parked_entries_, "OnRoomUserJoin"), changes);
  EndpointsUpdate(TakeKnown(parked_videos_, "OnRoomUserUpdate"), changes);
  StartKnownSpeakers(changes);
  GiveUp(changes);
  return Asking(std::move(changes));
}

// What the look-up out did not name, asking again would not either: the service does not know the member, or the
// look-up failed after all its tries, as when the process has no descriptor to spare. The host learns that someone is
// there, and the log says so once for each member.
void EndpointList::GiveUp(EndpointChanges& changes) {
  size_t unnamed = 0;
  for (const uint64_t uin : std::exchange(asking_, {})) {
    if (!IsParked(uin) || !TinyIdToIdentifier(uin).empty()) continue;
    CLIENT_ERROR("ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = %" PRIu64 ".", uin);
    unnamed_.insert(uin);
    ++unnamed;
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, Identifiers(unnamed), changes);
}

// Members still unknown stay parked: their look-up is out or queued, or they are unnamed.
std::vector<EndpointList::Member> EndpointList::TakeKnown(UserList& parked, const char* log_name) {
  std::vector<Member> known;
  for (const tagZorUserInfo& user : std::exchange(parked, {})) {
    const Member member(user);
    if (member.known()) {
      CLIENT_LOG("%s identifier = %s, tiny id = %" PRIu64 ", cFlag = 0x%x, HasVideo = %d, hasScreenShare = %d.",
                 log_name, member.identifier.c_str(), user.uin, user.cFlag, user.HasVideo(), user.HasScreenShare());
      known.push_back(member);
    } else {
      parked.push_back(user);
    }
  }
  return known;
}

// The list itself.

void EndpointList::EndpointsEnter(const std::vector<Member>& members, EndpointChanges& changes) {
  Identifiers entered;
  Identifiers with_video;
  for (const Member& member : members) {
    if (FindEndpoint(member.uin)) {
      CLIENT_ERROR("endpoint != NULL, identifier = %s, tiny id = %" PRIu64 ".", member.identifier.c_str(), member.uin);
      continue;
    }
    entered.push_back(member.identifier);
    if (Add(member).HasVideo()) with_video.push_back(member.identifier);
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, std::move(entered), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(with_video), changes);
}

void EndpointList::EndpointsExit(const std::vector<Member>& members, EndpointChanges& changes) {
  Identifiers exited;
  Identifiers with_video;
  for (const Member& member : members) {
    to_ask_.erase(member.uin);
    if (unnamed_.erase(member.uin)) {
      exited.emplace_back();
    } else if (!member.known()) {
      CLIENT_ERROR("ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL.");
    }
    Remove(parked_entries_, member.uin);
    Remove(parked_videos_, member.uin);
    parked_speakers_.erase(member.uin);

    const auto entry = endpoints_.extract(member.uin);
    if (!entry) continue;
    exited.push_back(entry.mapped()->GetId());
    if (entry.mapped()->HasVideo()) with_video.push_back(exited.back());
    changes.departed.push_back(entry.mapped());
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_EXIT, std::move(exited), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_EXIT, std::move(with_video), changes);
}

void EndpointList::EndpointsUpdate(const std::vector<Member>& members, EndpointChanges& changes) {
  Identifiers changed;
  for (const Member& member : members) {
    if (AVEndpointImpl* endpoint = FindEndpoint(member.uin); !endpoint) {
      changed.push_back(Add(member).GetId());
    } else if (endpoint->SetHasVideo(member.HasVideo())) {
      changed.push_back(member.identifier);
    }
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(changed), changes);
}

AVEndpointImpl& EndpointList::Add(const Member& member) {
  AVEndpoint::Info info;
  info.identifier = member.identifier;
  info.client_type = member.cClientType;
  info.has_video = member.HasVideo();
  return *(endpoints_[member.uin] = MakeRef<AVEndpointImpl>(room_, member.uin, info));
}

}  // namespace veltro::av
