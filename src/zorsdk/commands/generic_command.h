// Any command whose caller packs the request and reads the reply itself. It needs no job.
#pragma once

#include "zorsdk/transport/cs_command.h"

namespace veltro::Cs0xXX_0xXX {

class CCmdCodec final : public CBICmdCodecBase<tagCsCmdDataSend, tagCsCmdDataReply> {
  bool EncodeBody(const tagCsCmdDataSend& request, CBIPack& pack) const override {
    pack.AddBuf(request.bufBody);
    return true;
  }

  bool DecodeBody(CBIPackReader& reader, tagCsCmdDataReply& reply, const tagCsCmdDataSend*) const override {
    reply.bufBody = ToBuffer(reader.rest());
    return true;
  }
};

}  // namespace veltro::Cs0xXX_0xXX
