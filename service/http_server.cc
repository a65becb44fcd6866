/*
 * Runs an HTTP server whose answers can be changed while it serves. The constructor binds the port
 * and starts a listener thread; httplib then calls Serve on its worker threads, and Serve asks the
 * path's script first and its route second. One mutex guards both tables and the state that holds
 * requests back. Handlers and scripts run without that lock, so they may call back into the
 * server.
 */
#include "service/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace veltro::service {
namespace {

constexpr size_t kWorkers = 32;  // a held request occupies one
constexpr size_t kMaxRequestBody = 1 << 20;

// httplib does not say why it could not listen, so a socket of our own tries the same and keeps the error.
std::error_code ListenError(const std::string& ip, uint16_t port) {
  sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return {};
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return {errno, std::system_category()};
  const int on = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool listens =
      bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(probe, 1) == 0;
  // errno belongs to whichever of bind and listen failed, and is read before close can change it.
  const std::error_code error = listens ? std::error_code() : std::error_code(errno, std::system_category());
  close(probe);
  return error;
}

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
  // Longer paths match neither pattern and never reach Serve.
  server_->Get("/.{0,200}", serve).Post("/.{0,200}", serve);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // One request per connection, so that an idle client does not keep a worker.
  server_->set_keep_alive_max_count(1).set_keep_alive_timeout(2).set_tcp_nodelay(true);
  server_->set_payload_max_length(kMaxRequestBody);

  // httplib's own options would let a second server share the port.
  auto listening = std::make_shared<int>();
  // The callback stays in the server after the constructor returns, hence the shared pointer. It
  // remembers the socket so that listen can be called on it again below.
  server_->set_socket_options([listening](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    *listening = socket;
  });
  const int bound = port == 0 ? server_->bind_to_any_port(ip) : server_->bind_to_port(ip, port) ? port : -1;
  if (bound < 0) {
    const std::string where = "cannot listen on " + ip + ":" + std::to_string(port);
    // ListenError gives nothing when the address is not numeric IPv4 or when its own attempt
    // succeeds; then the plain error is thrown.
    if (const std::error_code error = ListenError(ip, port)) throw std::system_error(error, where);
    throw std::runtime_error(where);
  }
  listen(*listening, SOMAXCONN);  // with httplib's backlog of 5, a burst of clients waits a second
  url_ = "http://" + ip + ":" + std::to_string(bound);

  listener_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();  // a stop before that would be lost
}

// Held requests are freed first: the listener thread ends only when its workers are done, and a
// worker waiting in Hold would keep the join from returning.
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
  // The count is captured under the lock on arrival, so one Resume frees the requests already
  // waiting and not those that come later.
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
    // Both are copied, so a script may wait in Hold or be replaced while it runs. A stalled
    // request gets the route that stood when it arrived.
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
