#pragma once

#include <vector>

#include "applogic/app_cmd_job.h"
#include "applogic/multi/tlv_entry.h"
#include "applogic/network_proxy.h"

// A query of the information server. It belongs to the protocol, though no operation of the client sends it.
namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x30_0x31 {

struct tagDataSend : tagAppCsCmdDataSend {
  tagDataSend() : tagAppCsCmdDataSend(kInfoServer, 0x30, 0x31) {}

  uint8_t cValue1 = 0;
  CBIBuffer bufValue2;
  uint64_t u64Flags = 0;
  CBIBuffer bufValue4;
  uint16_t wValue5 = 0;
};

struct tagDataReply : tagAppCsCmdDataReply {
  std::vector<tagTlvEntry> pTlvs;
  CBIBuffer bufData;
  uint16_t wValue = 0;
};

// A reply decodes once its entries and its data are whole.
class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& send, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

class ICallback : public CRefCountSafe {
 public:
  // `result` is an AppCmdResult; the reply lives for the call.
  virtual void OnQueryCallback(int result, const tagDataReply* reply) = 0;
};

class CCsCmdJob final : public CAppCsCmdJobT<CCmdCodec, ICallback, &ICallback::OnQueryCallback> {
 public:
  bool Request(uint32_t value4, uint32_t value2, uint32_t unused, uint8_t value1, uint16_t value5, bool flag_0x20,
               bool flag_0x100, bool flag_0x200, ICallback* callback);
};

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x30_0x31
