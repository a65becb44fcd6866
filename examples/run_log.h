#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The library's log as this run of the program has written it. Other processes may write to the same file meanwhile;
// a line names its thread by the kernel's id, which tells theirs from this process's.
class RunLog {
 public:
  // Before the library writes anything: what the file holds now is another run's.
  explicit RunLog(const std::filesystem::path& data_folder);

  // The file that today's lines go to.
  std::filesystem::path path() const;

  // The text of the last error line of this run that holds `text`.
  std::optional<std::string> FindError(std::string_view text) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path first_path_;
  std::uintmax_t first_size_ = 0;  // of first_path_, when the run began
};
