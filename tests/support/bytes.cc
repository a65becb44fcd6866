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

}  // namespace veltro::test
