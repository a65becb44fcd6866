/*
 * Runs libpulse's main loop on a thread of its own, under a lock that the loop gives up while it
 * polls. Start dials and waits for the first survey, while Serve iterates the loop and dials again
 * after a loss. A ready context subscribes to changes, and a change asks for a survey: Note
 * collects the lists, and EndSurvey adds the defaults and hands the result to the observer.
 * Exceptions from these callbacks are kept by Shield until Serve can throw them again.
 */
#include "os/pulse_connection.h"

#include <poll.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "keel/fault_report.h"

namespace veltro::os {
namespace {

constexpr std::chrono::seconds kRedialInterval{1};

constexpr pa_usec_t kPeriod = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackLatency = 40 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kMaxBacklog = 500 * PA_USEC_PER_MSEC;  // beyond it, recorded sound is dropped
// PulseAudio reads this value in a buffer attribute as a request for its own default.
constexpr uint32_t kServersChoice = UINT32_MAX;

// Left to itself, the server would hide the loss of a device by moving the stream to another.
constexpr auto kStreamFlags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

PulseConnection& Self(void* self) { return *static_cast<PulseConnection*>(self); }

// libpulse gives null for a property that is not set, and a std::string must not be built from
// null.
std::string Text(const char* text) { return text ? text : ""; }

// The callback still comes.
void Forget(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

pa_sample_spec Format(uint32_t channels) {
  return {.format = PA_SAMPLE_S16NE, .rate = PulseConnection::kRate, .channels = static_cast<uint8_t>(channels)};
}

// Turns the lengths into bytes of the given format. In stereo at 48 kHz a frame is 4 bytes, so 10
// ms are 480 frames or 1920 bytes, 40 ms are 7680 bytes and 500 ms are 96000.
pa_buffer_attr Buffering(const pa_sample_spec& format) {
  const auto bytes = [&](pa_usec_t length) { return static_cast<uint32_t>(pa_usec_to_bytes(length, &format)); };
  return {.maxlength = bytes(kMaxBacklog),
          .tlength = bytes(kPlaybackLatency),
          .prebuf = kServersChoice,
          .minreq = bytes(kPeriod),
          .fragsize = bytes(kPeriod)};
}

PulseSurvey::Device DeviceOf(const auto& info) {
  return {Text(info.name), Text(info.description), info.index, info.sample_spec.channels};
}

void Add(PulseSurvey& survey, const pa_source_info& info) { survey.sources.push_back(DeviceOf(info)); }

void Add(PulseSurvey& survey, const pa_sink_info& info) {
  survey.sinks.emplace_back(DeviceOf(info)).monitor = Text(info.monitor_source_name);
}

void Add(PulseSurvey& survey, const pa_sink_input_info& info) {
  survey.playbacks.push_back({info.index, info.sink,
                              Text(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID)),
                              Text(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY))});
}

void DisconnectIfReady(pa_stream* stream, void*) {
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
}

}  // namespace

// A stream that the server has yet to accept cannot be withdrawn, and must not be left to open a microphone later.
void PulseStreamCloser::operator()(pa_stream* stream) const {
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  // Set before the attempt below, so that a stream still being created is disconnected once it
  // becomes ready. The context holds a reference of its own, which keeps the stream there for that
  // callback after the release here.
  pa_stream_set_state_callback(stream, DisconnectIfReady, nullptr);
  DisconnectIfReady(stream, nullptr);
  pa_stream_unref(stream);
}

void ReadPulseStream(pa_stream* stream, std::vector<int16_t>& samples) {
  const void* data = nullptr;
  // A piece must be dropped before the next can be peeked at, and a hole, which has a length but
  // no data, is dropped too. Zero bytes mean that the buffer is empty, and then there is nothing
  // to drop.
  for (size_t bytes = 0; pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0; pa_stream_drop(stream)) {
    const auto* const first = static_cast<const int16_t*>(data);  // null for a hole
    if (first) samples.insert(samples.end(), first, first + bytes / sizeof(int16_t));
  }
}

PulseConnection::PulseConnection(Scope scope, Observer observer) : scope_(scope), observer_(std::move(observer)) {}

