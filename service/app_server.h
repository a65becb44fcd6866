#pragma once

#include <cstdint>
#include <vector>

#include "keel/sync.h"
#include "service/http_server.h"

namespace veltro::service {

struct ServerAddress {
  uint32_t ip = 0;  // in host order
  uint16_t port = 0;
  bool tcp = true;
};

// Answers application commands: names the room servers, and grants whatever authority is asked for. Any thread.
class AppServer {
 public:
  struct Policy {
    std::vector<ServerAddress> room_servers;      // in order; about 60 fit a packet
    std::vector<ServerAddress> redirect_servers;  // for a redirect's application; when empty, the room servers
    uint32_t result = 0;                          // anything else refuses every command with that result
  };

  // server.Change([](auto& policy) { policy.result = 33; });
  void Change(auto&& edit) { policy_.With(edit); }

  HttpReply Serve(const HttpRequest& request) const;

 private:
  kl::Guarded<Policy> policy_;
};

}  // namespace veltro::service
