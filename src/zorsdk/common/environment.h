#pragma once

#include <veltro/av/export.h>

#include <cstdint>
#include <string>

#include "keel/text.h"

// Who this process is to the room servers. All are 0 or empty until set. Any thread.
namespace veltro {

extern "C" VELTRO_AV_EXPORT bool ZORAPI_SetSDKEnv(uint64_t uin, uint32_t type, uint32_t version,
                                                  kl::strutf16 data_directory);

uint64_t ZORAPI_GetSDKEnvUin();
uint32_t ZORAPI_GetSDKEnvType();
uint32_t ZORAPI_GetSDKEnvVer();
// In UTF-8.
std::string ZORAPI_GetSDKEnvDataDir();

}  // namespace veltro
