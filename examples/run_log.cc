#include "run_log.h"

#include <ctime>
#include <fstream>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = " | ";
constexpr size_t kFields = 6;  // time, level, thread, module, source, text
constexpr std::string_view kError = "F";

// The library's folder when none is named: the executable's.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : program.parent_path();
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; fields.size() + 1 < kFields && (at = line.find(kSeparator)) != line.npos;) {
    fields.push_back(line.substr(0, at));
    line.remove_prefix(at + kSeparator.size());
  }
  fields.push_back(line);
  return fields;
}

// Whether the thread, such as "ZORSDK:1538", is one of this process's. A thread that has ended since cannot be told
// from another process's, and does not count.
bool IsOwn(std::string_view thread) {
  while (thread.ends_with(' ')) thread.remove_suffix(1);
  const std::string_view id = thread.substr(thread.rfind(':') + 1);
  std::error_code error;
  return !id.empty() && id.find_first_not_of("0123456789") == id.npos &&
         fs::exists("/proc/self/task/" + std::string(id), error);
}

}  // namespace

RunLog::RunLog(const fs::path& data_folder)
    : folder_(data_folder.empty() ? ProgramFolder() : fs::absolute(data_folder)), first_path_(path()) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(first_path_, error);
  first_size_ = error ? 0 : size;
}

fs::path RunLog::path() const {
  const std::time_t now = std::time(nullptr);
  char date[16] = "";
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  return folder_ / ("ZOVIDUVI_" + std::string(date) + ".log");
}

std::optional<std::string> RunLog::FindError(std::string_view text) const {
  std::optional<std::string> found;
  std::map<std::string, bool, std::less<>> owners;  // whether a thread is this process's, once asked
  const auto is_own = [&](std::string_view thread) {
    const auto [owner, is_new] = owners.try_emplace(std::string(thread));
    if (is_new) owner->second = IsOwn(thread);
    return owner->second;
  };
  const auto search = [&](const fs::path& path, std::uintmax_t from) {
    std::ifstream file(path, std::ios::binary);
    // A file smaller than it was has started over.
    std::error_code error;
    if (fs::file_size(path, error) >= from) file.seekg(static_cast<std::streamoff>(from));
    // A line still being written has no end yet.
    for (std::string line; std::getline(file, line) && !file.eof();) {
      const std::vector<std::string_view> fields = Fields(line);
      if (fields.size() == kFields && fields[1] == kError && fields[5].find(text) != std::string_view::npos &&
          is_own(fields[2])) {
        found = fields[5];
      }
    }
  };
  search(first_path_, first_size_);
  if (const fs::path today = path(); today != first_path_) search(today, 0);
  return found;
}
