#include "plox/plox.h"

#include <atomic>
#include <mutex>

#include "keel/fault_report.h"
#include "keel/immortal.h"
#include "plox/source.h"

namespace veltro::plox {
namespace {

constinit std::atomic<LogFunction*> log_function = nullptr;

// The one source and the one engine. Any thread.
class Hook {
 public:
  static Hook& Instance() {
    static kl::Immortal<Hook> hook;
    return *hook;
  }

  void SetSonde(IAvoxSonde* sonde) {
    const std::lock_guard lock(sonde_mutex_);
    sonde_ = sonde;
  }

  // Ends the present source, and then begins the one that `open` makes for the given outlet.
  template <class Open>
  bool Replace(AccompanySource kind, Open open) {
    const std::lock_guard lock(source_mutex_);
    source_ = nullptr;
    kind_ = kind;
    source_ = open([this, kind](std::span<const int16_t> samples, uint32_t sample_rate, uint32_t channels) {
      const std::lock_guard feeding(sonde_mutex_);
      if (sonde_) sonde_->InputAccompany(kind, samples, sample_rate, channels);
    });
    return source_ != nullptr;
  }

  void End() {
    const std::lock_guard lock(source_mutex_);
    source_ = nullptr;
  }

  bool IsOnSystem() {
    const std::lock_guard lock(source_mutex_);
    return source_ && kind_ == AccompanySource::kSystem;
  }

 private:
  std::mutex sonde_mutex_;  // guards sonde_, and is held while it is fed, so that replacing it waits
  IAvoxSonde* sonde_ = nullptr;

  std::mutex source_mutex_;  // guards both below; a source's thread never takes it
  std::unique_ptr<Source> source_;
  AccompanySource kind_ = AccompanySource::kProcess;
};

std::string TextOf(const char* text) { return text ? text : ""; }

}  // namespace

void Log(const std::string& line) {
  if (LogFunction* const log = log_function) log(line.c_str());
}

// The plug-in's own threads, and its sound server's connection, tell of their faults through the same log.
void SetAudioHookLogFunc(LogFunction* log) {
  log_function = log;
  kl::SetFaultReport(log ? +[](const std::string& line) { return Log(line), true; } : nullptr);
}

void SetSondeInstance(IAvoxSonde* sonde) { Hook::Instance().SetSonde(sonde); }

int32_t HookProcess(const char* player_path, int32_t) {
  return Hook::Instance().Replace(AccompanySource::kProcess, std::bind_front(CaptureProgram, TextOf(player_path)));
}

int32_t HookProcessEx(const char*, const char* media_path, int32_t) {
  return Hook::Instance().Replace(AccompanySource::kProcess, std::bind_front(PlayFile, TextOf(media_path)));
}

int32_t HookSystem() { return Hook::Instance().Replace(AccompanySource::kSystem, CaptureSystem); }

void Unhook() { Hook::Instance().End(); }

int32_t SystemHookabled() { return CanCaptureSystem(); }

int32_t IsCurrentHookSystem() { return Hook::Instance().IsOnSystem(); }

int32_t IsCurrentXpHookSystem() { return 0; }

}  // namespace veltro::plox
