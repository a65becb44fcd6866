#include "base/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "keel/clock.h"
#include "keel/file.h"
#include "keel/immortal.h"
#include "keel/text.h"
#include "keel/thread.h"
#include "os/paths.h"

namespace veltro {
namespace {

constexpr std::string_view kLevelLetters = "NWEDAFI";
constexpr int kSourceWidth = 66;
constexpr size_t kThreadWidth = 12;
constexpr size_t kShortFunctionLength = 29;
constexpr int kDaysKept = 3;
constexpr char kHeader[] =
    "Time                    | L | Thread       | Module  | "
    "Source File:Line:Function                                          | Content";

std::atomic<bool> g_exists = false;

LogWriter& Writer() {
  static kl::Immortal<LogWriter> writer;
  return *writer;
}

// Taken after the writer's lock where both are. A fork waits for it too: the C library's lock of the time zone, held by
// another thread at the fork, would stay locked in the child.
std::mutex g_local_time_mutex;

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  std::lock_guard lock(g_local_time_mutex);
  localtime_r(&seconds, &local);
  return local;
}

std::string_view After(std::string_view text, std::string_view separator) {
  const size_t found = text.rfind(separator);
  return found == std::string_view::npos ? text : text.substr(found + separator.size());
}

// "bool ns::Class::Method(int) const" gives "ns::Class::Method".
std::string_view QualifiedName(std::string_view signature) {
  int depth = 0;  // of template arguments, which may hold anything
  size_t begin = 0;
  for (size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    depth += (c == '<') - (c == '>');
    if (depth == 0 && c == ' ') begin = i + 1;
    if (depth == 0 && c == '(') return signature.substr(begin, i - begin);
  }
  return signature.substr(begin);
}

void FormatSource(char (&field)[kSourceWidth + 1], const char* file, int line, const char* function) {
  const int used = std::snprintf(field, sizeof field, "%s:%d:", After(file, "/").data(), line);
  if (used >= kSourceWidth) return;
  const size_t room = kSourceWidth - used;
  std::string_view name = QualifiedName(function);
  if (name.size() > room) {
    const std::string_view method = After(name, "::");
    name = method != name ? method : name.substr(name.size() - std::min(name.size(), kShortFunctionLength));
  }
  field[used + name.copy(field + used, room)] = '\0';
}

// Returns its length, which is always 124.
size_t FormatPrefix(char* out, size_t size, int level, const char* module, const char* source) {
  const auto now = kl::WallClock();
  const std::tm time = LocalTime(now);
  // The name gives way to the id, which tells a process's lines from another's in a file that they share.
  const std::string id = ":" + std::to_string(klthread_selfid());
  char thread[kThreadWidth + 1];
  std::snprintf(thread, sizeof thread, "%.*s%s", static_cast<int>(kThreadWidth - id.size()),
                *klthread_getname() ? klthread_getname() : "thread", id.c_str());
  return std::snprintf(out, size, "%4d/%02d/%02d %02d:%02d:%02d.%03d | %c | %-12s | %-7.7s | %-*s | ",
                       time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                       static_cast<int>(now.time_since_epoch() / 1ms % 1000),
                       static_cast<size_t>(level) < kLevelLetters.size() ? kLevelLetters[level] : '?', thread, module,
                       kSourceWidth, source);
}

// How many bytes at the start of `text` make a character that is shown as it is: a printable ASCII character, or the
// valid UTF-8 of a code point from U+00A0 on, of any script. None where the first byte is shown as \xNN: a C0
// control, DEL, the first of a C1 control's two bytes, or a byte that starts no valid UTF-8. The second byte's range
// for each first byte leaves out overlong forms, the C1 controls, surrogates and code points beyond U+10FFFF; a
// terminal that honours C1 controls would act on U+009B as on ESC [.
size_t KeptLength(std::string_view text) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned first = byte(0);
  if (first >= 0x20 && first < 0x7F) return 1;
  struct Form {
    unsigned first_low, first_high;
    size_t length;
    unsigned second_low, second_high;
  };
  constexpr Form kForms[] = {
      {0xC2, 0xC2, 2, 0xA0, 0xBF}, {0xC3, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  for (const Form& form : kForms) {
    if (first < form.first_low || first > form.first_high) continue;
    if (byte(1) < form.second_low || byte(1) > form.second_high) return 0;
    for (size_t i = 2; i < form.length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return form.length;
  }
  return 0;
}

// Where outside text is shown: behind a line's prefix, or between double quotes on stderr.
enum class Setting { kLine, kQuoted };

// The one way in which outside text is shown, piece by piece to `put`, which answers false when a piece does not fit
// and the text ends there. A character that KeptLength keeps is shown as it is, every other byte is \xNN. A backslash
// of a line's text is \\, so that a text that holds "\x0A" cannot pass for an escaped line break; a quoted text has its
// backslashes and double quotes as \xNN, so that it cannot end its quotes. A run of printable ASCII that needs none of
// this is one piece, told to `put` as divisible: each of its bytes is a character of its own.
template <class Put>
void ForEachShown(std::string_view text, Setting setting, Put put) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto is_plain = [&](unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '\\' && (setting == Setting::kLine || c != '"');
  };
  while (!text.empty()) {
    const size_t run = std::find_if_not(text.begin(), text.end(), is_plain) - text.begin();
    if (run > 0) {
      if (!put(text.substr(0, run), true)) return;
      text.remove_prefix(run);
      continue;
    }
    const unsigned char c = text.front();
    size_t length = KeptLength(text);
    std::string_view piece = text.substr(0, length);
    char escaped[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 0xF]};
    if (setting == Setting::kLine && c == '\\') {
      piece = R"(\\)";
    } else if (length == 0 || (setting == Setting::kQuoted && (c == '"' || c == '\\'))) {
      piece = {escaped, sizeof escaped};
      length = 1;
    }
    if (!put(piece, false)) return;
    text.remove_prefix(length);
  }
}

// Copies `text` into `out` shown as a line's text, as far as whole characters fit into `room`, and returns the length
// copied. Text from outside thus starts no line of its own, moves no terminal's cursor and reads as nothing else.
size_t CopyShown(std::string_view text, char* out, size_t room) {
  size_t used = 0;
  ForEachShown(text, Setting::kLine, [&](std::string_view piece, bool divisible) {
    const bool fits = piece.size() <= room - used;
    if (fits || divisible) used += piece.copy(out + used, std::min(piece.size(), room - used));
    return fits;
  });
  return used;
}

// A name as it may be shown on a terminal between double quotes.
std::string Shown(std::string_view name) {
  std::string shown;
  ForEachShown(name, Setting::kQuoted, [&](std::string_view piece, bool) {
    shown += piece;
    return true;
  });
  return shown;
}

// A host that creates context after context in a folder that cannot hold the log hears of it once.
void SayOnce(const std::string& line) {
  struct Said {
    std::mutex mutex;
    std::set<std::string> lines;
  };
  static kl::Immortal<Said> said;
  const std::lock_guard lock(said->mutex);
  if (said->lines.insert(line).second) std::fputs(line.c_str(), stderr);
}

// One write that ends at a line's end, so that appends from other processes fall between lines. A file that refuses
// the text loses it.
void WriteWhole(int descriptor, iovec* pieces, size_t count) {
  while (count > 0) {
    const ssize_t done = ::writev(descriptor, pieces, static_cast<int>(count));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    // A short write leaves the rest of a piece and the pieces after it.
    auto left = static_cast<size_t>(done);
    for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

void WriteWhole(int descriptor, const char* text, size_t size) {
  iovec piece{const_cast<char*>(text), size};
  WriteWhole(descriptor, &piece, 1);
}

}  // namespace

std::string PrepareLogFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string reason;
  if (folder.find('\0') != std::string::npos) {
    reason = "its name holds a NUL character";  // the system would see only the part before it
  } else if (std::error_code error; !std::filesystem::create_directories(folder, error) && error) {
    reason = error.message();
  } else {
    return folder;
  }
  SayOnce(kl::Format("veltro: the data folder \"%s\" cannot be made: %s; the log goes beside the executable\n",
                     Shown(folder).c_str(), reason.c_str()));
  return {};
}

void EnableLog(const std::string& folder) {
  LogWriter* const log = LogWriter::GetInstance();
  const std::string beside = os::ExecutableDirectory();
  std::string tried = folder.empty() ? log->GetLogDirectory() : folder;
  if (tried.empty()) tried = beside;
  std::error_code error;
  if (log->SetEnable(true, tried, &error)) return;
  if (tried != beside) {
    // The file is named, not its folder: the file may be what fails, as a named pipe in its place does.
    SayOnce(kl::Format("veltro: the log file \"%s\" cannot be written: %s; the log goes beside the executable\n",
                       Shown(LogWriter::TodaysPath(tried)).c_str(), error.message().c_str()));
    if (log->SetEnable(true, beside, &error)) return;
  }
  SayOnce(kl::Format("veltro: the log cannot be written beside the executable, in \"%s\": %s; nothing is logged\n",
                     Shown(beside).c_str(), error.message().c_str()));
}

LogWriter::LogWriter() {
  // The fork waits for a line being written and a time being read, so that the child's copies of the locks are free and
  // of the lines whole.
  pthread_atfork(
      [] {
        Writer().mutex_.lock();
        g_local_time_mutex.lock();
      },
      [] {
        g_local_time_mutex.unlock();
        Writer().mutex_.unlock();
      },
      [] {
        Writer().pending_size_ = 0;
        g_local_time_mutex.unlock();
        Writer().mutex_.unlock();
      });
}

LogWriter* LogWriter::GetInstance() {
  LogWriter& writer = Writer();
  // Lines still held back when the process exits are written out then; the writer itself is never destroyed.
  [[maybe_unused]] static const bool flushed_at_exit = std::atexit([] { Writer().Flush(); }) == 0;
  std::lock_guard lock(writer.mutex_);
  if (!g_exists.exchange(true)) {
    writer.directory_ = os::ExecutableDirectory();
    writer.path_ = MakePath(writer.directory_, Today());
    CleanOldLogs(writer.directory_, Today());
  }
  return &writer;
}

void LogWriter::Destroy() {
  VELTRO_LOG(kLogTrace, "unnamed", "LogWriter::Destroy()");
  std::lock_guard lock(Writer().mutex_);
  Writer().SwitchOff();
  Writer().identity_count_ = 0;  // the call is over
  g_exists = false;
}

bool LogWriter::Exists() { return g_exists; }

void LogWriter::FormatLine(const IdentityLine* kept_at, bool written, int level, const char* module, const char* file,
                           int line, const char* function, const char* format, va_list args) {
  if (!module || !file || !function || !format) return;
  char text[kMaxLineLength + 1];
  char source[kSourceWidth + 1];
  FormatSource(source, file, line, function);
  const size_t prefix = FormatPrefix(text, sizeof text, level, module, source);
  char message[kMaxLineLength + 1];  // more than fits behind the prefix, however it is shown
  const int formatted = std::vsnprintf(message, sizeof message, format, args);
  std::string_view shown(message, std::clamp(formatted, 0, static_cast<int>(sizeof message - 1)));
  // A message's own final newline is the line's end, which the line gets anyway.
  if (shown.size() == static_cast<size_t>(formatted) && shown.ends_with('\n')) shown.remove_suffix(1);
  const size_t length = prefix + CopyShown(shown, text + prefix, kMaxLineLength - prefix);
  Writer().WriteLine(text, length, level == kLogError, kept_at, written);
}

void LogWriter::Write(int level, const char* module, const char* file, int line, const char* function,
                      const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatLine(nullptr, true, level, module, file, line, function, format, args);
  va_end(args);
}

void LogWriter::WriteIdentity(bool written, int level, const char* module, const char* file, int line,
                              const char* function, const char* format, ...) {
  const IdentityLine place{.file = file, .line = line};
  va_list args;
  va_start(args, format);
  FormatLine(&place, written, level, module, file, line, function, format, args);
  va_end(args);
}

bool LogWriter::SetEnable(bool enable, const std::string& directory, std::error_code* error) {
  std::lock_guard lock(mutex_);
  if (!enable) {
    if (enabled_) SwitchOff();
    return true;
  }
  if (!directory.empty()) directory_ = directory;
  if (directory_.empty()) directory_ = os::ExecutableDirectory();
  return Open(error);
}

bool LogWriter::IsWriting() const {
  std::lock_guard lock(mutex_);
  return descriptor_ >= 0;
}

std::string LogWriter::GetLogFilePath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::string LogWriter::GetLogDirectory() const {
  std::lock_guard lock(mutex_);
  return directory_;
}

void LogWriter::Flush() {
  std::lock_guard lock(mutex_);
  WritePending();
}

LogWriter::Taken LogWriter::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

void LogWriter::SetMaxFileSize(long bytes) {
  std::lock_guard lock(mutex_);
  max_file_size_ = bytes;
}

std::string LogWriter::TodaysPath(const std::string& directory) { return MakePath(directory, Today()); }

LogWriter::Date LogWriter::Today() {
  const std::tm time = LocalTime(kl::WallClock());
  return {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday};
}

std::string LogWriter::MakePath(const std::string& directory, Date date) {
  return std::filesystem::path(directory) / kl::Format("ZOVIDUVI_%04d%02d%02d.log", date.year, date.month, date.day);
}

void LogWriter::CleanOldLogs(const std::string& directory, Date today) {
  const auto remove_days = [&](int year, int month, int last_day) {
    for (int day = 1; day <= last_day; ++day) std::remove(MakePath(directory, {year, month, day}).c_str());
  };
  remove_days(today.year, today.month, today.day - kDaysKept);
  today.month == 1 ? remove_days(today.year - 1, 12, 31) : remove_days(today.year, today.month - 1, 31);
}

bool LogWriter::Open(std::error_code* error) {
  Close();
  file_date_ = Today();
  path_ = MakePath(directory_, file_date_);
  // A named pipe in place of the file would hold the open, and every thread that logs, until a reader came.
  std::error_code cause;
  descriptor_ = kl::OpenRegularFile(path_, O_WRONLY | O_CREAT | O_APPEND, cause).Release();
  if (descriptor_ < 0) {
    if (error) *error = cause;
    SwitchOff();
    return false;
  }
  // The beginning is written whatever the file's size: a file beyond the limit is emptied by the next lines, which then
  // follow another.
  WriteBeginning();
  written_end_ = ::lseek(descriptor_, 0, SEEK_CUR);
  line_count_ = 0;
  return enabled_ = true;
}

void LogWriter::Close() {
  if (descriptor_ < 0) return;
  WritePending();
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));  // unless the lines closed it
}

