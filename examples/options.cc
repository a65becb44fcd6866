#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

bool HasExtension(const std::string& name, const char* extension) {
  return CLI::detail::to_lower(fs::path(name).extension()) == extension;
}

std::string CheckedFile(const std::string& name, std::string_view signature, size_t offset) {
  std::ifstream file(name, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + name);
  std::string found(signature.size(), '\0');
  file.seekg(offset).read(found.data(), std::ssize(found));
  if (found != signature) throw std::runtime_error(name + " is not a " + std::string(signature) + " file");
  return fs::absolute(name);
}

// The library takes its virtual devices from lists in the environment, and the first of a list is the default.
std::string MakeDefault(const char* list, const std::string& device) {
  if (device.find(',') != std::string::npos) throw std::runtime_error("a comma in a path is not supported: " + device);
  setenv(list, device.c_str(), 1);
  return Options::kDefault;
}

void SetUpVirtualDevices(Options& options) {
  // A listing shows what the machine has, so nothing is added to it unasked.
  const auto or_else = [&](std::string& device, const char* fallback) {
    if (device.empty()) device = options.list_devices ? Options::kNone : fallback;
  };
  or_else(options.mic, "tone");
  or_else(options.camera, "pattern");
  or_else(options.speaker, "virtual");

  // An id may end like a file's name.
  const auto is_file = [](const std::string& device, const char* extension) {
    return HasExtension(device, extension) && !device.starts_with("virtual");
  };
  if (options.mic == "tone" || is_file(options.mic, ".wav")) {
    options.is_mic_virtual = true;
    options.mic = MakeDefault("VELTRO_MICROPHONES",
                              options.mic == "tone" ? "tone" : "wav:" + CheckedFile(options.mic, "WAVE", 8));
  }
  if (options.camera == "pattern" || is_file(options.camera, ".y4m")) {
    options.camera = MakeDefault("VELTRO_CAMERAS",
                                 options.camera == "pattern" ? "pattern" : CheckedFile(options.camera, "YUV4MPEG2", 0));
  }
  if (options.speaker == "virtual") {
    const std::string recording = "wav:" + fs::absolute(options.record / "playback.wav").string();
    options.speaker = MakeDefault("VELTRO_SPEAKERS", options.record.empty() ? "null" : recording);
  } else if (!options.record.empty()) {
    std::cerr << "veltro-call: only the virtual speaker writes playback.wav\n";
  }
}

}  // namespace

std::variant<Options, int> ParseOptions(int argc, char** argv) {
  Options options;
  CLI::App app("Enters a room, sends a microphone and a camera, and hears and views the other members.");
  app.add_option("--service", options.service, "The service and configuration server")->type_name("URL")->required();
  app.add_option("--id", options.id, "Who to be")->type_name("NAME")->required();
  app.add_option("--room", options.room, "The room's number")->type_name("N")->required();
  app.add_option("--seconds", options.seconds, "How long to stay (default: until Ctrl-C)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 1e9).description(""));
  app.add_option("--mic", options.mic, "The microphone (default: tone)")->type_name("tone|none|FILE.wav|default|ID");
  app.add_option("--camera", options.camera, "The camera (default: pattern)")
      ->type_name("pattern|none|FILE.y4m|default|ID");
  app.add_option("--speaker", options.speaker, "The speaker (default: virtual, which is silent or records)")
      ->type_name("virtual|none|default|ID");
  app.add_option("--record", options.record, "Write playback.wav, and NAME.y4m for each member viewed")
      ->type_name("DIR");
  app.add_option("--auth", options.auth, "The room's auth buffer")->type_name("TEXT");
  app.add_option("--data-dir", options.data_dir, "Where the log and the configuration cache go")->type_name("DIR");
  app.add_flag("--list-devices", options.list_devices, "Enter the room, list the devices and leave");
  CLI11_PARSE(app, argc, argv);

  try {
    for (const fs::path& folder : {options.record, options.data_dir}) {
      if (!folder.empty()) fs::create_directories(folder);
    }
    SetUpVirtualDevices(options);
  } catch (const std::exception& error) {
    std::cerr << "veltro-call: " << error.what() << '\n';
    return EXIT_FAILURE;
  }
  return options;
}
