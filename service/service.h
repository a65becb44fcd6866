#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "service/app_server.h"
#include "service/directory.h"
#include "service/http_server.h"
#include "service/room/room_server.h"

namespace veltro::service {

// The endpoints of docs/service-protocol.md.
namespace path {
inline constexpr char kSignIn[] = "/v1/sign-in";
inline constexpr char kTinyIds[] = "/v1/tiny-ids";
inline constexpr char kIdentifiers[] = "/v1/identifiers";
inline constexpr char kApp[] = "/v1/multi/app";
inline constexpr char kInfo[] = "/v1/multi/info";
inline constexpr char kConfig[] = "/index.php";
}  // namespace path

struct ServiceOptions {
  uint16_t http_port = 0;  // on the room server's address; 0 picks a free one
  bool tcp = true;         // the transport with which its own room server is handed out

  // Handed out instead of its own room server, when there are any.
  std::vector<ServerAddress> room_servers;
  std::vector<ServerAddress> redirect_servers;

  std::map<std::string, uint64_t> members;  // fixed ids
  RoomServerOptions room;
};

// Everything a client talks to, in one object, for development and tests. Any thread.
//
//   Service service({.tcp = false, .members = {{"ann", 42}}});
//   SignIn({service.url(), "ann"});
//   service.app().Change([](auto& policy) { policy.result = 33; });  // refuse applications
//   service.http().Answer(path::kConfig, {.body = my_config});       // or script any endpoint
//   service.http().Stall(path::kSignIn);
//   service.room().Kick(42);
class Service {
 public:
  // Serves at once. Throws std::runtime_error when an address cannot be bound.
  explicit Service(const ServiceOptions& options = {});

  // For the messaging layer and the configuration alike.
  const std::string& url() const { return http_.url(); }

  HttpServer& http() { return http_; }
  Directory& directory() { return directory_; }
  AppServer& app() { return app_; }
  RoomServer& room() { return room_; }

 private:
  RoomServer room_;
  Directory directory_;
  AppServer app_;
  HttpServer http_;  // last, so that it ends before what its handlers use
};

}  // namespace veltro::service
