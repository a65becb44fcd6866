/*
 * Packs a query's numbers and flags into a request, and decodes the entries and data of its reply.
 */
#include "applogic/multi/cs_0x30_0x31.h"

namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x30_0x31 {

// The arguments are not in wire order: value4 comes first here but is written fourth, after the
// flags.
bool CCsCmdJob::Request(uint32_t value4, uint32_t value2, uint32_t /*unused*/, uint8_t value1, uint16_t value5,
                        bool flag_0x20, bool flag_0x100, bool flag_0x200, ICallback* callback) {
  constexpr uint64_t kAlwaysSet = 0x13;
  tagDataSend send;
  send.cValue1 = value1;
  send.bufValue2 = Packed(value2);
  // With flag_0x20 and flag_0x200 set, the result is 0x13 | 0x20 | 0x200 = 0x233.
  send.u64Flags = kAlwaysSet | (flag_0x20 ? 0x20 : 0) | (flag_0x100 ? 0x100 : 0) | (flag_0x200 ? 0x200 : 0);
  send.bufValue4 = Packed(value4);
  send.wValue5 = value5;
  return SendCsCmd(std::move(send), callback);
}

bool CCmdCodec::EncodeBody(const tagDataSend& send, CBIPack& pack) const {
  pack.Adduint8(send.cValue1);
  pack.AddBufLenByte(send.bufValue2);
  pack.Adduint64(send.u64Flags);
  pack.AddBufLenWord(send.bufValue4);
  pack.Adduint16(send.wValue5);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  reader.GetRun<uint16_t>(reply.pTlvs, [&reader](tagTlvEntry& entry) { reader.GetTLV(entry.wType, entry.bufValue); });
  reader.GetBufLenWord(reply.bufData);
  // The value after this check is optional: a reply without it still decodes.
  if (!reader.ok()) return false;
  reader.Getuint16(reply.wValue);
  return true;
}

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x30_0x31
