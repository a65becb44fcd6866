#include "tests/service/room/raw_client.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/bytes.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

RawClient::RawClient(const service::RoomServer& server, Transport transport)
    : transport_(transport), fd_(socket(AF_INET, transport == kTcp ? SOCK_STREAM : SOCK_DGRAM, 0)) {
  const timeval patience{.tv_sec = kPatience / 1s};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(server.port()), .sin_addr = {htonl(server.ip())}};
  EXPECT_EQ(connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

RawClient::~RawClient() { close(fd_); }

void RawClient::Send(std::string_view hex) {
  const CBIBuffer bytes = Hex(hex);
  if (bytes.front() == 0x28) return SendBytes(bytes);
  CBIPack packet;
  packet.Adduint8(0x02);
  packet.Adduint16(static_cast<uint16_t>(bytes.size() + 4));
  packet.AddBuf(bytes);
  packet.Adduint8(0x03);
  SendBytes(packet.bytes());
}

void RawClient::SendBytes(ByteSpan bytes) {
  EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), std::ssize(bytes));
}

bool RawClient::Read(CBIBuffer& packet, size_t size) {
  const size_t had = packet.size();
  packet.resize(size);
  const ssize_t read = recv(fd_, &packet[had], size - had, transport_ == kTcp ? MSG_WAITALL : 0);
  packet.resize(read > 0 ? had + read : 0);
  return read > 0;
}

CBIBuffer RawClient::Receive() {
  CBIBuffer packet;
  if (!Read(packet, transport_ == kTcp ? 9 : 0xFFFF)) return {};
  const bool binary = packet[0] == 0x02;
  const size_t size = binary ? LoadInteger<uint16_t>(&packet[1])
                             : LoadInteger<uint32_t>(&packet[1]) + LoadInteger<uint32_t>(&packet[5]) + 10;
  if (transport_ == kTcp && !Read(packet, size)) return {};
  EXPECT_EQ(packet.size(), size);
  if (!binary) return packet;
  EXPECT_EQ(packet.back(), 0x03);
  return {packet.begin() + 3, packet.end() - 1};
}

void RawClient::Expect(std::string_view pattern) {
  const std::string received = ToHex(Receive());
  EXPECT_EQ(fnmatch(WithoutSpaces(std::string(pattern)).c_str(), WithoutSpaces(received).c_str(), 0), 0)
      << "expected " << pattern << "\nreceived " << received;
}

}  // namespace veltro::test
