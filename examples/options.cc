#include "options.h"

#include <veltro/av/device.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "shown.h"

const StatusMeaning kStatuses[7] = {
    {kExitSucceeded, "the call went as asked", ""},
    {kExitFailed, "the start, the entry, the stay or the leave failed",
     "as when the room does not answer the leave, or the video stops for want of a thread or a codec"},
    {kExitCommandLine, "the command line is wrong",
     "such as a --record folder that cannot be made, or whose playback.wav is a symbolic link"},
    {kExitDevice, "a device that was asked for is not there, did not open, or was lost in the call",
     "such as a file that cannot be read, or a speaker's file that cannot be made, or a microphone and a speaker whose "
     "sound server goes away"},
    {kExitRecording, "a recording could not be made or written, or stopped",
     "as on a full disk: a member's pictures, or the file of a speaker that had opened; the call went as asked "
     "otherwise"},
    {kExitUnnamed, "a member in the room could not be named",
     "as when the service does not know it or the process has no descriptor to spare for the look-up; the call went "
     "as asked otherwise"},
    {kExitCancelled, "Ctrl-C or SIGTERM came before the call began, or before the room had answered the leave",
     "which it has five seconds to do; the call begins once the start and the entry have succeeded and every device "
     "has answered"},
};

const DeviceKind kMicrophone = {
    .name = "microphone",
    .option = "--mic",
    .type = veltro::av::DEVICE_MIC,
    .variable = "VELTRO_MICROPHONES",
    .prefix = "virtual-microphone:",
    .own_prefix = "pulse-source:",
    .stand_in = "tone",
    .forms = "tone, tone:HZ, wav:FILE, FILE.wav, none, default or an id that --list-devices shows",
    .page = "docs/media-engine.md"};
const DeviceKind kSpeaker = {
    .name = "speaker",
    .option = "--speaker",
    .type = veltro::av::DEVICE_PLAYER,
    .variable = "VELTRO_SPEAKERS",
    .prefix = "virtual-speaker:",
    .own_prefix = "pulse-sink:",
    .stand_in = "virtual",
    .forms = "virtual, null, null:LABEL, wav:FILE, none, default or an id that --list-devices shows",
    .page = "docs/media-engine.md"};
const DeviceKind kCamera = {.name = "camera",
                            .option = "--camera",
                            .type = veltro::av::DEVICE_CAMERA,
                            .variable = "VELTRO_CAMERAS",
                            .prefix = "virtual:",
                            .own_prefix = "v4l2:",
                            .stand_in = "pattern",
                            .forms = "pattern, FILE.y4m, FOLDER, none, default or an id that --list-devices shows",
                            .page = "docs/capture.md"};

