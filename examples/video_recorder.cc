#include "video_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

// Members choose their own names, so a name must not be able to leave the folder.
std::string FileName(const std::string& identifier) {
  std::string name;
  for (const unsigned char c : identifier) {
    char piece[4];
    std::snprintf(piece, sizeof piece, std::isalnum(c) || c == '-' || c == '_' ? "%c" : "%%%02X", c);
    name += piece;
  }
  return name + ".y4m";
}

}  // namespace

VideoRecorder::VideoRecorder(const std::filesystem::path& folder, const veltro::av::VideoFrame& first)
    : desc_(first.desc) {
  if (folder.empty()) return;
  path_ = folder / FileName(first.identifier);
  // Another user may have put anything there, even a named pipe, which would hold up the call for ever.
  file_ = OpenRegularFile(path_, "w", failure_);
  if (!file_) return;
  // Unbuffered, so that all that a failed write leaves is in the file, where it can be cut off.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  const std::string header =
      "YUV4MPEG2 W" + std::to_string(desc_.width) + " H" + std::to_string(desc_.height) + " F15:1 Ip A1:1 C420jpeg\n";
  if (Write(header)) {
    whole_ = header.size();
  } else {
    Stop();
  }
}

bool VideoRecorder::Add(const veltro::av::VideoFrame& frame) {
  if (frame.desc.width != desc_.width || frame.desc.height != desc_.height) return false;
  ++arrived_;
  if (path_.empty()) {
    ++pictures_;
    return false;
  }
  if (!file_) return false;
  constexpr std::string_view kFrame = "FRAME\n";
  const std::string_view data(reinterpret_cast<const char*>(frame.data), frame.data_size);
  if (!Write(kFrame) || !Write(data)) {
    Stop();
    return true;
  }
  ++pictures_;
  whole_ += kFrame.size() + data.size();
  return false;
}

std::string VideoRecorder::Written() const { return Count(pictures_); }

std::string VideoRecorder::Summary() const {
  if (path_.empty() || !failure_) return Count(pictures_);
  // Not even the header, or not one picture, could be written.
  if (pictures_ == 0) return Count(arrived_) + ", none of which could be written";
  return Count(arrived_) + ", " + std::to_string(pictures_) + " of which could be written";
}

std::string VideoRecorder::Count(int pictures) const {
  return std::to_string(pictures) + (pictures == 1 ? " picture of " : " pictures of ") + std::to_string(desc_.width) +
         "x" + std::to_string(desc_.height);
}

bool VideoRecorder::Write(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size()) return true;
  failure_ = {errno ? errno : EIO, std::generic_category()};
  return false;
}

void VideoRecorder::Stop() {
  const int descriptor = fileno(file_.get());
  struct stat opened {};
  struct stat named {};
  // Only where the name still leads to this file, and not to one that someone put in its place meanwhile.
  if (whole_ == 0 && fstat(descriptor, &opened) == 0 && lstat(path_.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    unlink(path_.c_str());
  } else {
    (void)ftruncate(descriptor, static_cast<off_t>(whole_));
  }
  file_.reset();
}
