#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keel/pack.h"
#include "service/room/room_server.h"

namespace veltro::test {

enum Transport { kTcp, kUdp };

// A bare socket that speaks to a room server in hexadecimal. A binary packet is written without its markers and
// length, so it starts with its sequence; a protobuf one, which starts with "28", is written whole.
class RawClient {
 public:
  RawClient(const service::RoomServer& server, Transport transport);
  RawClient(const RawClient&) = delete;
  ~RawClient();

  void Send(std::string_view hex);
  void SendBytes(ByteSpan bytes);

  // The next packet; empty when the server closed the connection or patience ran out.
  CBIBuffer Receive();
  // "?" matches any digit, and a final "*" any rest.
  void Expect(std::string_view pattern);

 private:
  bool Read(CBIBuffer& packet, size_t size);

  const Transport transport_;
  const int fd_;
};

}  // namespace veltro::test
