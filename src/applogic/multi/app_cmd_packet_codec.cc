/*
 * Writes and reads the fixed fields around a command's body, in wire order.
 */
#include "applogic/multi/app_cmd_packet_codec.h"

namespace veltro::FlintKit {

bool CAppCmdPacketCodec::EncodeBody(const tagAppCmdPacketSend& send, CBIPack& pack) const {
  pack.Adduint16(send.wValue1);
  pack.Adduint16(send.wValue2);
  pack.Adduint16(send.wSeq);
  pack.Adduint32(send.dwValue4);
  pack.Adduint16(send.wSubCmd);
  pack.Adduint64(send.u64Uin);
  pack.AddBufLenByte(send.bufExt);
  pack.Adduint32(send.dwValue8);
  pack.AddBuf(send.bufBody);
  return true;
}

bool CAppCmdPacketCodec::DecodeBody(CBIPackReader& reader, tagAppCmdPacketReply& reply,
                                    const tagAppCmdPacketSend*) const {
  reader.Getuint16(reply.wValue1);
  reader.Getuint16(reply.wValue2);
  reader.Getuint16(reply.wSeq);
  reader.Getuint32(reply.dwValue4);
  reader.Getuint16(reply.wSubCmd);
  reader.Getuint32(reply.dwResult);
  // The fields so far take 2+2+2+4+2+4 = 16 bytes. A reply of only 12 fails here, but its sequence
  // number and sub-command are already filled in, so the caller can still find the command it
  // answers.
  if (!reader.ok()) return false;
  if (reader.GetBufLenWord(reply.bufErrMsg)) reply.bufBody = ToBuffer(reader.rest());
  return true;
}

}  // namespace veltro::FlintKit
