#pragma once

#include <string>

#include "base/log.h"
#include "tests/support/files.h"

namespace veltro::test {

// While it lives, the log is on and goes to a folder of its own.
class CapturedLog {
 public:
  CapturedLog() { LogWriter::GetInstance()->SetEnable(true, folder_.path()); }
  ~CapturedLog() { LogWriter::Destroy(); }

  // All that has been logged so far.
  std::string Read() const {
    LogWriter::GetInstance()->Flush();
    return ReadFile(LogWriter::GetInstance()->GetLogFilePath());
  }

 private:
  const TempDir folder_;
};

// While it lives, the log's file starts over at `bytes`, as it does at its limit.
class LoweredLogLimit {
 public:
  explicit LoweredLogLimit(long bytes) { LogWriter::GetInstance()->SetMaxFileSize(bytes); }
  ~LoweredLogLimit() { LogWriter::GetInstance()->SetMaxFileSize(LogWriter::kMaxFileSize); }
  LoweredLogLimit(const LoweredLogLimit&) = delete;
};

}  // namespace veltro::test
