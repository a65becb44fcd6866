/*
 * Turns the engine's events on a room's members into the events the host is to hear. A listed
 * member is either in endpoints_ or, until its identifier is learnt, in waiting_; EnterNamed moves
 * it from the second to the first. The handlers of the engine's events note what changed and
 * finish in Asking, which puts the next look-up into the result. The caller must carry that out
 * and report its end to OnLookUpEnded: while asking_ holds anyone, no other look-up starts.
 */
#include "client/endpoint_list.h"

#include <algorithm>

#include "client/common/client_log.h"
#include "client/identifiers.h"

namespace veltro::av {
namespace {

using Identifiers = std::vector<std::string>;

// Keeps the rule that an event's list is never empty. Empty strings in it do count: two unnamed
// members make a list of two, and so an event.
void AddEvent(AVRoom::EndpointEventId id, Identifiers identifiers, EndpointChanges& changes) {
  if (!identifiers.empty()) changes.events.push_back({id, std::move(identifiers)});
}

void SetVideoBits(tagZorUserInfo& user, bool on) {
  user.cFlag = static_cast<uint8_t>((user.cFlag & ~kMainVideoMask) | (on ? kMainVideoCamera : 0));
}

}  // namespace

// The engine's record of a member, with its identifier if that is known.
struct EndpointList::Member : tagZorUserInfo {
  explicit Member(const tagZorUserInfo& user, bool speaking = false)
      : tagZorUserInfo(user), identifier(TinyIdToIdentifier(user.uin)), speaking(speaking) {}

  bool known() const { return !identifier.empty(); }

  // A room may bring a member back without end, so each kind of line on it is told as `lines` tells: named and unnamed
  // apart, so that the first line that names a member is told too.
  void Log(const char* what, LogRepeats& lines) const {
    if (const uint64_t times = lines.Count(LogRepeats::KeyOf(what, uin, known()))) {
      CLIENT_LOG("%s. identifier = %s, tiny id = %" PRIu64 ", cFlag = 0x%x, HasVideo = %d.%s", what, identifier.c_str(),
                 uin, cFlag, HasVideo(), LogRepeats::Times(times).c_str());
    }
  }

  std::string identifier;
  bool speaking;
};

// Null does not mean that the member is absent: it may be listed and still in waiting_.
AVEndpointImpl* EndpointList::FindEndpoint(uint64_t tiny_id) const {
  const auto found = endpoints_.find(tiny_id);
  return found == endpoints_.end() ? nullptr : found->second.get();
}

// Reports no exits. next_start_ and the counts of log lines carry on, so repeated lines stay
// thinned out after a clear.
void EndpointList::Clear() {
  endpoints_.clear();
  waiting_.clear();
  video_list_.clear();
  video_touched_.clear();
  asking_.clear();
  to_ask_.clear();
  unnamed_.clear();
  retries_.clear();
  unlisted_speakers_.clear();
  unlisted_starts_.clear();
  unlisted_video_.clear();
  listed_->Clear();
}

EndpointChanges EndpointList::Introduce() const {
  Identifiers entered;
  Identifiers with_video;
  for (const auto& [tiny_id, endpoint] : endpoints_) {
    entered.push_back(endpoint->GetId());
    if (endpoint->HasVideo()) with_video.push_back(endpoint->GetId());
  }
  // One empty string for each unnamed member: two endpoints and one unnamed make an entry event of
  // three. Those still waiting for their first answer are left out and are entered when it comes.
  entered.insert(entered.end(), unnamed_.size(), std::string());
  EndpointChanges changes;
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, std::move(entered), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(with_video), changes);
  return changes;
}

// The engine's events.

