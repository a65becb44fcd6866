#pragma once

#include <memory>

namespace veltro::avox {

template <auto kDestroy>
struct CDeleter {
  void operator()(auto* object) const { kDestroy(object); }
};

// Owns an object of a C library.
template <class T, auto kDestroy>
using CHandle = std::unique_ptr<T, CDeleter<kDestroy>>;

}  // namespace veltro::avox
