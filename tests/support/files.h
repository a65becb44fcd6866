#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace veltro::test {

// A fresh folder that is removed with all it holds.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Empty when the file is missing.
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view content);

// Puts a named pipe at `file`, whose opening waits for the other end unless it is refused.
void MakeNamedPipe(const std::filesystem::path& file);

// Runs the call, and answers whether it ended within patience. One that is still waiting then for an end of the pipe
// is given that end, again and again until it ends, so that a test that fails still ends.
[[nodiscard]] bool EndsWithoutWaitingFor(const std::filesystem::path& pipe, const std::function<void()>& call);

}  // namespace veltro::test
