#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

// One format-checked line. While there is no writer, the arguments are not evaluated.
#define VELTRO_LOG(level, module, ...)                                                                   \
  (::veltro::LogWriter::Exists()                                                                         \
       ? ::veltro::LogWriter::Write(level, module, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__) \
       : void())

#define ZOR_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "ZORSDK", __VA_ARGS__)

// As VELTRO_LOG, for a line that says which call this is, such as its version, its settings, its room, its own
// identifier or its room server: the writer keeps it, and writes it again at the top of each file that follows.
#define VELTRO_LOG_IDENTITY(level, module, ...) VELTRO_LOG_IDENTITY_IF(true, level, module, __VA_ARGS__)

// As VELTRO_LOG_IDENTITY, where the line is written only if `written`, and kept in either case: a line written before
// becomes the one that says which call this is, as a redirect's room server does once it has taken over.
#define VELTRO_LOG_IDENTITY_IF(written, level, module, ...)                                                       \
  (::veltro::LogWriter::Exists() ? ::veltro::LogWriter::WriteIdentity(written, level, module, __FILE__, __LINE__, \
                                                                      __PRETTY_FUNCTION__, __VA_ARGS__)           \
                                 : void())

namespace veltro {
namespace kl {
template <class T>
class Immortal;
}  // namespace kl

// An index into the level letters "NWEDAFI". These three are in use.
enum LogLevel { kLogTrace = 2, kLogError = 5, kLogInfo = 6 };

// The log's folder from a host's data folder: made, with its parents, when it is missing. When it cannot be, says so in
// one line on stderr and returns empty, which stands for the executable's folder. An empty folder stays empty.
std::string PrepareLogFolder(const std::string& folder);

// Switches the log on in a host's log folder; an empty one keeps the log's folder, or else means the executable's.
// Where the file cannot be written there, says so in one line on stderr and puts the log beside the executable; where
// it cannot be written there either, says that too, and the log stays off.
void EnableLog(const std::string& folder);

// The process's log: fixed-width lines in one file a day. Any thread; one lock guards all state.
// Lines are held back and written out every 100 lines; an error line (level F) is written out at once with those before
// it, so that what a failure logged is in the file when the failure is reported. Each write to the file ends at a
// line's end, and the file is opened for appending, so that processes that share the file never cut each other's lines.
// A child that the process forks starts with the writer usable and none of the lines held back: they are the parent's
// to write.
//
// Each file that the writer opens, or starts over at its limit, begins with the banner, which names the process, and
// the column header, and then the lines that say which call this is (VELTRO_LOG_IDENTITY), as they stand: the last one
// written at each place, in the order in which their places were first written, each with its own time. So no rate of
// lines can leave a file without them. They are kept until Destroy.
class LogWriter {
 public:
  LogWriter(const LogWriter&) = delete;

  static constexpr size_t kMaxLineLength = 1023;
  static constexpr int kLinesPerWrite = 100;
  // A file that the next lines would take beyond this is emptied first, and they start it.
  static constexpr long kMaxFileSize = 50 << 20;
  // Places of lines that say which call this is; a line from any further place is written but not kept.
  static constexpr size_t kMaxIdentityLines = 16;

  // What the writer has taken from the process's lines into files, since the process began.
  struct Taken {
    uint64_t lines = 0;
    uint64_t bytes = 0;
  };

  // Brings the writer into being if it is not, switched off, and then removes old files from the executable's folder.
  static LogWriter* GetInstance();
  // Closes the file; lines are dropped until the next GetInstance. The object itself stays, for threads still writing.
  static void Destroy();
  static bool Exists();

  // `function` is a qualified name or a whole signature. The message is shown so that each call is one line that reads
  // as nothing else whatever text it is given: a final newline is dropped; each byte of a C0 or C1 control, of DEL and
  // of what is not valid UTF-8 is shown as \xNN, and a backslash as \\; valid UTF-8 of any script stays as it is.
  [[gnu::format(printf, 6, 7)]] static void Write(int level, const char* module, const char* file, int line,
                                                  const char* function, const char* format, ...);
  // As Write where `written`, and in either case keeps the line as the one of its place, `file` and `line`, that says
  // which call this is.
  [[gnu::format(printf, 7, 8)]] static void WriteIdentity(bool written, int level, const char* module, const char* file,
                                                          int line, const char* function, const char* format, ...);

  // An empty directory keeps the current one, or else means the executable's. False, and switched off, when the file
  // cannot be opened; `error` then says why.
  bool SetEnable(bool enable, const std::string& directory = {}, std::error_code* error = nullptr);

  // Whether lines reach a file now: false while switched off, and while a file that cannot be emptied takes none.
  bool IsWriting() const;

  // The file that the log of today takes in `directory`.
  static std::string TodaysPath(const std::string& directory);

  std::string GetLogFilePath() const;
  std::string GetLogDirectory() const;

  // Writes out the lines held back.
  void Flush();

  Taken taken() const;
  // The limit at which the file starts over: kMaxFileSize unless a test lowers it.
  void SetMaxFileSize(long bytes);

 private:
  friend class kl::Immortal<LogWriter>;

  // Made once, by GetInstance: its fork handlers wait for the one writer's lock, which a second set would wait for
  // again, and so every fork would hang.
  LogWriter();

  struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
  };

  static Date Today();
  static std::string MakePath(const std::string& directory, Date date);
  static void CleanOldLogs(const std::string& directory, Date today);

  // A line that says which call this is, and its place.
  struct IdentityLine {
    const char* file = nullptr;
    int line = 0;
    size_t length = 0;
    char text[kMaxLineLength];
  };

  // Formats a line and writes it, as WriteLine does with `kept_at` and `written`.
  static void FormatLine(const IdentityLine* kept_at, bool written, int level, const char* module, const char* file,
                         int line, const char* function, const char* format, va_list args);

  bool Open(std::error_code* error);
  void Close();
  void SwitchOff();
  // `line` has no newline of its own. `kept_at` is the place of a line that says which call this is, or null.
  void WriteLine(const char* line, size_t length, bool at_once, const IdentityLine* kept_at = nullptr,
                 bool written = true);
  void WritePending();
  // The banner, the column header and the lines that say which call this is, at the top of a file.
  void WriteBeginning();
  void Keep(const IdentityLine& place, const char* line, size_t length);

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::string directory_;
  std::string path_;
  Date file_date_;
  int descriptor_ = -1;
  long written_end_ = 0;  // the file's end after the last write
  int line_count_ = 0;    // since the file was opened or emptied
  // Whole lines, each with its newline; never more than one write's worth.
  char pending_[kLinesPerWrite * (kMaxLineLength + 1)];
  size_t pending_size_ = 0;
  long max_file_size_ = kMaxFileSize;
  Taken taken_;
  IdentityLine identity_[kMaxIdentityLines];
  size_t identity_count_ = 0;
};

}  // namespace veltro
