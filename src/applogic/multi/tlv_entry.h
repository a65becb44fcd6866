#pragma once

#include <concepts>
#include <cstdint>

#include "keel/pack.h"

namespace veltro::FlintKit::AppMultiCmdCodec {

struct tagTlvEntry {
  uint16_t wType = 0;
  CBIBuffer bufValue;

  bool operator==(const tagTlvEntry&) const = default;
};

// A number as it stands on the wire.
template <std::unsigned_integral T>
CBIBuffer Packed(T value) {
  CBIBuffer bytes(sizeof value);
  StoreInteger(bytes.data(), value);
  return bytes;
}

}  // namespace veltro::FlintKit::AppMultiCmdCodec