// The thread has to be gone before HangUp touches the context without the lock, and the loop is
// freed last because the context works through its API.
PulseConnection::~PulseConnection() {
  Stop();
  HangUp();
  if (loop_) pa_mainloop_free(loop_);
}

PulseConnection::Answer PulseConnection::Start() {
  Hold hold(lock_);
  loop_ = pa_mainloop_new();
  if (!loop_) return Answer::kAbsent;
  const auto poll = [](pollfd* descriptors, unsigned long count, int timeout, void* self) {
    return Self(self).Poll(descriptors, count, timeout);
  };
  // With libpulse's own poll, the lock would stay held for as long as the server is silent.
  pa_mainloop_set_poll_func(loop_, poll, this);
  Dial();
  if (!IsAlive()) return Answer::kAbsent;

  thread_ = kl::Thread(
      "PulseAudio", [this] { Serve(); }, [this](const std::string& cause) { Fail(cause); });
  if ((refusal_ = thread_.error())) {
    // Stop takes the lock itself, and the mutex is not recursive.
    hold.unlock();
    Stop();
    return Answer::kAbsent;
  }
  // After a stall the thread stays, so a late answer can still reach the observer.
  if (!WaitPatiently(hold, [this] { return surveyed_ || !IsAlive(); })) return Answer::kStalled;
  if (surveyed_) return Answer::kReady;
  hold.unlock();
  Stop();
  return Answer::kAbsent;
}

void PulseConnection::Stop() {
  // Serve needs the lock to see stopping_ and return, so a join under the lock would not end.
  kl::Thread ending;  // joined after the lock is released
  const Hold hold(lock_);
  stopping_ = true;
  ending = std::move(thread_);
  // The thread may be asleep in Poll or in Serve's wait before a redial; this wakes the first, and
  // Wake the second.
  if (loop_) pa_mainloop_wakeup(loop_);
  Wake();
}

PulseStream PulseConnection::Play(const std::string& sink, uint32_t channels) {
  const pa_sample_spec format = Format(channels);
  const pa_buffer_attr buffering = Buffering(format);
  PulseStream stream = NewStream("Playback", format);
  if (!stream || pa_stream_connect_playback(stream.get(), sink.c_str(), &buffering, kStreamFlags, nullptr, nullptr)) {
    return nullptr;
  }
  return stream;
}

PulseStream PulseConnection::Record(const std::string& source, uint32_t channels, std::optional<uint32_t> playback) {
  const pa_sample_spec format = Format(channels);
  const pa_buffer_attr buffering = Buffering(format);
  PulseStream stream = NewStream("Capture", format);
  // The playback to listen to has to be set before the stream connects, hence the order of these
  // conditions.
  if (!stream || (playback && pa_stream_set_monitor_stream(stream.get(), *playback)) ||
      pa_stream_connect_record(stream.get(), source.c_str(), &buffering, kStreamFlags)) {
    return nullptr;
  }
  return stream;
}

PulseStream PulseConnection::NewStream(const char* name, const pa_sample_spec& format) {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return nullptr;
  return PulseStream(pa_stream_new(context_, name, &format, nullptr));
}

void PulseConnection::Dial() {
  HangUp();
  context_ = pa_context_new(pa_mainloop_get_api(loop_), nullptr);  // the mixer shows the host's own name
  if (!context_) return;
  const auto on_state = [](pa_context*, void* self) { Shield(self, &PulseConnection::OnStateChanged); };
  const auto on_event = [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    Shield(self, &PulseConnection::Survey);
  };
  // Both callbacks are in place before the connection begins, so that no change of state is
  // missed.
  pa_context_set_state_callback(context_, on_state, this);
  pa_context_set_subscribe_callback(context_, on_event, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) HangUp();
}

void PulseConnection::HangUp() {
  // The answers to a survey under way are lost with its context. Were survey_ left set, the next
  // connection's Survey would mark itself stale and ask for nothing.
  survey_.reset();
  if (!context_) return;
  pa_context_disconnect(context_);
  pa_context_unref(std::exchange(context_, nullptr));
}

