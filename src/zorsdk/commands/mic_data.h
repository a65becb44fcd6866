// The room's microphone data: five items that the server keeps, which the member can ask for, change and be told about.
// Each travels as a TLV whose tag is its number. What they mean is the server's business.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "keel/sync.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

inline constexpr uint16_t kMicItemCount = 5;

// The bit that stands for item 1 to 5 in a word of item flags.
constexpr uint32_t MicItemBit(uint16_t item) { return 1u << (item - 1); }

// Items 2 to 5 are the same in every message; item 1 is different in each.
struct tagMicValues {
  uint32_t dwMicValue2 = 0;
  uint32_t dwMicValue3 = 0;
  uint8_t cMicValue4 = 0;
  uint8_t cMicValue5 = 0;
};

struct tagMicGetDataInfo : tagMicValues {
  uint32_t dwMicItem1A = 0;
  uint32_t dwMicItem1B = 0;
  CBIBuffer bufMicItem1;
};

struct tagMicSetDataInfo : tagMicValues {
  uint8_t cMicSetItem1A = 0;
  uint32_t dwMicSetItem1B = 0;
  uint32_t dwMicSetItem1C = 0;
};

struct tagOrderChangeItem {
  uint64_t u64Value1 = 0;
  uint16_t wValue2 = 0;
  uint16_t wValue3 = 0;

  bool operator==(const tagOrderChangeItem&) const = default;
};

struct tagMicPushDataInfo : tagMicValues {
  uint8_t cMicPushItem1A = 0;
  uint32_t dwMicPushItem1B = 0;
  uint64_t u64MicPushItem1C = 0;
  std::vector<tagOrderChangeItem> orderList;
};

// The server's verdict on the change of one item.
struct tagMicChangeDataEntry {
  uint32_t dwMicResCode = 0;
  std::string strMicResText;
};

using MicChangeResults = std::array<tagMicChangeDataEntry, kMicItemCount>;  // item 1 first

namespace Cs0x75_0x76 {

inline constexpr CommandTraits kGetMicData{.request = 0x75, .reply = 0x76};

struct tagDataSend : tagCsCmdDataSend {
  uint32_t dwMicItems = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwMicItems = 0;  // those that the reply carried
  uint16_t wMicReplyValue = 0;
  tagMicGetDataInfo stInfo;
};

class MicGetDataJop;

}  // namespace Cs0x75_0x76

namespace Cs0x77_0x78 {

inline constexpr CommandTraits kChangeMicData{.request = 0x77, .reply = 0x78};

struct tagDataSend : tagCsCmdDataSend {
  uint32_t dwMicItems = 0;
  tagMicSetDataInfo stInfo;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwMicItems = 0;  // those that the reply has a verdict on
  MicChangeResults astMicRes;
};

class MicSetDataJop;

}  // namespace Cs0x77_0x78

// In both callbacks the last two arguments repeat the reply's; without one they are null and 0.
class IAVMicGetDataCallback : public CRefCountSafe {
 public:
  virtual void OnMicGetDataCallback(EZORCALLBACK_RESULT result, const Cs0x75_0x76::tagDataReply* reply,
                                    const tagMicGetDataInfo* info, uint32_t items) = 0;
};

class IAVMicChangeDataCallback : public CRefCountSafe {
 public:
  virtual void OnMicChangeDataCallback(EZORCALLBACK_RESULT result, const Cs0x77_0x78::tagDataReply* reply,
                                       const MicChangeResults* results, uint32_t items) = 0;
};

class IMicDataSink : public CRefCountSafe {
 public:
  // On the work thread.
  virtual void OnMicDataPush(uint32_t items, const tagMicPushDataInfo& info) = 0;
};

// The two commands and the push for one room. One query and one change may be out at a time. Any thread.
class CMicDataHandler {
 public:
  explicit CMicDataHandler(WeakRef<IZorCsProcessor> processor);
  ~CMicDataHandler();

  bool GetMicData(const std::array<bool, kMicItemCount>& selected, IAVMicGetDataCallback* callback);
  // Bits of `items` that stand for no item are ignored.
  bool ChangeMicData(uint32_t items, const tagMicSetDataInfo& info, IAVMicChangeDataCallback* callback);

  // Without a sink, pushes are answered and dropped.
  void SetMicDataSink(IMicDataSink* sink) { sink_.Set(sink); }
  bool OnRecv0x79ScPush(const tagScPushPacketRecv& packet);

 private:
  const WeakRef<IZorCsProcessor> processor_;
  const CScopePtr<Cs0x75_0x76::MicGetDataJop> get_job_;
  const CScopePtr<Cs0x77_0x78::MicSetDataJop> set_job_;
  kl::Guarded<CScopePtr<IMicDataSink>> sink_;
};

}  // namespace veltro
