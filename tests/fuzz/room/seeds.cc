// The room fuzzer's seeds: calls between the fuzzer's member and the real room server, written down as scripts.
#include <functional>

#include "keel/channel.h"
#include "keel/task.h"
#include "service/room/room_server.h"
#include "tests/fuzz/room/member.h"
#include "tests/support/bytes.h"
#include "zorsdk/transport/framing.h"

namespace veltro::fuzz {
namespace {

using service::RoomServer;
using test::Hex;

constexpr uint64_t kBob = 43;
constexpr uint8_t kHelloPause = 45;  // just over two seconds
constexpr uint8_t kShortPause = 18;  // a third of a second
// A packet that is slower than this only joins the script later.
constexpr kl::Milliseconds kQuiet = 15ms;

// A connection to a real server, on the member's behalf.
class Relay {
 public:
  Relay(const RoomServer& server, bool tcp)
      : channel_(tcp ? CBITCPChannel::CreateInstance({kFrameHeaderSize, CheckPacketLength})
                     : CBIUDPChannel::CreateInstance()) {
    channel_->SetSink(sink_.get());
    task_->Start();
    task_->PushTaskAndWait([&] { channel_->Connect(server.ip(), server.port()); });
    Require(connected_.Wait(test::kPatience), "the server is reached");
  }

  void Send(ByteSpan bytes) { channel_->Send(bytes); }
  test::Recorder<CBIBuffer> received;

  void OnChannelConnect(bool) { connected_.Post(); }
  void OnChannelRecv(ByteSpan packet) { received.Add(ToBuffer(packet)); }
  void OnChannelSendTimeout(uint32_t) {}
  void OnChannelClose(const ChannelFault&) {}
  void OnChannelRefused() {}

 private:
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("relay");
  const CScopePtr<CBIIChannel> channel_;
  CKLEvent connected_;
  CKLRefSinkPtr<CBIIChannelSinkProxy<Relay>> sink_{this};
};

// A member that has entered Ann's room, and all that has happened to it.
class Recording {
 public:
  Recording(uint8_t options, bool datagram_layer)
      : server({.datagram_layer = datagram_layer}), member_(options), script_{{0, options}} {
    if (options & kSpeedTest) return;
    server.AddMember(kRoom, kAnn, service::kVideoOn);
    const auto entered = [this] { return Exchange(), member_.room()->GetRoomState() == kRoomEntered; };
    Require(test::WaitUntil(entered), "the room is entered");
    Make(kKeepMembers);
  }

  void Make(Call call) { Take({kCall, call}), Exchange(); }
  void Pause(uint8_t argument) { Take({kPause, argument}), Exchange(); }
  void Push(uint16_t command, ByteSpan body) { server.Push(kSelf, command, body), Exchange(); }

  // Carries packets both ways until there are no more.
  void Exchange() {
    do {
      for (size_t index = 0; index < Member::kServers; ++index) {
        for (CBIBuffer sent; !(sent = member_.SentTo(index)).empty();) relays_[index].Send(sent);
      }
    } while (Deliver());
  }

  // The server's packet for that push, which the member does not get.
  CBIBuffer Intercept(uint16_t command, ByteSpan body) {
    server.Push(kSelf, command, body);
    return relays_[0].received.Take(1).at(0);
  }

  CBIBuffer input() const { return WriteScript(script_); }

  RoomServer server;

 private:
  void Take(Step step) { member_.Take(script_.emplace_back(std::move(step))); }

  bool Deliver() {
    if (!test::WaitUntil([this] { return relays_[0].received.size() + relays_[1].received.size() > 0; }, kQuiet)) {
      return false;
    }
    for (uint8_t index = 0; index < Member::kServers; ++index) {
      for (const CBIBuffer& packet : relays_[index].received.Take()) Take({kPacket, index, packet});
    }
    return true;
  }

