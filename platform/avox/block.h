#pragma once

// The engine's format on the network; docs/media-engine.md gives the layout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltro::avox {

inline constexpr uint8_t kBlockCodecOpus = 1;  // video blocks carry kVideoCodecVP8 or kVideoCodecH264
inline constexpr size_t kBlockHeaderSize = 16;
inline constexpr size_t kMaxBlockSize = 1400;
inline constexpr size_t kMaxFragments = 4096;
inline constexpr size_t kMaxFrameBytes = size_t{2} << 20;

struct BlockHeader {
  uint32_t source = 0;  // drawn anew whenever a stream starts
  uint8_t kind = 0;
  uint8_t codec = 0;
  bool marked = false;  // audio: there is sound; video: a key frame
  uint8_t flag = 0;     // the caller's
  uint16_t sequence = 0;
  uint16_t timestamp = 0;  // ms
  uint16_t fragment = 0;
  uint16_t fragments = 1;

  bool operator==(const BlockHeader&) const = default;
};

struct Block {
  BlockHeader header;
  std::span<const uint8_t> payload;

  size_t size() const { return kBlockHeaderSize + payload.size(); }
};

// Nothing for bytes that no engine sends. The payload points into `bytes`.
std::optional<Block> ParseBlock(std::span<const uint8_t> bytes);

// Replaces the contents of `out`.
void WriteBlock(const Block& block, std::vector<uint8_t>& out);

// The payload that fits a block of a server's `mtu`, of which 0 means "not set".
size_t PayloadLimit(uint32_t mtu);

}  // namespace veltro::avox
