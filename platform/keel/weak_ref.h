#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "keel/ref_count.h"

namespace veltro {
namespace kl::internal {

// The untyped half of CRefObjectProxy.
class HostCell : public CRefCountSafe {
 public:
  // Marks, for as long as it lives, a call in flight into a host that is not counted.
  class Visit {
   public:
    explicit Visit(HostCell& cell);
    Visit(const Visit&) = delete;
    ~Visit();

   protected:
    void* host_ = nullptr;

   private:
    friend HostCell;
    CScopePtr<HostCell> cell_;
    std::thread::id thread_ = std::this_thread::get_id();
    Visit* next_ = nullptr;
  };

 protected:
  explicit HostCell(void* host) : host_(host) {}

  // Returns once no other thread is visiting the previous host.
  void Exchange(void* host);

  std::mutex mutex_;  // guards host_ and visits_
  void* host_;

 private:
  std::condition_variable visit_ended_;
  Visit* visits_ = nullptr;
};

template <class Host>
class HostVisit : HostCell::Visit {
 public:
  using Visit::Visit;
  explicit operator bool() const { return host_ != nullptr; }
  Host* get() const { return static_cast<Host*>(host_); }
  Host* operator->() const { return get(); }
  Host& operator*() const { return *get(); }
};

}  // namespace kl::internal

// The one detachable weak reference: a counted box around a pointer to a host that may go away. Any thread.
//
//   if (auto host = proxy->GetHost()) host->DoSomething();
//
// A counted host is held by the result, and is not handed out once its count has reached 0. Any other host is protected
// the other way round: SetHost waits until the results held on other threads are gone, so it must not be called under a
// lock that the host's methods take. A host may detach, and die, from inside a call that reached it this way.
template <class Host>
class CRefObjectProxy final : public kl::internal::HostCell {
 public:
  explicit CRefObjectProxy(Host* host = nullptr) : HostCell(host) {}

  void SetHost(Host* host) { Exchange(host); }

  auto GetHost() {
    if constexpr (std::is_base_of_v<CRefCountSafe, Host>) {
      std::lock_guard lock(mutex_);
      auto* host = static_cast<Host*>(host_);
      return CScopePtr<Host>::Adopt(host && host->TryAddRef() ? host : nullptr);
    } else {
      return kl::internal::HostVisit<Host>(*this);
    }
  }
};

template <class Host>
using WeakRef = CScopePtr<CRefObjectProxy<Host>>;

// The host's end of a weak reference: a member that detaches when the host dies. A host that is not counted, and is
// reached from other threads, calls Detach first thing in its destructor.
template <class Host>
class WeakOwner {
 public:
  explicit WeakOwner(Host* host) : proxy_(MakeRef<CRefObjectProxy<Host>>(host)) {}
  WeakOwner(const WeakOwner&) = delete;
  ~WeakOwner() { Detach(); }

  void Detach() { proxy_->SetHost(nullptr); }
  const WeakRef<Host>& ref() const { return proxy_; }

 private:
  const WeakRef<Host> proxy_;
};

// Base of the sink templates. A sink implements a counted event interface for a host and drops what comes after the
// host has gone:
//
//   template <class Host>
//   struct CDoorSink final : CKLRefSink<IDoorSink, Host> {
//     void OnOpened(int door) override { this->Forward(&Host::OnOpened, door); }
//   };
template <class Interface, class Host>
class CKLRefSink : public Interface {
 public:
  void SetHost(Host* host) { proxy_->SetHost(host); }
  auto GetHost() { return proxy_->GetHost(); }

 protected:
  template <class Method, class... Args>
  void Forward(Method method, Args&&... args) {
    if (auto host = GetHost()) (host.get()->*method)(std::forward<Args>(args)...);
  }

 private:
  const WeakRef<Host> proxy_ = MakeRef<CRefObjectProxy<Host>>();
};

// A host's member that creates its sink and detaches it again; whoever raises the events may keep the sink for longer.
template <class Sink>
class CKLRefSinkPtr {
 public:
  template <class Host>
  explicit CKLRefSinkPtr(Host* host) {
    sink_->SetHost(host);
  }
  CKLRefSinkPtr(const CKLRefSinkPtr&) = delete;
  ~CKLRefSinkPtr() { Detach(); }

  void Detach() { sink_->SetHost(nullptr); }
  Sink* get() const { return sink_; }
  Sink* operator->() const { return sink_; }
  operator Sink*() const { return sink_; }

 private:
  const CScopePtr<Sink> sink_ = MakeRef<Sink>();
};

}  // namespace veltro
