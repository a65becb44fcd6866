#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "keel/plugin.h"
#include "plox/plox.h"

namespace veltro {

// Drives the accompaniment plug-in, which is loaded when first needed. One thread at a time.
class CAudioACcompany {
 public:
  explicit CAudioACcompany(std::filesystem::path folder = kl::LibraryDirectory()) : folder_(std::move(folder)) {}
  CAudioACcompany(const CAudioACcompany&) = delete;
  ~CAudioACcompany() { ReleaseSonde(); }

  // Takes the place of an earlier hook. The sonde must live until the hook is stopped, even when this fails.
  bool StartHook(IAvoxSonde* sonde, const std::string& player_path, const std::string& media_path, bool system);
  void StopHook();
  // Stops the hook only if it is this object's: the plug-in serves the whole process.
  void ReleaseSonde();

  bool IsSystemHookable();

 private:
  // Null where the plug-in lacks one.
  struct EntryPoints {
    decltype(plox::SetSondeInstance)* SetSondeInstance = nullptr;
    decltype(plox::HookProcess)* HookProcess = nullptr;
    decltype(plox::HookProcessEx)* HookProcessEx = nullptr;
    decltype(plox::HookSystem)* HookSystem = nullptr;
    decltype(plox::Unhook)* Unhook = nullptr;
    decltype(plox::SystemHookabled)* SystemHookabled = nullptr;
  };

  void InitHookFuncs();
  static void AudioHookLogFunc(const char* text);

  const std::filesystem::path folder_;
  std::optional<kl::Plugin> plugin_;
  EntryPoints entry_;
  bool sonde_lent_ = false;
};

}  // namespace veltro
