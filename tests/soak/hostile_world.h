#pragma once

#include <string>
#include <thread>
#include <vector>

#include "service/service.h"
#include "tests/soak/dice.h"
#include "tests/support/virtual_cameras.h"

namespace veltro::test {

// All that surrounds a host: a service with two room servers, other members who talk and show pictures, and devices.
// Any of it goes wrong on request. Main thread.
class HostileWorld {
 public:
  static constexpr uint32_t kRoom = 7;
  static constexpr char kHost[] = "me";
  static constexpr const char* kOthers[] = {"ann", "bob", "cat"};

  explicit HostileWorld(Dice& dice);

  const std::string& url() const { return service_.url(); }
  // Whether an answer may fail to come.
  bool is_faulty() const { return is_faulty_; }

  void Misbehave() { dice_.Play(moves_); }
  // Lays a fault in the way of what the host may ask next.
  void Obstruct();
  void Redirect();
  void EndTheStay();

 private:
  service::RoomServer& AnyServer() { return dice_.OneIn(2) ? service_.room() : second_; }
  service::RoomServer& HostsServer();
  service::RoomServer& Victim();
  void OnBothServers(const std::function<void(service::RoomServer&)>& act);
  void Inject(uint16_t command, int times);
  void SpoilHttp();
  void NameServers();
  void Recover();
  void ChangeMember();
  void ChangeAudioDevice();
  void ChangeCamera();
  void SendMedia(const std::stop_token& stop);

  Dice& dice_;
  VirtualCameras cameras_;
  service::Service service_;
  service::RoomServer second_;
  bool is_faulty_ = false;
  const std::vector<Move> moves_;
  std::jthread media_;
};

}  // namespace veltro::test
