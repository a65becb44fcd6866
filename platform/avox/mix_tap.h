/*
 * Holds at most one listener, which Start and Stop exchange while Deliver calls it on the
 * delivering thread.
 */
#pragma once

#include <memory>

#include "avox/avox.h"
#include "avox/pcm.h"
#include "keel/sync.h"
#include "keel/weak_ref.h"

namespace veltro::avox {

// A place for one mix callback. Any thread.
class MixTap {
 public:
  // A null callback returns false and leaves the present listener in place.
  bool Start(MixAudioCallback callback, uint32_t kind, void* context) {
    if (callback) Replace(std::make_shared<Listener>(callback, kind, context));
    return callback != nullptr;
  }

  // Waits for a call in flight on another thread.
  void Stop() { Replace(nullptr); }

  bool IsStarted() const { return listener_.Get() != nullptr; }

  void Deliver(uint64_t uin, std::span<const int16_t> samples, AudioFormat format) const {
    // This copy keeps the listener alive through the call, even if it is replaced meanwhile.
    const std::shared_ptr<Listener> listener = listener_.Get();
    if (!listener) return;
    if (auto attached = listener->self.ref()->GetHost()) {
      attached->callback({attached->kind, uin, samples, format.rate, format.channels}, attached->context);
    }
  }

 private:
  struct Listener {
    Listener(MixAudioCallback callback, uint32_t kind, void* context)
        : callback(callback), kind(kind), context(context) {}

    MixAudioCallback callback;
    uint32_t kind;
    void* context;
    // One for each listener, so detaching the old one leaves its successor attached.
    WeakOwner<Listener> self{this};
  };

  void Replace(std::shared_ptr<Listener> listener) {
    // The successor is in place before the old one is detached, so later deliveries already find
    // the new one.
    if (const auto old = listener_.Exchange(std::move(listener))) old->self.Detach();
  }

  kl::Guarded<std::shared_ptr<Listener>> listener_;
};

}  // namespace veltro::avox
