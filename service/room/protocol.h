#pragma once

#include <cstdint>
#include <vector>

// The numbers of the room protocol, and a client's packet as the server sees it. docs/room-protocol.md has the bytes.
namespace veltro::service {

namespace cmd {

// Requests. Each reply has the next number.
inline constexpr uint16_t kEnter = 0x09;
inline constexpr uint16_t kFetchMembers = 0x0B;
inline constexpr uint16_t kAccept = 0x0D;
inline constexpr uint16_t kQuit = 0x11;
inline constexpr uint16_t kRequestViews = 0x13;
inline constexpr uint16_t kHello = 0x15;
inline constexpr uint16_t kChangeState = 0x25;
inline constexpr uint16_t kBan = 0x27;
inline constexpr uint16_t kModifyOptions = 0x2B;
inline constexpr uint16_t kChangeWorkMode = 0x6B;
inline constexpr uint16_t kModifyAdmin = 0x71;
inline constexpr uint16_t kEmbedded = 0x73;
inline constexpr uint16_t kGetMicData = 0x75;
inline constexpr uint16_t kChangeMicData = 0x77;
inline constexpr uint16_t kRequestShareRight = 0x7B;
inline constexpr uint16_t kReleaseShareRight = 0x7D;
inline constexpr uint16_t kChangeAbility = 0xB9;
inline constexpr uint16_t kSpeedTest = 0xD5;
inline constexpr uint16_t kPbEnter = 0x109;
inline constexpr uint16_t kPbAccept = 0x10D;
inline constexpr uint16_t kPbHello = 0x115;

// Pushes.
inline constexpr uint16_t kMembersPush = 0x19;
inline constexpr uint16_t kQualityPush = 0x1B;
inline constexpr uint16_t kVideoStatePush = 0x4F;
inline constexpr uint16_t kKickPush = 0x62;
inline constexpr uint16_t kPbQualityPush = 0x11B;
inline constexpr uint16_t kRedirectPush = 0x11F;
inline constexpr uint16_t kPbPrivilegePush = 0x300;

// Media in plain framing.
inline constexpr uint16_t kMediaUp = 0x17;
inline constexpr uint16_t kMediaDown = 0x18;

// The datagram layer with 32-bit ids; with 64-bit ids each number is kWide higher.
inline constexpr uint16_t kDataUp = 0xA1;  // acknowledged under the next number
inline constexpr uint16_t kDataDown = 0xA4;
inline constexpr uint16_t kResendRequest = 0xA5;
inline constexpr uint16_t kDataResent = 0xA8;
inline constexpr uint16_t kWide = 0x100;

}  // namespace cmd

// The server's own refusals.
inline constexpr int32_t kBadRequest = -3;
inline constexpr int32_t kRoomFull = -7;
inline constexpr int32_t kNotInRoom = -11;

// A member's flag byte.
inline constexpr uint8_t kVideoOn = 1;
inline constexpr uint8_t kVideoOff = 4;

// A reply is framed as the counterpart of its command, and an answer as that of its push.
enum class Framing { kCommand, kPush, kProtobuf, kStream, kDatagram, kWideDatagram };

// Anything a client sends: a command, the answer to a push, a media block. What its framing lacks stays 0 or empty.
struct Request {
  Framing framing = Framing::kCommand;
  uint16_t command = 0;
  uint32_t sequence = 0;
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t room_value = 0;
  std::vector<uint8_t> key;
  int32_t result = 0;            // of an answer
  uint16_t timestamp = 0;        // of media: the low bits of the sender's tick
  uint32_t packet_sequence = 0;  // of the datagram layer
  std::vector<uint8_t> head;     // the serialised GroupVideoHead
  std::vector<uint8_t> body;
  bool tcp = false;
};

}  // namespace veltro::service