EndpointChanges EndpointList::OnUserJoin(const UserList& users) {
  EndpointChanges changes;
  std::vector<Member> entered_before;
  std::vector<uint64_t> named;
  for (const tagZorUserInfo& user : users) {
    const Member member(user);
    member.Log("OnUserJoin", member_lines_);
    FindEndpoint(member.uin) ? entered_before.push_back(member) : Arrive(member, named, changes);
  }
  EndpointsEnter(entered_before, changes);
  EnterNamed(named, changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnUserInfoUpdate(const UserList& users) {
  EndpointChanges changes;
  std::vector<uint64_t> named;
  std::vector<Member> leaving;
  for (const tagZorUserInfo& user : users) {
    const Member member(user);
    if (member.IsLeave()) {
      if (member.known()) member.Log("OnUserInfoUpdate. user leave", member_lines_);
      leaving.push_back(member);
    } else if (!FindEndpoint(member.uin)) {
      member.Log("OnUserInfoUpdate. user enter", member_lines_);
      Arrive(member, named, changes);
    }
  }
  EnterNamed(named, changes);
  // Exits come after entries, so a named member that arrives and leaves within one batch is told
  // of as entered and then exited.
  EndpointsExit(leaving, changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnUserDelete(const UserList& users) {
  const std::vector<Member> leaving(users.begin(), users.end());
  for (const Member& member : leaving) {
    if (!member.known()) continue;
    if (const uint64_t times = departure_lines_.Count(member.uin)) {
      CLIENT_LOG("OnRoomUserDelete identifier = %s, tiny id = %" PRIu64 ", HasVideo = %d.%s", member.identifier.c_str(),
                 member.uin, member.HasVideo(), LogRepeats::Times(times).c_str());
    }
  }
  EndpointChanges changes;
  EndpointsExit(leaving, changes);
  return Asking(std::move(changes));
}

// The list overrules what records say of video. Only what differs from the last list, and those whose records spoke of
// their video since, are looked at, in the order of the list and then of their tiny ids. Whom it names before the room
// lists them keeps their video for their entry.
EndpointChanges EndpointList::OnUserVideoStateChanged(const UserList& users) {
  std::vector<uint64_t> listed;
  listed.reserve(users.size());
  for (const tagZorUserInfo& user : users) listed.push_back(user.uin);
  if (!std::ranges::is_sorted(listed)) std::ranges::sort(listed);
  listed.erase(std::ranges::unique(listed).begin(), listed.end());

  std::vector<uint64_t> came;
  std::vector<uint64_t> went;
  // Both sides must be sorted for this. With {1, 2, 3} last time, {2, 3, 4} now and a record of 2
  // seen in between, the differences give came {4} and went {1}, and the loop below adds 2 to
  // came.
  std::ranges::set_difference(listed, video_list_, std::back_inserter(came));
  std::ranges::set_difference(video_list_, listed, std::back_inserter(went));
  for (const uint64_t uin : std::exchange(video_touched_, {})) {
    std::ranges::binary_search(listed, uin) ? came.push_back(uin) : went.push_back(uin);
  }
  video_list_ = std::move(listed);
  // Even with nothing to change, Asking has to run, as a retry may have come due.
  if (came.empty() && went.empty()) return Asking({});
  std::ranges::sort(came);
  std::ranges::sort(went);
  // A member that was touched and also dropped from the list is in went twice. In came such
  // doubles do no harm, because it is only searched.
  went.erase(std::ranges::unique(went).begin(), went.end());

  EndpointChanges changes;
  std::vector<uint64_t> named;
  Identifiers came_on;
  for (const tagZorUserInfo& user : users) {
    if (!std::ranges::binary_search(came, user.uin)) continue;
    if (const auto waiting = waiting_.find(user.uin); waiting != waiting_.end()) {
      if (!TinyIdToIdentifier(user.uin).empty()) named.push_back(user.uin);
    } else if (!FindEndpoint(user.uin)) {
      listed_->Stranger(user.uin, "video");
      unlisted_video_.insert(user.uin);
      continue;
    }
    SetVideo(user.uin, true, &came_on);
  }
  Identifiers went_off;
  for (const uint64_t uin : went) {
    unlisted_video_.erase(uin);
    SetVideo(uin, false, &went_off);
  }
  // Comes after the SetVideo calls, which put this list's video into the waiting records that the
  // new endpoints are made from. EndpointsEnter then tells of the entrants' video, not came_on.
  EnterNamed(named, changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(came_on), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_EXIT, std::move(went_off), changes);
  return Asking(std::move(changes));
}

// Whoever is talking when the host enters is heard before its identifier is known, and a speaker may be heard before
// the room lists it, as on a loaded machine: both are told of as speaking once they are entered.
EndpointChanges EndpointList::UpdateSpeakingEndpointList(const UinList& started, const UinList& stopped) {
  EndpointChanges changes;
  std::vector<uint64_t> named;
  Identifiers speaking;
  for (const uint64_t uin : started) {
    if (AVEndpointImpl* endpoint = FindEndpoint(uin)) {
      if (endpoint->SetHasAudio(true)) speaking.push_back(endpoint->GetId());
    } else if (const auto waiting = waiting_.find(uin); waiting != waiting_.end()) {
      waiting->second.speaking = true;
      if (!TinyIdToIdentifier(uin).empty()) named.push_back(uin);
    } else {
      listed_->Stranger(uin, "sound");
      KeepUnlistedSpeaker(uin);
    }
  }
  EnterNamed(named, changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_SPEAKING_STARTED, std::move(speaking), changes);

  Identifiers silent;
  // Stops are handled after starts and entries, so a member in both lists ends up silent, and one
  // entered just above is found by its endpoint.
  for (const uint64_t uin : stopped) {
    if (AVEndpointImpl* endpoint = FindEndpoint(uin)) {
      if (endpoint->SetHasAudio(false)) silent.push_back(endpoint->GetId());
    } else if (const auto waiting = waiting_.find(uin); waiting != waiting_.end()) {
      waiting->second.speaking = false;
    } else if (!ForgetUnlistedSpeaker(uin)) {
      listed_->Stranger(uin, "sound");
    }
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_SPEAKING_STOPPED, std::move(silent), changes);
  return Asking(std::move(changes));
}

EndpointChanges EndpointList::OnLookUpEnded(bool answered) {
  EndpointChanges changes;
  if (!answered) {
    // asking_ is emptied before the loop runs, as Want passes over whoever is still in it. Nothing
    // is started here: the next event that reaches Asking sends these out again.
    for (const uint64_t uin : std::exchange(asking_, {})) {
      if (waiting_.contains(uin)) Want(uin);
    }
    return changes;
  }
  std::vector<uint64_t> named;
  size_t unnamed = 0;
  for (const uint64_t uin : std::exchange(asking_, {})) {
    const auto waiting = waiting_.find(uin);
    if (waiting == waiting_.end()) continue;
    if (!TinyIdToIdentifier(uin).empty()) {
      named.push_back(uin);
    } else if (GiveUp(uin, waiting->second)) {
      ++unnamed;
    }
  }
  EnterNamed(named, changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, Identifiers(unnamed), changes);
  return Asking(std::move(changes));
}

// Members without an endpoint.

void EndpointList::Arrive(const Member& member, std::vector<uint64_t>& named, EndpointChanges& changes) {
  // Expects a member without an endpoint. Another record for one already waiting replaces its user
  // data but keeps its speaking flag, pause and retry time, and queues no second question.
  const auto [found, is_new] = waiting_.try_emplace(member.uin);
  Waiting& waiting = found->second;
  waiting.user = member;
  if (is_new) {
    listed_->Add(member.uin);
    waiting.speaking = ForgetUnlistedSpeaker(member.uin);
    if (unlisted_video_.erase(member.uin)) SetVideoBits(waiting.user, true);
  }
  // The record may contradict the last video list, so the next list must look at this member even
  // if it reads the same. If the list is {4}, 4 leaves and rejoins without video, and the list is
  // {4} again, only this mark brings 4 into came.
  video_touched_.insert(member.uin);
  if (member.known()) {
    named.push_back(member.uin);
  } else if (is_new) {
    changes.parked_as = EndpointChanges::kParkedEntry;
    Want(member.uin);
  }
}

// Doubles and members that have gone are passed over, as they are not in waiting_. asking_ is left
// as it is, and OnLookUpEnded skips those entered meanwhile.
void EndpointList::EnterNamed(const std::vector<uint64_t>& uins, EndpointChanges& changes) {
  std::vector<Member> entering;
  size_t were_unnamed = 0;
  for (const uint64_t uin : uins) {
    const auto found = waiting_.find(uin);
    if (found == waiting_.end()) continue;
    const Member member(found->second.user, found->second.speaking);
    if (!member.known()) continue;
    if (const uint64_t times = arrival_lines_.Count(uin)) {
      CLIENT_LOG("OnRoomUserJoin identifier = %s, tiny id = %" PRIu64
                 ", cFlag = 0x%x, HasVideo = %d, hasScreenShare = %d.%s",
                 member.identifier.c_str(), uin, member.cFlag, member.HasVideo(), member.HasScreenShare(),
                 LogRepeats::Times(times).c_str());
    }
    were_unnamed += unnamed_.erase(uin);
    // Has to run before waiting_.erase, which ends found. The pair must equal the one GiveUp
    // stored; for a member never given up on there is none, and nothing is erased.
    retries_.erase({found->second.retry_at, uin});
    to_ask_.erase(uin);
    waiting_.erase(found);
    entering.push_back(member);
  }
  // The host has counted it among those without a name, and now learns which it was.
  AddEvent(AVRoom::ENDPOINT_EVENT_EXIT, Identifiers(were_unnamed), changes);
  EndpointsEnter(entering, changes);
}

// Members in the look-up that is out are not queued twice. One that leaves and rejoins meanwhile
// is served by the answer already on its way.
void EndpointList::Want(uint64_t uin) {
  if (!asking_.contains(uin)) to_ask_.insert(uin);
}

// Retries have no timer of their own: they move on only when a call passes through here. retries_
// is ordered by time, so the loop can stop at the first one not yet due.
EndpointChanges EndpointList::Asking(EndpointChanges changes) {
  const kl::TimePoint now = kl::Clock::now();
  while (!retries_.empty() && retries_.begin()->first <= now) {
    Want(retries_.begin()->second);
    retries_.erase(retries_.begin());
  }
  if (asking_.empty() && !to_ask_.empty()) {
    asking_ = std::exchange(to_ask_, {});
    changes.unknown.assign(asking_.begin(), asking_.end());
  }
  return changes;
}

// What the look-up did not name, asking again at once would not either: the service does not know the member, or the
// look-up failed after all its tries, as when the process has no descriptor to spare. The host learns that someone is
// there, the log says so once for each member and then now and then, and the member is asked for again later.
bool EndpointList::GiveUp(uint64_t uin, Waiting& waiting) {
  const bool is_news = unnamed_.insert(uin).second;
  if (const uint64_t times = unnamed_lines_.Count(uin)) {
    CLIENT_ERROR("ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = %" PRIu64 ".%s", uin,
                 LogRepeats::Times(times).c_str());
  }
  // The pauses run 30 s, 60 s, then 2, 4, 8 and 16 min, and stay at 16 min. A member that leaves
  // and comes back starts again at 30 s, since its exit removed it from unnamed_.
  waiting.pause = is_news ? kFirstRetryPause : std::min(2 * waiting.pause, kLongestRetryPause);
  waiting.retry_at = kl::Clock::now() + waiting.pause;
  retries_.emplace(waiting.retry_at, uin);
  return is_news;
}

// A member is heard before its listing only for a moment, so strangers who never stop speaking give way to it.
void EndpointList::KeepUnlistedSpeaker(uint64_t uin) {
  if (unlisted_speakers_.contains(uin)) return;
  if (unlisted_speakers_.size() >= kMaxUnlistedSpeakers) {
    // The two maps mirror each other, so the speaker must be erased while its start number can
    // still be read. With 256 kept, the 257th pushes out the lowest number.
    unlisted_speakers_.erase(unlisted_starts_.begin()->second);
    unlisted_starts_.erase(unlisted_starts_.begin());
  }
  // next_start_ rises only in the second line, so both maps get the same number.
  unlisted_speakers_.emplace(uin, next_start_);
  unlisted_starts_.emplace(next_start_++, uin);
}

bool EndpointList::ForgetUnlistedSpeaker(uint64_t uin) {
  const auto kept = unlisted_speakers_.find(uin);
  if (kept == unlisted_speakers_.end()) return false;
  unlisted_starts_.erase(kept->second);
  unlisted_speakers_.erase(kept);
  return true;
}

// The list itself.

void EndpointList::EndpointsEnter(const std::vector<Member>& members, EndpointChanges& changes) {
  Identifiers entered;
  Identifiers with_video;
  Identifiers speaking;
  for (const Member& member : members) {
    if (FindEndpoint(member.uin)) {
      if (const uint64_t times = entered_again_lines_.Count(member.uin)) {
        CLIENT_ERROR("endpoint != NULL, identifier = %s, tiny id = %" PRIu64 ".%s", member.identifier.c_str(),
                     member.uin, LogRepeats::Times(times).c_str());
      }
      continue;
    }
    entered.push_back(member.identifier);
    AVEndpointImpl& endpoint = Add(member);
    if (endpoint.HasVideo()) with_video.push_back(member.identifier);
    if (member.speaking && endpoint.SetHasAudio(true)) speaking.push_back(member.identifier);
  }
  // Entry comes first, so the host knows an identifier before it hears of its video or speech.
  AddEvent(AVRoom::ENDPOINT_EVENT_ENTER, std::move(entered), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED, std::move(with_video), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_SPEAKING_STARTED, std::move(speaking), changes);
}

void EndpointList::EndpointsExit(const std::vector<Member>& members, EndpointChanges& changes) {
  Identifiers exited;
  Identifiers with_video;
  for (const Member& member : members) {
    to_ask_.erase(member.uin);
    ForgetUnlistedSpeaker(member.uin);
    unlisted_video_.erase(member.uin);
    video_touched_.erase(member.uin);
    listed_->Remove(member.uin);
    const auto waiting = waiting_.find(member.uin);
    // Must be worked out before the erase and the extract below, after which the member would look
    // like one the room never listed.
    const bool was_listed = waiting != waiting_.end() || FindEndpoint(member.uin);
    if (waiting != waiting_.end()) {
      retries_.erase({waiting->second.retry_at, member.uin});
      waiting_.erase(waiting);
      // The host knows this member only by an empty identifier, so that is what exits. A member
      // waiting but never reported falls through and makes no event.
      if (unnamed_.erase(member.uin)) {
        exited.emplace_back();
        continue;
      }
    }

    const auto entry = endpoints_.extract(member.uin);
    if (!entry) {
      if (member.known()) continue;
      if (was_listed) {
        if (const uint64_t times = nameless_exit_lines_.Count(member.uin)) {
          CLIENT_ERROR("ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL.%s", LogRepeats::Times(times).c_str());
        }
      } else if (listed_->strangers().Count(member.uin) == 1) {
        // Whom the room never listed has had its line already if it sent anything.
        CLIENT_ERROR("ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL.");
      }
      continue;
    }
    exited.push_back(entry.mapped()->GetId());
    if (entry.mapped()->HasVideo()) with_video.push_back(exited.back());
    changes.departed.push_back(entry.mapped());
  }
  AddEvent(AVRoom::ENDPOINT_EVENT_EXIT, std::move(exited), changes);
  AddEvent(AVRoom::ENDPOINT_EVENT_VIDEO_EXIT, std::move(with_video), changes);
}

// Expects no endpoint under this tiny id, since the assignment would replace it. The member is
// marked as touched because its video comes from a record, which the next video list must confirm
// or correct.
AVEndpointImpl& EndpointList::Add(const Member& member) {
  AVEndpoint::Info info;
  info.identifier = member.identifier;
  info.client_type = member.cClientType;
  info.has_video = member.HasVideo();
  video_touched_.insert(member.uin);
  return *(endpoints_[member.uin] = MakeRef<AVEndpointImpl>(room_, member.uin, info, endpoint_lines_));
}

// Does nothing for anyone neither entered nor waiting. Only an endpoint whose video really changed
// is added to told; a waiting member's video is told of when it enters.
void EndpointList::SetVideo(uint64_t uin, bool on, Identifiers* told) {
  if (AVEndpointImpl* endpoint = FindEndpoint(uin)) {
    if (endpoint->SetHasVideo(on) && told) told->push_back(endpoint->GetId());
  } else if (const auto waiting = waiting_.find(uin); waiting != waiting_.end()) {
    SetVideoBits(waiting->second.user, on);
  }
}

}  // namespace veltro::av
