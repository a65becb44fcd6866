#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/media.h"

namespace veltro::test {

// The value of PULSE_SERVER while a test has no server of its own. Nothing can listen there.
inline constexpr char kNoSoundServer[] = "unix:/dev/null/none";

// A private PulseAudio, which PULSE_SERVER names while it lives. Make it before any engine. Its devices are null sinks,
// and what is played into sink X comes out of the source "X.monitor". Throws when something cannot be done.
class SoundServer {
 public:
  static constexpr char kPlayer[] = "/usr/bin/pacat";

  // The first sink is the default.
  explicit SoundServer(std::vector<std::string> sinks);
  SoundServer(const SoundServer&) = delete;
  ~SoundServer();

  void Plug(const std::string& sink);
  void Unplug(const std::string& sink);
  // Runs pactl, and answers what it printed.
  std::string Control(std::vector<std::string> arguments);

  // A program that plays a tone of amplitude 8192 for as long as it lives. `program` is kPlayer, or a copy of it.
  [[nodiscard]] std::unique_ptr<ChildProcess> Play(const std::string& sink, int pitch,
                                                   const std::string& program = kPlayer);
  // A program that records a sink, for Heard.
  [[nodiscard]] std::unique_ptr<ChildProcess> Record(const std::string& sink);
  static Sound Heard(const ChildProcess& recorder);

  // The server's process, in a session of its own.
  pid_t pid() const { return process_->pid(); }
  void Stall();
  void Resume();
  // Stalls the server for as long as it lives, so that a test that fails early still lets its programs end.
  class Stalled {
   public:
    explicit Stalled(SoundServer& server) : server_(server) { server_.Stall(); }
    Stalled(const Stalled&) = delete;
    ~Stalled() { server_.Resume(); }

   private:
    SoundServer& server_;
  };
  void Kill();
  // After Kill; with the sinks that it was made with.
  void Start();

 private:
  const std::vector<std::string> first_sinks_;
  TempDir folder_;
  std::map<std::string, std::string> modules_;  // by sink
  std::optional<ChildProcess> process_;
};

}  // namespace veltro::test
