#pragma once

#include <cstdint>

#include "base/codec.h"

namespace veltro {

// Base of the many codecs whose reply is a single u32, which goes into the member `kValue`.
template <class Send, class Reply, uint32_t Reply::*kValue>
class CValueReplyCodec : public CBICmdCodecBase<Send, Reply> {
  bool DecodeBody(CBIPackReader& reader, Reply& reply, const Send*) const final {
    reader.Getuint32(reply.*kValue);
    return true;
  }
};

}  // namespace veltro
