#include "keel/plugin.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "keel/fault_report.h"
#include "keel/file.h"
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

// Loads are tried again and again, as often as a room says hello, and fail the same way each time. The lock is held
// while the report runs, so that two threads that fail at once tell it once.
struct Told {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> failures;
};

void ReportFailure(const std::filesystem::path& path, const char* error) {
  static Immortal<Told> told;
  std::error_code absent;
  if (!std::filesystem::exists(path, absent)) return;
  std::string message = error ? error : "the loader gives no reason";
  // The report has the path, which the message usually begins with.
  if (const std::string prefix = path.string() + ": "; message.starts_with(prefix)) message.erase(0, prefix.size());
  std::pair failure(path.string(), std::move(message));
  const std::lock_guard lock(told->mutex);
  if (!told->failures.contains(failure) &&
      ReportFault("The plug-in " + failure.first + " cannot be loaded: " + failure.second)) {
    told->failures.insert(failure);
  }
}

}  // namespace

std::filesystem::path LibraryDirectory() {
  static const Immortal<std::filesystem::path> folder(
      FileMappedAt(reinterpret_cast<uintptr_t>(&FileMappedAt)).parent_path());
  return *folder;
}

Plugin::Plugin(std::string_view file_name, const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return;
  const std::filesystem::path path = PathIn(folder.string(), file_name);
  // The loader would wait for ever for the other end of a named pipe in the plug-in's place.
  std::error_code error;
  if (!OpenRegularFile(path, O_RDONLY, error)) {
    ReportFailure(path, error.message().c_str());
    return;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) ReportFailure(path, dlerror());
}

Plugin::~Plugin() {
  if (handle_) dlclose(handle_);
}

void* Plugin::FindSymbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace veltro::kl
