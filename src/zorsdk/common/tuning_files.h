#pragma once

#include <cstdint>

// Values from the optional files "EncCfg.ini", "UdtCfg.ini" and "EngineCfg.ini" beside the host's executable. Any
// thread.
namespace veltro {

int32_t GetEncCfgInt(const char* section, const char* key, int32_t fallback);
int32_t GetUdtCfgInt(const char* section, const char* key, int32_t fallback);
int32_t GetEngineCfgInt(const char* section, const char* key, int32_t fallback);

}  // namespace veltro
