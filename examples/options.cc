#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A virtual device's list in the environment, and what may be named on the command line.
struct Kind {
  const char* option;
  const char* variable;
  const char* id_prefix;  // of the ids of the devices in the list
  const char* stand_in;   // used when neither the option nor the list is given
  const char* forms;
};

constexpr Kind kMicrophone = {"--mic", "VELTRO_MICROPHONES", "virtual-microphone:", "tone", kMicForms};
constexpr Kind kSpeaker = {"--speaker", "VELTRO_SPEAKERS", "virtual-speaker:", "virtual", kSpeakerForms};
constexpr Kind kCamera = {"--camera", "VELTRO_CAMERAS", "virtual:", "pattern", kCameraForms};

[[noreturn]] void Refuse(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] void RefuseForm(const Kind& kind, const std::string& wish) {
  Refuse(std::string(kind.option) + " " + wish + ": use " + kind.forms);
}

bool HasExtension(const std::string& name, const char* extension) {
  return CLI::detail::to_lower(fs::path(name).extension()) == extension;
}

std::string CheckedFile(const std::string& name, std::string_view signature, size_t offset) {
  std::ifstream file(name, std::ios::binary);
  if (!file) Refuse("cannot read " + name);
  std::string found(signature.size(), '\0');
  file.seekg(offset).read(found.data(), std::ssize(found));
  if (found != signature) Refuse(name + " is not a " + std::string(signature) + " file");
  return fs::absolute(name);
}

std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> entries;
  std::istringstream stream(list);
  for (std::string entry; std::getline(stream, entry, ',');) {
    if (!entry.empty() && entry != Options::kNone) entries.push_back(entry);
  }
  return entries;
}

std::string List(const Kind& kind) {
  const char* list = std::getenv(kind.variable);
  return list ? list : "";
}

// The library takes its virtual devices from lists in the environment. A device that was named joins its list, behind
// those that the user put there.
std::string PutInList(const Kind& kind, const std::string& description) {
  if (description.find(',') != std::string::npos) Refuse("a comma in a path is not supported: " + description);
  std::vector<std::string> entries = Entries(List(kind));
  if (std::ranges::find(entries, description) == entries.end()) entries.push_back(description);
  std::string list;
  for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
  setenv(kind.variable, list.c_str(), 1);
  return kind.id_prefix + description;
}

// What an id of the list says about its device, or the wish itself.
std::string Description(const std::string& wish, const Kind& kind) {
  const std::string_view prefix = kind.id_prefix;
  return wish.starts_with(prefix) ? wish.substr(prefix.size()) : wish;
}

bool IsPitch(std::string_view text) {
  uint32_t pitch = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), pitch);
  return error == std::errc() && end == text.end() && pitch > 0 && pitch < 24000;
}

// An id of the list, or a virtual device that is then put in it.
std::string Microphone(const std::string& wish) {
  const std::string description = Description(wish, kMicrophone);
  if (description == "tone" || (description.starts_with("tone:") && IsPitch(description.substr(5)))) {
    return PutInList(kMicrophone, description);
  }
  if (description.starts_with("wav:") && description.size() > 4) {
    CheckedFile(description.substr(4), "WAVE", 8);
    return PutInList(kMicrophone, description);
  }
  if (description == wish && HasExtension(wish, ".wav")) {
    return PutInList(kMicrophone, "wav:" + CheckedFile(wish, "WAVE", 8));
  }
  if (description != wish || wish.starts_with("tone") || wish.starts_with("wav:")) RefuseForm(kMicrophone, wish);
  return wish;
}

std::string Speaker(const std::string& wish, const fs::path& record) {
  if (wish == "virtual") {
    return PutInList(kSpeaker, record.empty() ? "null" : "wav:" + fs::absolute(record / "playback.wav").string());
  }
  const std::string description = Description(wish, kSpeaker);
  if (description == "null" || description.starts_with("null:") ||
      (description.starts_with("wav:") && description.size() > 4)) {
    return PutInList(kSpeaker, description);
  }
  if (description != wish || wish.starts_with("wav:")) RefuseForm(kSpeaker, wish);
  return wish;
}

// The first camera of a folder, in the order of the names.
std::string FirstCameraIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension();
    if ((extension == ".y4m" || extension == ".pattern") && entry.is_regular_file()) files.push_back(entry.path());
  }
  if (files.empty()) Refuse(folder.string() + " holds no .y4m and no .pattern file");
  return kCamera.id_prefix + std::ranges::min(files).string();
}

