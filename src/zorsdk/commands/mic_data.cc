#include "zorsdk/commands/mic_data.h"

#include <algorithm>
#include <bit>

#include "zorsdk/transport/cs_cmd_job.h"
#include "zorsdk/transport/sc_push_handler.h"

namespace veltro {
namespace {

constexpr uint32_t kAllItems = (1u << kMicItemCount) - 1;
constexpr size_t kNoLimit = SIZE_MAX;

// The number of items, then a TLV for each, whose value write_item(item, value) packs.
template <class WriteItem>
void WriteItems(CBIPack& pack, uint32_t items, WriteItem write_item) {
  pack.Adduint16(static_cast<uint16_t>(std::popcount(items & kAllItems)));
  for (uint16_t item = 1; item <= kMicItemCount; ++item) {
    if (!(items & MicItemBit(item))) continue;
    CBIPack value;
    write_item(item, value);
    pack.AddTLV(item, value.bytes());
  }
}

// Calls read_item(item, value) for each TLV that is an item, and returns their flags. It stops at the end of the body,
// after `max_entries` TLVs of any tag or after `max_items` items.
template <class ReadItem>
uint32_t ReadItems(CBIPackReader& reader, size_t max_entries, size_t max_items, ReadItem read_item) {
  uint32_t items = 0;
  uint16_t tag = 0;
  ByteSpan bytes;
  for (; max_entries > 0 && max_items > 0 && reader.GetTLV(tag, bytes); --max_entries) {
    if (tag < 1 || tag > kMicItemCount) continue;
    CBIPackReader value(bytes);
    read_item(tag, value);
    items |= MicItemBit(tag);
    --max_items;
  }
  return items;
}

void WriteItem1(CBIPack& value, const tagMicSetDataInfo& info) {
  value.Adduint8(info.cMicSetItem1A);
  // Servers read these two little-endian, unlike the rest.
  value.Adduint32(info.dwMicSetItem1B, kLittleEndian);
  value.Adduint32(info.dwMicSetItem1C, kLittleEndian);
}

void ReadItem1(CBIPackReader& value, tagMicGetDataInfo& info) {
  if (value.Getuint32(info.dwMicItem1A) && value.Getuint32(info.dwMicItem1B)) value.GetBufLenWord(info.bufMicItem1);
}

void ReadItem1(CBIPackReader& value, tagMicPushDataInfo& info) {
  value.Getuint8(info.cMicPushItem1A);
  if (!value.Getuint32(info.dwMicPushItem1B) || !value.Getuint64(info.u64MicPushItem1C)) return;
  value.GetRun<uint16_t>(info.orderList, [&](tagOrderChangeItem& entry) {
    value.Getuint64(entry.u64Value1);
    value.Getuint16(entry.wValue2);
    value.Getuint16(entry.wValue3);
  });
}

template <class Info>
uint32_t ReadInfo(CBIPackReader& reader, size_t max_items, Info& info) {
  return ReadItems(reader, kNoLimit, max_items, [&](uint16_t item, CBIPackReader& value) {
    if (item == 1) ReadItem1(value, info);
    if (item == 2) value.Getuint32(info.dwMicValue2);
    if (item == 3) value.Getuint32(info.dwMicValue3);
    if (item == 4) value.Getuint8(info.cMicValue4);
    if (item == 5) value.Getuint8(info.cMicValue5);
  });
}

namespace Sc0x79_0x80 {

constexpr uint16_t kAnswer = 0x80;  // not 0x7A

struct tagDataRecv : tagScPushDataRecv {
  uint32_t dwMicItems = 0;
  tagMicPushDataInfo stInfo;
};

class CCmdCodec final : public CBICmdCodecBase<tagScPushDataReply, tagDataRecv> {
  bool EncodeBody(const tagScPushDataReply&, CBIPack&) const override { return true; }

  // Only items count towards the announced number, and the first is read even when none was announced.
  bool DecodeBody(CBIPackReader& reader, tagDataRecv& push, const tagScPushDataReply*) const override {
    uint16_t count = 0;
    reader.Getuint16(count);
    push.dwMicItems = ReadInfo(reader, std::max<size_t>(count, 1), push.stInfo);
    return true;
  }
};

}  // namespace Sc0x79_0x80
}  // namespace

namespace Cs0x75_0x76 {

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    WriteItems(pack, request.dwMicItems, [](uint16_t, CBIPack&) {});
    return true;
  }

