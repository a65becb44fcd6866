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
  file_.open(path_, std::ios::binary);
  file_ << "YUV4MPEG2 W" << desc_.width << " H" << desc_.height << " F15:1 Ip A1:1 C420jpeg\n";
}

void VideoRecorder::Add(const veltro::av::VideoFrame& frame) {
  if (frame.desc.width != desc_.width || frame.desc.height != desc_.height) return;
  ++pictures_;
  file_ << "FRAME\n";
  file_.write(reinterpret_cast<const char*>(frame.data), frame.data_size).flush();
}

std::string VideoRecorder::Summary() const {
  return std::to_string(pictures_) + " pictures of " + std::to_string(desc_.width) + "x" + std::to_string(desc_.height);
}
