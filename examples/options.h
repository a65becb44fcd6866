#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// How veltro-call ends.
enum ExitStatus : int {
  kExitSucceeded = 0,
  kExitFailed = 1,       // the start, the entry or the stay failed
  kExitCommandLine = 2,  // the command line is wrong, or names a file that is not there
  kExitDevice = 3,       // a device that was asked for is not there or did not open
  kExitCancelled = 130,  // Ctrl-C came before the call began
};

// What --mic, --speaker and --camera take.
inline constexpr char kMicForms[] =
    "tone, tone:HZ, wav:FILE, FILE.wav, none, default or an id that --list-devices shows";
inline constexpr char kSpeakerForms[] =
    "virtual, null, null:LABEL, wav:FILE, none, default or an id that --list-devices shows";
inline constexpr char kCameraForms[] = "pattern, FILE.y4m, FOLDER, none, default or an id that --list-devices shows";

// The command line of veltro-call.
struct Options {
  static constexpr char kNone[] = "none";
  static constexpr char kDefault[] = "default";

  std::string service;
  std::string id;
  uint32_t room = 0;
  std::optional<double> seconds;
  std::string auth;
  std::filesystem::path record;
  std::filesystem::path data_dir;
  bool list_devices = false;

  // Each is kNone, kDefault (the first of its list) or a device id. A virtual device that was named is in its list.
  std::string mic;
  std::string speaker;
  std::string camera;
};

// Also makes the folders and puts the virtual devices that were named into their lists. Where the program should end
// instead, its status.
std::variant<Options, int> ParseOptions(int argc, char** argv);
