// Sending a block of bytes to a server and waiting for its answer, outside any room.
#pragma once

#include <cstdint>

#include "zorsdk/commands/room_exchange.h"

namespace veltro {

class IZorTestSpeedCallback : public CRefCountSafe {
 public:
  // The bytes are in the records' bufBody.
  virtual void OnTestSpeedCallback(int32_t key, EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                                   const tagCsCmdDataReply* reply) = 0;
};

namespace Cs0xD5_0xD6 {

using tagDataSend = tagCsCmdDataSend;
using tagDataReply = tagCsCmdDataReply;

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override;
};

// One test. Its end is told to the room first, then, while the room is in the speed-test state, to the callback.
class CCsCmdJob final : public CRoomExchangeT<CCmdCodec, IZorTestSpeedCallback> {
 public:
  CCsCmdJob(WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor, int32_t key, kl::Milliseconds timeout);

  // Connects the processor if need be. False for no bytes at all.
  bool TestSpeed(ByteSpan data, IZorTestSpeedCallback* callback);

 private:
  void OnSendRefused() override;
  void HandleReplyData(EZORCALLBACK_RESULT& result, const Send& request, const Reply* reply) override;
  void OnOutcome(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override;

  const int32_t key_;
};

}  // namespace Cs0xD5_0xD6
}  // namespace veltro
