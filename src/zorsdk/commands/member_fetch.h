// Fetching the room's member list.
#pragma once

#include <cstdint>
#include <vector>

#include "zorsdk/records/user_info.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro::Cs0x0B_0x0C {

inline constexpr CommandTraits kFetch{.request = 0x0B, .reply = 0x0C, .delivery = CsDelivery::kDirect};

struct tagDataSend : tagCsCmdDataSend {
  uint32_t dwUserListSeq = 0;  // of the list that the client holds
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwFirstValue = 0;
  uint32_t dwUserListSeq = 0;
  std::vector<tagUserInfo> userList;  // may be empty when the client's list is current
  uint32_t dwLastValue = 0;
};

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

class IFetchCallback : public CRefCountSafe {
 public:
  // On the work thread. Every decoded reply is a success here: its nRetCode is for the receiver to judge.
  virtual void OnFetchCallback(EZORCALLBACK_RESULT result, const tagDataReply* reply) = 0;
};

template <class Host>
struct CFetchCallback final : CKLRefSink<IFetchCallback, Host> {
  void OnFetchCallback(EZORCALLBACK_RESULT result, const tagDataReply* reply) override {
    this->Forward(&Host::OnFetchCallback, result, reply);
  }
};

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IFetchCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kFetch) {}

  bool Fetch(uint32_t list_seq, IFetchCallback* callback) { return SendCsCmd({.dwUserListSeq = list_seq}, callback); }

 private:
  void HandleReplyData(EZORCALLBACK_RESULT& result, const Send& request, const Reply* reply) override;
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override;
};

}  // namespace veltro::Cs0x0B_0x0C
