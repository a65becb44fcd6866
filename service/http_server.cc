#include "service/http_server.h"

#include <httplib.h>

#include <stdexcept>

namespace veltro::service {
namespace {

constexpr size_t kWorkers = 32;  // a held request occupies one
constexpr size_t kMaxRequestBody = 1 << 20;

}  // namespace

HttpServer::HttpServer(const std::string& ip, uint16_t port) : server_(std::make_unique<httplib::Server>()) {
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    HttpReply reply =
        Serve({request.path, request.target, {request.headers.begin(), request.headers.end()}, request.body});
    response.status = reply.status;
    response.body = std::move(reply.body);
    reply.headers.try_emplace("Content-Type", "application/octet-stream");
    response.headers.insert(reply.headers.begin(), reply.headers.end());
  };
  server_->Get("/.{0,200}", serve).Post("/.{0,200}", serve);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_keep_alive_max_count(1).set_keep_alive_timeout(2).set_tcp_nodelay(true);
  server_->set_payload_max_length(kMaxRequestBody);

  // httplib's own options would let a second server share the port.
  auto listening = std::make_shared<int>();
  server_->set_socket_options([listening](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    *listening = socket;
  });
  const int bound = port == 0 ? server_->bind_to_any_port(ip) : server_->bind_to_port(ip, port) ? port : -1;
  if (bound < 0) throw std::runtime_error("cannot listen on " + ip + ":" + std::to_string(port));
  listen(*listening, SOMAXCONN);  // with httplib's backlog of 5, a burst of clients waits a second
  url_ = "http://" + ip + ":" + std::to_string(bound);

  listener_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();  // a stop before that would be lost
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  resumed_.notify_all();
  server_->stop();
  listener_.join();
}

void HttpServer::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void HttpServer::SetScript(const std::string& path, Script script) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(script);
}

void HttpServer::Answer(const std::string& path, HttpReply reply) {
  SetScript(path, [reply = std::move(reply)](const HttpRequest&) { return reply; });
}

void HttpServer::Stall(const std::string& path) {
  SetScript(path, [this](const HttpRequest&) {
    Hold();
    return std::nullopt;
  });
}

void HttpServer::Hold() {
  std::unique_lock lock(mutex_);
  resumed_.wait(lock, [this, seen = resumptions_] { return ending_ || resumptions_ != seen; });
}

void HttpServer::Resume() {
  std::lock_guard lock(mutex_);
  ++resumptions_;
  resumed_.notify_all();
}

HttpReply HttpServer::Serve(const HttpRequest& request) {
  Script script;
  Handler route;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = scripts_.find(request.path); found != scripts_.end()) script = found->second;
    if (const auto found = routes_.find(request.path); found != routes_.end()) route = found->second;
  }
  if (script) {
    if (std::optional<HttpReply> reply = script(request)) return *std::move(reply);
  }
  return route ? route(request) : HttpReply{.status = kStatusNotFound};
}

}  // namespace veltro::service
