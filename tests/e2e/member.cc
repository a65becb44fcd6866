/*
 * Runs the call program as a child process on generated sound and pictures, and judges a call by
 * the recordings and output lines that the process leaves. A persona's pitch and shade go into the
 * clips that one member sends, and the checks look for the same values in what another member
 * recorded. Process and checks share only the member's folder, whose recordings are read afresh at
 * each look while the process may still be writing.
 */
#include "tests/e2e/member.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/media.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A bright bar that sweeps over a dark ground; the persona's shade fills both chroma planes.
std::string Clip(uint8_t shade) {
  std::string clip = "YUV4MPEG2 W320 H240 F15:1 C420jpeg\n";
  for (int bar = 0; bar < kWidth; bar += 32) {
    std::string row(kWidth, 40);
    row.replace(bar, 32, 32, static_cast<char>(220));
    clip += "FRAME\n";
    for (int y = 0; y < kHeight; ++y) clip += row;
    // Two chroma planes of 160 x 120 make 38400 bytes, half of the 76800 of luma.
    clip.append(kWidth * kHeight / 2, static_cast<char>(shade));
  }
  return clip;
}

std::vector<std::string> Command(const TempDir& folder, const std::string& url, const Persona& persona,
                                 const std::vector<std::string>& more_options) {
  const std::string mic = persona.pitch ? (folder / "mic.wav").string() : "none";
  const std::string camera = persona.shade ? (folder / "camera.y4m").string() : "none";
  if (persona.pitch) WriteWav(mic, Tone(persona.pitch, 1s, 8192, 44100));
  if (persona.shade) WriteFile(camera, Clip(persona.shade));
  std::vector<std::string> command{
      VELTRO_CALL,    "--service", url,        "--id", persona.name, "--room",          "7",
      "--mic",        mic,         "--camera", camera, "--record",   folder / "record", "--data-dir",
      folder / "data"};
  command.insert(command.end(), more_options.begin(), more_options.end());
  return command;
}

// The recordings are large, and looking at them all the time would starve the call.
bool Eventually(const std::function<bool()>& condition) {
  // The inner wait can never succeed, so it serves as a pause of 200 ms between two looks.
  return WaitUntil([&] { return condition() || WaitUntil([] { return false; }, 200ms); }, 2 * kPatience);
}

}  // namespace

// The command writes the clips into the folder, so folder must be declared before process, as
// members are built in that order.
Member::Member(const std::string& url, const Persona& persona, const std::vector<std::string>& more_options)
    : name(persona.name), process(Command(folder, url, persona, more_options)) {}

bool Member::GoesOnHearing(const Persona& other) const {
  const auto playback = [this] { return ReadWav(folder / "record/playback.wav"); };
  // Asking for 500 ms more puts the 300 ms tail wholly within sound recorded after this call
  // began.
  const kl::Milliseconds enough = playback().duration() + 500ms;
  return Eventually([&] {
    const Sound sound = playback();
    return sound.duration() >= enough && ToneAmplitude(sound.Tail(300ms), other.pitch) > 2000;
  });
}

bool Member::GoesOnSeeing(const Persona& other) const {
  const size_t enough = FootageOf(other).moves + 5;
  return Eventually([&] { return FootageOf(other).moves >= enough; });
}

Footage Member::FootageOf(const Persona& other) const {
  std::ifstream file(folder / "record" / (other.name + ".y4m"), std::ios::binary);
  Footage footage;
  std::string line;
  // A recording that is missing or has no full header yet counts as no pictures.
  if (!std::getline(file, line) ||
      std::sscanf(line.c_str(), "YUV4MPEG2 W%d H%d", &footage.width, &footage.height) != 2) {
    return {};
  }

  const size_t luma = footage.width * footage.height;
  std::vector<uint8_t> picture(luma * 3 / 2);
  ptrdiff_t last_bar = -1;
  // A picture still being written fails the read and ends the count without being counted.
  while (std::getline(file, line) && file.read(reinterpret_cast<char*>(picture.data()), std::ssize(picture))) {
    const auto row = picture.begin() + luma / 2;
    // Looks along the middle row, with 130 halfway between ground 40 and bar 220; without a bar
    // the result is the width.
    const ptrdiff_t bar = std::find_if(row, row + footage.width, [](uint8_t y) { return y > 130; }) - row;
    bool is_own = line == "FRAME" && bar < footage.width;
    // Samples every 97th chroma byte; a shade of 200 accepts 181 to 219.
    for (size_t i = luma; i < picture.size(); i += 97) is_own &= std::abs(picture[i] - other.shade) < 20;
    ++footage.pictures;
    footage.foreign += !is_own;
    // A bar going from 0 to 32 is a move, while a shift of up to 8 pixels passes for coding blur.
    footage.moves += std::abs(bar - std::exchange(last_bar, bar)) > 8;
  }
  return footage;
}

std::optional<int> Member::Leave() {
  process.Signal(SIGINT);
  return process.Wait();
}

std::optional<std::string> Member::AwaitLine(const std::string& prefix) {
  return process.AwaitLine(name + ": " + prefix);
}

std::vector<std::string> Member::Callbacks() const {
  std::vector<std::string> lines;
  std::istringstream out(process.out());
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with(name + ": ")) line.erase(0, name.size() + 2);
    if (!line.starts_with("endpoints speaking-")) lines.push_back(line);
  }
  return lines;
}

}  // namespace veltro::test
