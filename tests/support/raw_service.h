#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "keel/sync.h"
#include "keel/thread.h"

namespace veltro::test {

// Binds a socket to a free loopback port and returns the port.
uint16_t BindToLoopback(int socket);

// A loopback service that answers whatever comes with the exact bytes it was given, and then ends the connection.
class RawService {
 public:
  enum class Ending {
    kClose,  // a close that waits for the client's, so that no reset can overtake the bytes
    kReset,  // a reset once the bytes have arrived
  };

  RawService();
  RawService(const RawService&) = delete;
  ~RawService();

  std::string url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
  void Reply(std::string bytes, Ending ending = Ending::kClose) { reply_.Set({std::move(bytes), ending}); }

 private:
  void Serve();

  const int listener_;
  const uint16_t port_;
  kl::Guarded<std::pair<std::string, Ending>> reply_;
  std::atomic<bool> stopping_ = false;
  kl::Thread thread_;
};

// A loopback port that is bound and never listened on, so that a connection to it is refused.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  ~RefusingPort();

  const std::string& url() const { return url_; }

 private:
  const int socket_;
  const std::string url_;
};

}  // namespace veltro::test
