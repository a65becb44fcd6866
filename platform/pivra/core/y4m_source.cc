/*
 * Plays uncompressed frames one at a time from a regular file into a single reused picture, going
 * back to the first frame when a read fails. The constructor takes size, depth and period from the
 * header and notes where the frames begin; each later read passes through ReadFrame and ReadPlane.
 * They all share one stream position, so the header has to be parsed first and the planes read in
 * file order.
 */
#include "pivra/core/y4m_source.h"

#include <fcntl.h>
#include <libyuv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "keel/file.h"

namespace veltro::pivra {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr size_t kMaxLineLength = 1024;
constexpr double kShortestPeriod = 0.001;
constexpr double kLongestPeriod = 60;

// 0 unless the text begins with a number that fits.
int Number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A pipe or a device in place of the file is refused, as reading it could wait for ever.
int OpenFile(const std::string& name) {
  std::error_code error;
  kl::FileDescriptor file = kl::OpenRegularFile(name, O_RDONLY, error);
  if (error.category() == kl::FileCategory()) throw SourceError(name + " " + error.message());
  if (error) throw SourceError(name + " cannot be opened: " + error.message());
  // The stream buffer takes over the descriptor; without Release it would be closed on return.
  return file.Release();
}

}  // namespace

Y4mSource::Y4mSource(const std::filesystem::path& file)
    : name_(file.string()), file_(OpenFile(name_), std::ios::in | std::ios::binary), stream_(&file_) {
  if (!ParseHeader()) throw SourceError(name_ + " is not a readable 4:2:0 Y4M file");
  first_frame_ = stream_.tellg();
  picture_.Resize(size_);
  // A trial read, undone by the Rewind below so that the first Read delivers this same frame.
  if (!ReadFrame()) throw SourceError(name_ + " holds no whole frame");
  Rewind();
}

tagAVCamParam Y4mSource::Format() const {
  const auto rate = static_cast<uint32_t>(std::lround(Seconds(1) / period_));
  // A period of 1001/30000 s is told as 30 frames a second. The longest, 60 s, rounds to 0 and is
  // raised to 1.
  return {kCaptureFormatI420, picture_.width(), picture_.height(), std::max(rate, 1u)};
}

std::optional<Frame> Y4mSource::Read(const CaptureSettings&) {
  // A last frame cut short fails just as the end of the file does. What it left in picture_ is
  // overwritten by the second attempt.
  if (!ReadFrame()) {
    Rewind();
    if (!ReadFrame()) throw SourceError(name_ + " can no longer be read");
  }
  return picture_.frame();
}

bool Y4mSource::ParseHeader() {
  std::istringstream words(ReadLine());
  std::string word;
  if (!(words >> word) || word != "YUV4MPEG2") return false;
  while (words >> word) {
    if (!ParseParameter(word[0], word.substr(1))) return false;
  }
  // Two pixels each way leave at least one chroma sample after halving.
  return std::min(size_.cx, size_.cy) >= 2 && std::max(size_.cx, size_.cy) <= kMaxFrameDimension;
}

bool Y4mSource::ParseParameter(char tag, const std::string& value) {
  switch (tag) {
    case 'W':
      size_.cx = Number(value);
      return true;
    case 'H':
      size_.cy = Number(value);
      return true;
    case 'F': {
      const double frames = Number(value), seconds = Number(value.substr(value.find(':') + 1));
      // Keeps the period's default, a thirtieth of a second.
      if (frames <= 0 || seconds <= 0) return true;  // "unknown"
      period_ = std::chrono::round<std::chrono::nanoseconds>(
          Seconds(std::clamp(seconds / frames, kShortestPeriod, kLongestPeriod)));
      return true;
    }
    case 'C':
      // 420jpeg, 420mpeg2 and 420paldv differ only in where the chroma samples sit.
      if (value.starts_with("420p") && value != "420paldv") depth_ = Number(value.substr(4));
      // 420p10 gives a depth of 10, while a bare 420p gives 0 and is refused.
      return value.starts_with("420") && depth_ >= 8 && depth_ <= 16;
    default:
      return true;
  }
}

std::string Y4mSource::ReadLine() {
  char line[kMaxLineLength];
  // Fails at the end of the file, or on a line of more than 1023 characters. The stream then
  // refuses further reads until Rewind clears it.
  return stream_.getline(line, sizeof line) ? line : "";
}

bool Y4mSource::ReadFrame() {
  // The file rounds odd chroma sizes up and the picture rounds them down: 5x5 pixels are stored
  // with 3x3 chroma samples, of which 2x2 are kept.
  const tagSIZE stored_chroma{(size_.cx + 1) / 2, (size_.cy + 1) / 2};
  const tagSIZE chroma{size_.cx / 2, size_.cy / 2};
  return ReadLine().starts_with("FRAME") && ReadPlane(size_, picture_.y(), picture_.frame().size) &&
         ReadPlane(stored_chroma, picture_.u(), chroma) && ReadPlane(stored_chroma, picture_.v(), chroma);
}

bool Y4mSource::ReadPlane(tagSIZE stored, uint8_t* plane, tagSIZE kept) {
  const std::streamsize bytes = std::streamsize{stored.cx} * stored.cy * (depth_ > 8 ? 2 : 1);
  if (bytes == std::streamsize{kept.cx} * kept.cy) return !!stream_.read(reinterpret_cast<char*>(plane), bytes);

  // Counted in 16-bit units, rounded up: 9 bytes need 5. The buffer never shrinks, so planes of
  // different sizes share it.
  stored_plane_.resize(std::max<size_t>(stored_plane_.size(), (bytes + 1) / 2));
  if (!stream_.read(reinterpret_cast<char*>(stored_plane_.data()), bytes)) return false;
  if (depth_ > 8) {
    // The scale is a 16.16 fraction: at depth 10 it is 16384, a quarter, which takes 1023 to 255.
    libyuv::Convert16To8Plane(stored_plane_.data(), stored.cx, plane, kept.cx, 1 << (24 - depth_), kept.cx, kept.cy);
  } else {
    libyuv::CopyPlane(reinterpret_cast<uint8_t*>(stored_plane_.data()), stored.cx, plane, kept.cx, kept.cx, kept.cy);
  }
  return true;
}

void Y4mSource::Rewind() {
  stream_.clear();
  stream_.seekg(first_frame_);
}

}  // namespace veltro::pivra
