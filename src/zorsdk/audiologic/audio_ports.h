#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "avox/avox.h"
#include "keel/sync.h"
#include "zorsdk/audiologic/audio_sink.h"

namespace veltro {

// The audio logic's media engine and its sink, either of which may be missing. Any thread.
class AudioPorts {
 public:
  AudioPorts(IAvox* engine, IAudioSink* sink) : engine_(engine), sink_(sink) {}

  void Disconnect();

  CScopePtr<IAvox> engine() const { return engine_.Get(); }
  bool HasSink() const { return sink_.Get() != nullptr; }

  // Calls an operation of the engine. Gives its result, or nothing when there is no engine; for an operation without a
  // result, whether there was one.
  template <class Operation, class... Args>
  auto Call(Operation operation, const Args&... args) const {
    const CScopePtr<IAvox> avox = engine();
    if constexpr (std::is_void_v<decltype((avox->*operation)(args...))>) {
      if (avox) (avox->*operation)(args...);
      return avox != nullptr;
    } else {
      return avox ? std::optional((avox->*operation)(args...)) : std::nullopt;
    }
  }

  // The same for an operation that answers yes or no. Without an engine the answer is no.
  template <class Operation, class... Args>
  bool Ask(Operation operation, const Args&... args) const {
    return Call(operation, args...).value_or(false);
  }

  void ReportStart(const std::string& device_id, bool started) const;
  void ReportStop(const std::string& device_id) const;
  // An empty batch is not reported.
  void ReportSwitch(const tagUserSwitch& change) const;

 private:
  kl::Guarded<CScopePtr<IAvox>> engine_;
  kl::Guarded<CScopePtr<IAudioSink>> sink_;
};

}  // namespace veltro
