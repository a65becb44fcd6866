/*
 * Converts text between UTF-8, UTF-16 and GBK through one iconv loop, which puts a replacement
 * where it gets stuck and goes on. Two of the conversions pass through UTF-16 on the way. ASCII
 * lowering and printf formatting stand apart.
 */
#include "keel/text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace veltro {
namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

template <class Out, class In>
Out Convert(In input, const char* from, const char* to, const Out& replacement) {
  constexpr size_t kUnit = sizeof(typename In::value_type);
  const iconv_t converter = iconv_open(to, from);
  if (reinterpret_cast<intptr_t>(converter) == -1) return input.empty() ? Out() : replacement;

  Out output;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  for (size_t in_left = input.size() * kUnit; in_left > 0;) {
    typename Out::value_type chunk[256];
    char* out = reinterpret_cast<char*>(chunk);
    size_t out_left = sizeof chunk;
    // E2BIG only means that the chunk is full; the next pass carries on from where iconv stopped.
    const bool stuck = iconv(converter, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) && errno != E2BIG;
    output.append(chunk, (sizeof chunk - out_left) / sizeof chunk[0]);
    // Skips one input unit: from UTF-8, the bytes 61 FF 62 give a, U+FFFD, b. The input is whole
    // units, so in_left cannot wrap below zero.
    if (stuck) {
      output += replacement;
      in += kUnit;
      in_left -= kUnit;
    }
  }
  iconv_close(converter);
  return output;
}

}  // namespace

kl::strutf16 bi_utf82utf16(std::string_view utf8) { return Convert<kl::strutf16>(utf8, "UTF-8", kUtf16, u"\uFFFD"); }

kl::strutf8 bi_utf162utf8(std::u16string_view utf16) { return Convert<std::string>(utf16, kUtf16, "UTF-8", "\uFFFD"); }

std::string kl::ValidUtf8(std::string_view bytes) { return bi_utf162utf8(bi_utf82utf16(bytes)); }

std::string kl::GbkToUtf8(std::string_view gbk) { return Convert<std::string>(gbk, "GBK", "UTF-8", "\uFFFD"); }

std::string kl::Utf8ToGbk(std::string_view utf8) {
  // By way of UTF-16, a three-byte character that GBK lacks costs one '?', not three.
  return Convert<std::string>(std::u16string_view(bi_utf82utf16(utf8)), kUtf16, "GBK", "?");
}

std::string kl::ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return text;
}

std::string kl::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? length : 0, '\0');
  // The first vsnprintf used the arguments up, so they are started again.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace veltro
