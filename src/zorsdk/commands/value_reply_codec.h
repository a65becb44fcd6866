#pragma once

#include <cstdint>

#include "base/codec.h"

namespace veltro {

// Base of the many codecs whose reply is a single u32, which goes into the member `kValue`. Most take a reply that
// lacks it as decoded, with the preset; with `kRequired` such a reply is not decoded.
template <class Send, class Reply, uint32_t Reply::*kValue, bool kRequired = false>
class CValueReplyCodec : public CBICmdCodecBase<Send, Reply> {
  bool DecodeBody(CBIPackReader& reader, Reply& reply, const Send*) const final {
    return reader.Getuint32(reply.*kValue) || !kRequired;
  }
};

}  // namespace veltro
