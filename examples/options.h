#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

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

  // Each is kNone, kDefault or a device id. A virtual device that was asked for has been made the default.
  std::string mic;
  std::string speaker;
  std::string camera;
  bool is_mic_virtual = false;
};

// Also makes the folders and sets up the virtual devices. Where the program should end instead, its status.
std::variant<Options, int> ParseOptions(int argc, char** argv);
