/*
 * Runs a private PulseAudio as a child process, with null sinks to play into and record from. The
 * constructor points this process's environment at a socket in a folder of its own, then starts
 * the server. Sinks are loaded and unloaded through pactl, and child processes play and record the
 * sound. The map from sinks to module indices ties Start, Plug and Unplug together, as a module is
 * unloaded by its index.
 */
#include "tests/support/sound_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/support/wait.h"

namespace veltro::test {
namespace {

// An idle null sink that may rewind works two seconds ahead, and a new recording would wait as long.
std::string SinkArguments(const std::string& sink) {
  // The description is hyphenated because a space would end the module argument.
  return "sink_name=" + sink + " rate=48000 norewinds=1 sink_properties=device.description=The-" + sink;
}

// Playing and recording share one raw format, 16-bit mono in native byte order, so that Heard can
// copy the bytes straight into samples.
std::unique_ptr<ChildProcess> Pacat(std::vector<std::string> command) {
  command.insert(command.end(), {"--raw", "--format=s16ne", "--rate=48000", "--channels=1"});
  return std::make_unique<ChildProcess>(std::move(command));
}

}  // namespace

SoundServer::SoundServer(std::vector<std::string> sinks) : first_sinks_(std::move(sinks)) {
  setenv("PULSE_SERVER", ("unix:" + (folder_ / "socket").string()).c_str(), 1);
  // Otherwise a client makes one in the home folder.
  WriteFile(folder_ / "cookie", std::string(256, 'c'));
  setenv("PULSE_COOKIE", (folder_ / "cookie").c_str(), 1);
  Start();
}

SoundServer::~SoundServer() {
  setenv("PULSE_SERVER", kNoSoundServer, 1);
  unsetenv("PULSE_COOKIE");
}

void SoundServer::Start() {
  // In a process group of its own, as every child is, the server hears no signal sent to this process's group, and a
  // stall lasts until Resume even where this process's group is left without a parent in its session.
  std::vector<std::string> command{"pulseaudio",          "-n",
                                   "--daemonize=no",      "--use-pid-file=no",
                                   "--realtime=no",       "--high-priority=no",
                                   "--log-target=stderr", "--exit-idle-time=-1"};
  modules_.clear();
  for (const std::string& sink : first_sinks_) {
    command.push_back("--load=module-null-sink " + SinkArguments(sink));
    // With -n no default script loads modules first, so indices follow the command line: the first
    // sink is module 0, the second 1.
    modules_.emplace(sink, std::to_string(modules_.size()));
  }
  command.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "socket").string());

  // Keeps the server off the session bus and its files out of the user's home folder.
  std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=disabled:"};
  for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH="}) {
    environment.push_back(name + folder_.path().string());
  }
  process_.emplace(std::move(command), std::move(environment));
  if (!WaitUntil([] { return ChildProcess({"pactl", "info"}).Wait() == 0; })) {
    throw std::runtime_error("PulseAudio did not start: " + process_->err());
  }
  if (getpgid(process_->pid()) != process_->pid()) throw std::runtime_error("PulseAudio has no group of its own");
}

void SoundServer::Plug(const std::string& sink) {
  // pactl prints the new module's index and a newline; stoi drops the newline, so "17\n" is kept
  // as "17".
  modules_[sink] = std::to_string(std::stoi(Control({"load-module", "module-null-sink", SinkArguments(sink)})));
}

void SoundServer::Unplug(const std::string& sink) { Control({"unload-module", modules_.at(sink)}); }

std::string SoundServer::Control(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "pactl");
  ChildProcess pactl(std::move(arguments), {"LC_ALL=C"});
  if (pactl.Wait() != 0) throw std::runtime_error("pactl failed: " + pactl.err());
  return pactl.out();
}

std::unique_ptr<ChildProcess> SoundServer::Play(const std::string& sink, int pitch, const std::string& program) {
  const std::filesystem::path file = folder_ / ("tone" + std::to_string(pitch));
  if (!exists(file)) {
    const std::vector<int16_t> second = Tone(pitch, 1s).samples;
    std::string bytes;
    // The one second is repeated until the file lasts at least twice kPatience; later calls with
    // the same pitch reuse it.
    for (auto length = 0s; length < 2 * kPatience; ++length) {
      bytes.append(reinterpret_cast<const char*>(second.data()), second.size() * sizeof(int16_t));
    }
    WriteFile(file, bytes);
  }
  return Pacat({program, "--playback", "--device=" + sink, "--latency-msec=200", file});
}

std::unique_ptr<ChildProcess> SoundServer::Record(const std::string& sink) {
  return Pacat({"pacat", "--record", "--device=" + sink + ".monitor", "--latency-msec=20"});
}

Sound SoundServer::Heard(const ChildProcess& recorder) {
  const std::string bytes = recorder.out();
  // An odd last byte, half a sample, is left out: 5 bytes give 2 samples.
  Sound sound{.samples = std::vector<int16_t>(bytes.size() / sizeof(int16_t))};
  if (!sound.samples.empty()) std::memcpy(sound.samples.data(), bytes.data(), sound.samples.size() * sizeof(int16_t));
  return sound;
}

void SoundServer::Stall() {
  process_->Signal(SIGSTOP);
  // The signal is asynchronous; waiting for the change of state means that the server has really
  // stopped when this returns.
  waitpid(process_->pid(), nullptr, WUNTRACED);
}

void SoundServer::Resume() { process_->Signal(SIGCONT); }

// The folder and the environment stay, so a later Start uses the same socket; until then Stall and
// Resume have no process to signal.
void SoundServer::Kill() { process_.reset(); }

}  // namespace veltro::test
