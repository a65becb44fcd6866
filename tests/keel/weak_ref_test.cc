#include "keel/weak_ref.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "keel/sync.h"
#include "keel/thread.h"

namespace veltro {
namespace {

struct Counted : CRefCountSafe {
  ~Counted() override { on_destroy(); }
  std::function<void()> on_destroy;
  WeakOwner<Counted> weak{this};
};

TEST(WeakRef, HoldsACountedHostForTheCallButNeverRevivesIt) {
  auto host = MakeRef<Counted>();
  const WeakRef<Counted> weak = host->weak.ref();
  bool destroyed = false;
  host->on_destroy = [&] {
    destroyed = true;
    EXPECT_FALSE(weak->GetHost());  // not yet detached
  };

  CScopePtr<Counted> held = weak->GetHost();
  host = nullptr;
  held = held.get();
  EXPECT_FALSE(destroyed);
  held = nullptr;
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(weak->GetHost());
}

struct IBellSink : CRefCountSafe {
  virtual void OnRing() = 0;
};

template <class Host>
struct CBellSink final : CKLRefSink<IBellSink, Host> {
  void OnRing() override { this->Forward(&Host::OnRing); }
};

struct Listener {
  explicit Listener(std::function<void()>& on_ring) : on_ring(on_ring) {}
  void OnRing() { on_ring(); }
  std::function<void()>& on_ring;
  CKLRefSinkPtr<CBellSink<Listener>> sink{this};
};

TEST(WeakRef, DetachingAPlainHostWaitsForTheCallInFlight) {
  CKLEvent entered;
  CKLEvent gone;
  std::atomic<int> rings = 0;
  std::function<void()> on_ring = [&] {
    entered.Post();
    EXPECT_FALSE(gone.Wait(std::chrono::milliseconds(50)));
    ++rings;
  };
  auto listener = std::make_unique<Listener>(on_ring);
  const CScopePtr<IBellSink> sink = listener->sink.get();

  const kl::Thread raiser("raiser", [&] { sink->OnRing(); });
  entered.Wait();
  listener.reset();
  EXPECT_EQ(rings, 1);
  gone.Post();
  sink->OnRing();
  EXPECT_EQ(rings, 1);
}

TEST(WeakRef, APlainHostMayDieInsideItsOwnEvent) {
  std::unique_ptr<Listener> listener;
  std::function<void()> on_ring = [&] { listener.reset(); };
  listener = std::make_unique<Listener>(on_ring);
  listener->sink->OnRing();
  EXPECT_FALSE(listener);
}

}  // namespace
}  // namespace veltro
