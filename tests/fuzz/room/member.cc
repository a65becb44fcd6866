/*
 * Puts a real room session before two loopback peers that play its servers. The options chosen at
 * construction set the transport, the mode and the way of entry; each step then sends a packet or
 * raw bytes from a server, makes a call of the member's own, or lets time pass. The second server
 * always uses datagrams and is where a redirect leads. Calls go through Make, which does nothing
 * once the member has quit.
 */
#include "tests/fuzz/room/member.h"

#include <sys/socket.h>

#include "keel/wind_down.h"
#include "service/room/room_server.h"
#include "tests/support/bytes.h"
#include "zorsdk/commands/mic_data.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/transport/framing.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::fuzz {
namespace {

constexpr uint32_t kCameraMode = 1;
constexpr uint8_t kVideoOn = 3;

// Few mutations would leave a frame's length true.
CBIBuffer WithTrueLength(ByteSpan packet) {
  // Too short to hold a whole header, so it goes out as it is.
  if (packet.size() < kFrameHeaderSize) return ToBuffer(packet);
  CBIPack out;
  out.AddBuf(packet);
  // Only a packet with the binary marker has its length written, in the two bytes after the
  // marker: one of 300 bytes gets 300 there, whatever a mutation left.
  if (packet[0] == kBinaryHeadMarker) out.Setuint16(static_cast<uint16_t>(packet.size()), 1);
  return out.GetBufferOut();
}

}  // namespace

// The servers are built from tcp_, so the class has to declare it ahead of them. The first server
// listens before the session exists, so that a connection finds it, and accepts only after the
// entry has begun. Of the entry options, kSpeedTest wins over kAccept.
Member::Member(uint8_t options)
    : tcp_(options & kTcp),
      servers_{test::LoopbackPeer(tcp_ ? SOCK_STREAM : SOCK_DGRAM), test::LoopbackPeer(SOCK_DGRAM, kLoopbackIp + 1)} {
  if (tcp_) servers_[0].Listen();
  ZORAPI_SetSDKEnv(kSelf, 5, 1, u"");
  const tagNetworkAddr server = Address(0);
  session_ = ZORAPI_GetSDKInstance()->CreateSession(options & kShareMode ? kVideoModeShare : kCameraMode,
                                                    options & kAccept ? kRoom : 0, {&server, 1},
                                                    service::RoomKey(kRoom), nullptr, 0);
  session_->SetPBMode(!(options & kBinaryEntry));
  room()->EnableUDTV2(!(options & kNarrowDatagrams));
  session_->GetVideoLogic()->SetExternalCaptureMode(true);
  session_->GetVideoLogic()->SetExternalCapAbility({{"camera", 640, 480, 15}});
  if (options & kSpeedTest) {
    room()->TestSpeed(test::Hex("01 02"), 1000, nullptr);
  } else if (options & kAccept) {
    session_->Accept({}, nullptr);
  } else {
    session_->Request({}, nullptr);
  }
  if (tcp_) servers_[0].Accept();
  // Steps start only once the entry has reached the server, so that a reply does not come before
  // its request.
  Require(servers_[0].AwaitData(), "the entry is sent");
}

// Quitting here does nothing if the script has already quit. The session is destroyed and released
// before the tasks settle, so that what it leaves queued runs before the threads are wound down.
Member::~Member() {
  Make(kQuit);
  session_->Destroy();
  session_ = nullptr;
  test::Settle();
  kl::WindDownThreads();
}

tagNetworkAddr Member::Address(size_t server) const {
  return {servers_[server].ip(), servers_[server].port(), UsesTcp(server)};
}

void Member::Take(const Step& step) {
  switch (step.action % kActions) {
    case kPacket:
      // Same as kBytes but for the length, which is put right so that more mutated packets get
      // past the framing.
      Send(step.argument % kServers, WithTrueLength(step.bytes));
      break;
    case kBytes:
      Send(step.argument % kServers, step.bytes);
      break;
    case kCall:
      Make(static_cast<Call>(step.argument % kCalls));
      break;
    default:
      return test::Elapse(step.pause(), step.pause());
  }
  test::Settle();
}

CBIBuffer Member::SentTo(size_t server) {
  CBIBuffer bytes = servers_[server].Receive(0ms);
  // Latched at the first bytes received, after which Send need not look for the member's address
  // again.
  heard_[server] |= !bytes.empty();
  return bytes;
}

void Member::Send(size_t server, ByteSpan bytes) {
  // A datagram tells where the member is. A stream stays unread, so that closing resets it and frees its port at once.
  if (!UsesTcp(server) && !heard_[server]) SentTo(server);
  servers_[server].Send(bytes);
}

void Member::Make(Call call) {
  if (quit_) return;
  // Held for the length of the call, so that neither goes away while it is being used.
  const CScopePtr<IZorRoomLogic> room = this->room();
  const CScopePtr<IZorVideoLogic> video = session_->GetVideoLogic();
  if (!room) return;
  switch (call) {
    case kKeepMembers:
      room->SetUserInfoFetch(20000, 3);
      break;
    case kStartVideo:
      video->StartEncode();
      video->StartDecode();
      break;
    case kShareScreen:
    case kShareSecondCamera:
      video->SubVideo().SetSubVideoSrcType(call == kShareScreen ? kVideoSrcScreen : kVideoSrcSecondCamera);
      video->StartSubEncode();
      break;
    case kSendSound:
      room->SendData(test::Hex("00000001 01 01 01 00 0000 0000 0000 0001 F8"), kBlockAudio);
      break;
    case kSendPicture:
      // An I420 picture of 32x32 takes 1536 bytes: 1024 of brightness and 256 for each of the two
      // colour planes.
      video->InputCaptureFrame(kFrameI420, CBIBuffer(32 * 32 * 3 / 2), {32, 32}, 0);
      break;
    case kRequestViews:
      room->RequestView(std::array{tagZorView{kAnn, 480, 640}}, 1, nullptr);
      break;
    case kChangeState:
      room->ChangeAVState(kVideoOn, nullptr);
      room->RequestShareRight(1, nullptr);
      room->ReleaseShareRight(1, nullptr);
      room->ChangeAVAbility({}, nullptr);
      break;
    case kModerate:
      room->Ban(kAnn, 1, nullptr);
      room->ModifyOption(1, 1, 1, nullptr);
      room->ChangeWorkMode(1, 1, nullptr);
      room->ModifyGAdmin(kAnn, 1, nullptr);
      break;
    case kMicData:
      room->GetMicData({true, true, true, true, true}, nullptr);
      room->ChangeMicData(0x1F, {}, nullptr);
      break;
    case kEmbedded:
      room->SendEmbedCmd(1, test::Hex("01"), nullptr);
      break;
    case kRedirect:
      session_->RoomRedirect(kRoom, std::array{Address(1)}, service::RoomKey(kRoom));
      break;
    case kQuit:
      // Set before closing, so that a later step or the destructor does not close the session
      // twice.
      quit_ = true;
      session_->Close(0, nullptr);
      break;
    default:
      servers_[0].Hangup();
  }
}

}  // namespace veltro::fuzz
