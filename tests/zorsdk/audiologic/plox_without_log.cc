// An accompaniment plug-in that hooks anything but lacks the log function.
#include "plox/plox.h"

namespace veltro::plox {

void SetSondeInstance(IAvoxSonde*) {}
int32_t HookProcess(const char*, int32_t) { return 1; }
int32_t HookProcessEx(const char*, const char*, int32_t) { return 1; }
int32_t HookSystem() { return 1; }
void Unhook() {}
int32_t SystemHookabled() { return 1; }

}  // namespace veltro::plox
