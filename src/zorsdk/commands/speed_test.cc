#include "zorsdk/commands/speed_test.h"

#include "base/log.h"

namespace veltro::Cs0xD5_0xD6 {

bool CCmdCodec::EncodeBody(const tagDataSend& request, CBIPack& pack) const {
  pack.AddBufLenDword(request.bufBody);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  uint32_t length = 0;
  return reader.Getuint32(length) && reader.GetBuf(reply.bufBody, length);
}

CCsCmdJob::CCsCmdJob(WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor, int32_t key,
                     kl::Milliseconds timeout)
    : CRoomExchangeT({.request = 0xD5, .reply = 0xD6, .tries = 1, .interval = timeout, .framing = CsFraming::kDatagram},
                     std::move(room), std::move(processor)),
      key_(key) {}

bool CCsCmdJob::TestSpeed(ByteSpan data, IZorTestSpeedCallback* callback) {
  const auto processor = GetCsProcessor();
  if (data.empty() || !processor || !GetRoomLogic()) return false;
  Prepare({.bufBody = ToBuffer(data)}, callback);
  return SendWhenConnected(*processor);
}

void CCsCmdJob::OnSendRefused() { ZOR_LOG("TestSpeed Error(nKey=%d)", key_); }

// Datagram framing carries no return code, so any answer is a good one.
void CCsCmdJob::HandleReplyData(EZORCALLBACK_RESULT& result, const Send&, const Reply* reply) {
  result = reply ? EZORCALLBACK_SUCCESS : EZORCALLBACK_FAIL;
}

// A room that has left the speed-test state, for an entry for instance, has no more use for the result. The test still
// leaves the list, so that the state can end with the tests that are started later.
void CCsCmdJob::OnOutcome(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) {
  const auto room = GetRoomLogic();
  if (!room) return;
  const bool testing = room->GetRoomState() == kRoomTestingSpeed;
  room->TestSpeed_OnCallback(key_);
  if (testing && callback) callback->OnTestSpeedCallback(key_, result, request, reply);
}

}  // namespace veltro::Cs0xD5_0xD6
