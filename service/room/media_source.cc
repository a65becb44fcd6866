#include "service/room/media_source.h"

namespace veltro::service {
namespace {

constexpr size_t kKindOffset = 4;
constexpr kl::Milliseconds kPause = 3s;  // after which a stream counts as stopped
constexpr uint32_t kLostAtStart = 16;    // so many of a session's first blocks may still come after a later one

}  // namespace

const MediaBlock* MediaSource::Add(uint64_t uin, const Upload& upload, kl::TimePoint now) {
  if (upload.bytes.size() <= kKindOffset || upload.session < session_) return nullptr;
  const uint8_t kind = upload.bytes[kKindOffset];
  if (kind >= kKinds) return nullptr;
  session_ = upload.session;

  Track& track = tracks_[kind];
  track.last_heard = now;
  const uint32_t sequence = Number(track, upload);
  if (track.blocks.contains(sequence)) return nullptr;
  if (track.blocks.size() == kMaxKept) track.blocks.erase(track.blocks.begin());
  return &(track.blocks[sequence] = {uin, kind, sequence, upload.timestamp, ToBuffer(upload.bytes)});
}

uint32_t MediaSource::Number(Track& track, const Upload& upload) {
  const uint32_t last = track.blocks.empty() ? 0 : track.blocks.rbegin()->first;
  if (!upload.sequence) {
    track.numbered_by.reset();
    return last + 1;
  }
  if (track.numbered_by != upload.session) {
    track.numbered_by = upload.session;
    track.offset = *upload.sequence - 1 < kLostAtStart ? last : last + 1 - *upload.sequence;
  }
  return track.offset + *upload.sequence;
}

void MediaSource::ForgetSession(uint64_t session) {
  if (session_ == session) session_ = 0;
}

const MediaBlock* MediaSource::Find(uint8_t kind, uint32_t sequence) const {
  const auto track = tracks_.find(kind);
  if (track == tracks_.end()) return nullptr;
  const auto block = track->second.blocks.find(sequence);
  return block == track->second.blocks.end() ? nullptr : &block->second;
}

bool MediaSource::IsSending(uint8_t kind, kl::TimePoint now) const {
  const auto track = tracks_.find(kind);
  return track != tracks_.end() && now - track->second.last_heard < kPause;
}

}  // namespace veltro::service
