/*
 * Keeps two room servers, an HTTP service, other members and virtual devices going around a host,
 * and lets chance break them. Misbehave plays one weighted move; a fault that it lays stays until
 * it is used up or Recover clears it. The choices are drawn from the shared dice, while a thread
 * apart sends recorded media in a loop. Moves that lay faults set is_faulty_, which stays set for
 * the life of the world, so that waiting code knows that an answer may not come.
 */
#include "tests/soak/hostile_world.h"

#include "avox/virtual_devices.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/media.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
namespace path = service::path;
using service::kAlways;
using service::kAnyCommand;
using service::RoomServer;

constexpr int kStall = 0;          // in place of an HTTP status
constexpr uint64_t kHostId = 100;  // the others follow
// Pick is even over the entries, so entering and quitting, which are listed twice, come up 2 times
// in 11 each.
constexpr uint16_t kCommands[] = {cmd::kPbEnter,     cmd::kPbEnter,       cmd::kQuit,          cmd::kQuit,
                                  cmd::kPbHello,     cmd::kFetchMembers,  cmd::kChangeState,   cmd::kRequestViews,
                                  cmd::kMembersPush, cmd::kPbQualityPush, cmd::kVideoStatePush};
constexpr const char* kPaths[] = {path::kSignIn, path::kConfig, path::kApp, path::kTinyIds, path::kIdentifiers};

service::ServiceOptions RandomOptions(Dice& dice) {
  service::ServiceOptions options{.tcp = dice.OneIn(2), .members = {{HostileWorld::kHost, kHostId}}};
  uint64_t id = kHostId;
  for (const char* name : HostileWorld::kOthers) options.members[name] = ++id;
  options.room = {.datagram_layer = dice.OneIn(3), .delay = dice.Pick({0ms, 0ms, 1ms, 5ms}), .record = false};
  return options;
}

// A moment of sound and pictures, as an engine sends them.
std::vector<CBIBuffer> RecordReel() {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  EngineRig rig;
  rig->EnableNS(false);
  rig->Start(AvoxSide::kVideoSend);
  rig->Start(AvoxSide::kAudioCapture);
  for (int picture = 0; picture < 5; ++picture) {
    rig->InputFrame(kAvoxColorI420, MovingPicture(kWidth, kHeight, picture), kWidth, kHeight, 0);
    // Each picture waits for 4 more blocks than there were, so the reel gets at least 20 from its
    // 5 pictures.
    const size_t enough = rig.blocks.size() + 4;
    EXPECT_TRUE(WaitUntil([&] { return rig.blocks.size() >= enough; }));
  }
  rig->Stop(AvoxSide::kAudioCapture);
  rig->Stop(AvoxSide::kVideoSend);
  return rig.blocks.all();
}

const std::vector<CBIBuffer>& Reel() {
  static const std::vector<CBIBuffer> reel = RecordReel();
  return reel;
}

}  // namespace

