/*
 * Starts the service and the peers as child processes and learns from their output when they are
 * ready. Virtual devices are chosen through environment variables, so a microphone or speaker must
 * be set before the member that is to use it starts.
 */
#include "bench/call/stage.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/sound_server.h"

namespace veltro::bench {

Stage::Stage(const std::string& transport)
    : service_({VELTRO_SERVICE, "--transport", transport}), url_(AwaitLine(service_, "listening ")) {
  test::WriteFile(folder_ / "camera.y4m", media_.Y4m());
  SetMicrophone(media_.sound);
  setenv("VELTRO_CAMERAS", (folder_ / "camera.y4m").c_str(), 1);
  setenv("VELTRO_SPEAKERS", "null", 1);
  setenv("PULSE_SERVER", test::kNoSoundServer, 1);
}

void Stage::SetMicrophone(const test::Sound& sound) {
  const std::string file = folder_ / "microphone.wav";
  test::WriteWav(file, sound);
  setenv("VELTRO_MICROPHONES", ("wav:" + file).c_str(), 1);
}

std::filesystem::path Stage::RecordSpeaker() {
  const std::string file = folder_ / "speaker.wav";
  setenv("VELTRO_SPEAKERS", ("wav:" + file).c_str(), 1);
  return file;
}

Clock::time_point Stage::AddPeer(bool stamps_pictures) {
  // The size is read before the name is added, so the first is peer0.
  names_.push_back("peer" + std::to_string(names_.size()));
  std::vector<std::string> command{BENCH_PEER, url_, names_.back()};
  if (stamps_pictures) command.emplace_back("--stamp");
  // The peer prints its clock's raw tick count, which can become a time point here because both
  // processes read the same clock on one machine.
  return Clock::time_point(Clock::duration(std::stoll(AwaitLine(peers_.emplace_back(command), "microphone "))));
}

std::string AwaitLine(test::ChildProcess& program, const std::string& prefix) {
  const std::optional<std::string> rest = program.AwaitLine(prefix);
  if (!rest) throw std::runtime_error("a program never said \"" + prefix + "\": " + program.err());
  return *rest;
}

}  // namespace veltro::bench
