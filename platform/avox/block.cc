/*
 * Converts between a block's bytes and its header and payload, and works out how much payload fits
 * one block. Parsing checks the length, reads the fields, then lets the kind decide which codecs
 * and fragment counts pass. Writing checks nothing, so the caller answers for the header and the
 * size.
 */
#include "avox/block.h"

#include <algorithm>

#include "avox/avox.h"
#include "keel/pack.h"

namespace veltro::avox {
namespace {

constexpr uint8_t kMarked = 0x01;
constexpr size_t kMinMtu = 100;
constexpr size_t kDefaultMtu = 1200;

// A fragment count of 0 fails too, since no index is below it; with 4096 fragments the last index
// that passes is 4095.
bool IsSendable(const BlockHeader& header) {
  if (header.fragment >= header.fragments || header.fragments > kMaxFragments) return false;
  switch (header.kind) {
    case kBlockAudio:
      return header.codec == kBlockCodecOpus && header.fragments == 1;
    case kBlockBigVideo:
    case kBlockSmallVideo:
    case kBlockSubVideo:
      return header.codec == kVideoCodecVP8 || header.codec == kVideoCodecH264;
    default:
      return false;
  }
}

}  // namespace

std::optional<Block> ParseBlock(std::span<const uint8_t> bytes) {
  // Must precede the loads, which reach byte 15. A bare header of 16 bytes is refused, so a parsed
  // payload has at least one byte.
  if (bytes.size() <= kBlockHeaderSize || bytes.size() > kMaxBlockSize) return std::nullopt;
  const BlockHeader header{.source = LoadInteger<uint32_t>(&bytes[0]),
                           .kind = bytes[kBlockKindOffset],
                           .codec = bytes[5],
                           .marked = (bytes[6] & kMarked) != 0,
                           .flag = bytes[7],
                           .sequence = LoadInteger<uint16_t>(&bytes[8]),
                           .timestamp = LoadInteger<uint16_t>(&bytes[10]),
                           .fragment = LoadInteger<uint16_t>(&bytes[12]),
                           .fragments = LoadInteger<uint16_t>(&bytes[14])};
  if (!IsSendable(header)) return std::nullopt;
  return Block{header, bytes.subspan(kBlockHeaderSize)};
}

void WriteBlock(const Block& block, std::vector<uint8_t>& out) {
  const BlockHeader& header = block.header;
  out.resize(block.size());
  StoreInteger(&out[0], header.source);
  out[kBlockKindOffset] = header.kind;
  out[5] = header.codec;
  out[6] = header.marked ? kMarked : 0;
  out[7] = header.flag;
  StoreInteger(&out[8], header.sequence);
  StoreInteger(&out[10], header.timestamp);
  StoreInteger(&out[12], header.fragment);
  StoreInteger(&out[14], header.fragments);
  std::ranges::copy(block.payload, out.begin() + kBlockHeaderSize);
}

size_t PayloadLimit(uint32_t mtu) {
  // Clamping comes before the subtraction, which so cannot wrap: 50 becomes 100 and gives 84, 5000
  // becomes 1400 and gives 1384, and 0 gives 1184.
  return (mtu == 0 ? kDefaultMtu : std::clamp<size_t>(mtu, kMinMtu, kMaxBlockSize)) - kBlockHeaderSize;
}

}  // namespace veltro::avox
