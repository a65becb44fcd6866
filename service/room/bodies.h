#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>

#include "keel/pack.h"
#include "service/room/room.h"

// The bodies of replies and pushes. Where a command has two forms, its number picks one.
namespace veltro::service {

CBIBuffer Words(std::initializer_list<uint32_t> words);

// For an enter or an accept.
CBIBuffer EntryReply(uint16_t command, uint32_t room_id, bool room_existed, std::span<const Member> members);
CBIBuffer HelloReply(uint16_t command, uint16_t uplink_loss, ByteSpan new_key);
CBIBuffer MemberList(uint32_t list_sequence, std::span<const Member> members);
// Reads or changes `items` as the request says.
CBIBuffer MicDataReply(const Request& request, std::map<uint16_t, CBIBuffer>& items);
// For a command that this server agrees to and does nothing about. An unknown one gets its own body back.
CBIBuffer Acknowledgement(const Request& request);
// The least that a client must find in a reply to get at its result.
CBIBuffer RefusalBody(uint16_t command);

CBIBuffer MemberChange(uint32_t list_sequence, uint16_t change, const Member& member);
CBIBuffer VideoState(std::span<const Member* const> senders);
CBIBuffer KickOut(uint8_t code);
CBIBuffer PrivilegeChange(uint32_t type, uint32_t privilege);

}  // namespace veltro::service
