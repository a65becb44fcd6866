#include "zorsdk/commands/embed_cmd.h"

#include "zorsdk/common/environment.h"
#include "zorsdk/transport/cs_cmd_job.h"
#include "zorsdk/transport/sc_push_handler.h"

namespace veltro {
namespace Cs0x73_0x74 {

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    pack.AddTLV(request.wEmbedSubCmd, request.bufEmbedData);
    return true;
  }

  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override {
    reader.Getuint32(reply.dwReplyValue1);
    reader.Getuint32(reply.dwReplyValue2);
    return true;
  }
};

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IAVEmbedCmdCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kEmbedCmd) { SetAllowOverlap(true); }

  // The callback takes over before anything is sent, so it stays also when the send is refused.
  bool SendEmbedCmd(uint16_t id, ByteSpan payload, Callback* callback) {
    if (payload.size() > kMaxPayloadSize) return false;
    SetCallback(callback);
    return SendCsCmd({.wEmbedSubCmd = id, .bufEmbedData = ToBuffer(payload)}, callback);
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    if (callback) callback->OnEmbedCmdCallback(result, request.wEmbedSubCmd, request.bufEmbedData, reply);
  }
};

}  // namespace Cs0x73_0x74

namespace {

namespace Sc0x64_0x65 {

constexpr uint16_t kAnswer = 0x65;

struct tagDataRecv : tagScPushDataRecv {
  uint16_t wEmbedCmdId = 0;
  ByteSpan data1;  // both point into the packet
  ByteSpan data2;
};

class CCmdCodec final : public CBICmdCodecBase<tagScPushDataReply, tagDataRecv> {
  bool EncodeBody(const tagScPushDataReply&, CBIPack& pack) const override {
    pack.Adduint32(0);
    return true;
  }

  bool DecodeBody(CBIPackReader& reader, tagDataRecv& push, const tagScPushDataReply*) const override {
    if (reader.GetTLV(push.wEmbedCmdId, push.data1)) {
      reader.GetBufLenWord(push.data2);
    } else {
      reader.Getuint16(push.wEmbedCmdId);
    }
    return true;
  }
};

}  // namespace Sc0x64_0x65

// A payload is its fields in order, each written as its type says.
struct ShortText {
  std::string_view text;
};
struct LongText {
  std::string_view text;
};

void AddField(CBIPack& pack, uint8_t value) { pack.Adduint8(value); }
void AddField(CBIPack& pack, uint16_t value) { pack.Adduint16(value); }
void AddField(CBIPack& pack, uint32_t value) { pack.Adduint32(value); }
void AddField(CBIPack& pack, uint64_t value) { pack.Adduint64(value); }
void AddField(CBIPack& pack, ShortText field) { pack.AddStrLenByte(field.text); }
void AddField(CBIPack& pack, LongText field) { pack.AddStrLenWord(field.text); }

}  // namespace

CEmbedCmdHandler::CEmbedCmdHandler(WeakRef<IZorCsProcessor> processor)
    : processor_(std::move(processor)), job_(MakeRef<Cs0x73_0x74::CCsCmdJob>()) {
  job_->SetCsProcessor(processor_);
}

CEmbedCmdHandler::~CEmbedCmdHandler() = default;

bool CEmbedCmdHandler::SendEmbedCmd(uint16_t id, ByteSpan payload, IAVEmbedCmdCallback* callback) {
  return job_->SendEmbedCmd(id, payload, callback);
}

bool CEmbedCmdHandler::OnRecv0x64ScPush(const tagScPushPacketRecv& packet) {
  const CZorScPushHandlerT<Sc0x64_0x65::CCmdCodec> handler(Sc0x64_0x65::kAnswer, processor_);
  return handler.OnRecv(packet, [sink = sink_.Get()](const Sc0x64_0x65::tagDataRecv& push, tagScPushDataReply&) {
    if (sink) sink->OnEmbedCmdPush(push.wEmbedCmdId, push.data1, push.data2);
    return true;
  });
}

template <class... Fields>
bool CEmbedCmdHandler::SendFields(uint16_t id, Fields... fields) {
  CBIPack payload;
  (AddField(payload, fields), ...);
  return payload.ok() && SendEmbedCmd(id, payload.bytes(), callback_.Get());
}

bool CEmbedCmdHandler::SendSubCmd1(uint64_t uin) {
  return SendFields(1, ZORAPI_GetSDKEnvUin(), uint8_t{1}, uint32_t{1}, uin);
}

bool CEmbedCmdHandler::SendSubCmd2(uint64_t uin, std::string_view text) { return SendFields(2, uin, ShortText{text}); }

bool CEmbedCmdHandler::SendSubCmd3(uint64_t uin, uint8_t value, uint32_t value2) {
  return SendFields(3, uin, value, value2);
}

bool CEmbedCmdHandler::SendSubCmd4(uint8_t value, uint32_t value2) {
  return SendFields(4, ZORAPI_GetSDKEnvUin(), value, value2);
}

bool CEmbedCmdHandler::SendSubCmd6(uint64_t uin, uint8_t value) { return SendFields(6, uin, value); }

bool CEmbedCmdHandler::SendSubCmd7(uint64_t uin, uint8_t value, uint32_t value2) {
  return SendFields(7, uin, value, value2);
}

bool CEmbedCmdHandler::SendSubCmd8(uint64_t uin, uint8_t value, uint32_t value2) {
  return SendFields(8, uin, value, value2);
}

bool CEmbedCmdHandler::SendSubCmd9Kind1(uint64_t uin, uint32_t value) {
  return SendFields(9, uin, uint8_t{1}, LongText{}, value);
}

bool CEmbedCmdHandler::SendSubCmd9Kind2(uint64_t uin, std::string_view text, uint32_t value) {
  return SendFields(9, uin, uint8_t{2}, LongText{text}, value, uint8_t{1});
}

bool CEmbedCmdHandler::SendSubCmd9Kind3(uint64_t uin, std::string_view text, uint32_t value) {
  return SendFields(9, uin, uint8_t{3}, LongText{text}, value);
}

bool CEmbedCmdHandler::SendSubCmd9Kind4(uint64_t uin, uint32_t value) {
  return SendFields(9, uin, uint8_t{4}, LongText{}, value);
}

bool CEmbedCmdHandler::SendSubCmd11(uint64_t uin, bool flag, uint8_t value) {
  return SendFields(11, uin, uint8_t{flag}, LongText{}, uint32_t{value});
}

bool CEmbedCmdHandler::SendSubCmd13(uint64_t uin, uint8_t value, uint8_t value2, uint16_t value3) {
  return SendFields(13, uin, value, value2, value3, uint32_t{0});
}

}  // namespace veltro
