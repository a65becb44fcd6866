#pragma once

#include <veltro/av/frame.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "regular_file.h"

// One member's I420 pictures as a Y4M file, at the size of the first. It stops at the first write that fails, as on a
// full disk, and then holds only whole pictures.
class VideoRecorder {
 public:
  // With no folder it only counts.
  VideoRecorder(const std::filesystem::path& folder, const veltro::av::VideoFrame& first);

  // True where the recording stops at this picture; failure() then says why.
  bool Add(const veltro::av::VideoFrame& frame);

  // Such as "45 pictures of 640x480" or "1 picture of 640x480": those in the file, or with no folder those that came.
  std::string Written() const;
  // Those that came, and where the recording stopped, how many of them the file holds: "150 pictures of 640x480, 8 of
  // which could be written", or, where it could take no picture or not even its header, "45 pictures of 640x480, none
  // of which could be written".
  std::string Summary() const;

  const std::filesystem::path& path() const { return path_; }
  // The file, when it cannot be written; else empty.
  std::filesystem::path unwritten() const { return file_ ? std::filesystem::path() : path_; }
  // Why it cannot be written, or stopped, such as "is not a regular file" or "File too large".
  const std::error_code& failure() const { return failure_; }

 private:
  // Such as "45 pictures of 640x480".
  std::string Count(int pictures) const;
  bool Write(std::string_view bytes);
  // Cuts off what the failed write left of a picture; a file that could not take even its header, which would be no
  // Y4M file, is removed.
  void Stop();

  const veltro::av::VideoFrameDesc desc_;
  std::filesystem::path path_;
  File file_{nullptr, std::fclose};
  std::error_code failure_;
  int pictures_ = 0;          // in the file
  int arrived_ = 0;           // of the first one's size
  std::uintmax_t whole_ = 0;  // bytes of the file up to its last whole picture
};
