#include "client/config/config_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "client/config/config_document.h"
#include "keel/file.h"

namespace veltro::av {
namespace {

// The file holds the JSON text with the bits of every byte rotated. That discourages editing; it hides nothing.
constexpr int kRotation = 3;

std::string RotateBits(std::string bytes, int places) {
  for (char& byte : bytes) byte = static_cast<char>(std::rotl(static_cast<uint8_t>(byte), places));
  return bytes;
}

std::optional<std::filesystem::path> CachePath(const std::string& directory, const std::string& app_id) {
  constexpr char kForbidden[] = {'/', '\\', '\0'};
  if (app_id.find_first_of(kForbidden, 0, sizeof kForbidden) != std::string::npos) return std::nullopt;
  return std::filesystem::path(kl::PathIn(directory, "av_control_config_" + app_id + ".config"));
}

// Other processes of the same application share the file: they see the old content or the new, never a part.
bool ReplaceFile(const std::filesystem::path& path, const std::string& content) {
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, content.data(), content.size()) == std::ssize(content);
  if (close(fd) == 0 && written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

std::optional<AVConfigValue> ReadConfigCache(const std::string& directory, const std::string& app_id) {
  const auto path = CachePath(directory, app_id);
  if (!path) return std::nullopt;
  std::error_code error;
  const kl::FileDescriptor file = kl::OpenRegularFile(*path, O_RDONLY, error);
  if (!file) return std::nullopt;
  std::string content;
  char block[4096];
  for (ssize_t got; (got = read(file.get(), block, sizeof block)) != 0;) {
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (got > 0) content.append(block, static_cast<size_t>(got));
  }
  return ParseConfigDocument(RotateBits(std::move(content), -kRotation));
}

bool WriteConfigCache(const std::string& directory, const std::string& app_id, const AVConfigValue& tree) {
  const auto path = CachePath(directory, app_id);
  if (!path || !IsConfigDocument(tree)) return false;
  std::error_code seen_when_writing;
  std::filesystem::create_directories(path->parent_path(), seen_when_writing);
  if (!std::filesystem::is_directory(path->parent_path(), seen_when_writing)) return false;
  return ReplaceFile(*path, RotateBits(SerializeConfigDocument(tree), kRotation));
}

}  // namespace veltro::av
