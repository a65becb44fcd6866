#pragma once

#include <ext/stdio_filebuf.h>

#include <filesystem>
#include <istream>

#include "pivra/core/frame_source.h"

namespace veltro::pivra {

// Plays a 4:2:0 YUV4MPEG2 file in a loop, at its own size and rate. Deeper samples are cut to 8 bits.
class Y4mSource : public FrameSource {
 public:
  // Throws SourceError, with its cause, unless the file opens, is a regular file, is a 4:2:0 Y4M file and holds a
  // whole frame.
  explicit Y4mSource(const std::filesystem::path& file);

  tagAVCamParam Format() const;
  Pace GetPace(const CaptureSettings&) const override { return {.period = period_}; }
  std::optional<Frame> Read(const CaptureSettings& settings) override;

 private:
  bool ParseHeader();
  bool ParseParameter(char tag, const std::string& value);
  std::string ReadLine();
  bool ReadFrame();
  bool ReadPlane(tagSIZE stored, uint8_t* plane, tagSIZE kept);
  void Rewind();

  const std::string name_;
  __gnu_cxx::stdio_filebuf<char> file_;  // closes the descriptor that it reads
  std::istream stream_;
  std::streampos first_frame_;
  tagSIZE size_;
  int depth_ = 8;
  std::chrono::nanoseconds period_ = std::chrono::nanoseconds(std::chrono::seconds(1)) / 30;
  std::vector<uint16_t> stored_plane_;
  I420Buffer picture_;
};

}  // namespace veltro::pivra
