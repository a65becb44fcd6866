#include "run_log.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "regular_file.h"
#include "shown.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = " | ";
constexpr size_t kFields = 6;  // time, level, thread, module, source, text
constexpr std::string_view kError = "F";
constexpr std::string_view kBanner = "Start to print log. Process ID[";

std::string Banner() { return std::string(kBanner) + std::to_string(getpid()) + "]"; }

// The library's folder when none is named: the executable's.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : program.parent_path();
}

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; fields.size() + 1 < kFields && (at = line.find(kSeparator)) != line.npos;) {
    fields.push_back(line.substr(0, at));
    line.remove_prefix(at + kSeparator.size());
  }
  fields.push_back(line);
  return fields;
}

fs::path Today(const fs::path& folder) {
  const std::time_t now = std::time(nullptr);
  char date[16] = "";
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  return folder / ("ZOVIDUVI_" + std::string(date) + ".log");
}

// The kernel's id of a thread as the log names it, such as "1538" of "ZORSDK:1538", or empty.
std::string_view ThreadId(std::string_view thread) {
  while (thread.ends_with(' ')) thread.remove_suffix(1);
  const std::string_view id = thread.substr(thread.rfind(':') + 1);
  return id.find_first_not_of("0123456789") == id.npos ? id : std::string_view();
}

}  // namespace

RunLog::RunLog(const fs::path& data_folder) : tasks_(opendir("/proc/self/task"), closedir) {
  std::error_code unread;
  if (const File largest = OpenRegularFile("/proc/sys/kernel/pid_max", "r", unread)) {
    unsigned long long read = 0;
    if (std::fscanf(largest.get(), "%llu", &read) == 1) largest_id_ = read;
  }
  for (const fs::path& folder : {data_folder.empty() ? fs::path() : fs::absolute(data_folder), ProgramFolder()}) {
    if (folder.empty()) continue;
    std::error_code error;
    const fs::path path = Today(folder);
    const std::uintmax_t size = fs::file_size(path, error);
    places_.push_back({.folder = folder, .first_path = path, .first_size = error ? 0 : size});
  }
  NoteThreads();
}

std::optional<fs::path> RunLog::path() const {
  const std::string banner = Banner();
  std::optional<fs::path> found;
  for (const Place& place : places_) {
    Scan(place, [&](std::string_view line, const fs::path& file) {
      if (line == banner) found = file;
    });
    if (found) return found;
    // A file beyond its size limit starts over without a banner.
    if (Last(place, [](const Fields&) { return true; })) return Today(place.folder);
  }
  return read_in_;
}

std::vector<fs::path> RunLog::folders() const {
  std::vector<fs::path> folders;
  for (const Place& place : places_) {
    folders.push_back(place.folder);
    // The library keeps a file that it could open, though it takes no line, as on a full disk.
    std::error_code error;
    const fs::path path = Today(place.folder);
    if (fs::is_regular_file(path, error) && access(path.c_str(), W_OK) == 0) break;
  }
  return folders;
}

std::optional<std::string> RunLog::FindError(std::string_view text) const {
  return FindError(std::vector<std::string_view>{text});
}

std::optional<std::string> RunLog::FindError(const std::vector<std::string_view>& texts) const {
  std::vector<std::string> shown;
  for (const std::string_view text : texts) shown.push_back(Shown(text));
  for (const std::string& text : shown) {
    const auto is_cause = [&](const Fields& fields) {
      return fields[1] == kError && fields[5].find(text) != std::string_view::npos;
    };
    for (const Place& place : places_) {
      if (std::optional<std::string> found = Last(place, is_cause)) return found;
    }
  }
  return std::nullopt;
}

bool RunLog::IsErrorFrom(std::string_view text, std::string_view source) const {
  const std::string shown = Shown(text);
  const auto is_wanted = [&](const Fields& fields) {
    return fields[1] == kError && fields[4].find(source) != std::string_view::npos &&
           fields[5].find(shown) != std::string_view::npos;
  };
  return std::ranges::any_of(places_, [&](const Place& place) { return Last(place, is_wanted).has_value(); });
}

void RunLog::Follow(const std::function<void(const Logged&)>& visit, const std::function<void()>& started_over) {
  const auto follow = [&](const fs::path& path, std::uintmax_t from) {
    Followed& followed = followed_.try_emplace(path, Followed{.offset = from}).first->second;
    // Looked at without a descriptor, which the library may need more.
    struct stat seen {};
    if (stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) ||
        (seen.st_size == followed.size && seen.st_mtim.tv_sec == followed.changed.tv_sec &&
         seen.st_mtim.tv_nsec == followed.changed.tv_nsec)) {
      return;
    }
    std::error_code error;
    const File file = OpenRegularFile(path, "r", error);
    struct stat status {};
    if (!file || fstat(fileno(file.get()), &status) != 0) return;
    followed.size = status.st_size;
    followed.changed = status.st_mtim;
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    // A file that started over and grew past where it was read no longer holds the last line read there.
    bool is_over = size < followed.offset;
    if (!is_over && !followed.last.empty()) {
      std::string held(followed.last.size(), '\0');
      const off_t at = static_cast<off_t>(followed.offset - followed.last.size());
      is_over = pread(fileno(file.get()), held.data(), held.size(), at) != static_cast<ssize_t>(held.size()) ||
                held != followed.last;
    }
    if (is_over) {
      followed.offset = 0;
      followed.last.clear();
      started_over();
    }
    fseeko(file.get(), static_cast<off_t>(followed.offset), SEEK_SET);
    char* text = nullptr;
    size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> owner(&text, [](char** held) { std::free(*held); });
    // A line still being written has no end yet, and is read whole next time.
    for (ssize_t length; ftello(file.get()) < status.st_size && (length = getline(&text, &capacity, file.get())) > 0 &&
                         text[length - 1] == '\n';) {
      followed.offset += static_cast<std::uintmax_t>(length);
      followed.last.assign(text, static_cast<size_t>(length));
      const std::string_view line(text, static_cast<size_t>(length - 1));
      NoteBanner(line);
      const Fields fields = Split(line);
      if (fields.size() != kFields) continue;
      if (!IsOwn(fields[2])) continue;
      read_in_ = path;
      visit({std::string(fields[0]), std::string(fields[5])});
    }
  };
  for (const Place& place : places_) {
    follow(place.first_path, place.first_size);
    if (const fs::path today = Today(place.folder); today != place.first_path) follow(today, 0);
  }
}

