#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// How veltro-call ends.
enum ExitStatus : int {
  kExitSucceeded = 0,
  kExitFailed = 1,       // the start, the entry, the stay or the leave failed
  kExitCommandLine = 2,  // the command line is wrong
  kExitDevice = 3,       // a device that was asked for is not there, did not open, or was lost in the call
  kExitRecording = 4,    // a recording could not be made or written, or stopped, and the call went as asked otherwise
  kExitUnnamed = 5,      // a member in the room could not be named, and the call went as asked otherwise
  kExitCancelled = 130,  // Ctrl-C or SIGTERM came before the call began
};

// What an exit status means, and when it comes, as the help gives it; the README mirrors this table.
struct StatusMeaning {
  ExitStatus status;
  const char* meaning;  // as the last line of a run gives it
  const char* such_as;  // for the help, after the meaning; may be empty
};
extern const StatusMeaning kStatuses[7];

// A microphone, a speaker or a camera, as the command line and the library's lists of virtual devices name it.
struct DeviceKind {
  const char* name;
  const char* option;
  const char* type;        // what the library lists it under
  const char* variable;    // the list of its virtual devices
  const char* prefix;      // of the ids that the library gives the entries of that list
  const char* own_prefix;  // of the ids of the machine's own devices of that kind
  const char* stand_in;    // the virtual device that is used when neither the option nor the list says
  const char* forms;       // for the help: what the option takes
  const char* page;        // where the virtual ones are described
};

extern const DeviceKind kMicrophone;
extern const DeviceKind kSpeaker;
extern const DeviceKind kCamera;

// The command line of veltro-call.
struct Options {
  static constexpr char kNone[] = "none";
  static constexpr char kDefault[] = "default";

  std::string service;
  std::string id;
  uint32_t room = 0;
  std::optional<double> seconds;  // 0: leave as soon as the devices have answered
  std::string auth;
  std::filesystem::path record;
  std::filesystem::path data_dir;
  bool list_devices = false;

  // Each is kNone, kDefault (the first that the library lists), or a name: a device's id, or an entry of the kind's
  // list, which the library gives the id `prefix` + name. A named virtual device is in its list.
  std::string mic;
  std::string speaker;
  std::string camera;
  bool speaker_records = false;  // the speaker writes playback.wav into `record`
};

// The name without the prefix of the ids that the library gives the entries of the kind's list.
std::string Unprefixed(const DeviceKind& kind, const std::string& name);

// The entry of the kind's list that a name stands for, given with or without the kind's prefix: a name of one of the
// kind's virtual forms. Nothing for any other name, which is a device's id.
std::optional<std::string> ListEntry(const DeviceKind& kind, const std::string& name);

// Also makes the recording's folder and puts the virtual devices that were named into their lists. Where the program
// should end instead, its status.
std::variant<Options, int> ParseOptions(int argc, char** argv);