// second_ shares the rooms of service_, which is declared before it and so outlives it. The
// weights add up to 68, so recovery, with 12, is about every sixth move.
HostileWorld::HostileWorld(Dice& dice)
    : dice_(dice),
      service_(RandomOptions(dice)),
      second_({.ip = "127.0.0.2", .share_rooms_with = &service_.room(), .datagram_layer = dice.OneIn(3)}),
      moves_{
          {"a server falls silent", 2, [this] { Victim().Inject(kAnyCommand, {.drop = true}, kAlways); }},
          {"the next packet goes wrong", 4, [this] { Inject(kAnyCommand, 1); }},
          {"a command goes wrong", 8,
           [this] {
             Inject(dice_.Pick(kCommands), dice_.Pick({1, 2, kAlways}));
           }},
          {"packets get lost", 1, [this] { Victim().SetLoss(0.3); }},
          {"the service goes wrong", 4, [this] { SpoilHttp(); }},
          {"other servers are named", 3, [this] { NameServers(); }},
          {"all is well again", 12, [this] { Recover(); }},
          {"held packets go out", 3, [this] { OnBothServers(&RoomServer::Release); }},
          {"the stay is ended", 4, [this] { EndTheStay(); }},
          {"redirect", 6, [this] { Redirect(); }},
          {"privilege", 3, [this] { HostsServer().ChangePrivilege(kHostId, 1, 3); }},
          {"a member changes", 8, [this] { ChangeMember(); }},
          {"an audio device changes", 6, [this] { ChangeAudioDevice(); }},
          {"a camera changes", 4, [this] { ChangeCamera(); }},
      } {
  for (const char* microphone : {"tone", "tone:900"}) avox::PlugVirtualDevice(AudioDirection::kCapture, microphone);
  for (const char* speaker : {"null", "null:b"}) avox::PlugVirtualDevice(AudioDirection::kPlayback, speaker);
  cameras_.Plug("front");
  // Only ann and bob are there from the start, and SendMedia sends only for them; cat can come
  // through ChangeMember.
  for (uint64_t id : {kHostId + 1, kHostId + 2}) service_.room().AddMember(kRoom, id, service::kVideoOn);
  // Has the reel recorded now, on this thread. Otherwise the media thread would do it at its first
  // block, with an engine running beside the host's.
  Reel();
  // media_ is the last member, so its thread is stopped and joined before the servers that it
  // sends through are destroyed.
  media_ = std::jthread([this](const std::stop_token& stop) { SendMedia(stop); });
}

void HostileWorld::Obstruct() {
  if (dice_.OneIn(4)) return SpoilHttp();
  Inject(dice_.Pick({cmd::kPbEnter, cmd::kQuit, cmd::kRequestViews, cmd::kChangeState}), dice_.Pick({1, 1, 10}));
}

// To whichever server the host is not on.
void HostileWorld::Redirect() {
  // A host that is on neither server counts as being on the first, so it is sent to the second.
  const RoomServer& target = &HostsServer() == &second_ ? service_.room() : second_;
  const service::ServerAddress address{target.ip(), target.port(), dice_.OneIn(2)};
  // The policy has to name the target before the order goes out, as the order is given no address.
  service_.app().Change([&](auto& policy) { policy.redirect_servers = {address}; });
  OnBothServers([](RoomServer& server) { server.OrderRedirect(kHostId); });
}

void HostileWorld::EndTheStay() {
  is_faulty_ = true;
  dice_.OneIn(2) ? HostsServer().Kick(kHostId) : HostsServer().Disconnect(kHostId);
}

RoomServer& HostileWorld::HostsServer() { return second_.Serves(kHostId) ? second_ : service_.room(); }

RoomServer& HostileWorld::Victim() {
  is_faulty_ = true;
  return AnyServer();
}

void HostileWorld::OnBothServers(const std::function<void(RoomServer&)>& act) {
  act(service_.room());
  act(second_);
}

void HostileWorld::Inject(uint16_t command, int times) {
  // The diary notes a fault by its place in this list, from 0 for a drop to 8 for a hold, so a new
  // order changes what a diary means.
  const service::Fault kFaults[] = {
      {.drop = true},
      {.close = true},
      {.refuse = service::kNotInRoom},
      {.refuse = service::kRoomFull},
      {.truncate = 3},
      {.copies = 0},
      {.copies = 2},
      {.delay = 20ms},
      {.hold = true},
  };
  const int fault = dice_.Below(std::size(kFaults));
  dice_.Note("  command " + std::to_string(command) + ", fault " + std::to_string(fault));
  is_faulty_ = true;
  // One draw serves both servers, so the host can meet the fault on either of them.
  OnBothServers([&](RoomServer& server) { server.Inject(command, kFaults[fault], times); });
}

