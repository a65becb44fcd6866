#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "keel/clock.h"
#include "keel/ref_count.h"
#include "zorsdk/records/body_ext.h"
#include "zorsdk/transport/packets.h"

// A command is a request to the room server and the reply that it waits for.
namespace veltro {

enum EZORCALLBACK_RESULT : int32_t {
  EZORCALLBACK_SUCCESS = 0,
  EZORCALLBACK_FAIL = -1,     // the reply could not be decoded, or is a refusal
  EZORCALLBACK_TIMEOUT = -2,  // not sent, or never answered
  // Never sent, because no packet can carry it. Only a room entry checks for that before it sends: any other command
  // that cannot be put into a packet ends with EZORCALLBACK_TIMEOUT, as one not sent.
  EZORCALLBACK_TOO_LONG = -3,
};

enum class CsFraming { kBinary, kProtobuf, kDatagram };

// Where a command's result is delivered.
enum class CsDelivery {
  kDirect,  // where it is learnt, which is the work thread
  kMainThread,
};

// The numbers of one kind of command.
struct CommandTraits {
  uint16_t request = 0;
  uint16_t reply = 0;
  uint32_t tries = 10;
  kl::Milliseconds interval = 1000ms;
  CsFraming framing = CsFraming::kBinary;
  CsDelivery delivery = CsDelivery::kMainThread;
  const char* log_module = "ZORSDK";  // of the line that reports a failure
};

// Base of every request record. A job fills the first four members from its traits.
struct tagCsCmdDataSend : tag_pt_obj {
  uint16_t wSubCmdSend = 0;
  uint16_t wSubCmdReply = 0;
  uint32_t dwTryCount = 10;
  uint32_t dwTimeout = 1000;                 // milliseconds to wait after each send
  CBIBuffer bufBody;                         // for the codecs whose body is the caller's bytes
  std::optional<tagSimpleBodyExt> pBodyExt;  // travels in the head, in protobuf framing only
};

// Base of every reply record. The packet coder fills all but bufBody, after the codec has decoded the body.
struct tagCsCmdDataReply : tag_pt_obj {
  uint16_t wSubCmdReply = 0;
  uint32_t nRetCode = 1;  // 0 is success; datagram framing carries no code and leaves the 1
  std::string strRetMsg;
  CBIBuffer bufBody;  // for the codecs that keep the body as bytes
  RecvPath dwRecvPath = kRecvFromChannel;
};

class IZorCsCmdCallback : public CRefCountSafe {
 public:
  // `reply` is there exactly when the result is EZORCALLBACK_SUCCESS, which here only says that it was decoded. Both
  // records are of the codec's types, and valid during the call.
  virtual void CsCmd_OnCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                                const tagCsCmdDataReply* reply) = 0;
};

}  // namespace veltro
