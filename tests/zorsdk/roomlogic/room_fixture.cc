#include "tests/zorsdk/roomlogic/room_fixture.h"

#include "zorsdk/common/environment.h"

namespace veltro::test {
namespace {

// Like any command that it does not know, the server echoes it.
constexpr uint16_t kEcho = 0xF1;

}  // namespace

RoomTest::RoomTest(const service::RoomServerOptions& options) : server_(options) { ZORAPI_SetSDKEnv(kSelf, 5, 1, u""); }

RoomTest::~RoomTest() {
  if (session_) proxy().Destroy();
}

void RoomTest::Open(const std::vector<tagNetworkAddr>& servers, bool protobuf) {
  session_ = MakeRef<BareSession>(servers, witness_.sink(), protobuf);
}

bool RoomTest::Request(const tagZorAbilityOption& option) {
  proxy().SaveZorAbilityOption(option);
  proxy().SetRoomState(kRoomRequesting);
  return proxy().RequestRoom(session_->IsPBMode(), option, witness_.on_request());
}

void RoomTest::Enter(bool protobuf, bool tcp) {
  Open({AddressOf(server_, tcp)}, protobuf);
  ASSERT_TRUE(Request());
  ASSERT_TRUE(WaitUntil([&] { return room()->GetRoomState() == kRoomEntered; }));
  ASSERT_TRUE(proxy().StartHello());
  ASSERT_TRUE(room()->SetUserInfoFetch(20000, 3));
  ASSERT_TRUE(WaitUntil([&] { return room()->GetUserCount() > 0; }));
  RoundTrip();
  witness_.events.Take();
  witness_.pushes.Take();
}

// The second turn carries the answers to what came before the first.
void RoomTest::RoundTrip() {
  for (int turn = 0; turn < 2; ++turn) {
    const auto callback = MakeRef<PackedCallback>();
    ASSERT_TRUE(room()->SendCsCmd(PackedRequest(kEcho), callback));
    ASSERT_EQ(callback->results.Take(1), Lines{""});
  }
}

service::Request RoomTest::Await(RoomServer& server, uint16_t command) {
  std::optional<service::Request> request;
  EXPECT_TRUE(WaitUntil([&] { return (request = server.Await(command, 0ms)).has_value(); })) << "command " << command;
  return request.value_or(service::Request());
}

testing::AssertionResult RoomTest::Saw(Recorder<std::string>& lines, const Lines& expected) {
  (void)WaitUntil([&] { return lines.size() >= expected.size(); });
  Settle();
  const Lines seen = lines.Take();
  if (seen == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "saw " << testing::PrintToString(seen);
}

std::shared_ptr<tagCsCmdDataSend> PackedRequest(uint16_t command, CBIBuffer body) {
  return std::make_shared<tagCsCmdDataSend>(tagCsCmdDataSend{
      .wSubCmdSend = command, .wSubCmdReply = static_cast<uint16_t>(command + 1), .bufBody = std::move(body)});
}

}  // namespace veltro::test
