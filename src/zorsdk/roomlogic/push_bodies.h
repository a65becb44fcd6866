// The pushes that the room logic reads itself: each one's numbers, record and codec. Any thread.
//
// A binary body that ends early decodes all the same: it keeps the entries that are whole, and presets for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/codec.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/records/control.h"
#include "zorsdk/records/user_info.h"
#include "zorsdk/roomlogic/push_merger.h"
#include "zorsdk/transport/packets.h"

namespace veltro {

// A push's record names its own number, its answer's, and the answer's record.
template <uint16_t kPushCommand, uint16_t kAnswerCommand, class AnswerRecord = tagScPushDataReply>
struct tagPush : tagScPushDataRecv {
  static constexpr uint16_t kPush = kPushCommand;
  static constexpr uint16_t kAnswer = kAnswerCommand;
  using Answer = AnswerRecord;
};

// The answer's body is one word of 0 unless push_bodies.cc says otherwise.
template <class Recv>
class CPushCodec final : public CBICmdCodecBase<typename Recv::Answer, Recv> {
  using Answer = typename Recv::Answer;

  bool EncodeBody(const Answer& answer, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, Recv& push, const Answer*) const override;
};

// The server's choice of media settings, in binary form.
namespace Sc0x1B_0x1C {
struct tagDataRecv : tagPush<0x1B, 0x1C> {
  tagZorAbilityOption stAbilityOption;
  uint32_t dwValue1 = 0;
};
}  // namespace Sc0x1B_0x1C

// A part of a larger packet. One that lacks some of its bytes does not decode: it would corrupt the whole.
namespace Sc0x23_0x24 {
struct tagDataReply : tagScPushDataReply {
  uint32_t dwSeq = 0;
  uint16_t wPartIndex = 0;
};
struct tagDataRecv : tagPush<0x23, 0x24, tagDataReply> {
  tagPushPart stPart;
};
}  // namespace Sc0x23_0x24

// The members' network states.
namespace Sc0x2D_0x2E {
struct tagDataRecv : tagPush<0x2D, 0x2E> {
  std::vector<tagZorUserNetState> arNetState;
  uint32_t dwValue1 = 0;
};
}  // namespace Sc0x2D_0x2E

// All the members who send video.
namespace Sc0x4F_0x50 {
struct tagDataRecv : tagPush<0x4F, 0x50> {
  std::vector<tagZorUserInfo> arUserInfo;
  uint32_t dwValue1 = 0;
};
}  // namespace Sc0x4F_0x50

// The member is thrown out.
namespace Sc0x62_0x63 {
struct tagDataRecv : tagPush<0x62, 0x63> {
  uint32_t dwValue1 = 0;
  uint16_t wValue2 = 0;
  uint8_t cKickCode = 0;
  uint32_t dwValue4 = 0;
};
}  // namespace Sc0x62_0x63

// The server's choice of media and datagram-layer settings, in protobuf form.
namespace Sc0x11B_0x11C {
struct tagDataRecv : tagPush<0x11B, 0x11C> {
  std::optional<tagAudioControl> pAudioControl;
  std::optional<tagVideoControl> pVideoControl;
  std::optional<tagUDTParam> pUDTParam;
};
}  // namespace Sc0x11B_0x11C

// The member is to move to other servers.
namespace Sc0x11F_0x120 {
struct tagDataRecv : tagPush<0x11F, 0x120> {
  uint32_t dwValue1 = 0;
};
}  // namespace Sc0x11F_0x120

// The member's privilege has changed. Protobuf form.
namespace Sc0x300_0x301 {
struct tagDataRecv : tagPush<0x300, 0x301> {
  tagPrivilegeDiffNotify stChange;
};
}  // namespace Sc0x300_0x301

}  // namespace veltro
