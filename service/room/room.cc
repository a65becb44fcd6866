#include "service/room/room.h"

#include <algorithm>

#include "service/room/bodies.h"

namespace veltro::service {
namespace {

bool HasVideo(uint8_t flags) { return (flags & 0x0F) == kVideoOn; }

struct WantedBlock {
  uint64_t uin = 0;
  std::optional<uint8_t> kind;  // a request with 32-bit ids names none
  uint32_t sequence = 0;
};

std::vector<WantedBlock> ReadResendRequest(const Request& request) {
  CBIPackReader in(request.body);
  std::vector<WantedBlock> blocks;
  in.GetRun<uint16_t>(blocks, [&](WantedBlock& block) {
    if (request.framing == Framing::kWideDatagram) {
      in.Getuint64(block.uin);
      in.Getuint8(block.kind.emplace());
    } else if (uint32_t uin = 0; in.Getuint32(uin)) {
      block.uin = uin;
    }
    in.Getuint32(block.sequence);
  });
  return blocks;
}

}  // namespace

void Room::Join(Session& session) {
  if (!Find(session.uin())) SetMember(session.uin(), kVideoOff, 0);
  sessions_.push_back(&session);
}

void Room::Leave(const Session& session) {
  std::erase(sessions_, &session);
  for (Member& member : members_) member.media.ForgetSession(session.id());
  if (std::ranges::find(sessions_, session.uin(), &Session::uin) == sessions_.end()) RemoveMember(session.uin());
}

bool Room::SetMember(uint64_t uin, uint8_t flags, uint8_t client_type) {
  const auto member = std::ranges::find(members_, uin, &Member::uin);
  if (member == members_.end()) {
    members_.push_back({uin, flags, client_type});
    return AnnounceChange(kAdded, members_.back(), HasVideo(flags));
  }
  if (member->flags == flags && member->client_type == client_type) return false;
  const bool had_video = HasVideo(std::exchange(member->flags, flags));
  member->client_type = client_type;
  return AnnounceChange(kUpdated, *member, had_video != HasVideo(flags));
}

void Room::RemoveMember(uint64_t uin) {
  const auto found = std::ranges::find(members_, uin, &Member::uin);
  if (found == members_.end()) return;
  const Member member = std::move(*found);
  members_.erase(found);
  AnnounceChange(kRemoved, member, HasVideo(member.flags));
}

bool Room::AnnounceChange(Change change, const Member& member, bool video_changed) {
  const CBIBuffer body = MemberChange(++list_sequence_, change, member);
  for (Session* session : sessions_) {
    // A leaving member's video stops while the client still knows whose it is; a new member's starts once it does.
    if (video_changed && change == kRemoved) AnnounceVideoState(*session);
    session->Announce(cmd::kMembersPush, body);
    if (video_changed && change != kRemoved) AnnounceVideoState(*session);
  }
  return video_changed;
}

void Room::AnnounceVideoState(Session& session) const {
  std::vector<const Member*> senders;
  for (const Member& member : members_) {
    if (HasVideo(member.flags)) senders.push_back(&member);
  }
  session.Announce(cmd::kVideoStatePush, VideoState(senders));
}

void Room::Relay(uint64_t uin, const MediaSource::Upload& upload) {
  const auto sender = std::ranges::find(members_, uin, &Member::uin);
  if (sender == members_.end()) return;
  const kl::TimePoint now = kl::Clock::now();
  const MediaBlock* block = sender->media.Add(uin, upload, now);
  if (!block) return;
  for (Session* session : sessions_) {
    if (session->uin() == uin && !session->gets_own_media) continue;
    if (session->views.Wants(*block, sender->media, now)) session->Deliver(*block);
  }
}

void Room::Resend(Session& session, const Request& request) const {
  const kl::TimePoint now = kl::Clock::now();
  for (const WantedBlock& wanted : ReadResendRequest(request)) {
    const auto sender = std::ranges::find(members_, wanted.uin, [&](const Member& member) {
      return wanted.kind ? member.uin : uint64_t{static_cast<uint32_t>(member.uin)};
    });
    if (sender == members_.end()) continue;
    for (uint8_t kind = 0; kind < MediaSource::kKinds; ++kind) {
      const MediaBlock* block =
          wanted.kind.value_or(kind) == kind ? sender->media.Find(kind, wanted.sequence) : nullptr;
      if (block && session.views.Wants(*block, sender->media, now)) session.Resend(*block);
    }
  }
}

const Member* Room::Find(uint64_t uin) const {
  const auto member = std::ranges::find(members_, uin, &Member::uin);
  return member == members_.end() ? nullptr : &*member;
}

}  // namespace veltro::service