namespace {

namespace fs = std::filesystem;

// A line on stderr that begins with the program's name, written in one piece. What the user gave shows as a name does,
// escaped as the library's log escapes text.
class Complaint : public std::ostringstream {
 public:
  Complaint() = default;
  Complaint(const Complaint&) = delete;
  ~Complaint() override { std::cerr << "veltro-call: " + Shown(str()) + '\n' << std::flush; }
};

// Where an option is left out, a list that the user set gives the default, and otherwise a virtual device stands in. A
// listing shows what the machine has, so nothing is added to it unasked.
std::string Wish(const std::string& given, const DeviceKind& kind, const Options& options) {
  if (!given.empty()) return given;
  if (options.list_devices) return Options::kNone;
  const char* list = std::getenv(kind.variable);
  if (list && *list) return list == std::string_view(Options::kNone) ? Options::kNone : Options::kDefault;
  return kind.stand_in;
}

// The library takes its virtual devices from lists in the environment, and judges their entries itself: one that is
// not a device of its kind gives none. A named device joins its list, behind those that the user put there.
void PutInList(const DeviceKind& kind, const std::string& entry) {
  const char* list = std::getenv(kind.variable);
  setenv(kind.variable, list && *list ? (std::string(list) + "," + entry).c_str() : entry.c_str(), 1);
}

// The name of a device as Options holds it: the wish, or the entry of the list that stands for it. Nothing where the
// name cannot go into its list.
std::optional<std::string> Name(const DeviceKind& kind, const std::string& wish, const Options& options) {
  if (wish == Options::kNone || wish == Options::kDefault) return wish;
  const bool is_stand_in = &kind == &kSpeaker && wish == kSpeaker.stand_in;
  const std::optional<std::string> entry =
      is_stand_in ? (options.record.empty() ? "null" : "wav:" + (options.record / "playback.wav").string())
                  : ListEntry(kind, wish);
  if (!entry) return wish;  // an id, which the library gives or not
  // The list's commas would split it in two.
  if (entry->find(',') != std::string::npos) {
    Complaint told;
    if (is_stand_in) {
      told << "--record " << options.record.string() << ": the virtual speaker's playback.wav in it would go into "
           << kind.variable << ", whose entries commas separate; name a folder without a comma, or another "
           << kind.option << "; see --help";
    } else {
      told << kind.option << ' ' << wish << ": a name that goes into " << kind.variable
           << " cannot hold a comma, which separates its entries; see --help";
    }
    return std::nullopt;
  }
  PutInList(kind, *entry);
  return *entry == Unprefixed(kind, wish) ? wish : *entry;
}

// Names what the option takes, which CLI11's own messages do not.
template <class Number>
CLI::Validator Takes(const char* what, Number minimum) {
  return CLI::Validator(
      [what, minimum](const std::string& text) -> std::string {
        Number number{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        const bool taken = error == std::errc() && end == text.data() + text.size() && number >= minimum;
        return taken ? "" : "takes " + std::string(what) + ", not \"" + text + '"';
      },
      "");
}

// The options without which there is no call.
struct Required {
  const char* name;
  const char* type;
  const char* what;
};
constexpr Required kRequired[] = {
    {"--service", "URL", "the service and configuration server, such as http://127.0.0.1:8000"},
    {"--id", "NAME", "who to be; each line that the program prints begins with it"},
    {"--room", "N", "the room's number"},
};

}  // namespace

std::string Unprefixed(const DeviceKind& kind, const std::string& name) {
  return name.starts_with(kind.prefix) ? name.substr(std::string_view(kind.prefix).size()) : name;
}

std::optional<std::string> ListEntry(const DeviceKind& kind, const std::string& name) {
  if (name.starts_with(kind.own_prefix)) return std::nullopt;
  const std::string entry = Unprefixed(kind, name);
  const auto is_form = [&](const std::string& form) { return entry == form || entry.starts_with(form + ':'); };
  const std::string extension = CLI::detail::to_lower(fs::path(entry).extension().string());
  if (&kind == &kMicrophone) {
    if (is_form("tone") || entry.starts_with("wav:")) return entry;
    if (extension == ".wav") return "wav:" + entry;
  } else if (&kind == &kSpeaker) {
    if (is_form("null") || entry.starts_with("wav:")) return entry;
  } else {
    std::error_code error;
    if (entry == kCamera.stand_in || extension == ".y4m" || extension == ".pattern" ||
        entry.find('/') != std::string::npos || fs::exists(entry, error)) {
      return entry;
    }
  }
  return std::nullopt;
}

std::variant<Options, int> ParseOptions(int argc, char** argv) {
  Options options;
  CLI::App app("Enters a room, sends a microphone and a camera, and hears and views the other members.");
  std::string footer =
      "Ctrl-C or SIGTERM leaves the room and ends the program, within a few seconds even when the room does not "
      "answer; a second one ends it at once.\n\nExit status:\n";
  for (const StatusMeaning& row : kStatuses) {
    std::string number = std::to_string(row.status);
    footer += std::string(5 - number.size(), ' ') + number + ' ' + row.meaning +
              (*row.such_as ? std::string(", ") + row.such_as : "") + '\n';
  }
  app.footer(footer);
  app.allow_extras();
  app.add_option(kRequired[0].name, options.service);
  app.add_option(kRequired[1].name, options.id);
  app.add_option(kRequired[2].name, options.room)->check(Takes<uint32_t>("a room's number, from 0 to 4294967295", 0));
  for (const Required& option : kRequired) {
    std::string description = option.what;
    description[0] = static_cast<char>(std::toupper(description[0]));
    app.get_option(option.name)->description(description + " (required)")->type_name(option.type);
  }
  app.add_option("--seconds", options.seconds,
                 "How long to stay once the devices have opened; 0 leaves at once (default: until Ctrl-C)")
      ->type_name("S")
      ->check(Takes<double>("a number of seconds, 0 or more, such as 10 or 2.5", 0));
  app.add_option(
         "--mic", options.mic,
         "The microphone (default: the first that VELTRO_MICROPHONES gives if it is set, or the sound server's default "
         "where it gives none; else tone)")
      ->type_name("tone|tone:HZ|wav:FILE|FILE.wav|none|default|ID");
  app.add_option("--camera", options.camera,
                 "The camera (default: the first that VELTRO_CAMERAS gives if it is set, else pattern)")
      ->type_name("pattern|FILE.y4m|FOLDER|none|default|ID");
  app.add_option(
         "--speaker", options.speaker,
         "The speaker (default: the first that VELTRO_SPEAKERS gives if it is set, or the sound server's default "
         "where it gives none; else virtual, which is silent, or with --record writes playback.wav)")
      ->type_name("virtual|null|null:LABEL|wav:FILE|none|default|ID");
  app.add_option("--record", options.record,
                 "Write NAME.y4m for each member viewed, and playback.wav when the speaker is virtual. NAME is the "
                 "member's name with each byte other than a letter, a digit, - and _ percent-encoded, as %2E for .; "
                 "a symbolic link, a named pipe or anything else but a regular file in a file's place there is left "
                 "alone, and that file is not written")
      ->type_name("DIR");
  app.add_option("--auth", options.auth, "The room's auth buffer")->type_name("TEXT");
  app.add_option("--data-dir", options.data_dir, "Where the log and the configuration cache go")->type_name("DIR");
  app.add_flag("--list-devices", options.list_devices, "Enter the room, list the devices and leave");
  // CLI11 would take the next option for a missing value, as in "--mic --camera none".
  const auto option_named = [&](const char* word) {
    return std::string_view(word).starts_with('-') ? app.get_option_no_throw(word) : nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const CLI::Option* option = option_named(argv[i]);
    if (option && option->get_expected_min() > 0 && (i + 1 == argc || option_named(argv[i + 1]))) {
      Complaint() << argv[i] << " takes one value, " << option->get_type_name() << "; see --help";
      return kExitCommandLine;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& error) {
    const std::string what = error.what();
    const std::string name = what.substr(0, what.find(':'));
    const CLI::Option* option = app.get_option_no_throw(name);
    Complaint() << name << " takes one value" << (option ? ", " + option->get_type_name() : "") << "; see --help";
    return kExitCommandLine;
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    Complaint() << error.what() << "; see --help";
    return kExitCommandLine;
  }
  if (const std::vector<std::string> rest = app.remaining(); !rest.empty()) {
    const auto option = std::ranges::find_if(rest, [](const std::string& word) { return word.starts_with('-'); });
    Complaint() << (option != rest.end() ? *option : rest.front()) << " is not an option of veltro-call; see --help";
    return kExitCommandLine;
  }
  for (const Required& option : kRequired) {
    if (app.count(option.name) == 0) {
      Complaint() << option.name << ' ' << option.type << " is required: " << option.what << "; see --help";
      return kExitCommandLine;
    }
  }

  // An empty value, as from a variable of the shell that is not set, would stand for the option left out. An empty
  // auth buffer is one.
  for (const char* name : {"--service", "--id", "--mic", "--speaker", "--camera", "--record", "--data-dir"}) {
    const CLI::Option* option = app.get_option(name);
    if (option->count() == 0 || !option->results().front().empty()) continue;
    const auto required =
        std::ranges::find_if(kRequired, [&](const Required& r) { return r.name == option->get_name(); });
    Complaint told;
    told << name << ' ' << option->get_type_name() << " cannot be empty";
    if (required != std::end(kRequired)) told << ": " << required->what;
    told << "; see --help";
    return kExitCommandLine;
  }

  const std::optional<std::string> mic = Name(kMicrophone, Wish(options.mic, kMicrophone, options), options);
  const std::optional<std::string> speaker = Name(kSpeaker, Wish(options.speaker, kSpeaker, options), options);
  const std::optional<std::string> camera = Name(kCamera, Wish(options.camera, kCamera, options), options);
  if (!mic || !speaker || !camera) return kExitCommandLine;
  std::error_code error;
  if (!options.record.empty() && !fs::create_directories(options.record, error) && error) {
    Complaint() << "--record " << options.record.string() << " cannot be made: " << error.message() << "; see --help";
    return kExitCommandLine;
  }
  options.mic = *mic;
  options.speaker = *speaker;
  options.camera = *camera;
  options.speaker_records =
      !options.record.empty() && options.speaker == "wav:" + (options.record / "playback.wav").string();
  // The library would follow a link there, and empty the file that it leads to.
  if (const fs::path playback = options.record / "playback.wav";
      options.speaker_records && fs::is_symlink(playback, error)) {
    Complaint() << "--record " << options.record.string() << ": " << playback.string()
                << " is a symbolic link, which is not followed; remove it, or name another folder; "
                   "see --help";
    return kExitCommandLine;
  }
  return options;
}