void LogWriter::SwitchOff() {
  Close();
  enabled_ = false;
  directory_.clear();
  path_.clear();
}

void LogWriter::WriteLine(const char* line, size_t length, bool at_once, const IdentityLine* kept_at, bool written) {
  std::lock_guard lock(mutex_);
  if (!written) return Keep(*kept_at, line, length);
  if (enabled_ && Today() != file_date_) Open(nullptr);
  if (descriptor_ < 0) return;
  if (pending_size_ + length + 1 > sizeof pending_) WritePending();
  if (descriptor_ < 0) return;
  std::memcpy(pending_ + pending_size_, line, length);
  pending_size_ += length;
  pending_[pending_size_++] = '\n';  // the one newline: the text shows each of its own escaped
  ++taken_.lines;
  taken_.bytes += length + 1;
  // Lines that would take the file beyond its limit go out at once, so that they start it.
  if (++line_count_ % kLinesPerWrite == 0 || at_once ||
      written_end_ + static_cast<long>(pending_size_) > max_file_size_) {
    WritePending();
  }
  // Kept once it is on its way, so that a file that it starts has it once.
  if (kept_at) Keep(*kept_at, line, length);
}

void LogWriter::Keep(const IdentityLine& place, const char* line, size_t length) {
  IdentityLine* const end = identity_ + identity_count_;
  IdentityLine* const kept = std::find_if(identity_, end, [&](const IdentityLine& other) {
    return other.line == place.line && std::strcmp(other.file, place.file) == 0;
  });
  if (kept == end) {
    if (identity_count_ == kMaxIdentityLines) return;
    ++identity_count_;
    kept->file = place.file;
    kept->line = place.line;
  }
  kept->length = std::min(length, sizeof kept->text);
  std::memcpy(kept->text, line, kept->length);
}