void HostileWorld::SpoilHttp() {
  const char* const path = dice_.Pick(kPaths);
  const int status = dice_.Pick({kStall, 200, 500});
  dice_.Note(std::string("  ") + path + ", status " + std::to_string(status));
  is_faulty_ = true;
  const auto times = std::make_shared<std::atomic<int>>(dice_.Pick({1, 1, 10}));
  service_.http().SetScript(path, [this, status, times](const auto&) -> std::optional<service::HttpReply> {
    // With a count of 1, the first request takes it to 0 and is spoiled; the next takes it to -1
    // and goes to the route.
    if (--*times < 0) return std::nullopt;
    if (status != kStall) return service::HttpReply{status, "nonsense"};
    service_.http().Hold();
    return std::nullopt;
  });
}

// Among them may be one at which nobody listens.
void HostileWorld::NameServers() {
  const auto any = [this] {
    const RoomServer& server = AnyServer();
    return service::ServerAddress{server.ip() + (dice_.OneIn(3) ? 2 : 0), server.port(), dice_.OneIn(2)};
  };
  is_faulty_ = true;
  // The two draws may name the same server. Recover sets the result back to 0 but leaves the named
  // servers as they are.
  service_.app().Change([&](auto& policy) {
    policy.room_servers = {any(), any()};
    policy.result = dice_.OneIn(6) ? 33 : 0;
  });
}

// The faults go before Release, so that they cannot catch the packets let out, and the scripts
// before Resume, so that none of them holds the answers again. is_faulty_ stays true, for an
// answer that was dropped stays lost.
void HostileWorld::Recover() {
  OnBothServers([](RoomServer& server) {
    server.ClearFaults();
    server.SetLoss(0);
    server.Release();
  });
  for (const char* path : kPaths) service_.http().SetScript(path, nullptr);
  service_.http().Resume();
  service_.app().Change([](auto& policy) { policy.result = 0; });
}

void HostileWorld::ChangeMember() {
  const uint64_t id = kHostId + 1 + dice_.Below(std::size(kOthers));
  // One draw in three removes the member; of the rest, a third have no video. That makes 3 in 9
  // gone, 2 in 9 without video and 4 in 9 with it.
  if (dice_.OneIn(3)) return service_.room().RemoveMember(kRoom, id);
  service_.room().AddMember(kRoom, id, dice_.OneIn(3) ? service::kVideoOff : service::kVideoOn);
}

void HostileWorld::ChangeAudioDevice() {
  const bool is_microphone = dice_.OneIn(2);
  const AudioDirection direction = is_microphone ? AudioDirection::kCapture : AudioDirection::kPlayback;
  const char* const device = is_microphone ? dice_.Pick({"tone", "tone:900"}) : dice_.Pick({"null", "null:b"});
  // Unplugging takes what plugging returns, so the device is plugged first, whether or not it was
  // in. Half the time it then comes back.
  avox::UnplugVirtualDevice(direction, avox::PlugVirtualDevice(direction, device));
  if (dice_.OneIn(2)) avox::PlugVirtualDevice(direction, device);
}

void HostileWorld::ChangeCamera() {
  const char* const camera = dice_.Pick({"front", "rear"});
  if (dice_.OneIn(2)) return cameras_.Unplug(camera);
  cameras_.Plug(camera);
}

// Plays the reel in a loop, each time as a new source, and faster than life so that an end is likely to meet a block.
void HostileWorld::SendMedia(const std::stop_token& stop) {
  // The source wraps from 255 to 0. Only the stop request ends the loop, and it is looked at
  // before each block, so a stop does not wait for the end of the reel.
  for (uint8_t source = 0;; ++source) {
    for (CBIBuffer block : Reel()) {
      if (stop.stop_requested()) return;
      block[0] = source;
      for (uint64_t id : {kHostId + 1, kHostId + 2}) service_.room().SendMedia(kRoom, id, block);
      std::this_thread::sleep_for(4ms);
    }
  }
}

}  // namespace veltro::test
