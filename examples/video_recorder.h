#pragma once

#include <veltro/av/frame.h>

#include <filesystem>
#include <fstream>
#include <string>

// One member's I420 pictures as a Y4M file, at the size of the first.
class VideoRecorder {
 public:
  // With no folder it only counts.
  VideoRecorder(const std::filesystem::path& folder, const veltro::av::VideoFrame& first);

  void Add(const veltro::av::VideoFrame& frame);

  // Such as "45 pictures of 640x480".
  std::string Summary() const;

  // The file, when it cannot be written; else empty.
  std::filesystem::path unwritten() const { return file_ ? std::filesystem::path() : path_; }

 private:
  const veltro::av::VideoFrameDesc desc_;
  std::filesystem::path path_;
  std::ofstream file_;
  int pictures_ = 0;
};
