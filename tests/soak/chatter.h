#pragma once

#include <map>
#include <string>
#include <vector>

#include "keel/clock.h"
#include "tests/support/child_process.h"

namespace veltro::test {

// On the machine's monotonic clock, in order.
using Moments = std::vector<kl::Milliseconds>;

// A chatting_host process. It speaks for 1.2 s in every 2 s, with all sound processing on, and shows a test pattern.
class Chatter {
 public:
  static constexpr kl::Milliseconds kSentence = 2s;

  struct Record {
    Moments said;
    std::map<std::string, Moments> heard;  // by speaker
    std::map<std::string, Moments> saw;
  };

  Chatter(const std::string& url, int number, const std::vector<std::string>& viewed);

  static std::string Name(int number) { return "host" + std::to_string(number); }

  Record ReadRecord() const;
  double ResidentMebibytes() const;
  // Fails the test unless it was in the room until now, and ends cleanly.
  void Leave();

  const std::string name;
  const std::vector<std::string> viewed;

 private:
  TempDir folder_;
  ChildProcess process_;
};

}  // namespace veltro::test
