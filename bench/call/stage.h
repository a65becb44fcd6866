#pragma once

#include <list>
#include <string>
#include <vector>

#include "bench/call/media.h"
#include "tests/support/child_process.h"

namespace veltro::bench {

// The service and the other members, each in a process of its own so that its time is not counted, and the virtual
// devices of this process and theirs. Throws std::runtime_error when a program does not come up. Main thread.
class Stage {
 public:
  explicit Stage(const std::string& transport = "tcp");

  // For the members that enter from now on. At first a microphone plays the media's sound, and a speaker is silent.
  void SetMicrophone(const test::Sound& sound);
  std::filesystem::path RecordSpeaker();

  // A member that sends its microphone and camera. Returns when it began to open that microphone.
  Clock::time_point AddPeer(bool stamps_pictures = false);

  const std::string& url() const { return url_; }
  const CallMedia& media() const { return media_; }
  const std::vector<std::string>& peers() const { return names_; }

 private:
  const test::TempDir folder_;
  const CallMedia media_;
  test::ChildProcess service_;
  const std::string url_;
  std::vector<std::string> names_;
  std::list<test::ChildProcess> peers_;
};

// The rest of the program's line that begins with `prefix`.
std::string AwaitLine(test::ChildProcess& program, const std::string& prefix);

}  // namespace veltro::bench
