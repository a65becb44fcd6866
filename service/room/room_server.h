#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/room/fault.h"
#include "service/room/protocol.h"

namespace veltro::service {

class RoomServer;

// The shares of UDP packets lost on their way to the room server and on their way back, each from 0 to 1. One number
// stands for both.
struct Loss {
  constexpr Loss(double both = 0) : to_server(both), to_clients(both) {}
  constexpr Loss(double to_server, double to_clients) : to_server(to_server), to_clients(to_clients) {}
  bool operator==(const Loss&) const = default;

  double to_server;
  double to_clients;
};

struct RoomServerOptions {
  std::string ip = "127.0.0.1";
  uint16_t port = 0;  // 0 picks one that is free for both TCP and UDP

  // Members of both servers meet in the same rooms, as a redirect needs. Either server may be destroyed first.
  RoomServer* share_rooms_with = nullptr;

  // A member that sends nothing for so long is dropped. 0 keeps it, which suits tests that advance the clock.
  std::chrono::milliseconds silence_limit{0};

  bool datagram_layer = false;         // switch on acknowledged and resent media for every member
  Loss loss;                           // of UDP packets, on their way in and out
  std::chrono::milliseconds delay{0};  // added each way, on both transports
  uint32_t seed = 1;                   // of the loss

  bool record = true;  // keep the latest requests for Await, Count and Requests
};

// Every entry is granted these two values along with its room id.
inline constexpr uint32_t kRoomValue = 77;
inline constexpr uint32_t kEntryValue = 9;

// An entry names its room by id or, when that is 0, by a key that RoomKey made. With neither it gets kDefaultRoom.
inline constexpr uint32_t kDefaultRoom = 1;
std::vector<uint8_t> RoomKey(uint32_t room_id);

// A room server for development and tests: no accounts, no rights. It serves TCP and UDP on one port, from a thread of
// its own. Any thread may call it, and a call has taken effect when it returns.
//
//   RoomServer server;
//   server.Inject(cmd::kPbEnter, {.drop = true});  // the first attempt is lost
//   ...
//   server.AddMember(kRoom, kAlice, kVideoOn);
//   auto views = server.Await(cmd::kRequestViews);
class RoomServer {
 public:
  // Throws std::system_error when the address cannot be bound.
  explicit RoomServer(const RoomServerOptions& options = {});
  ~RoomServer();

  uint32_t ip() const;  // in host order
  uint16_t port() const;

  // What clients sent, by command number: requests, answers to pushes and media, repeats and dropped ones included.

  // The oldest such packet that no earlier Await returned; nothing when none comes within `timeout` of real time.
  std::optional<Request> Await(uint16_t command, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  size_t Count(uint16_t command) const;
  std::vector<Request> Requests(uint16_t command) const;

  // Misbehaviour.

  // Applies `fault` to the next `times` requests, pushes or media packets with that number. Earlier rules come first.
  // {kAnyCommand, {.drop = true}, kAlways} makes the server fall silent.
  void Inject(uint16_t command, Fault fault, int times = 1);
  void ClearFaults();
  // Sends the packets that Fault::hold kept back, oldest first.
  void Release();
  void SetLoss(Loss loss);

  // Acts on a member that entered through this server, at once and once only; false when there is none.

  // Any push. The two protobuf pushes get the protobuf framing, and their `body` is a serialised GroupVideoBodyReq.
  bool Push(uint64_t uin, uint16_t command, std::span<const uint8_t> body = {});
  bool SendRaw(uint64_t uin, std::span<const uint8_t> bytes);
  // Bytes that wait for the member's TCP connection to take them. What passes 4 MiB is dropped, so a sender that
  // means every push to arrive waits for this to fall.
  size_t Unsent(uint64_t uin) const;
  bool Kick(uint64_t uin, uint8_t code = 1);
  bool OrderRedirect(uint64_t uin, uint32_t value = 0);
  bool ChangePrivilege(uint64_t uin, uint32_t type, uint32_t privilege);
  // From now on its own media is relayed to it too, so that one process can be both ends of a line.
  bool Mirror(uint64_t uin);
  // Forgets the member and closes its connection, if it has one to close.
  bool Disconnect(uint64_t uin);

  // Every reply to a hello carries this new key from now on.
  void ChangeKey(std::span<const uint8_t> key);

  // The rooms. Their members learn of each change through the usual pushes.

  // Adds a member that has no connection, or changes the flag byte of any member.
  void AddMember(uint32_t room_id, uint64_t uin, uint8_t flags = kVideoOff, uint8_t client_type = 0);
  void RemoveMember(uint32_t room_id, uint64_t uin);
  // Relays a media block as if that member had sent it.
  void SendMedia(uint32_t room_id, uint64_t uin, std::span<const uint8_t> block);
  // In order of arrival.
  std::vector<uint64_t> Members(uint32_t room_id) const;
  // Whether the member is in a room through this very server.
  bool Serves(uint64_t uin) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltro::service
