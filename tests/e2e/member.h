#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace veltro::test {

// What tells one member's media from another's.
struct Persona {
  std::string name;
  double pitch = 0;   // of its microphone; 0 for none
  uint8_t shade = 0;  // of its camera's scene; 0 for none
};

// What a recording shows of one member.
struct Footage {
  int width = 0;
  int height = 0;
  size_t pictures = 0;
  size_t foreign = 0;  // pictures that are not wholly the sender's
  size_t moves = 0;    // pictures that differ from the one before
};

// A veltro-call process in room 7 that records what it hears and sees.
class Member {
 public:
  Member(const std::string& url, const Persona& persona, const std::vector<std::string>& more_options = {});

  // Each waits for so much more of the other than the recording holds now.
  [[nodiscard]] bool GoesOnHearing(const Persona& other) const;
  [[nodiscard]] bool GoesOnSeeing(const Persona& other) const;

  Footage FootageOf(const Persona& other) const;

  // As by Ctrl-C. Returns the program's status.
  std::optional<int> Leave();

  // Waits for a whole line of its output that begins with `prefix` after its name, and returns the rest of that line.
  std::optional<std::string> AwaitLine(const std::string& prefix);

  // Its lines so far, without its name and without the speaking events, which come and go with the machine's load.
  std::vector<std::string> Callbacks() const;

  std::string name;

  TempDir folder;
  ChildProcess process;
};

}  // namespace veltro::test
