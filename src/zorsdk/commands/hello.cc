#include "zorsdk/commands/hello.h"

#include "zorsdk/commands/pb_body.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {
namespace {

namespace Cs0x15_0x16 {

class CCmdCodec final : public CBICmdCodecBase<tagHelloSend, tagHelloReply> {
 public:
  static constexpr CommandTraits kTraits{
      .request = 0x15, .reply = 0x16, .tries = 1, .interval = 2000ms, .delivery = CsDelivery::kDirect};

 private:
  bool EncodeBody(const tagHelloSend& hello, CBIPack& pack) const override {
    for (const uint32_t value : {hello.dwPrevClientCounter, hello.dwPrevHelloTick, hello.dwClientCounter,
                                 hello.dwHelloTick, hello.dwRecvExpectCnt, hello.dwRecvPkgCnt, hello.dwRecvByteSum,
                                 hello.dwPrevRtt, hello.dwExtra1, hello.dwExtra2}) {
      pack.Adduint32(value);
    }
    pack.Adduint16(hello.wClientValue1);
    pack.Adduint8(hello.cStateFlags);
    pack.Adduint32(hello.dwExtra3);
    pack.Adduint16(hello.wRecvGapMean);

    // Servers read this block little-endian, unlike the rest.
    CBIPack block;
    for (const uint32_t value : {hello.dwFlags1, hello.dwUdtSendCnt, hello.dwUdtSendAckCnt, hello.dwUdtSendLoss,
                                 hello.dwUdtRecvExpectCnt, hello.dwUdtRecvCnt, hello.dwUdtRecvLoss, hello.dwFlags2}) {
      block.Adduint32(value, kLittleEndian);
    }
    pack.AddBufLenWord(block.bytes());
    return true;
  }

  bool DecodeBody(CBIPackReader& reader, tagHelloReply& reply, const tagHelloSend*) const override {
    reader.Getuint16(reply.wValue1);
    if (reader.GetBufLenWord(reply.bufData2)) {
      reader.Getuint16(reply.wValue3);
      reader.Getuint16(reply.wValue4);
    }
    return true;
  }
};

}  // namespace Cs0x15_0x16

namespace Cs0x115_0x116 {

class CCmdCodec final : public CBICmdCodecBase<tagHelloSend, tagHelloReply> {
 public:
  static constexpr CommandTraits kTraits{.request = 0x115,
                                         .reply = 0x116,
                                         .tries = 1,
                                         .interval = 2000ms,
                                         .framing = CsFraming::kProtobuf,
                                         .delivery = CsDelivery::kDirect};

 private:
  bool EncodeBody(const tagHelloSend& hello, CBIPack& pack) const override {
    pb::GroupVideoBodyReq body;
    pb::LostDataUploadReq& report = *body.mutable_lost_data_upload_req();
    report.set_value1(hello.dwPrevClientCounter);
    report.set_value2(hello.dwPrevHelloTick);
    report.set_value3(hello.dwClientCounter);
    report.set_value4(hello.dwHelloTick);
    report.set_value5(hello.dwRecvPkgCnt);  // received before expected, the other way round from the binary form
    report.set_value6(hello.dwRecvExpectCnt);
    report.set_value7(hello.dwRecvByteSum);
    report.set_value8(hello.dwPrevRtt);
    report.set_value9(hello.dwExtra1);
    report.set_value10(hello.dwExtra2);
    report.set_value11(hello.dwExtra3);
    report.set_value12(hello.wRecvGapMean);
    report.set_value13(hello.cStateFlags);
    report.set_value14(0);
    report.set_value15(hello.wClientValue1);
    report.set_value16(hello.wClientValue2);
    report.set_value17(hello.dwFlags1);
    report.set_value18(hello.dwUdtSendCnt);
    report.set_value19(hello.dwUdtSendAckCnt);
    report.set_value20(hello.dwUdtSendLoss);
    report.set_value21(hello.dwUdtRecvExpectCnt);
    report.set_value22(hello.dwUdtRecvCnt);
    report.set_value23(hello.dwUdtRecvLoss);
    report.set_value24(hello.dwFlags2);
    report.set_value25(hello.dwVideoValue);
    AudioReportStateToPb(hello.stAudioReport, *report.mutable_audio_report_state());
    VideoReportStateToPb(hello.stVideoReport, *report.mutable_video_report_state());
    return WritePbBody(body, pack);
  }

  bool DecodeBody(CBIPackReader& reader, tagHelloReply& reply, const tagHelloSend*) const override {
    pb::GroupVideoBodyRes body;
    if (!ReadPbBody(reader, body) || !body.has_lost_data_upload_res()) return false;
    const pb::LostDataUploadRes& answer = body.lost_data_upload_res();
    reply.wValue1 = static_cast<uint16_t>(answer.value1());
    reply.bufData2 = ToBuffer(AsBytes(answer.data2()));
    reply.wValue3 = static_cast<uint16_t>(answer.value3());
    reply.reportResCount = answer.report_res_size();
    return true;
  }
};

}  // namespace Cs0x115_0x116

template <class Codec>
class CHelloJobT final : public CZorCsCmdJobT<Codec, IHelloCallback, IHelloJob> {
 public:
  CHelloJobT(WeakRef<IZorCsProcessor> processor, CScopePtr<CHelloInfo> info)
      : CHelloJobT::CZorCsCmdJobT(Codec::kTraits), info_(std::move(info)) {
    this->SetCsProcessor(std::move(processor));
    this->SetAllowOverlap(true);
    info_->Reset();
  }

  bool SendHello(tagHelloSend hello, IHelloCallback* callback) override {
    if constexpr (Codec::kTraits.framing == CsFraming::kProtobuf) {
      // The head repeats the round trip and the audio packets lost and in total.
      hello.pBodyExt = {hello.dwPrevRtt, hello.stAudioReport.value2, hello.stAudioReport.value1};
    }
    info_->StartInterval(hello.dwClientCounter, hello.dwHelloTick);
    return this->SendCsCmd(std::move(hello), callback);
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply,
                     IHelloCallback* callback) override {
    if (callback) callback->OnHelloCallback(result, hello, reply);
  }

  const CScopePtr<CHelloInfo> info_;
};

}  // namespace

CScopePtr<IHelloJob> CreateHelloJob(bool protobuf, WeakRef<IZorCsProcessor> processor, CScopePtr<CHelloInfo> info) {
  if (protobuf) return MakeRef<CHelloJobT<Cs0x115_0x116::CCmdCodec>>(std::move(processor), std::move(info));
  return MakeRef<CHelloJobT<Cs0x15_0x16::CCmdCodec>>(std::move(processor), std::move(info));
}

}  // namespace veltro
