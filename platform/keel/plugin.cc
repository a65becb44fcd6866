#include "keel/plugin.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include "keel/immortal.h"

namespace veltro::kl {
namespace {

// The kernel's own record of the file. The loader's may be relative to a working directory that has changed since.
std::filesystem::path FileMappedAt(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &begin, &end) != 2) continue;
    const size_t path = line.find('/');
    if (begin <= address && address < end && path != std::string::npos) return line.substr(path);
  }
  return {};
}

}  // namespace

std::filesystem::path LibraryDirectory() {
  static const Immortal<std::filesystem::path> folder(
      FileMappedAt(reinterpret_cast<uintptr_t>(&FileMappedAt)).parent_path());
  return *folder;
}

Plugin::Plugin(std::string_view file_name, const std::filesystem::path& folder) {
  if (folder.is_absolute()) handle_ = dlopen((folder / file_name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

Plugin::~Plugin() {
  if (handle_) dlclose(handle_);
}

void* Plugin::FindSymbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace veltro::kl
