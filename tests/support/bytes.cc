#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>

#include "keel/text.h"

namespace veltro::test {

CBIBuffer Hex(std::string_view text) {
  CBIBuffer bytes;
  std::string digits;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() == 2) bytes.push_back(std::stoi(std::exchange(digits, {}), nullptr, 16));
  }
  EXPECT_EQ(digits, "") << "half a byte in " << text;
  return bytes;
}

std::string ToHex(ByteSpan bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += kl::Format(text.empty() ? "%02X" : " %02X", byte);
  return text;
}

CBIBuffer ServerPacket(uint32_t seq, uint16_t command, uint64_t uin, uint32_t room_id, ByteSpan rest) {
  CBIPack packet;
  packet.Adduint8(0x02);
  packet.Adduint16(0);
  packet.Adduint32(seq);
  packet.Adduint16(command);
  packet.Adduint64(uin);
  packet.Adduint32(room_id);
  packet.AddBuf(rest);
  packet.Adduint8(0x03);
  packet.Setuint16(static_cast<uint16_t>(packet.GetBufferOutLen()), 1);
  return ToBuffer(packet.bytes());
}

}  // namespace veltro::test
