#pragma once

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// One format-checked line. While there is no writer, the arguments are not evaluated.
#define VELTRO_LOG(level, module, ...)                                                                   \
  (::veltro::LogWriter::Exists()                                                                         \
       ? ::veltro::LogWriter::Write(level, module, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__) \
       : void())

#define ZOR_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "ZORSDK", __VA_ARGS__)

namespace veltro {

// An index into the level letters "NWEDAFI". These three are in use.
enum LogLevel { kLogTrace = 2, kLogError = 5, kLogInfo = 6 };

// The log's folder from a host's data folder: made, with its parents, when it is missing. When it cannot be, says so in
// one line on stderr and returns empty, which stands for the executable's folder. An empty folder stays empty.
std::string PrepareLogFolder(const std::string& folder);

// The process's log: fixed-width lines in one file a day. Any thread; one lock guards all state.
class LogWriter {
 public:
  static constexpr size_t kMaxLineLength = 1023;
  // A file that grows beyond this is emptied and written from its start.
  static constexpr long kMaxFileSize = 50 << 20;

  // Brings the writer into being if it is not, switched off, and then removes old files from the executable's folder.
  static LogWriter* GetInstance();
  // Closes the file; lines are dropped until the next GetInstance. The object itself stays, for threads still writing.
  static void Destroy();
  static bool Exists();

  // `function` is a qualified name or a whole signature.
  [[gnu::format(printf, 6, 7)]] static void Write(int level, const char* module, const char* file, int line,
                                                  const char* function, const char* format, ...);

  // An empty directory keeps the current one, or else means the executable's. False, and switched off, when the file
  // cannot be opened.
  bool SetEnable(bool enable, const std::string& directory = {});

  std::string GetLogFilePath() const;
  std::string GetLogDirectory() const;

 private:
  struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
  };

  static Date Today();
  static std::string MakePath(const std::string& directory, Date date);
  static void CleanOldLogs(const std::string& directory, Date today);

  bool Open();
  void Reopen(const char* mode);
  void SwitchOff();
  void WriteLine(const char* line, size_t length);

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::string directory_;
  std::string path_;
  Date file_date_;
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, std::fclose};
  int line_count_ = 0;
};

}  // namespace veltro
