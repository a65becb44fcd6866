#pragma once

#include <array>
#include <cstdint>

#include "tests/fuzz/support/script.h"
#include "tests/support/loopback_peer.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/session/session_api.h"

namespace veltro::fuzz {

inline constexpr uint32_t kRoom = 12;
inline constexpr uint64_t kSelf = 41;
inline constexpr uint64_t kAnn = 42;

// How the member enters, unless it only tests the line: the argument of a script's first step.
enum Option : uint8_t {
  kTcp = 1,
  kBinaryEntry = 2,
  kAccept = 4,
  kNarrowDatagrams = 8,
  kShareMode = 16,
  kSpeedTest = 32
};

enum Action : uint8_t {
  kPacket,  // from the server that the argument names, with the frame's length set right
  kBytes,   // likewise, as they are
  kCall,    // the Call that the argument names
  kPause,
  kActions,
};

// What happens on the member's side.
enum Call : uint8_t {
  kKeepMembers,
  kStartVideo,
  kShareScreen,
  kShareSecondCamera,
  kSendSound,
  kSendPicture,
  kRequestViews,
  kChangeState,
  kModerate,
  kMicData,
  kEmbedded,
  kRedirect,
  kQuit,
  kLoseConnection,
  kCalls,
};

// A whole session that has sent its entry, with plain sockets for its server and for the one it is redirected to. Main
// thread; each step has had its effects when Take returns.
class Member {
 public:
  static constexpr size_t kServers = 2;

  explicit Member(uint8_t options);
  ~Member();

  void Take(const Step& step);

  // A datagram, or the next piece of the stream; empty when there is none.
  CBIBuffer SentTo(size_t server);
  bool UsesTcp(size_t server) const { return tcp_ && server == 0; }
  CScopePtr<IZorRoomLogic> room() const { return session_->GetRoomLogic(); }

 private:
  tagNetworkAddr Address(size_t server) const;
  void Send(size_t server, ByteSpan bytes);
  void Make(Call call);

  const bool tcp_;
  std::array<test::LoopbackPeer, kServers> servers_;
  std::array<bool, kServers> heard_{};
  CScopePtr<IZorSession> session_;
  bool quit_ = false;
};

}  // namespace veltro::fuzz
