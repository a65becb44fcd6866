/*
 * Collects video fragments by frame and hands out a frame once it is complete and decodable.
 * Insert appends payloads in order of arrival and notes where each lies; Take picks the frame,
 * drops older ones and has Sort put the fragments in order. Memory goes round: Take keeps the map
 * node and Recycle the data buffer, and Start uses both for the next frame.
 */
#include "avox/frame_assembler.h"

#include <algorithm>
#include <utility>

namespace veltro::avox {

void FrameAssembler::Insert(int64_t sequence, const Block& block, Millis now) {
  const BlockHeader& header = block.header;
  // All blocks of a frame come to the same key: sequence 107 with fragment 3 gives 104, as does
  // 104 with fragment 0.
  const int64_t first = sequence - header.fragment;
  if (next_ && first < *next_) return;

  auto position = frames_.find(first);
  if (position == frames_.end()) position = Start(first, header, now);
  auto& [frame, pieces] = position->second;
  if (header.fragments != frame.header.fragments || header.timestamp != frame.header.timestamp ||
      header.codec != frame.header.codec || header.marked != frame.header.marked) {
    return;
  }
  // Must come before the data is appended, because the offset is the size so far.
  pieces.push_back(
      {header.fragment, static_cast<uint16_t>(block.payload.size()), static_cast<uint32_t>(frame.data.size())});
  frame.data.insert(frame.data.end(), block.payload.begin(), block.payload.end());
  bytes_ += block.payload.size();

  while (frames_.size() > kMaxFrames || bytes_ > kMaxBytes) PopOldest();
}

std::optional<AssembledFrame> FrameAssembler::Take() {
  const auto ready = std::ranges::find_if(frames_, [this](const auto& item) {
    const auto& [first, partial] = item;
    // Counting pieces is enough, as distinct sequences under one key have distinct fragments.
    // Before the first frame is given out `next_` is empty and equals nothing, so only a marked
    // frame can start the stream.
    return partial.IsComplete() && (partial.frame.header.marked || first == next_);
  });
  if (ready == frames_.end()) return std::nullopt;

  // A frame that starts at 104 with 5 fragments makes this 109. Older frames go even if complete,
  // and Insert refuses their late blocks from here on.
  next_ = ready->first + ready->second.frame.header.fragments;
  while (frames_.begin() != ready) PopOldest();
  spare_ = frames_.extract(frames_.begin());
  Partial& partial = spare_.mapped();
  bytes_ -= partial.frame.data.size();
  partial.Sort();
  return std::exchange(partial.frame, {});
}

void FrameAssembler::Recycle(std::vector<uint8_t> memory) {
  if (memory.capacity() > kMaxBytes) return;
  memory.clear();
  spare_data_ = std::move(memory);
}

FrameAssembler::Frames::iterator FrameAssembler::Start(int64_t first, const BlockHeader& header, Millis now) {
  AssembledFrame frame{.header = header, .first_seen = now, .data = std::exchange(spare_data_, {})};
  if (!spare_) return frames_.try_emplace(first, Partial{.frame = std::move(frame)}).first;
  // A node's key can be changed only while it is outside the map. Insert has already found `first`
  // to be absent, so the node goes in.
  spare_.key() = first;
  Partial& partial = spare_.mapped();
  partial.frame = std::move(frame);
  partial.pieces.clear();
  return frames_.insert(std::move(spare_)).position;
}

// Needs a frame in the map. `next_` stays as it is, so dropping the frame it awaits leaves Take
// waiting for a marked one.
FrameAssembler::Partial FrameAssembler::PopOldest() {
  Partial oldest = std::move(frames_.extract(frames_.begin()).mapped());
  bytes_ -= oldest.frame.data.size();
  return oldest;
}

void FrameAssembler::Partial::Sort() {
  if (std::ranges::is_sorted(pieces, {}, &Piece::fragment)) return;
  std::ranges::sort(pieces, {}, &Piece::fragment);
  std::vector<uint8_t> sorted;
  sorted.reserve(frame.data.size());
  // Fragments 0, 2, 1 of 10, 5 and 10 bytes lie at offsets 0, 10 and 15, and are copied from 0, 15
  // and 10.
  for (const Piece& piece : pieces) {
    const auto begin = frame.data.begin() + piece.offset;
    sorted.insert(sorted.end(), begin, begin + piece.size);
  }
  frame.data = std::move(sorted);
}

}  // namespace veltro::avox
