#pragma once

#include <veltro/av/frame.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "regular_file.h"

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
  // Why it cannot be written, such as "is not a regular file".
  const std::error_code& failure() const { return failure_; }

 private:
  const veltro::av::VideoFrameDesc desc_;
  std::filesystem::path path_;
  File file_{nullptr, std::fclose};
  std::error_code failure_;
  int pictures_ = 0;
};
