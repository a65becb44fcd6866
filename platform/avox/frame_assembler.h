#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "avox/block.h"
#include "avox/millis.h"

namespace veltro::avox {

struct AssembledFrame {
  BlockHeader header;  // of the block that came first
  Millis first_seen{};
  std::vector<uint8_t> data;
};

// Puts the blocks of one video stream together, and gives out only frames that can be decoded without damage: a key
// frame, or the direct successor of the frame given out before. The owner locks.
class FrameAssembler {
 public:
  // Beyond either, the oldest frames are dropped.
  static constexpr size_t kMaxFrames = 32;
  static constexpr size_t kMaxBytes = kMaxFrameBytes;

  // `sequence` is the block's place in the stream; none is given twice.
  void Insert(int64_t sequence, const Block& block, Millis now);

  std::optional<AssembledFrame> Take();

  // Gives back the memory of a frame taken, for the next to be put together in. What is larger than the bound is let
  // go.
  void Recycle(std::vector<uint8_t> memory);

  size_t bytes() const { return bytes_; }

 private:
  struct Piece {
    uint16_t fragment = 0;
    uint16_t size = 0;
    uint32_t offset = 0;
  };

  struct Partial {
    AssembledFrame frame;  // its data in the order of arrival
    std::vector<Piece> pieces;

    bool IsComplete() const { return pieces.size() == frame.header.fragments; }
    void Sort();
  };

  using Frames = std::map<int64_t, Partial>;  // by the sequence of their first fragment

  Frames::iterator Start(int64_t first, const BlockHeader& header, Millis now);
  Partial PopOldest();

  Frames frames_;
  Frames::node_type spare_;  // of the frame last given out, so that a stream in its stride allocates nothing
  std::vector<uint8_t> spare_data_;
  size_t bytes_ = 0;
  std::optional<int64_t> next_;  // the first sequence after the frame last given out
};

}  // namespace veltro::avox
