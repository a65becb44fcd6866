/*
 * Each getter names its own file and leaves the lookup to Read, which builds the path and asks for
 * the value anew on each call.
 */
#include "zorsdk/common/tuning_files.h"

#include "os/ini.h"
#include "os/paths.h"

namespace veltro {
namespace {

int32_t Read(const char* file, const char* section, const char* key, int32_t fallback) {
  // A null or empty name gives the fallback without looking at the file.
  if (!section || !*section || !key || !*key) return fallback;
  return os::ReadIniInt(os::ExecutableDirectory().concat("/").concat(file), section, key, fallback);
}

}  // namespace

int32_t GetEncCfgInt(const char* section, const char* key, int32_t fallback) {
  return Read("EncCfg.ini", section, key, fallback);
}

int32_t GetUdtCfgInt(const char* section, const char* key, int32_t fallback) {
  return Read("UdtCfg.ini", section, key, fallback);
}

int32_t GetEngineCfgInt(const char* section, const char* key, int32_t fallback) {
  return Read("EngineCfg.ini", section, key, fallback);
}

}  // namespace veltro
