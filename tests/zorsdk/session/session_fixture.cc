/*
 * Runs a session against a room server held by the fixture and turns what the session reports into
 * lines of text. Client's callbacks go through Note to Add, which appends to `lines`; Hears waits
 * there for one line and consumes up to it, so a test reads the reports in order. SessionTest's
 * constructor sets the environment and creates the session, after which Enter joins the room.
 * Talker plays a further member by feeding its own engine's blocks to the server.
 */
#include "tests/zorsdk/session/session_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "base/main_thread.h"
#include "zorsdk/common/environment.h"

namespace veltro::test {

bool Client::HasHeard(const std::string& line) const { return std::ranges::find(lines, line) != lines.end(); }

bool Client::Hears(const std::string& line) {
  if (!WaitUntil([&] { return HasHeard(line); })) {
    ADD_FAILURE() << "no \"" << line << "\" among " << testing::PrintToString(lines);
    return false;
  }
  // The found line goes too, but a later equal one stays: of a, b, a, c, hearing a leaves b, a, c.
  lines.erase(lines.begin(), std::ranges::find(lines, line) + 1);
  return true;
}

// Answers a push that has a body, with the same.
void Client::RoomLogic_OnRecvOtherScPush(uint16_t command, uint8_t, ByteSpan body,
                                         std::optional<tagScPushDataReply>& answer) {
  Note("push", command, body.size());
  if (body.empty()) return;
  answer.emplace().wSubCmdReply = command + 1;
  answer->bufBody = ToBuffer(body);
}

void Client::RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2) {
  counter = 1001;
  value1 = 1002;
  value2 = 1003;
}

void Client::AudioLogic_OnUserSwitch(const tagUserSwitch& change) {
  for (const uint64_t uin : change.vecStarted) Note("speaks", uin);
  for (const uint64_t uin : change.vecStopped) Note("silent", uin);
}

CScopePtr<IZorRoomAcceptCallback> Client::AcceptCallback() {
  struct Callback final : IZorRoomAcceptCallback {
    explicit Callback(Client& client) : client(client) {}
    void OnRoomAcceptCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t room_id,
                              const UserList& members, uint32_t) override {
      client.Note("accepted", result, room_id, members.size());
    }
    // A reference, so the client must outlive this callback.
    Client& client;
  };
  return MakeRef<Callback>(*this);
}

void Client::NoteEach(const std::string& what, const UserList& users) {
  for (const tagZorUserInfo& user : users) Note(what, user.uin);
}

void Client::Add(const std::string& line) {
  EXPECT_TRUE(CMainThreadHelp::GetInstance()->IsMainThread()) << line;
  lines.push_back(line);
  // Runs after the line is stored, so a handler that calls HasHeard finds it.
  if (on_line) on_line(line);
}

Talker::Talker(service::RoomServer& server, uint64_t uin) {
  server.AddMember(kRoom, uin);
  // Set before Start, so that no captured block is missed. It holds `server` by reference, so the
  // server must outlive the talker.
  rig_.on_block = [&server, uin](ByteSpan block) { server.SendMedia(kRoom, uin, block); };
  rig_->EnableNS(false);
  rig_->SelectDevice(AudioDirection::kCapture, 1);
  rig_->Start(AvoxSide::kAudioCapture);
}

SessionTest::SessionTest(const service::RoomServerOptions& options) : server(options) {
  setenv("VELTRO_MICROPHONES", "tone,tone:1200", 1);
  setenv("VELTRO_SPEAKERS", ("wav:" + speaker_file.string()).c_str(), 1);
  ZORAPI_SetSDKEnv(kSelf, 5, 1, u"");
  Create();
}

SessionTest::~SessionTest() {
  // Goes first, so that lines reported during teardown don't run a handler whose test is already
  // gone.
  client.on_line = nullptr;
  session = nullptr;
  EXPECT_TRUE(WaitUntil(WorkThreadIsFree));
}

void SessionTest::Create(bool tcp, uint32_t room_id) {
  const tagNetworkAddr address = Address(tcp);
  engine = MakeRef<SpyEngine>();
  const auto created = MakeRef<CZorSession>(1, client.sink);
  ASSERT_TRUE(created->Create(room_id, {&address, 1}, service::RoomKey(kRoom), 0, [this](uint32_t) { return engine; }));
  // Reached only if Create succeeded; a failed assertion returns earlier and leaves the former
  // session in place.
  session = created;
}

void SessionTest::Enter() {
  session->GetVideoLogic()->EnumDevice(nullptr);
  ASSERT_TRUE(session->Request({}, client.requested));
  ASSERT_TRUE(client.Hears(Line("requested", 0, kRoom)));
  session->GetRoomLogic()->SetUserInfoFetch(20000, 3);
  ASSERT_TRUE(WaitUntil([&] { return audio()->GetAudioQosParam().has_value(); }));
  Settle();
}

void SessionTest::StartSound() {
  audio()->SetRecDeviceID(0);
  audio()->StartRecord();
  audio()->SetPlayDeviceID(0);
  audio()->StartPlay();
  ASSERT_TRUE(client.Hears("start virtual-speaker:wav:" + speaker_file.string() + " 0"));
}

service::Request SessionTest::NextHello() {
  Elapse(2000ms, 2000ms);
  return server.Await(cmd::kPbHello).value();
}

bool WorkThreadIsFree() {
  int error = 0;
  // Takes a reference to learn, from giving it back, whether it was the last one; the fixture's
  // destructor polls this.
  CZorThreadMgr::GetInstance()->WorkTaskAddRef(error);
  return CZorThreadMgr::GetInstance()->WorkTaskRelease();
}

}  // namespace veltro::test