// One write, so that the lines of other processes that share the file come before or after it.
void LogWriter::WriteBeginning() {
  constexpr size_t kStars = 144;
  char banner[kStars + sizeof kHeader + 64] = "\n";
  std::memset(banner + 1, '*', kStars);
  const int rest = std::snprintf(banner + 1 + kStars, sizeof banner - 1 - kStars,
                                 "\nStart to print log. Process ID[%d]\n%s\n", getpid(), kHeader);
  iovec pieces[1 + 2 * kMaxIdentityLines];
  pieces[0] = {banner, 1 + kStars + std::min(static_cast<size_t>(std::max(rest, 0)), sizeof banner - 2 - kStars)};
  size_t count = 1;
  static char newline = '\n';
  for (const IdentityLine& line : std::span(identity_, identity_count_)) {
    pieces[count++] = {const_cast<char*>(line.text), line.length};
    pieces[count++] = {&newline, 1};
  }
  WriteWhole(descriptor_, pieces, count);
}

// The file's own size counts, which holds the lines of every process that shares it. A file that cannot be emptied
// takes no more lines until the log is opened again, at the next day or switch; else each line would be a write of
// its own and the file would grow without bound.
void LogWriter::WritePending() {
  if (descriptor_ < 0 || pending_size_ == 0) return;
  const off_t end = ::lseek(descriptor_, 0, SEEK_END);
  if (end + static_cast<off_t>(pending_size_) > max_file_size_) {
    if (::ftruncate(descriptor_, 0) != 0) {
      pending_size_ = 0;
      ::close(std::exchange(descriptor_, -1));
      return;
    }
    line_count_ = 0;
    // As a file that is opened begins.
    WriteBeginning();
  }
  WriteWhole(descriptor_, pending_, pending_size_);
  pending_size_ = 0;
  written_end_ = ::lseek(descriptor_, 0, SEEK_CUR);
}

}  // namespace veltro
