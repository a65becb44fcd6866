// What the engine knows about the members of a room.
#pragma once

#include <cstdint>

namespace veltro {

// A member's `cFlag` holds the state of its main (camera) video in bits 0 to 3, and of its second video in bits 4 to 6.
inline constexpr uint8_t kMainVideoMask = 0x0F;
inline constexpr uint8_t kMainVideoCamera = 0x01;
inline constexpr uint8_t kMainVideoLastSending = 0x03;  // every state from kMainVideoCamera up to this sends video
inline constexpr uint8_t kMainVideoLeaving = 0x05;
inline constexpr uint8_t kSubVideoMask = 0x70;
inline constexpr uint8_t kSubVideoScreen = 0x10;
inline constexpr uint8_t kSubVideoOtherSource = 0x30;

enum UserChangeKind : uint16_t { kUserUnchanged = 0, kUserAdded = 1, kUserDeleted = 2, kUserUpdated = 3 };

// An entry of a member list as replies and pushes carry it.
struct tagUserInfo {
  uint64_t uin = 0;
  uint8_t cFlag = 0;
  uint8_t cClientType = 0;
  uint16_t wChangeKind = kUserUnchanged;  // a UserChangeKind, unless the server sent something else

  bool operator==(const tagUserInfo&) const = default;
};

// A member as the engine keeps it and reports it.
struct tagZorUserInfo {
  uint64_t uin = 0;
  uint8_t cFlag = 0;
  uint8_t cClientType = 0;
  uint32_t dwOrder = 0;  // sort key of the member list

  constexpr bool HasVideo() const { return MainVideo() == kMainVideoCamera; }
  constexpr bool HasScreenShare() const { return SubVideo() == kSubVideoScreen; }
  constexpr bool IsLeave() const { return cFlag == 0 || MainVideo() == kMainVideoLeaving; }
  constexpr bool HasAnyVideo() const {
    return (MainVideo() >= kMainVideoCamera && MainVideo() <= kMainVideoLastSending) || HasScreenShare() ||
           SubVideo() == kSubVideoOtherSource;
  }

  // Unlike ==, ignores the position: a member that only moved in the list has not changed.
  constexpr bool IsEqual(const tagZorUserInfo& other) const {
    return uin == other.uin && cFlag == other.cFlag && cClientType == other.cClientType;
  }
  static constexpr bool SortKeyLess(const tagZorUserInfo& a, const tagZorUserInfo& b) { return a.dwOrder < b.dwOrder; }

  bool operator==(const tagZorUserInfo&) const = default;

 private:
  constexpr uint8_t MainVideo() const { return cFlag & kMainVideoMask; }
  constexpr uint8_t SubVideo() const { return cFlag & kSubVideoMask; }
};

// A member's network state as the server pushes it. The engine passes both values on unread.
struct tagZorUserNetState {
  uint64_t uin = 0;
  uint16_t wValue = 0;
  uint32_t dwValue = 0;

  bool operator==(const tagZorUserNetState&) const = default;
};

// The server's notice that the member's own privilege changed.
struct tagPrivilegeDiffNotify {
  uint32_t diffType = 0;
  uint32_t privilege = 0;

  bool operator==(const tagPrivilegeDiffNotify&) const = default;
};

}  // namespace veltro