  // The announced number of items is not a bound.
  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override {
    reader.Getuint16(reply.wMicReplyValue);
    if (reader.Skip(sizeof(uint16_t))) reply.dwMicItems = ReadInfo(reader, kNoLimit, reply.stInfo);
    return true;
  }
};

class MicGetDataJop final : public CZorCsCmdJobT<CCmdCodec, IAVMicGetDataCallback> {
 public:
  MicGetDataJop() : CZorCsCmdJobT(kGetMicData) {}

  bool GetMicData(uint32_t items, Callback* callback) { return SendCsCmd({.dwMicItems = items}, callback); }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) override {
    if (!callback) return;
    callback->OnMicGetDataCallback(result, reply, reply ? &reply->stInfo : nullptr, reply ? reply->dwMicItems : 0);
  }
};

}  // namespace Cs0x75_0x76

namespace Cs0x77_0x78 {

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    WriteItems(pack, request.dwMicItems, [&info = request.stInfo](uint16_t item, CBIPack& value) {
      if (item == 1) WriteItem1(value, info);
      if (item == 2) value.Adduint32(info.dwMicValue2);
      if (item == 3) value.Adduint32(info.dwMicValue3);
      if (item == 4) value.Adduint8(info.cMicValue4);
      if (item == 5) value.Adduint8(info.cMicValue5);
    });
    return true;
  }

  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override {
    uint16_t count = 0;
    reader.Getuint16(count);
    reply.dwMicItems = ReadItems(reader, count, kNoLimit, [&](uint16_t item, CBIPackReader& value) {
      tagMicChangeDataEntry& entry = reply.astMicRes[item - 1];
      uint32_t length = 0;
      if (value.Getuint32(entry.dwMicResCode) && value.Getuint32(length)) value.GetString(entry.strMicResText, length);
    });
    return true;
  }
};

class MicSetDataJop final : public CZorCsCmdJobT<CCmdCodec, IAVMicChangeDataCallback> {
 public:
  MicSetDataJop() : CZorCsCmdJobT(kChangeMicData) {}

  bool SetMicData(uint32_t items, const tagMicSetDataInfo& info, Callback* callback) {
    return SendCsCmd({.dwMicItems = items, .stInfo = info}, callback);
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) override {
    if (!callback) return;
    callback->OnMicChangeDataCallback(result, reply, reply ? &reply->astMicRes : nullptr,
                                      reply ? reply->dwMicItems : 0);
  }
};

}  // namespace Cs0x77_0x78

CMicDataHandler::CMicDataHandler(WeakRef<IZorCsProcessor> processor)
    : processor_(std::move(processor)),
      get_job_(MakeRef<Cs0x75_0x76::MicGetDataJop>()),
      set_job_(MakeRef<Cs0x77_0x78::MicSetDataJop>()) {
  get_job_->SetCsProcessor(processor_);
  set_job_->SetCsProcessor(processor_);
}

CMicDataHandler::~CMicDataHandler() = default;

bool CMicDataHandler::GetMicData(const std::array<bool, kMicItemCount>& selected, IAVMicGetDataCallback* callback) {
  uint32_t items = 0;
  for (uint16_t item = 1; item <= kMicItemCount; ++item) {
    if (selected[item - 1]) items |= MicItemBit(item);
  }
  return get_job_->GetMicData(items, callback);
}

bool CMicDataHandler::ChangeMicData(uint32_t items, const tagMicSetDataInfo& info, IAVMicChangeDataCallback* callback) {
  return set_job_->SetMicData(items, info, callback);
}

bool CMicDataHandler::OnRecv0x79ScPush(const tagScPushPacketRecv& packet) {
  const CZorScPushHandlerT<Sc0x79_0x80::CCmdCodec> handler(Sc0x79_0x80::kAnswer, processor_);
  return handler.OnRecv(packet, [sink = sink_.Get()](const Sc0x79_0x80::tagDataRecv& push, tagScPushDataReply&) {
    if (sink) sink->OnMicDataPush(push.dwMicItems, push.stInfo);
    return true;
  });
}

}  // namespace veltro
