#include "zorsdk/roomlogic/push_bodies.h"

#include "zorsdk/commands/member_entries.h"
#include "zorsdk/commands/pb_body.h"
#include "zorsdk/proto/ability_codec.h"

namespace veltro {
namespace {

bool Read(CBIPackReader& reader, Sc0x1B_0x1C::tagDataRecv& push) {
  // The block carries no length: it is all that comes before the last word.
  const size_t left = reader.GetBufferByteLeft();
  ByteSpan block;
  reader.GetBuf(block, left < sizeof push.dwValue1 ? left : left - sizeof push.dwValue1);
  reader.Getuint32(push.dwValue1);
  return ZorRoomLogic::CmdCodec::CZorAbilityCodec().Decode(block, push.stAbilityOption);
}

bool Read(CBIPackReader& reader, Sc0x23_0x24::tagDataRecv& push) {
  tagPushPart& part = push.stPart;
  return reader.Getuint32(part.dwSeq) && reader.Getuint16(part.wPartCount) && reader.Getuint16(part.wPartIndex) &&
         reader.GetBufLenWord(part.bufPart);
}

bool Read(CBIPackReader& reader, Sc0x2D_0x2E::tagDataRecv& push) {
  const auto get_state = [&](tagZorUserNetState& state) {
    reader.Getuint64(state.uin);
    reader.Getuint16(state.wValue);
    reader.Getuint32(state.dwValue);
  };
  if (reader.GetRun<uint16_t>(push.arNetState, get_state)) reader.Getuint32(push.dwValue1);
  return true;
}

bool Read(CBIPackReader& reader, Sc0x4F_0x50::tagDataRecv& push) {
  const auto get_user = [&](tagZorUserInfo& user) { ReadMember(reader, user); };
  if (reader.GetRun<uint16_t>(push.arUserInfo, get_user)) reader.Getuint32(push.dwValue1);
  return true;
}

bool Read(CBIPackReader& reader, Sc0x62_0x63::tagDataRecv& push) {
  if (reader.Getuint32(push.dwValue1) && reader.Getuint16(push.wValue2) && reader.Getuint8(push.cKickCode)) {
    reader.Getuint32(push.dwValue4);
  }
  return true;
}

bool Read(CBIPackReader& reader, Sc0x11B_0x11C::tagDataRecv& push) {
  pb::GroupVideoBodyReq body;
  if (!ReadPbBody(reader, body) || !body.has_select_ability_req()) return false;

  const pb::SelectAbilityReq& request = body.select_ability_req();
  if (request.has_audio_control()) push.pAudioControl = PbToAudioControl(request.audio_control());
  if (request.has_video_control()) push.pVideoControl = PbToVideoControl(request.video_control());
  if (!request.has_net_control()) return true;
  push.pUDTParam = PbToUDTParam(request.net_control());
  return push.pUDTParam.has_value();
}

bool Read(CBIPackReader& reader, Sc0x11F_0x120::tagDataRecv& push) {
  reader.Getuint32(push.dwValue1);
  return true;
}

bool Read(CBIPackReader& reader, Sc0x300_0x301::tagDataRecv& push) {
  pb::GroupVideoBodyReq body;
  if (!ReadPbBody(reader, body)) return false;

  const auto change = PbToPrivilegeDiffNotify(body.privilege_diff_notify_req());
  if (change) push.stChange = *change;
  return change.has_value();
}

// An answer in protobuf form is one empty part of the response.
template <class Part>
bool WriteEmptyResponse(Part* (pb::GroupVideoBodyRes::*add_part)(), CBIPack& pack) {
  pb::GroupVideoBodyRes body;
  (body.*add_part)();
  return WritePbBody(body, pack);
}

}  // namespace

template <class Recv>
bool CPushCodec<Recv>::EncodeBody([[maybe_unused]] const Answer& answer, CBIPack& pack) const {
  if constexpr (std::is_same_v<Recv, Sc0x11B_0x11C::tagDataRecv>) {
    return WriteEmptyResponse(&pb::GroupVideoBodyRes::mutable_select_ability_res, pack);
  } else if constexpr (std::is_same_v<Recv, Sc0x300_0x301::tagDataRecv>) {
    return WriteEmptyResponse(&pb::GroupVideoBodyRes::mutable_privilege_diff_notify_res, pack);
  } else {
    if constexpr (std::is_same_v<Recv, Sc0x23_0x24::tagDataRecv>) {
      pack.Adduint32(answer.dwSeq);
      pack.Adduint16(answer.wPartIndex);
    }
    pack.Adduint32(0);
    return true;
  }
}

template <class Recv>
bool CPushCodec<Recv>::DecodeBody(CBIPackReader& reader, Recv& push, const Answer*) const {
  return Read(reader, push);
}

template class CPushCodec<Sc0x1B_0x1C::tagDataRecv>;
template class CPushCodec<Sc0x23_0x24::tagDataRecv>;
template class CPushCodec<Sc0x2D_0x2E::tagDataRecv>;
template class CPushCodec<Sc0x4F_0x50::tagDataRecv>;
template class CPushCodec<Sc0x62_0x63::tagDataRecv>;
template class CPushCodec<Sc0x11B_0x11C::tagDataRecv>;
template class CPushCodec<Sc0x11F_0x120::tagDataRecv>;
template class CPushCodec<Sc0x300_0x301::tagDataRecv>;

}  // namespace veltro
