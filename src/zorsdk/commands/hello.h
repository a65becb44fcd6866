// The hello: the member's periodic sign of life and quality report, in binary and in protobuf form.
#pragma once

#include <cstdint>

#include "keel/weak_ref.h"
#include "zorsdk/commands/hello_info.h"
#include "zorsdk/records/report_state.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

// Counts are those since the previous hello; loss rates are in 1/10000.
struct tagHelloSend : tagCsCmdDataSend {
  uint32_t dwPrevClientCounter = 0;
  uint32_t dwPrevHelloTick = 0;
  uint32_t dwClientCounter = 0;  // the client's time in seconds
  uint32_t dwHelloTick = 0;
  uint32_t dwRecvExpectCnt = 0;
  uint32_t dwRecvPkgCnt = 0;
  uint32_t dwRecvByteSum = 0;
  uint32_t dwPrevRtt = 0;  // of the previous hello, ms
  uint32_t dwExtra1 = 0;
  uint32_t dwExtra2 = 0;
  uint32_t dwExtra3 = 0;
  uint32_t dwVideoValue = 0;  // protobuf form only
  uint16_t wClientValue1 = 0;
  uint16_t wClientValue2 = 0;  // protobuf form only
  uint8_t cStateFlags = 0;
  uint16_t wRecvGapMean = 0;

  uint32_t dwFlags1 = 0;
  uint32_t dwUdtSendCnt = 0;
  uint32_t dwUdtSendAckCnt = 0;
  uint32_t dwUdtSendLoss = 0;
  uint32_t dwUdtRecvExpectCnt = 0;
  uint32_t dwUdtRecvCnt = 0;
  uint32_t dwUdtRecvLoss = 0;
  uint32_t dwFlags2 = 0;

  // Protobuf form only.
  tagAudioReportState stAudioReport;
  tagVideoReportState stVideoReport;

  // Not sent: the room works out its rates from them when the hello completes.
  uint32_t dwSendPkgCnt = 0;
  uint32_t dwSendByteSum = 0;
};

struct tagHelloReply : tagCsCmdDataReply {
  uint16_t wValue1 = 0;         // loss rate on the way up
  CBIBuffer bufData2;           // a new room key, unless empty
  uint16_t wValue3 = 0;         // the server's counterpart of wRecvGapMean
  uint32_t reportResCount = 0;  // protobuf form only
  uint16_t wValue4 = 0;         // binary form only
};

class IHelloCallback : public CRefCountSafe {
 public:
  // On the work thread.
  virtual void OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply) = 0;
};

template <class Host>
struct CHelloCallback final : CKLRefSink<IHelloCallback, Host> {
  void OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply) override {
    this->Forward(&Host::OnHelloCallback, result, hello, reply);
  }
};

// Any thread.
class IHelloJob : public CRefCountSafe {
 public:
  // Starts a new interval of the statistics, sent or not. A hello may be sent while another is out; each result goes
  // to the callback of the latest hello sent.
  virtual bool SendHello(tagHelloSend hello, IHelloCallback* callback) = 0;
};

// Resets `info`, which the job then keeps in step with its hellos.
CScopePtr<IHelloJob> CreateHelloJob(bool protobuf, WeakRef<IZorCsProcessor> processor, CScopePtr<CHelloInfo> info);

}  // namespace veltro
