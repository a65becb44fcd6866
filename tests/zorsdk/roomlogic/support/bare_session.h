#pragma once

#include <atomic>

#include "tests/support/bytes.h"
#include "zorsdk/roomlogic/room_logic_proxy.h"

namespace veltro::test {

inline constexpr uint32_t kRoom = 500;

// As much of a session as a room needs. Like the real one, it ends its rooms when it dies.
class BareSession final : public IRoomSession {
 public:
  BareSession(std::span<const tagNetworkAddr> servers, IZorRoomSink* sink, bool protobuf)
      : proxy(CreateRoomLogicProxy(kRoom, servers, Hex("AA BB"), weak.ref(), sink)), protobuf_(protobuf) {}
  ~BareSession() override { proxy->Destroy(); }

  bool IsPBMode() const override { return protobuf_; }
  std::string TinyIdToIdentifier(uint64_t uin) override { return "member" + std::to_string(uin); }
  bool FillMediaLimits(tagZorAbilityOption&) override { return knows_its_limits; }
  void StartAudioCheck(uint32_t, uint32_t) override { ++audio_checks; }
  void EnumVideoDevices(std::function<void()> done) override { done(); }

  WeakOwner<IRoomSession> weak{this};
  const CScopePtr<IRoomLogicProxy> proxy;
  std::atomic<bool> knows_its_limits = true;
  int audio_checks = 0;

 private:
  const bool protobuf_;
};

}  // namespace veltro::test
