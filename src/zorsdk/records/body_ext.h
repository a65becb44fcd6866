#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

// Up to three values that a request attaches to the head of its protobuf-framed packet.
struct tagSimpleBodyExt {
  std::optional<uint32_t> value1;
  std::optional<uint32_t> value2;
  std::optional<uint32_t> value3;

  bool operator==(const tagSimpleBodyExt&) const = default;
};

}  // namespace veltro
