#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "service/room/media_source.h"
#include "service/room/session.h"

namespace veltro::service {

struct Member {
  uint64_t uin = 0;
  uint8_t flags = kVideoOff;
  uint8_t client_type = 0;
  MediaSource media;
};

// Who is in one room, and the sessions, on whichever server, that hear of it. The servers' thread only.
class Room {
 public:
  static constexpr size_t kMaxMembers = 5000;  // the list has to fit one packet

  // The session must stay alive until it leaves. A member goes with its last session.
  void Join(Session& session);
  void Leave(const Session& session);

  // Adds the member or changes it. True when that changed who has video.
  bool SetMember(uint64_t uin, uint8_t flags, uint8_t client_type);
  void RemoveMember(uint64_t uin);

  void AnnounceVideoState(Session& session) const;

  void Relay(uint64_t uin, const MediaSource::Upload& upload);
  // Serves a resend request of the datagram layer.
  void Resend(Session& session, const Request& request) const;

  const Member* Find(uint64_t uin) const;
  std::span<const Member> members() const { return members_; }
  uint32_t list_sequence() const { return list_sequence_; }
  bool IsAbandoned() const { return members_.empty() && sessions_.empty(); }

  std::map<uint16_t, CBIBuffer> mic_data;  // by item number

 private:
  enum Change : uint16_t { kAdded = 1, kRemoved = 2, kUpdated = 3 };

  bool AnnounceChange(Change change, const Member& member, bool video_changed);

  std::vector<Member> members_;  // in order of arrival
  std::vector<Session*> sessions_;
  uint32_t list_sequence_ = 0;
};

// What the servers that share their rooms have in common.
struct Rooms {
  void CloseIfAbandoned(uint32_t id) {
    if (const auto room = by_id.find(id); room != by_id.end() && room->second.IsAbandoned()) by_id.erase(room);
  }

  std::map<uint32_t, Room> by_id;
  uint64_t last_session_id = 0;
};

}  // namespace veltro::service
