#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <utility>

namespace veltro {

// Base of every counted object. It starts with one reference, its creator's; make it with MakeRef. Any thread.
class CRefCountSafe {
 public:
  CRefCountSafe(const CRefCountSafe&) = delete;
  CRefCountSafe& operator=(const CRefCountSafe&) = delete;

  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }

  void Release() const {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Delete();
  }

  // Adds a reference unless the last one is gone already: an object being destroyed is never revived.
  [[nodiscard]] bool TryAddRef() const {
    int count = count_.load(std::memory_order_relaxed);
    while (count > 0 && !count_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
    }
    return count > 0;
  }

  // For log lines; stale by the time it is read.
  int RefCount() const { return count_.load(std::memory_order_relaxed); }

 protected:
  CRefCountSafe() = default;
  virtual ~CRefCountSafe() = default;

 private:
  [[gnu::noinline]] void Delete() const { delete this; }

  mutable std::atomic<int> count_{1};
};

// Holds one reference on a counted object. Like a plain pointer, one holder is not for two threads at once.
template <class T>
class CScopePtr {
 public:
  CScopePtr() = default;
  CScopePtr(std::nullptr_t) {}
  CScopePtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  CScopePtr(const CScopePtr& other) : CScopePtr(other.object_) {}
  CScopePtr(CScopePtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

  template <class U>
  requires std::convertible_to<U*, T*> CScopePtr(CScopePtr<U> other) : object_(other.Detach()) {}

  ~CScopePtr() {
    if (object_) object_->Release();
  }

  // The old object is released last, so its destructor finds this holder in order.
  CScopePtr& operator=(CScopePtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Takes over a reference that the caller owns.
  static CScopePtr Adopt(T* object) {
    CScopePtr holder;
    holder.object_ = object;
    return holder;
  }

  // Hands the reference to the caller.
  [[nodiscard]] T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  operator T*() const { return object_; }

 private:
  T* object_ = nullptr;
};

template <class T, class... Args>
CScopePtr<T> MakeRef(Args&&... args) {
  return CScopePtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace veltro
