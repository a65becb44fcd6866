#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "keel/ref_count.h"
#include "keel/weak_ref.h"

// Deferred calls that cannot outlive their owner. The owner is one of
//   a counted object (`this` or a CScopePtr): the call holds it alive until the call is destroyed;
//   a WeakOwner or WeakRef: the call is skipped when the owner has gone, and protects it while it runs.
// The function is a method of the owner, or any other callable, which may then use the owner through a captured `this`.
namespace veltro::base {

using Closure = std::function<void()>;

namespace internal {

template <class T>
CScopePtr<T> Keep(T* owner) {
  static_assert(std::is_base_of_v<CRefCountSafe, T>, "an owner that is not counted needs a WeakOwner");
  return owner;
}
template <class T>
CScopePtr<T> Keep(const CScopePtr<T>& owner) {
  return owner;
}
template <class T>
WeakRef<T> Keep(const WeakOwner<T>& owner) {
  return owner.ref();
}

template <class T>
T* Reach(const CScopePtr<T>& owner) {
  return owner;
}
template <class T>
auto Reach(const WeakRef<T>& owner) {
  return owner->GetHost();
}

template <class Kept, class Function, class... Args>
void Invoke(const Kept& owner, Function&& function, Args&&... args) {
  const auto host = Reach(owner);
  if (!host) return;
  if constexpr (std::is_member_function_pointer_v<std::remove_cvref_t<Function>>) {
    (*host.*function)(std::forward<Args>(args)...);
  } else {
    function(std::forward<Args>(args)...);
  }
}

}  // namespace internal

// Binds copies of `bound`; arguments given at the call follow them. The function's result is discarded.
//
//   CKLTimer timer_{task, base::Bind(weak_, &Room::OnTimer)};
template <class Owner, class Function, class... Bound>
auto Bind(const Owner& owner, Function function, Bound... bound) {
  return [kept = internal::Keep(owner), function = std::move(function), ... bound = std::move(bound)](auto&&... args) {
    internal::Invoke(kept, function, bound..., std::forward<decltype(args)>(args)...);
  };
}

}  // namespace veltro::base
