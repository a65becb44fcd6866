/*
 * Splits a frame at its start codes, judges each unit by type and position, and reads the leading
 * fields of a sequence set to bound what it announces. One bad unit refuses the whole frame. The
 * units are counted by type on the way, and the counts decide at the end whether they form a key
 * frame or an ordinary one.
 */
#include "avox/h264_check.h"

#include <algorithm>
#include <array>

#include "avox/video_codec.h"

namespace veltro::avox {
namespace {

enum NalType { kSlice = 1, kKeySlice = 5, kSequenceSet = 7, kPictureSet = 8 };

constexpr std::array<uint8_t, 3> kStartCode{0, 0, 1};
constexpr uint32_t kBaselineProfile = 66;
constexpr uint32_t kMaxMacroblocksASide = kMaxVideoSide / 16;
constexpr uint32_t kMaxReferenceFrames = 4;

// Reads the bits of a unit, without its emulation-prevention bytes. Past the end it gives zeros, and fails.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint32_t Bits(int count) {
    uint32_t value = 0;
    while (count-- > 0) {
      if (bits_left_ == 0) NextByte();
      value = value << 1 | (byte_ >> --bits_left_ & 1);
    }
    return value;
  }

  // An Exp-Golomb number: n zeros, a one, then n more bits. 00101 has two zeros, so it gives 3 + 1
  // = 4. The 31st zero fails the reader and ends the loop, which keeps the shift within 32 bits.
  uint32_t Golomb() {
    int zeros = 0;
    while (ok_ && Bits(1) == 0) ok_ = ++zeros < 31 && ok_;
    return (1u << zeros) - 1 + Bits(zeros);
  }

  bool ok() const { return ok_; }

 private:
  void NextByte() {
    // After two zero bytes a 3 is only padding: 00 00 03 01 reads as 00 00 01. The count restarts,
    // so a second such run is found too.
    if (zero_bytes_ >= 2 && !bytes_.empty() && bytes_[0] == 3) {
      bytes_ = bytes_.subspan(1);
      zero_bytes_ = 0;
    }
    ok_ = ok_ && !bytes_.empty();
    byte_ = ok_ ? bytes_[0] : 0;
    if (ok_) bytes_ = bytes_.subspan(1);
    zero_bytes_ = byte_ == 0 ? zero_bytes_ + 1 : 0;
    bits_left_ = 8;
  }

  std::span<const uint8_t> bytes_;
  uint32_t byte_ = 0;
  int bits_left_ = 0;
  int zero_bytes_ = 0;
  bool ok_ = true;
};

bool IsAcceptableSequenceSet(std::span<const uint8_t> body) {
  BitReader bits(body);
  if (bits.Bits(8) != kBaselineProfile) return false;
  // Fields have no fixed positions, so even unwanted ones must be read, in this order, to reach
  // the next.
  bits.Bits(16);  // constraints and level
  bits.Golomb();  // its id
  bits.Golomb();  // the width of frame numbers
  const uint32_t order_type = bits.Golomb();
  if (order_type == 0) bits.Golomb();  // the width of order counts
  const uint32_t references = bits.Golomb();
  bits.Bits(1);  // gaps allowed
  // Sizes are coded less one, in macroblocks: 1280 pixels are coded as 79.
  const uint32_t width = bits.Golomb() + 1;
  const uint32_t height = bits.Golomb() + 1;
  const bool progressive = bits.Bits(1) != 0;
  // Order type 1 has further fields that are not read above, so the values after it would be
  // misread; it is refused here.
  return bits.ok() && (order_type == 0 || order_type == 2) && references <= kMaxReferenceFrames && progressive &&
         width <= kMaxMacroblocksASide && height <= kMaxMacroblocksASide;
}

}  // namespace

bool IsAcceptableH264(std::span<const uint8_t> frame) {
  std::array<int, 32> units{};  // by type
  const auto next_code = [frame](auto from) {
    return std::search(from, frame.end(), kStartCode.begin(), kStartCode.end());
  };
  for (auto code = next_code(frame.begin()); code != frame.end();) {
    const auto begin = code + kStartCode.size();
    // The unit runs to the next code or the frame's end. With a four-byte start code, the extra
    // zero falls to the unit before, or is skipped at the start.
    code = next_code(begin);
    const std::span unit(begin, code);
    if (unit.empty()) return false;
    const int type = unit[0] & 0x1F;
    if (type != kSlice && type != kKeySlice && type != kSequenceSet && type != kPictureSet) return false;
    const bool after_slice = units[kSlice] + units[kKeySlice] > 0;
    if (type == kSequenceSet && (after_slice || !IsAcceptableSequenceSet(unit.subspan(1)))) return false;
    ++units[static_cast<size_t>(type)];
  }
  // A key frame needs exactly one sequence set and no ordinary slices. Without key slices there
  // must be a slice and no sequence set, so an empty frame is refused.
  if (units[kKeySlice] > 0) return units[kSlice] == 0 && units[kSequenceSet] == 1;
  return units[kSlice] > 0 && units[kSequenceSet] == 0;
}

}  // namespace veltro::avox
