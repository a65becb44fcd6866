#include "client/config/config_settings.h"

#include <veltro/av/context.h>
#include <veltro/av/host.h>

#include "base/forked_child.h"
#include "keel/immortal.h"
#include "keel/sync.h"
#include "os/paths.h"

namespace veltro::av {
namespace {

struct Settings {
  kl::Guarded<std::string> directory;
  kl::Guarded<std::string> server_url;
};

Settings& TheSettings() {
  static kl::Immortal<Settings> settings;
  return *settings;
}

}  // namespace

std::string LocalConfigDirectory() {
  if (std::string directory = TheSettings().directory.Get(); !directory.empty()) return directory;
  const std::filesystem::path home = os::ExecutableDirectory();
  return home.empty() ? home : home / "config/";
}

void SetLocalConfigDirectory(const char* directory) {
  if (directory && !RefusedInForkedChild("SetLocalConfigDirectory")) TheSettings().directory.Set(directory);
}

void GetLocalConfigDirectory(char* buffer, unsigned int& length) {
  if (RefusedInForkedChild("GetLocalConfigDirectory")) return;
  const std::string directory = LocalConfigDirectory();
  if (directory.empty() || length < directory.size()) return;
  length = static_cast<unsigned int>(directory.size());
  if (buffer) directory.copy(buffer, length);
}

std::string ConfigServerUrl() { return TheSettings().server_url.Get(); }

void SetConfigServerUrl(const std::string& url) {
  if (!RefusedInForkedChild("SetConfigServerUrl")) TheSettings().server_url.Set(url);
}

}  // namespace veltro::av
