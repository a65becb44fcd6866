#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "service/room/room_server.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/files.h"
#include "tests/support/lines.h"
#include "tests/support/wait.h"
#include "tests/zorsdk/audiologic/spy_engine.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"
#include "zorsdk/session/session.h"

namespace veltro::test {

namespace cmd = service::cmd;

inline constexpr uint32_t kRoom = 12;
inline constexpr uint64_t kSelf = 0x500000001;
inline constexpr uint64_t kAnn = 42;
inline constexpr uint64_t kBob = 43;

// Stands where the client would. It writes down what it is told, and checks that this happens on the main thread.
class Client {
 public:
  ~Client() { sink.Detach(); }

  // Waits for that line, and forgets it and all before it.
  [[nodiscard]] bool Hears(const std::string& line);
  bool HasHeard(const std::string& line) const;

  std::vector<std::string> lines;
  std::function<void(const std::string& line)> on_line;
  Recorder<std::string> data_blocks;

  void RoomLogic_OnStateChanged(RoomState from, RoomState to) { Note("state", from, to); }
  void RoomLogic_OnUserDelete(const UserList& users) { NoteEach("left", users); }
  void RoomLogic_OnUserInfoUpdate(const UserList& users) { NoteEach("changed", users); }
  void RoomLogic_OnUserJoin(const UserList& users) { NoteEach("joined", users); }
  void RoomLogic_OnUserPosChanged(const UserList& users) { Note("members", users.size()); }
  void RoomLogic_OnUserVideoStateChanged(const UserList& users) { NoteEach("video", users); }
  void RoomLogic_OnRecvOtherScPush(uint16_t command, uint8_t, ByteSpan body, std::optional<tagScPushDataReply>& answer);
  void RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2);
  void RoomLogic_OnServerRefused(uint16_t command, int32_t result) { Note("refused", command, result); }
  void RoomLogic_OnConnectBreakup() { Note("breakup"); }
  void RoomLogic_OnServerKickOut(uint8_t code) { Note("kicked", code); }
  void RoomLogic_OnSelfAudioBeSelected(bool selected) { Note("selected", selected); }
  void RoomLogic_OnRecvStreamType6(uint64_t uin, uint32_t, ByteSpan) { data_blocks.Add(Line("six", uin)); }
  void RoomLogic_OnRecvStreamType9(uint64_t uin, uint32_t, ByteSpan) { data_blocks.Add(Line("nine", uin)); }
  void RoomLogic_OnIpRedirect(uint32_t value) { Note("redirect", value); }
  void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t) { Note("redirected", status); }
  void RoomLogic_OnPrivilegeDiffNotify(const tagPrivilegeDiffNotify& change) {
    Note("privilege", change.diffType, change.privilege);
  }
  void AudioLogic_OnDeviceStart(const std::string& id, int32_t result) { Note("start " + id, result); }
  void AudioLogic_OnDeviceStop(const std::string& id, int32_t result) { Note("stop " + id, result); }
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change);
  void VideoLogic_OnDeviceStart(const std::string&, int32_t) {}
  void VideoLogic_OnDeviceStop(const std::string&, int32_t) {}
  std::string TinyIdToIdentifier(uint64_t) { return ""; }

  void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t room_id, bool, uint32_t) {
    Note("requested", result, room_id);
  }
  void OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t) { Note("quit", result); }
  CScopePtr<IZorRoomAcceptCallback> AcceptCallback();

  CKLRefSinkPtr<CZorSessionSink<Client>> sink{this};
  CKLRefSinkPtr<CZorRoomRequestCallback<Client>> requested{this};
  CKLRefSinkPtr<CZorRoomQuitCallback<Client>> quit{this};

 private:
  template <class... Numbers>
  void Note(const std::string& what, Numbers... numbers) {
    Add(Line(what, numbers...));
  }
  void NoteEach(const std::string& what, const UserList& users);
  void Add(const std::string& line);
};

// Another member of the room, made of a bare media engine. While it lives, it sends a tone.
class Talker {
 public:
  static constexpr double kPitch = 1200;

  Talker(service::RoomServer& server, uint64_t uin);
  ~Talker() { rig_->Stop(AvoxSide::kAudioCapture); }

 private:
  EngineRig rig_;
};

// A session on the real engine, with a room server to enter. Its microphone is a tone of 440 Hz, its speaker a file.
class SessionTest : public testing::Test {
 protected:
  explicit SessionTest(const service::RoomServerOptions& options = {});
  ~SessionTest() override;

  tagNetworkAddr Address(bool tcp) const { return {server.ip(), server.port(), tcp}; }
  // Takes the place of the present session, on a new engine.
  void Create(bool tcp = true, uint32_t room_id = 0);
  // Returns once the server's first settings have been applied.
  void Enter();
  void StartSound();
  // Moves the clock to the next hello, and returns that as the server got it.
  service::Request NextHello();

  CScopePtr<IZorAudioLogic> audio() const { return session->GetAudioLogic(); }

  const TempDir folder;
  const std::filesystem::path speaker_file = folder / "speaker.wav";
  service::RoomServer server;
  Client client;
  CScopePtr<SpyEngine> engine;
  CScopePtr<IZorSession> session;
};

// Whether no session, logic or room holds the work thread any longer.
bool WorkThreadIsFree();

}  // namespace veltro::test
