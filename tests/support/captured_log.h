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

}  // namespace veltro::test
