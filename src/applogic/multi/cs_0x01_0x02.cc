/*
 * Builds the request to enter a room as a list of typed entries, and reads back the servers to
 * use. Request picks the entries from its arguments and passes the record on to be sent; the codec
 * then writes the entries behind a count, and decodes the reply.
 */
#include "applogic/multi/cs_0x01_0x02.h"

#include "base/log_repeats.h"
#include "keel/random.h"

namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x01_0x02 {
namespace {

enum EntryType : uint16_t {
  kFirstMarker = 1,
  kRelationIdOfType1 = 2,
  kRelationIdOfType2Or6 = 3,
  kBus = 4,
  kSecondMarker = 5,
  kAppId = 11,
  kAuthBits = 12,
  kRedirect = 14,
  kAuthBuffer = 15,
};

constexpr uint64_t kFixedAuthBits = 171;
constexpr uint32_t kRandomRange = 32768;

}  // namespace

bool CCsCmdJob::Request(uint16_t relation_type, uint32_t relation_id, uint32_t app_id, uint64_t auth_bits,
                        const std::string& auth_buffer, ICallback* callback, bool redirect, bool use_auth_bits) {
  const uint64_t times = redirect ? redirects_.Count(0) : 1;
  if (times) {
    ZOR_LOG("request wRelation[%u] uRelationId[%u] appid[%u] bus[%u] extra len:%zu%s", relation_type, relation_id,
            app_id, bus, extra.size(), LogRepeats::Times(times).c_str());
  }
  tagDataSend send;
  // Carried along with the send, so that a repeat which is not logged here is also marked as
  // unlogged for the network wrapper.
  send.bLogged = times != 0;
  send.wRelation = relation_type;
  send.dwRandom = kl_rand() % kRandomRange;
  send.bufExtra = extra;

  // On the wire an entry is a 2-byte type, a 2-byte length and its value, so a one-byte marker
  // takes 5 bytes and the rights take 12.
  const auto add = [&send](EntryType type, CBIBuffer value) { send.pTlvs.push_back({type, std::move(value)}); };
  add(kFirstMarker, {1});
  // The relation type decides which entry carries the id: type 1 uses entry 2, types 2 and 6 use
  // entry 3, and another type sends no id entry.
  if (relation_type == 1) add(kRelationIdOfType1, Packed(relation_id));
  if (relation_type == 2 || relation_type == 6) add(kRelationIdOfType2Or6, Packed(relation_id));
  add(kBus, {bus});
  add(kSecondMarker, {1});
  add(kAppId, Packed(app_id));
  // With both flags false, an auth_bits of 255 is ignored and 171 is sent; with either flag set,
  // 255 goes out.
  add(kAuthBits, Packed(redirect || use_auth_bits ? auth_bits : kFixedAuthBits));
  add(kRedirect, {redirect});
  if (!auth_buffer.empty()) add(kAuthBuffer, ToBuffer(AsBytes(auth_buffer)));
  return SendCsCmd(std::move(send), callback);
}

bool CCmdCodec::EncodeBody(const tagDataSend& send, CBIPack& pack) const {
  pack.Adduint16(send.wRelation);
  pack.Adduint32(send.dwRandom);
  // The extra bytes count as one entry, so eight entries and a non-empty bufExtra give 9. They
  // must therefore hold exactly one entry, header included.
  pack.Adduint16(static_cast<uint16_t>(send.pTlvs.size() + !send.bufExtra.empty()));
  for (const tagTlvEntry& entry : send.pTlvs) {
    // Not AddTLV, which would refuse a huge value and leave the caller without an outcome. Such a packet is never
    // sent, and times out like any other that is too long.
    pack.Adduint16(entry.wType);
    pack.Adduint16(static_cast<uint16_t>(entry.bufValue.size()));
    pack.AddBuf(entry.bufValue);
  }
  pack.AddBuf(AsBytes(send.bufExtra));
  pack.Adduint32(send.dwReserved);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  reader.GetBufLenByte(reply.bufData1);
  reader.Getuint8(reply.cValue2);
  reader.Getuint8(reply.cValue3);
  reader.Getuint16(reply.wValue4);
  reader.Getuint16(reply.wValue5);
  reader.GetRun<uint8_t>(reply.pServers, [&reader](tagServerEntry& server) {
    uint8_t tcp = 0;
    reader.Getuint32(server.dwIp);
    reader.Getuint16(server.wPort);
    reader.Getuint8(tcp);
    server.bTcp = tcp != 0;
  });
  // Checked before the last field is read, so a reply that ends right after its servers still
  // decodes.
  if (!reader.ok()) return false;
  reader.Getuint32(reply.dwValue8);
  return true;
}

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Cs0x01_0x02