void RunLog::NoteThreads() const {
  if (!tasks_) return;
  rewinddir(tasks_.get());
  std::set<std::string, std::less<>> running;
  while (const dirent* entry = readdir(tasks_.get())) {
    if (entry->d_name[0] != '.') running.emplace(entry->d_name);
  }
  const auto now = std::chrono::steady_clock::now();
  for (const std::string& id : running_) {
    if (!running.contains(id)) ended_.try_emplace(id, now);
  }
  std::erase_if(ended_, [&](const auto& ended) { return now - ended.second > kEndedKept; });
  running_ = std::move(running);
}

bool RunLog::IsOwn(std::string_view thread) const {
  const std::string_view id = ThreadId(thread);
  if (id.empty()) return false;
  if (threads_.contains(id)) return true;
  if (const auto ended = ended_.find(id); running_.contains(id) || ended != ended_.end()) {
    if (ended != ended_.end()) ended_.erase(ended);
    threads_.emplace(id);
    return true;
  }
  if (others_.contains(id)) return false;
  if (unseen_.contains(id)) return !is_shared_;
  // The kernel gives no thread an id beyond its largest.
  uint64_t number = 0;
  if (const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
      error != std::errc() || number > largest_id_) {
    others_.emplace(id);
    return false;
  }
  // Looked at without a descriptor. The kernel answers for /proc/ID of any thread of any process that is running.
  struct stat status {};
  if (stat(("/proc/self/task/" + std::string(id)).c_str(), &status) == 0) {
    threads_.emplace(id);
    return true;
  }
  if (stat(("/proc/" + std::string(id)).c_str(), &status) != 0) {
    unseen_.emplace(id);
    return !is_shared_;
  }
  others_.emplace(id);
  is_shared_ = true;
  return false;
}

void RunLog::NoteBanner(std::string_view line) const {
  if (!is_shared_ && line.starts_with(kBanner) && line != Banner()) is_shared_ = true;
}

std::optional<std::string> RunLog::Last(const Place& place, const std::function<bool(const Fields&)>& is_wanted) const {
  std::optional<std::string> found;
  const auto search = [&] {
    found.reset();
    Scan(place, [&](std::string_view line, const fs::path& file) {
      const Fields fields = Split(line);
      if (fields.size() != kFields || !IsOwn(fields[2])) return;
      read_in_ = file;
      if (is_wanted(fields)) found = fields[5];
    });
  };
  // A line found before the file was seen to be shared may be another process's.
  const bool was_shared = is_shared_;
  search();
  if (is_shared_ && !was_shared && found) search();
  return found;
}

void RunLog::Scan(const Place& place, const std::function<void(std::string_view, const fs::path&)>& visit) const {
  const auto search = [&](const fs::path& path, std::uintmax_t from) {
    // Another user may have put a named pipe there, which would hold up the program for ever.
    std::error_code error;
    const File file = OpenRegularFile(path, "r", error);
    if (!file) {
      // Under a low descriptor limit the library may have written a file that this program cannot open again: the
      // first such file that grew during the run is the one the library took.
      std::error_code unused;
      if (unread_.empty() && error && error != std::errc::no_such_file_or_directory &&
          error != std::errc::invalid_argument && fs::is_regular_file(path, unused) &&
          fs::file_size(path, unused) > from) {
        unread_ = path.string() + ": " + error.message();
      }
      return;
    }
    // A file smaller than it was has started over. What other processes add meanwhile is not read: it could come
    // faster than it is read, and the line sought is in the file already.
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0) return;
    if (static_cast<std::uintmax_t>(status.st_size) >= from) fseeko(file.get(), static_cast<off_t>(from), SEEK_SET);
    char* text = nullptr;
    size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> owner(&text, [](char** held) { std::free(*held); });
    // A line still being written has no end yet.
    for (ssize_t size; ftello(file.get()) < status.st_size && (size = getline(&text, &capacity, file.get())) > 0 &&
                       text[size - 1] == '\n';) {
      const std::string_view line(text, static_cast<size_t>(size - 1));
      NoteBanner(line);
      visit(line, path);
    }
  };
  search(place.first_path, place.first_size);
  if (const fs::path today = Today(place.folder); today != place.first_path) search(today, 0);
}
