/*
 * Formats printf arguments through a fixed buffer on the stack.
 */
#include "client/common/client_text.h"

#include <cstdarg>
#include <cstdio>

namespace veltro::av {

std::string FormatString(const char* format, ...) {
  // 1024 bytes: 1023 characters and the NUL.
  char text[kMaxFormattedLength + 1] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace veltro::av
