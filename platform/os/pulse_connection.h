#pragma once

// The client side of a PulseAudio server, or of PipeWire in its place.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keel/thread.h"

namespace veltro::os {

// What the server has at one moment. Without a server it is empty.
struct PulseSurvey {
  struct Device {
    std::string name;  // the same from one plugging to the next
    std::string description;
    uint32_t index = 0;
    uint32_t channels = 0;
    std::string monitor;  // of a sink: the source that hears it
  };

  struct Playback {
    uint32_t index = 0;
    uint32_t sink = 0;
    std::string process_id;  // both as its client declares them
    std::string binary;
  };

  std::vector<Device> sources;
  std::vector<Device> sinks;
  std::vector<Playback> playbacks;
  std::string default_source;
  std::string default_sink;
};

struct PulseStreamCloser {
  void operator()(pa_stream* stream) const;
};

// Used and destroyed under its connection's lock.
using PulseStream = std::unique_ptr<pa_stream, PulseStreamCloser>;

// Appends all that a recording stream has received.
void ReadPulseStream(pa_stream* stream, std::vector<int16_t>& samples);

// A connection and the thread that serves it. No server is ever started, and one that goes away is dialled again until
// it is back. A fault of the thread's own, such as want of memory, ends the connection as a server that goes would,
// for good, and the fault report says why. Any thread. The lock guards all of libpulse's objects, and is held while any
// callback runs; nothing that holds it waits for the server.
class PulseConnection {
 public:
  using Hold = std::unique_lock<std::mutex>;
  // Called on the connection's thread after each change.
  using Observer = std::function<void(const PulseSurvey& survey)>;
  enum class Scope { kDevices, kDevicesAndPlaybacks };

  // A server that takes longer to answer is taken to have stalled.
  static constexpr std::chrono::seconds kPatience{3};
  // Of every stream; samples are 16 bits.
  static constexpr uint32_t kRate = 48000;

  PulseConnection(Scope scope, Observer observer);
  PulseConnection(const PulseConnection&) = delete;
  ~PulseConnection();

  // Dials, and waits for the first survey. After kAbsent there is no thread, and nothing more happens.
  enum class Answer { kAbsent, kStalled, kReady };
  Answer Start();
  // After kAbsent: 0, else the errno of the thread that the system refused.
  int refusal() const { return refusal_; }
  // After this, no callback runs. Without the lock.
  void Stop();

  [[nodiscard]] Hold Lock() { return Hold(lock_); }

  // The rest is called with the lock held.

  // The condition is tested whenever the server has been heard from, and after Wake.
  void Wait(Hold& hold, const auto& condition) { changed_.wait(hold, condition); }
  bool WaitPatiently(Hold& hold, const auto& condition) { return changed_.wait_for(hold, kPatience, condition); }
  void Wake() { changed_.notify_all(); }

  // A stream is returned before the server has accepted it, and fails when its device goes. Null without a server.
  PulseStream Play(const std::string& sink, uint32_t channels);
  // With `playback`, a sink's monitor hears that stream alone.
  PulseStream Record(const std::string& source, uint32_t channels, std::optional<uint32_t> playback = {});

 private:
  void Dial();
  void HangUp();
  bool IsAlive() const;
  void Serve();
  int Poll(pollfd* descriptors, unsigned long count, int timeout);
  void OnStateChanged();
  void Survey();
  void EndSurvey(const pa_server_info* server);
  template <class Info>
  static void Note(pa_context*, const Info* info, int end, void* self);
  static void Shield(void* self, const auto& step);
  void Fail(const std::string& cause);
  PulseStream NewStream(const char* name, const pa_sample_spec& format);

  const Scope scope_;
  const Observer observer_;

  std::mutex lock_;
  std::condition_variable changed_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::optional<PulseSurvey> survey_;  // the one under way
  bool stale_ = false;                 // something has changed since it began, so another follows
  bool incomplete_ = false;            // a list was refused or timed out, which does not make it empty
  bool surveyed_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;  // caught in a callback, to be thrown again outside libpulse
  int refusal_ = 0;
  kl::Thread thread_;
};

}  // namespace veltro::os
