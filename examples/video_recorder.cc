#include "video_recorder.h"

#include <cctype>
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
  if (file_) std::fprintf(file_.get(), "YUV4MPEG2 W%u H%u F15:1 Ip A1:1 C420jpeg\n", desc_.width, desc_.height);
}

void VideoRecorder::Add(const veltro::av::VideoFrame& frame) {
  if (frame.desc.width != desc_.width || frame.desc.height != desc_.height) return;
  ++pictures_;
  if (!file_) return;
  std::fputs("FRAME\n", file_.get());
  std::fwrite(frame.data, 1, frame.data_size, file_.get());
  std::fflush(file_.get());
}

std::string VideoRecorder::Summary() const {
  return std::to_string(pictures_) + " pictures of " + std::to_string(desc_.width) + "x" + std::to_string(desc_.height);
}
