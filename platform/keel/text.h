#pragma once

#include <string>
#include <string_view>

// Conversions never fail: what is malformed, or has no form in the target, becomes U+FFFD ('?' in GBK).
namespace veltro {
namespace kl {

using strutf8 = std::string;
using strutf16 = std::u16string;

std::string ValidUtf8(std::string_view bytes);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Lowers the ASCII letters.
std::string ToLower(std::string text);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

}  // namespace kl

kl::strutf16 bi_utf82utf16(std::string_view utf8);
kl::strutf8 bi_utf162utf8(std::u16string_view utf16);

}  // namespace veltro
