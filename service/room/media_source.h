#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "keel/clock.h"
#include "keel/pack.h"

namespace veltro::service {

// Byte 4 of a media block.
enum MediaKind : uint8_t { kAudio = 1, kBigVideo = 2, kSmallVideo = 3, kOtherVideo = 4, kSecondStream = 7 };

struct MediaBlock {
  uint64_t uin = 0;
  uint8_t kind = 0;
  uint32_t sequence = 0;  // counts the sender's blocks of this kind
  uint16_t timestamp = 0;
  CBIBuffer bytes;
};

// One member's latest media, numbered for the datagram layer and kept for resending. The server's thread only.
class MediaSource {
 public:
  struct Upload {
    uint64_t session = 0;              // later sessions have higher numbers
    std::optional<uint32_t> sequence;  // the sender's own, in the datagram layer
    uint16_t timestamp = 0;
    ByteSpan bytes;
  };

  // Null for what is not to be relayed: a repeat, a block too short to have a kind, or the copy that a member in the
  // middle of a redirect still sends to its old server.
  const MediaBlock* Add(uint64_t uin, const Upload& upload, kl::TimePoint now);
  void ForgetSession(uint64_t session);

  const MediaBlock* Find(uint8_t kind, uint32_t sequence) const;
  bool IsSending(uint8_t kind, kl::TimePoint now) const;

  static constexpr uint8_t kKinds = 10;

 private:
  static constexpr size_t kMaxKept = 512;  // blocks of each kind; the oldest go

  struct Track {
    // The sender's numbering is kept, so that a block it had to resend finds its place at the receivers. It starts
    // afresh in each session, and the offset makes it carry on from the last.
    std::optional<uint64_t> numbered_by;
    uint32_t offset = 0;
    kl::TimePoint last_heard;
    std::map<uint32_t, MediaBlock> blocks;
  };

  static uint32_t Number(Track& track, const Upload& upload);

  uint64_t session_ = 0;
  std::map<uint8_t, Track> tracks_;
};

}  // namespace veltro::service
