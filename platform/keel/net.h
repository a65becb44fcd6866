#pragma once

#include <cstdint>
#include <optional>
#include <string>

// IPv4 addresses are in host order throughout the library: 0x7F000001 is 127.0.0.1.
namespace veltro {

inline constexpr uint32_t kLoopbackIp = 0x7F000001;

std::string klnet_iptostr(uint32_t ip);
std::optional<uint32_t> klnet_strtoip(const std::string& text);

bool klsocket_setrecvbufsize(int socket, int bytes);

}  // namespace veltro
