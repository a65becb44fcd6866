#pragma once

#include <cstdint>

namespace veltro {

// Translates the servers' results into the public codes 0 and 10001..10010.
struct CErrorCodeMap {
  // The application server's answer to a room application.
  static int ConvertAppMultiCsError(uint32_t result);
  // The room server's answer to a command. Like 0, -1 is success.
  static int ConvertInterMultiCsError(int32_t result);
};

}  // namespace veltro
