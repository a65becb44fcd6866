#include "zorsdk/common/environment.h"

#include <atomic>

#include "base/log.h"
#include "base/main_thread.h"
#include "keel/immortal.h"
#include "keel/sync.h"

namespace veltro {
namespace {

// The numbers are read for every packet.
std::atomic<uint64_t> g_uin = 0;
std::atomic<uint32_t> g_type = 0;
std::atomic<uint32_t> g_version = 0;

kl::Guarded<std::string>& DataDirectory() {
  static kl::Immortal<kl::Guarded<std::string>> directory;
  return *directory;
}

}  // namespace

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
bool ZORAPI_SetSDKEnv(uint64_t uin, uint32_t type, uint32_t version, kl::strutf16 data_directory) {
  std::string directory = bi_utf162utf8(data_directory);
  ZOR_LOG("ZORAPI_SetSDKEnv Uin=%" PRIu64 ", Type=%u, Ver=%u, DataDir=%s", uin, type, version, directory.c_str());
  g_uin = uin;
  g_type = type;
  g_version = version;
  DataDirectory().Set(std::move(directory));
  base::UILoopProxyWin::GetInstance();  // makes the caller the main thread, if none is yet
  return true;
}

uint64_t ZORAPI_GetSDKEnvUin() { return g_uin; }

uint32_t ZORAPI_GetSDKEnvType() { return g_type; }

uint32_t ZORAPI_GetSDKEnvVer() { return g_version; }

std::string ZORAPI_GetSDKEnvDataDir() { return DataDirectory().Get(); }

}  // namespace veltro
