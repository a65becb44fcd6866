#include "zorsdk/audiologic/audio_accompany.h"

#include <cerrno>

#include "base/log.h"

namespace veltro {
namespace {

constexpr char kLogModule[] = "unnamed";
constexpr int32_t kHookFlags = 1;

template <class Function>
void Resolve(const kl::Plugin& plugin, const char* name, Function*& function) {
  function = plugin.Find<Function>(name);
}

}  // namespace

bool CAudioACcompany::StartHook(IAvoxSonde* sonde, const std::string& player_path, const std::string& media_path,
                                bool system) {
  InitHookFuncs();
  if (!entry_.SetSondeInstance || !entry_.HookSystem || !entry_.HookProcess || !entry_.HookProcessEx) return false;
  entry_.SetSondeInstance(sonde);
  sonde_lent_ = true;
  if (entry_.Unhook) entry_.Unhook();
  if (system) return entry_.HookSystem() != 0;
  if (media_path.empty()) return entry_.HookProcess(player_path.c_str(), kHookFlags) != 0;
  return entry_.HookProcessEx(player_path.c_str(), media_path.c_str(), kHookFlags) != 0;
}

void CAudioACcompany::StopHook() {
  if (entry_.Unhook) entry_.Unhook();
  if (entry_.SetSondeInstance) entry_.SetSondeInstance(nullptr);
  sonde_lent_ = false;
}

void CAudioACcompany::ReleaseSonde() {
  if (sonde_lent_) StopHook();
}

bool CAudioACcompany::IsSystemHookable() {
  InitHookFuncs();
  return entry_.SystemHookabled && entry_.SystemHookabled() != 0;
}

void CAudioACcompany::InitHookFuncs() {
  if (plugin_ && *plugin_) return;
  const kl::Plugin& plugin = plugin_.emplace(plox::kFileName, folder_);
  if (!plugin) {
    const int error = errno;
    return VELTRO_LOG(kLogTrace, kLogModule, "AudioHook Load PloxAudioHookService.dll Fail ErrorCode[0x%04X]", error);
  }
  // A plug-in that cannot take the log function is not the one this library was built with.
  auto* const set_log = plugin.Find<decltype(plox::SetAudioHookLogFunc)>("SetAudioHookLogFunc");
  if (!set_log) {
    return VELTRO_LOG(kLogError, kLogModule, "AudioHook SetAudioHookLogFunc not found");
  }
  set_log(&AudioHookLogFunc);
  Resolve(plugin, "SetSondeInstance", entry_.SetSondeInstance);
  Resolve(plugin, "HookProcess", entry_.HookProcess);
  Resolve(plugin, "HookProcessEx", entry_.HookProcessEx);
  Resolve(plugin, "HookSystem", entry_.HookSystem);
  Resolve(plugin, "Unhook", entry_.Unhook);
  Resolve(plugin, "SystemHookabled", entry_.SystemHookabled);
}

void CAudioACcompany::AudioHookLogFunc(const char* text) {
  if (text) VELTRO_LOG(kLogTrace, kLogModule, "AudioHookLog: %s", text);
}

}  // namespace veltro
