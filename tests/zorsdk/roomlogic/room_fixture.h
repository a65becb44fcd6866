#pragma once

#include <gmock/gmock.h>

#include <memory>

#include "tests/support/bytes.h"
#include "tests/zorsdk/roomlogic/support/bare_session.h"
#include "tests/zorsdk/roomlogic/support/room_witness.h"

namespace veltro::test {

namespace cmd = service::cmd;
using service::RoomServer;
using testing::IsEmpty;

inline constexpr uint64_t kSelf = 7;
inline constexpr uint64_t kAlice = 8;
inline constexpr uint64_t kBob = 9;

// One member, on a clock that only the test moves, against a real server on loopback.
class RoomTest : public testing::Test {
 protected:
  explicit RoomTest(const service::RoomServerOptions& options = {});
  ~RoomTest() override;

  CScopePtr<IRoomLogicControl> room() const { return session_->proxy->GetCurrentRoomLogic(); }
  IRoomLogicProxy& proxy() const { return *session_->proxy; }

  void Open(const std::vector<tagNetworkAddr>& servers, bool protobuf = true);
  bool Request(const tagZorAbilityOption& option = {});
  // All that a client does to get into the room; the witness is left with a clean sheet.
  void Enter(bool protobuf = true, bool tcp = true);

  // Returns once the room has dealt with all that the server had sent it, and the server with the answers.
  void RoundTrip();
  // The next such packet that `server` receives.
  static service::Request Await(RoomServer& server, uint16_t command);
  service::Request Await(uint16_t command) { return Await(server_, command); }

  // Waits for as many lines as are expected, and for whatever else the threads have queued.
  static testing::AssertionResult Saw(Recorder<std::string>& lines, const Lines& expected);
  testing::AssertionResult Saw(const Lines& expected) { return Saw(witness_.events, expected); }

  FrozenClock clock_;
  RoomServer server_;
  RoomWitness witness_;
  CScopePtr<BareSession> session_;
};

// Notes the result of a command that the caller packed itself.
struct PackedCallback final : IZorCsCmdCallback {
  void CsCmd_OnCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataSend&, const tagCsCmdDataReply* reply) override {
    results.Add(reply ? ToHex(reply->bufBody) : std::to_string(result));
  }
  Recorder<std::string> results;
};

std::shared_ptr<tagCsCmdDataSend> PackedRequest(uint16_t command, CBIBuffer body = {});

}  // namespace veltro::test
