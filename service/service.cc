#include "service/service.h"

#include <functional>

#include "service/control_config.h"

namespace veltro::service {

Service::Service(const ServiceOptions& options) : room_(options.room), http_(options.room.ip, options.http_port) {
  for (const auto& [identifier, tiny_id] : options.members) directory_.Add(identifier, tiny_id);
  app_.Change([&](AppServer::Policy& policy) {
    policy.room_servers = options.room_servers;
    policy.redirect_servers = options.redirect_servers;
    if (policy.room_servers.empty()) policy.room_servers.push_back({room_.ip(), room_.port(), options.tcp});
  });

  http_.Route(path::kSignIn, std::bind_front(&Directory::SignIn, &directory_));
  http_.Route(path::kTinyIds, std::bind_front(&Directory::ConvertIdentifiers, &directory_));
  http_.Route(path::kIdentifiers, std::bind_front(&Directory::ConvertTinyIds, &directory_));
  http_.Route(path::kApp, std::bind_front(&AppServer::Serve, &app_));
  http_.Route(path::kInfo, std::bind_front(&AppServer::Serve, &app_));
  http_.Route(path::kConfig, [](const HttpRequest&) {
    return HttpReply{.body = std::string(DefaultControlConfig()), .headers = {{"Content-Type", "application/json"}}};
  });
}

}  // namespace veltro::service