std::string Camera(const std::string& wish) {
  const std::string description = Description(wish, kCamera);
  std::error_code error;
  if (description == "pattern") return PutInList(kCamera, description);
  if (description == wish && fs::is_directory(wish, error)) {
    PutInList(kCamera, wish);
    return FirstCameraIn(wish);
  }
  if (description == wish && HasExtension(wish, ".y4m")) {
    return PutInList(kCamera, CheckedFile(wish, "YUV4MPEG2", 0));
  }
  if (description != wish && fs::is_regular_file(description, error)) {
    if (fs::path(description).extension() != ".pattern") CheckedFile(description, "YUV4MPEG2", 0);
    return PutInList(kCamera, description);
  }
  return wish;  // such as another of a folder's cameras, whose file need not be named as its list names it
}

// Where an option is left out, a list that the user set gives the default, and otherwise a virtual device stands in. A
// listing shows what the machine has, so nothing is added to it unasked.
std::string Wish(const std::string& given, const Kind& kind, const Options& options) {
  if (!given.empty()) return given;
  if (options.list_devices) return Options::kNone;
  const char* list = std::getenv(kind.variable);
  if (list && *list) return Entries(list).empty() && &kind == &kCamera ? Options::kNone : Options::kDefault;
  return kind.stand_in;
}

void SetUpDevices(Options& options) {
  const auto named = [](const std::string& wish) { return wish != Options::kNone && wish != Options::kDefault; };
  const std::string mic = Wish(options.mic, kMicrophone, options);
  options.mic = named(mic) ? Microphone(mic) : mic;
  const std::string speaker = Wish(options.speaker, kSpeaker, options);
  options.speaker = named(speaker) ? Speaker(speaker, options.record) : speaker;
  if (!options.record.empty() && !options.speaker.starts_with(kSpeaker.id_prefix + std::string("wav:"))) {
    std::cerr << "veltro-call: only the virtual speaker writes playback.wav\n";
  }
  const std::string camera = Wish(options.camera, kCamera, options);
  options.camera = named(camera) ? Camera(camera) : camera;
}

}  // namespace

std::variant<Options, int> ParseOptions(int argc, char** argv) {
  Options options;
  CLI::App app("Enters a room, sends a microphone and a camera, and hears and views the other members.");
  app.footer(
      "Exit status: 0 the call went as asked; 1 the start, the entry or the stay failed; 2 the command line is wrong; "
      "3 a device that was asked for is not there or did not open; 130 Ctrl-C came before the call began.");
  app.add_option("--service", options.service, "The service and configuration server")->type_name("URL")->required();
  app.add_option("--id", options.id, "Who to be")->type_name("NAME")->required();
  app.add_option("--room", options.room, "The room's number")->type_name("N")->required();
  app.add_option("--seconds", options.seconds, "How long to stay (default: until Ctrl-C)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 1e9).description(""));
  app.add_option("--mic", options.mic, "The microphone (default: the first of VELTRO_MICROPHONES if set, else tone)")
      ->type_name("tone|tone:HZ|wav:FILE|FILE.wav|none|default|ID");
  app.add_option("--camera", options.camera, "The camera (default: the first of VELTRO_CAMERAS if set, else pattern)")
      ->type_name("pattern|FILE.y4m|FOLDER|none|default|ID");
  app.add_option("--speaker", options.speaker,
                 "The speaker (default: the first of VELTRO_SPEAKERS if set, else virtual, which is silent or records)")
      ->type_name("virtual|null|null:LABEL|wav:FILE|none|default|ID");
  app.add_option("--record", options.record, "Write playback.wav, and NAME.y4m for each member viewed")
      ->type_name("DIR");
  app.add_option("--auth", options.auth, "The room's auth buffer")->type_name("TEXT");
  app.add_option("--data-dir", options.data_dir, "Where the log and the configuration cache go")->type_name("DIR");
  app.add_flag("--list-devices", options.list_devices, "Enter the room, list the devices and leave");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kExitSucceeded : kExitCommandLine;
  }

  try {
    for (const fs::path& folder : {options.record, options.data_dir}) {
      if (!folder.empty()) fs::create_directories(folder);
    }
    SetUpDevices(options);
  } catch (const std::exception& error) {
    std::cerr << "veltro-call: " << error.what() << '\n';
    return kExitCommandLine;
  }
  return options;
}
