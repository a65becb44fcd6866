/*
 * Walks the text one UTF-8 character at a time: CharacterLength checks and measures the next one,
 * and Shown copies it or escapes it, then moves on by that length.
 */
#include "shown.h"

#include <cstdio>

namespace {

// The length of the UTF-8 character that `text` begins with, or 0 where its first byte begins none.
size_t CharacterLength(std::string_view text) {
  // Where char is signed, a byte such as 0xC2 would be negative and pass for ASCII below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || text.size() < length) return 0;
  // The mask keeps the lead's payload bits, 0x1F, 0x0F or 0x07: C3 A9 gives 3, then 3 << 6 | 0x29
  // = 0xE9.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Neither a longer form of a shorter character, nor a surrogate, nor beyond U+10FFFF.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string Shown(std::string_view text, bool is_logged) {
  std::string shown;
  const auto escape = [&](std::string_view bytes) {
    for (const unsigned char byte : bytes) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  };
  for (size_t length = 0; !text.empty(); text.remove_prefix(length)) {
    length = CharacterLength(text);
    const unsigned char lead = static_cast<unsigned char>(text.front());
    if (length == 0) {
      // Only one byte is passed over, so that the next may begin a character: E2 41 becomes \xE2A.
      // A length of 0 would never end the loop.
      length = 1;
      escape(text.substr(0, 1));
    } else if ((length == 1 && (lead < 0x20 || lead == 0x7F)) ||
               (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)) {
      escape(text.substr(0, length));
    } else if (lead == '\\' && !is_logged) {
      // Doubled, so that a backslash in the text can't be taken for the start of an escape.
      shown += "\\\\";
    } else {
      shown += text.substr(0, length);
    }
  }
  return shown;
}
