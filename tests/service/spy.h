#pragma once

#include <memory>

#include "service/http_server.h"
#include "tests/support/wait.h"

namespace veltro::test {

using Requests = Recorder<service::HttpRequest>;

// Records the requests for `path` and then hands each to `script`, or to the route when there is none.
inline std::shared_ptr<Requests> Spy(service::HttpServer& server, const std::string& path,
                                     service::HttpServer::Script script = {}) {
  auto requests = std::make_shared<Requests>();
  server.SetScript(path, [requests, script](const service::HttpRequest& request) {
    requests->Add(request);
    return script ? script(request) : std::nullopt;
  });
  return requests;
}

// The same, and no request is answered while the server lives.
inline std::shared_ptr<Requests> SpyAndStall(service::HttpServer& server, const std::string& path) {
  return Spy(server, path, [&server](const service::HttpRequest&) {
    server.Hold();
    return std::nullopt;
  });
}

}  // namespace veltro::test
