#include "keel/net.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "keel/text.h"

namespace veltro {

std::string klnet_iptostr(uint32_t ip) {
  return kl::Format("%u.%u.%u.%u", ip >> 24, ip >> 16 & 0xFF, ip >> 8 & 0xFF, ip & 0xFF);
}

std::optional<uint32_t> klnet_strtoip(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool klsocket_setrecvbufsize(int socket, int bytes) {
  return setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

}  // namespace veltro
