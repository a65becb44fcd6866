#pragma once

#include <cstdint>
#include <map>

#include "keel/clock.h"
#include "keel/pack.h"
#include "service/room/media_source.h"

namespace veltro::service {

// Whose video a member has asked for. The server's thread only.
class Views {
 public:
  // Takes the body of a view request. False, and nothing changes, when it is malformed.
  bool Update(ByteSpan body);

  // Whatever is not video is always wanted.
  bool Wants(const MediaBlock& block, const MediaSource& source, kl::TimePoint now) const;

 private:
  using Wishes = std::map<uint64_t, MediaKind>;

  Wishes cameras_;
  Wishes second_streams_;
  bool all_second_streams_ = false;
};

}  // namespace veltro::service
