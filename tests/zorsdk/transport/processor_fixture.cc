/*
 * Connects a processor to a loopback server under the test's control and turns whatever it reports
 * into lines of text. Packets from the server are built here as hexadecimal and sent through the
 * socket; state changes, pushes, media and results come back through the sinks into Note(), which
 * adds the thread's name. Because several threads take part, a barrier push marks the point up to
 * which traffic has been handled: AwaitDelivery() waits for one from the server, and
 * ServerBacklog() reads until one from the processor.
 */
#include "tests/zorsdk/transport/processor_fixture.h"

#include <sys/socket.h>

#include "base/main_thread.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/transport/packet_coder.h"

namespace veltro::test {
namespace {

// Serves in both directions; tests must not use this sub-command for pushes of their own, since
// they would be swallowed.
constexpr uint16_t kBarrierPush = 0xEEEE;

}  // namespace

// The ten bytes are the frame: 02, length, sequence number, sub-command and the closing 03.
// Parsing the text first counts its bytes and not its spaces.
std::string BinaryPacket(uint32_t seq, uint16_t sub_cmd, const std::string& rest) {
  return kl::Format("02 %04zX %08X %04X ", Hex(rest).size() + 10, seq, sub_cmd) + rest + " 03";
}

// The four extra bytes are 0801, the tag 12 and the one-byte length of the access head, which is a
// valid varint only up to 127.
std::string PBPacket(const std::string& access_head, const std::string& body) {
  const size_t length = Hex(access_head).size();
  return kl::Format("28 %08zX %08zX 0801 12%02zX ", length + 4, Hex(body).size(), length) + access_head + body + " 29";
}

ProcessorTest::ProcessorTest() {
  ZORAPI_SetSDKEnv(0x11223344, 5, 9, u"");
  room_->dwRoomValue = 0x77;
}

// The processor goes while the sinks and the recorder it reports to still exist.
ProcessorTest::~ProcessorTest() {
  DestroyProcessor();
  Settle();
}

void ProcessorTest::Create(Transport transport) {
  DestroyProcessor();
  server_.emplace(transport == kTcp ? SOCK_STREAM : SOCK_DGRAM);
  processor_ = CreateCsProcessor();
  ASSERT_TRUE(processor_->Create({kLoopbackIp, server_->port(), transport == kTcp}, sink_.get()));
  processor_->SetPacketCoder(MakeRef<CPacketCoder>(room_));
  proxy_->SetHost(processor_);
}

void ProcessorTest::Connect(Transport transport) {
  Create(transport);
  // Listening has to begin before the processor connects, or the connection would be refused.
  if (transport == kTcp) server_->Listen();
  processor_->Connect();
  if (transport == kTcp) server_->Accept();
  ASSERT_EQ(events_.Take(2), (Events{"state 0>1 @ZORSDK", "state 1>2 @ZORSDK"}));

  // Over UDP this is how the server learns where to send.
  ASSERT_TRUE(processor_->SendStreamData(Hex("00"), 1));
  // Removes that block from the socket and leaves its number in seq_, from which a test can count
  // on.
  ServerReceives();
}

void ProcessorTest::DestroyProcessor() {
  // The proxy is cut first, so no job can send through a processor that is being destroyed.
  // Emptying processor_ makes a second call do nothing.
  proxy_->SetHost(nullptr);
  if (const auto processor = std::exchange(processor_, nullptr)) processor->Destroy();
}

bool ProcessorTest::SendCommand(const CommandTraits& traits, const std::string& body) {
  const tagCsCmdDataSend request{.wSubCmdSend = traits.request,
                                 .wSubCmdReply = traits.reply,
                                 .dwTryCount = traits.tries,
                                 .dwTimeout = static_cast<uint32_t>(traits.interval.count()),
                                 .bufBody = Hex(body)};
  return processor_->SendCsCmd({std::make_shared<tagCsCmdDataSend>(request), std::make_shared<RawCommandCodec>(),
                                traits.framing, traits.delivery, results_.get()});
}

std::string ProcessorTest::ServerReceives() {
  const CBIBuffer packet = server_->Receive();
  // The number follows the 02 and two length bytes. A packet too short to have one sets zero.
  seq_ = packet.size() < 7 ? 0 : LoadInteger<uint32_t>(&packet[3]);
  return ToHex(packet);
}

// Answers the packet that ServerReceives() read last, so that must have been called. The 0000 is
// an empty message.
void ProcessorTest::ServerReplies(uint16_t sub_cmd, uint32_t code, const std::string& body) {
  ServerSends(BinaryPacket(seq_, sub_cmd, kMe + kl::Format("%08X 0000 ", code) + body));
}

std::vector<std::string> ProcessorTest::ServerBacklog() {
  Settle();
  processor_->SendScPushReply({}, {.wSubCmdReply = kBarrierPush}, nullptr);
  std::vector<std::string> packets;
  // The sub-command is in bytes 7 and 8. A packet without them ends the loop too, so a lost
  // barrier does not keep it going.
  for (CBIBuffer packet = server_->Receive(); packet.size() > 8 && LoadInteger<uint16_t>(&packet[7]) != kBarrierPush;
       packet = server_->Receive()) {
    packets.push_back(ToHex(packet));
  }
  return packets;
}

void ProcessorTest::AwaitDelivery() {
  ServerSends(BinaryPacket(++last_barrier_, kBarrierPush, kMe + kRoom));
  ASSERT_TRUE(barrier_.Wait(kPatience));
}

Events ProcessorTest::Reported() {
  // This must come before Settle(): a reply still in the socket could otherwise queue its result
  // after the main thread had been served.
  AwaitDelivery();
  Settle();
  return events_.Take();
}

void ProcessorTest::Note(std::string event) {
  // The hook comes before the recording, so what it starts may be noted ahead of this event.
  if (const auto hook = hook_.Get()) hook(event);
  events_.Add(event + " @" + (CMainThreadHelp::GetInstance()->IsMainThread() ? "main" : klthread_getname()));
}

void ProcessorTest::CsSink_OnStateChanged(CsState old_state, CsState new_state) {
  Note(kl::Format("state %u>%u", old_state, new_state));
}

void ProcessorTest::CsSink_OnRecvScPush(const tagScPushPacketRecv& push) {
  // Wakes AwaitDelivery() and leaves no line, so barriers never show up in what a test compares.
  if (push.wSubCmd == kBarrierPush) return barrier_.Post();
  Note(kl::Format("push %X [%s] path %d", push.wSubCmd, ToHex(push.bufBody).c_str(), push.cRecvPath));
}

void ProcessorTest::CsSink_OnRecvPBScPush(const tagPBCmdPacket& push) {
  Note(kl::Format("pb push %X [%s] path %d", push.dwSubCmd, ToHex(push.bufBody).c_str(), push.cRecvPath));
}

void ProcessorTest::CsSink_OnRecvStream(const tagStreamPacket& packet) {
  Note(kl::Format("stream %u from %lX [%s]", packet.dwSeq, packet.u64uin, ToHex(packet.body).c_str()));
}

void ProcessorTest::OnResult(EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                             const tagCsCmdDataReply* reply) {
  std::string event = kl::Format("result %X: %d", request.wSubCmdSend, result);
  if (reply) {
    event += kl::Format(" code %u '%s' [%s]", reply->nRetCode, reply->strRetMsg.c_str(), ToHex(reply->bufBody).c_str());
  }
  Note(std::move(event));
}

}  // namespace veltro::test
