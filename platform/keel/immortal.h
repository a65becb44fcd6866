#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace veltro::kl {

// A function-local static that is never destroyed, so a host that exits without shutting the library down pulls nothing
// from under the threads still running:  static kl::Immortal<Registry> registry;
template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) : object_(new (storage_) T(std::forward<Args>(args)...)) {}
  Immortal(const Immortal&) = delete;

  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }

 private:
  alignas(T) std::byte storage_[sizeof(T)];
  T* const object_;
};

}  // namespace veltro::kl
