// Changing the member's own audio and video state.
#pragma once

#include <cstdint>

#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

class IZorChangeAVStateCallback : public CRefCountSafe {
 public:
  // `response_state` is the server's outcome, 0 without a reply. It is not a state: 1 and 4 are refusals.
  virtual void OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply,
                                       uint32_t requested_state, uint32_t response_state) = 0;
};

template <class Host>
struct CZorChangeAVStateCallback final : CKLRefSink<IZorChangeAVStateCallback, Host> {
  void OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t requested_state,
                               uint32_t response_state) override {
    this->Forward(&Host::OnChangeAVStateCallback, result, reply, requested_state, response_state);
  }
};

namespace Cs0x25_0x26 {

inline constexpr CommandTraits kChangeAVState{.request = 0x25, .reply = 0x26};

struct tagDataSend : tagCsCmdDataSend {
  uint8_t cRequestedState = 0;
  uint32_t dwCurrentState = 4;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwResponseState = 0;
  uint32_t dwValue2 = 0;
};

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

// Keeps the room information's dwAVState in step with the server's answers.
class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorChangeAVStateCallback> {
 public:
  explicit CCsCmdJob(CScopePtr<tagRoomInfo> room_info)
      : CZorCsCmdJobT(kChangeAVState), room_info_(std::move(room_info)) {}

  // Only the low byte of `state` travels.
  bool ChangeAVState(uint32_t state, IZorChangeAVStateCallback* callback);

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override;

  const CScopePtr<tagRoomInfo> room_info_;
};

}  // namespace Cs0x25_0x26
}  // namespace veltro