bool PulseConnection::IsAlive() const { return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

void PulseConnection::Serve() {
  Hold hold(lock_);
  while (!stopping_) {
    kl::FaultPoint();
    const bool served = IsAlive() && pa_mainloop_iterate(loop_, 1, nullptr) >= 0;
    // Looked at before the result, because Shield ends the loop, which would otherwise pass for a
    // lost server and lead to a redial.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (served) {
      Wake();
      continue;
    }
    HangUp();
    observer_({});
    Wake();
    // False means that the interval passed without a stop, so it is time to dial; a mere Wake does
    // not cut the wait short.
    if (!changed_.wait_for(hold, kRedialInterval, [this] { return stopping_; })) Dial();
  }
}

// The only time that the loop lets go of the lock.
int PulseConnection::Poll(pollfd* descriptors, unsigned long count, int timeout) {
  lock_.unlock();
  const int result = poll(descriptors, count, timeout);
  // libpulse looks at errno after a failed poll, and taking the lock may change it.
  const int error = errno;
  lock_.lock();
  errno = error;
  return result;
}

void PulseConnection::OnStateChanged() {
  // A lost connection needs nothing here, since Serve notices it through IsAlive.
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  int subjects = PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER;
  if (scope_ == Scope::kDevicesAndPlaybacks) subjects |= PA_SUBSCRIPTION_MASK_SINK_INPUT;
  // Subscribing before the survey leaves no gap: a change made while the lists are read raises an
  // event and so another survey.
  Forget(pa_context_subscribe(context_, static_cast<pa_subscription_mask_t>(subjects), nullptr, nullptr));
  Survey();
}

// The server answers in the order in which it is asked.
void PulseConnection::Survey() {
  // One survey runs at a time. Five changes during it set the same flag, and EndSurvey then starts
  // a single new one.
  stale_ = survey_.has_value();
  if (stale_) return;
  survey_.emplace();
  incomplete_ = false;
  Forget(pa_context_get_source_info_list(context_, Note<pa_source_info>, this));
  Forget(pa_context_get_sink_info_list(context_, Note<pa_sink_info>, this));
  if (scope_ == Scope::kDevicesAndPlaybacks) {
    Forget(pa_context_get_sink_input_info_list(context_, Note<pa_sink_input_info>, this));
  }
  // Asked for last, so its answer also marks the end of the lists.
  const auto on_server = [](pa_context*, const pa_server_info* server, void* self) {
    Shield(self, [server](PulseConnection& connection) { connection.EndSurvey(server); });
  };
  Forget(pa_context_get_server_info(context_, on_server, this));
}

// Called with `end` at 0 for an entry, above 0 after the last one, when `info` is null, and below
// 0 on failure. Two sinks thus make three calls, of which two add a device.
template <class Info>
void PulseConnection::Note(pa_context*, const Info* info, int end, void* self) {
  Shield(self, [info, end](PulseConnection& connection) {
    if (end < 0) connection.incomplete_ = true;
    if (end == 0 && connection.survey_) Add(*connection.survey_, *info);
  });
}

// An exception must not pass through libpulse, which is C: the loop is ended, and Serve throws it again.
void PulseConnection::Shield(void* self, const auto& step) {
  PulseConnection& connection = Self(self);
  try {
    std::invoke(step, connection);
  } catch (...) {
    connection.failure_ = std::current_exception();
    pa_mainloop_quit(connection.loop_, 1);
  }
}

// The connection ends as when the server goes, and is not dialled again: streams fail, and observers see no server.
void PulseConnection::Fail(const std::string& cause) {
  {
    const Hold hold(lock_);
    HangUp();
    // The observer may throw here as well; that is swallowed so that waiting threads are still
    // woken and the first cause is reported.
    try {
      observer_({});
    } catch (...) {
    }
    Wake();
  }
  kl::ReportFault("The sound server's connection stopped: " + cause);
}

void PulseConnection::EndSurvey(const pa_server_info* server) {
  // Taken out first, or the Survey call below would find one still under way and ask for nothing.
  std::optional<PulseSurvey> survey = std::exchange(survey_, std::nullopt);
  // A survey with a part missing is not passed on, as the observer would take the gap for devices
  // that have gone.
  if (survey && server && !incomplete_) {
    survey->default_source = Text(server->default_source_name);
    survey->default_sink = Text(server->default_sink_name);
    surveyed_ = true;
    observer_(*survey);
  }
  if (stale_) Survey();
}

}  // namespace veltro::os
