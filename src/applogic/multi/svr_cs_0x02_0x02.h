#pragma once

#include <string>

#include "applogic/app_cmd_job.h"
#include "applogic/network_proxy.h"

// Asks the room service to raise the member's authority: operation 0x2 of gv_comm_operate.proto.
namespace veltro::FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02 {

struct tagDataSend : tagAppCsCmdDataSend {
  tagDataSend() : tagAppCsCmdDataSend(kInfoServer, 0xE0, 0xE1) {}

  uint32_t dwOprSeq = 0;
  uint32_t dwRelationId = 0;
  uint64_t u64TinyId = 0;
  uint32_t dwSdkAppId = 0;
};

struct tagDataReply : tagAppCsCmdDataReply {
  uint32_t dwValue1 = 0;
  std::string strText2;
};

// Every reply decodes, to as much as it holds: the envelope's result is what counts.
class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& send, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

class ICallback : public CRefCountSafe {
 public:
  // `result` is an AppCmdResult; the reply lives for the call.
  virtual void OnPromoteAuthorityCallback(int result, const tagDataReply* reply) = 0;
};

class CCsCmdJob final : public CAppCsCmdJobT<CCmdCodec, ICallback, &ICallback::OnPromoteAuthorityCallback> {
 public:
  bool Request(uint32_t app_id, uint64_t tiny_id, uint32_t relation_id, uint32_t opr_seq, ICallback* callback);
};

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02

namespace veltro {
using IPromoteAuthorityCallback = FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02::ICallback;
}
