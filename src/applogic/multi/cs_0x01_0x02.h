#pragma once

#include <string>
#include <vector>

#include "applogic/app_cmd_job.h"
#include "applogic/multi/tlv_entry.h"
#include "applogic/network_proxy.h"
#include "base/log_repeats.h"
#include "zorsdk/records/network_addr.h"

// The application for a multi-party room, whose reply names the room's servers.
namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x01_0x02 {

// What an application holds beside its authorisation buffer when it has no extra entry: the envelope (25 bytes), the
// body's own fields (12) and its entries, of which the widest relation id, the rights and the buffer's own head take
// the most (52).
inline constexpr size_t kApplicationOverhead = 89;
inline constexpr size_t kMaxAuthBufferSize = MAX_CMD_BUF_LEN - kApplicationOverhead;

struct tagDataSend : tagAppCsCmdDataSend {
  tagDataSend() : tagAppCsCmdDataSend(kAppServer, 0x01, 0x02) {}

  uint16_t wRelation = 0;
  uint32_t dwRandom = 0;
  std::vector<tagTlvEntry> pTlvs;
  std::string bufExtra;  // one more entry, which brings its own header
  uint32_t dwReserved = 0;
};

using tagServerEntry = tagNetworkAddr;

struct tagDataReply : tagAppCsCmdDataReply {
  std::string bufData1;  // shown to the room server on entry
  uint8_t cValue2 = 0;
  uint8_t cValue3 = 0;
  uint16_t wValue4 = 0;
  uint16_t wValue5 = 0;
  std::vector<tagServerEntry> pServers;  // addresses in host order
  uint32_t dwValue8 = 0;
};

// A reply decodes once its server table is whole.
class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& send, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

class ICallback : public CRefCountSafe {
 public:
  // `result` is an AppCmdResult; the reply lives for the call.
  virtual void OnApplyEnterRoomCallback(int result, const tagDataReply* reply) = 0;
};

class CCsCmdJob final : public CAppCsCmdJobT<CCmdCodec, ICallback, &ICallback::OnApplyEnterRoomCallback> {
 public:
  // With neither flag, a fixed set of rights is asked for instead of `auth_bits`.
  bool Request(uint16_t relation_type, uint32_t relation_id, uint32_t app_id, uint64_t auth_bits,
               const std::string& auth_buffer, ICallback* callback, bool redirect, bool use_auth_bits);

  // Part of every request.
  std::string extra;
  uint8_t bus = 0;

 private:
  // A server may order redirects without end, and each applies again: the log tells of the first and then counts.
  LogRepeats redirects_;
};

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x01_0x02

namespace veltro {
using IApplyEnterRoomCallback = FlintKit::AppMultiCmdCodec::Cs0x01_0x02::ICallback;
}