  RoomServer other_server_{{.ip = "127.0.0.2", .share_rooms_with = &server}};
  Member member_;
  Relay relays_[Member::kServers] = {{server, member_.UsesTcp(0)}, {other_server_, member_.UsesTcp(1)}};
  Script script_;
};

void Members(Recording& call) {
  call.server.AddMember(kRoom, kBob);
  call.server.AddMember(kRoom, kBob, service::kVideoOn);
  call.server.RemoveMember(kRoom, kAnn);
  call.Exchange();
  call.Pause(kHelloPause);
  call.Make(kQuit);
}

void Commands(Recording& call) {
  for (const Call command : {kRequestViews, kChangeState, kModerate, kMicData, kEmbedded}) call.Make(command);
}

void Pushes(Recording& call) {
  call.Push(0x2D, Hex("0001 000000000000002A 0001 00000002 00000000"));
  call.Push(0x64, Hex("0001 0001 AA 0001 BB"));
  call.Push(0x79, Hex("0002 0001 0001 01 0004 0001 07"));
  call.Push(0x7F, {});
  call.server.ChangePrivilege(kSelf, 1, 5);
  call.server.Kick(kSelf);
  call.Exchange();
}

void Merge(Recording& call) {
  const CBIBuffer whole = call.Intercept(service::cmd::kVideoStatePush, Hex("0001 000000000000002B 01 00 00000000"));
  const ByteSpan halves[] = {ByteSpan(whole).first(10), ByteSpan(whole).subspan(10)};
  for (const uint16_t index : {2, 1}) {
    CBIPack part;
    part.AddBuf(Hex("00000001 0002"));
    part.Adduint16(index);
    part.AddBufLenWord(halves[index - 1]);
    call.Push(0x23, part.bytes());
    call.Pause(kHelloPause);
  }
}

void Refusal(Recording& call) {
  call.server.Inject(service::kAnyCommand, {.refuse = service::kNotInRoom}, service::kAlways);
  call.Make(kChangeState);
  call.Pause(kHelloPause);
}

void SpeedTest(Recording& call) { call.Exchange(); }

// The development server never sends these: the settings of the local flow controls of the camera, the screen and the
// second camera, in little-endian words.
CBIBuffer FlowCtrlSettings() {
  const auto words = [](std::initializer_list<uint16_t> values) {
    CBIPack out;
    for (const uint16_t value : values) out.Adduint16(value, kLittleEndian);
    return out.GetBufferOut();
  };
  CBIPack items;
  items.Adduint16(3);
  items.AddTLV(25, words({30, 20, 10, 10, 30, 2, 10, 5,   15,  1,   300, 800, 100, 100, 400, 10,
                          20, 30, 10, 5,  2,  0, 2,  320, 240, 200, 15,  640, 480, 600, 15}));
  items.AddTLV(19, words({300, 800, 100, 1, 2, 10, 100, 400, 10, 20, 30, 10, 5, 30, 20, 10, 10, 30}));
  items.AddTLV(20, words({30, 20, 10, 10, 30, 2, 10, 5, 15, 1, 2, 0, 2, 320, 240, 200, 15, 640, 480, 600, 15}));
  items.Adduint32(0);
  return items.GetBufferOut();
}

// VP8 and H.264, 32 pixels a side, for the big stream and the second one.
constexpr char kSmallPictures[] = "22 18 0A00 1214 0A06 1002 1820 2020 1202 1001 1A06 1005 1820 2020";
// A VP8 row, and what else there is to say about the video and the sound.
constexpr char kSelection[] = "0004 0002 0002 0010 000B 0005 0F01141464 000D 0003 010201 000E 0004 28000000 00000000";
constexpr char kDatagramSettings[] = "0001 0012 0013 01 07D0 00C8 07D0 0096 00C8 0064 09C4 07D0 0005 00000000";

void Encode(Recording& call) {
  call.Make(kStartVideo);
  for (int picture = 0; picture < 2; ++picture) {
    call.Push(service::cmd::kPbQualityPush, Hex(kSmallPictures));
    call.Make(kSendPicture);
    call.Pause(kShortPause);
  }
}

template <Call kSecondStream>
void Quality(Recording& call) {
  call.Make(kStartVideo);
  call.Make(kSecondStream);
  call.Push(service::cmd::kPbQualityPush, Hex(kSmallPictures));
  call.Push(service::cmd::kQualityPush, Hex(kSelection));
  call.Push(service::cmd::kQualityPush, FlowCtrlSettings());
  call.server.ChangeKey(Hex("01020304"));
  for (int hello = 0; hello < 3; ++hello) call.Pause(kHelloPause);
}

void Media(Recording& call) {
  call.Make(kRequestViews);
  for (int count = 0; const char* kind : {"01", "01", "01", "02", "07"}) {
    if (++count == 2) call.server.Inject(service::kAnyCommand, {.drop = true}, 2);  // one block each way
    call.Make(kSendSound);
    call.server.SendMedia(kRoom, kAnn, Hex(std::string("00000001") + kind + "01 01 00 0000 0000 0000 0001 F8"));
    call.Exchange();
    if (count == 1) call.Push(service::cmd::kQualityPush, Hex(kDatagramSettings));
    call.Pause(kShortPause);
  }
  call.Pause(kHelloPause);
}

void Redirect(Recording& call) {
  call.Make(kRequestViews);
  call.server.OrderRedirect(kSelf);
  call.Exchange();
  call.Make(kRedirect);
  call.Pause(kHelloPause);
  call.Pause(kHelloPause);
}

struct Scene {
  void (*play)(Recording&);
  uint8_t options;
  bool datagram_layer = false;
};

constexpr Scene kScenes[] = {
    {Members, 0},
    {Members, kTcp | kAccept},
    {Members, kBinaryEntry | kAccept},
    {Commands, 0},
    {Pushes, kTcp},
    {Merge, 0},
    {Refusal, 0},
    {SpeedTest, kSpeedTest},
    {Encode, 0},
    {Quality<kShareScreen>, 0},
    {Quality<kShareSecondCamera>, kBinaryEntry},
    {Quality<kShareScreen>, kShareMode | kBinaryEntry},
    {Media, kTcp},
    {Media, 0, true},
    {Media, kBinaryEntry | kNarrowDatagrams, true},
    {Redirect, 0},
};

}  // namespace

std::vector<CBIBuffer> RecordSeeds() {
  std::vector<CBIBuffer> seeds;
  for (const Scene& scene : kScenes) {
    Recording call(scene.options, scene.datagram_layer);
    scene.play(call);
    seeds.push_back(call.input());
  }
  return seeds;
}

}  // namespace veltro::fuzz
