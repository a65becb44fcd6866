#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace veltro::service {

inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusNotFound = 404;

struct HttpRequest {
  std::string path;
  std::string target;  // the path with its query, as sent
  std::map<std::string, std::string> headers;
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
};

// Answers GET and POST by path, on threads of its own. Any thread may call; the lock guards the routes and the scripts.
class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  // Sees a request before its route does, and answers it instead by returning a reply.
  using Script = std::function<std::optional<HttpReply>(const HttpRequest&)>;

  // Listens at once, on a free port when `port` is 0. Throws `std::runtime_error` when it cannot.
  explicit HttpServer(const std::string& ip = "127.0.0.1", uint16_t port = 0);
  ~HttpServer();

  const std::string& url() const { return url_; }

  void Route(const std::string& path, Handler handler);

  // Replaces the path's script; an empty one restores the route's own answers. Scripts run concurrently.
  void SetScript(const std::string& path, Script script);
  // A script that always gives `reply`.
  void Answer(const std::string& path, HttpReply reply);
  // A script that always stalls.
  void Stall(const std::string& path);
  // For scripts: keeps the client waiting until `Resume` is called or the server ends.
  void Hold();
  // Lets the requests held so far go on; stalled ones get their route's answer.
  void Resume();

 private:
  HttpReply Serve(const HttpRequest& request);

  std::mutex mutex_;
  std::condition_variable resumed_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, Script> scripts_;
  uint64_t resumptions_ = 0;
  bool ending_ = false;

  std::string url_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
};

}  // namespace veltro::service
