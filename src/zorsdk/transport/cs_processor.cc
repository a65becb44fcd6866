/*
 * Runs one connection to a room server: it opens the channel, follows its state, and sorts what
 * arrives into commands and media. Outgoing commands are accepted on the caller's thread and
 * transmitted on the work thread, which also makes the changes of state. A received packet is told
 * apart by its first byte, then in binary framing by the command number in its head. The command
 * and stream parts work on one shared link, whose channel and sink are emptied at the end, so each
 * use takes its own reference. Create has to succeed before Connect, and packets pass only with a
 * coder set and the state connected.
 */
#include "zorsdk/transport/cs_processor.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <utility>

#include "base/posted_call.h"
#include "keel/net.h"
#include "keel/text.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/transport/command_path.h"
#include "zorsdk/transport/cs_link.h"
#include "zorsdk/transport/framing.h"
#include "zorsdk/transport/stream_path.h"

// A line of the connection's life, which each redirect writes again.
#define CS_PROCESSOR_LOG_EACH(...) VELTRO_LOG_EACH_VALUE(*lines_, ::veltro::kLogTrace, "CZorCsProcessor", __VA_ARGS__)

namespace veltro {
namespace {

// 128 << 10 is 131072 bytes, or 128 KiB.
constexpr int kReceiveBufferSize = 128 << 10;

// At most so many bytes of what could not be framed are shown.
constexpr size_t kMaxBytesShown = ChannelFault::kMaxHeadShown;

// Writes bytes as two-digit hex with single spaces between them: the bytes 5 and 160 give "05 A0".
// No bytes give an empty text.
std::string FirstBytes(ByteSpan bytes) {
  std::string text;
  // The smaller of the two sizes keeps first() inside a packet that is shorter than the limit.
  for (const uint8_t byte : bytes.first(std::min(bytes.size(), kMaxBytesShown))) {
    if (!text.empty()) text += ' ';
    text += kl::Format("%02X", byte);
  }
  return text;
}

// Gives the predicate of a sentence, without a full stop: ReportServerFault puts the server in
// front of it and the stop behind.
std::string Describe(const ChannelFault& fault) {
  switch (fault.cause) {
    case ChannelFault::kClosedByPeer:
      return "closed the connection";
    case ChannelFault::kResetByPeer:
      return "reset the connection";
    case ChannelFault::kSocketFailed:
      return "lost the connection: " + std::system_category().message(fault.error);
    case ChannelFault::kCannotBeFramed:
      break;
  }
  // Without a length the head itself was unreadable as a frame; with one, the length that was read
  // is what ruled the packet out, so it is shown too.
  if (!fault.length) return "sent bytes that cannot be framed, beginning " + FirstBytes(fault.head);
  return kl::Format("sent a packet whose length cannot be, %llu bytes, beginning ",
                    static_cast<unsigned long long>(*fault.length)) +
         FirstBytes(fault.head);
}

// Owns the channel and its state, and routes each packet to the commands or the media. The work thread is its home:
// the channel's events come there, and hold the processor while they run.
class CZorCsProcessor final : public ICoreCsProcessor {
 public:
  explicit CZorCsProcessor(std::shared_ptr<LogRepeats> lines) : lines_(std::move(lines)) {}

  bool Create(const tagCsServerAddr& server, CScopePtr<IZorCsSink> sink) override;
  void Destroy() override;
  void SetPacketCoder(CScopePtr<CPacketCoder> coder) override { link_.coder.Set(std::move(coder)); }
  void Connect() override { RunOn(work_task_, this, &CZorCsProcessor::AsynConnect); }
  CsState GetCsState() const override { return link_.state; }

  bool SendCsCmd(tagCsCmdPacketInfo command) override;
  bool CancelCsCmd(const IZorCsCmdCallback* callback) override;
  void FailPendingCommands() override;

  bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer,
                       const CBICmdCodec* codec) override {
    return SendAnswer(&CPacketCoder::EncodeScPushReply, push, answer, codec);
  }
  bool SendPBScPushReply(const tagPBCmdPacket& push, const tagScPushDataReply& answer,
                         const CBICmdCodec* codec) override {
    return SendAnswer(&CPacketCoder::EncodePBScPushReply, push, answer, codec);
  }
  bool RecvEmbeddedData(ByteSpan packet) override;

  bool SendStreamData(ByteSpan data, uint8_t kind) override { return stream_.SendStreamData(data, kind); }
  bool EnableUdt(bool on) override { return stream_.EnableUdt(on); }
  void EnableUdtSend(bool on) override { stream_.EnableUdtSend(on); }
  void EnableUDT_V2(bool on) override;
  void SetUdtOption(uint32_t option) override { udt_option_ = option; }
  void UpdateRtt(uint32_t sample_ms) override { stream_.UpdateRtt(sample_ms); }
  void SetUdtParams(const std::optional<tagUdtSendParams>& send,
                    const std::optional<tagUdtRecvParams>& receive) override {
    stream_.SetUdtParams(send, receive);
  }
  std::optional<tagUdtSendStat> GetUdtSendStat() const override { return stream_.GetUdtSendStat(); }
  std::optional<tagUdtRecvStat> GetUdtRecvStat() const override { return stream_.GetUdtRecvStat(); }

  void OnChannelConnect(bool success);
  void OnChannelRecv(ByteSpan packet) { RecvData(kRecvFromChannel, packet); }
  void OnChannelSendTimeout(uint32_t send_id) { commands_.OnSendTimeout(send_id); }
  // The cause is logged ahead of the change of state that follows from it. Pending commands are
  // not completed here; FailPendingCommands is what ends them early.
  void OnChannelClose(const ChannelFault& fault) {
    ReportServerFault(Describe(fault));
    SetCsState(kCsClosed);
  }
  // Only logged: the state stays as it is, and commands that are out go on waiting for their
  // replies.
  void OnChannelRefused() { ReportServerFault("refused the datagrams: nothing receives on its port"); }

 private:
  // One line for each fault of the server, so that a server that is not a room server can be told from a silent one.
  void ReportServerFault(const std::string& what) const;
  // Once a connection: a flood of them gives one line.
  void ReportCannotBeFramed(ByteSpan packet);
  // Once a connection too. Such a server is as good as silent, and the room ends as it would for a silent one.
  void ReportForeign();

  void AsynConnect();
  void SetCsState(CsState state);
  bool RecvData(RecvPath path, ByteSpan packet);
  bool RecvCmdPacket(const CPacketCoder& coder, RecvPath path, ByteSpan packet);

  // Serves both framings: `encode` points to the member of CPacketCoder that builds the packet.
  // False when not connected, without a coder, or when encoding or sending fails. The answer goes
  // out a single time and is not kept as pending, so a lost one is not repeated from here.
  template <class Encode, class Push>
  bool SendAnswer(Encode encode, const Push& push, const tagScPushDataReply& answer, const CBICmdCodec* codec) const {
    const CScopePtr<CPacketCoder> coder = link_.coder.Get();
    CBIPack packet;
    return link_.IsConnected() && coder && (*coder.*encode)(push, answer, codec, packet) && link_.Send(packet.bytes());
  }

  CZorWorkTaskHelper work_task_;
  const std::shared_ptr<LogRepeats> lines_;  // of the connection's life
  // Declared before commands_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the link outlives its user.
  CsLink link_;
  CommandPath commands_{link_};
  StreamPath stream_{link_};
  std::atomic<uint32_t> udt_option_ = 0;
  // Set by the first Destroy and not cleared again.
  std::atomic<bool> destroyed_ = false;
  // This flag and the next are cleared by AsynConnect, which makes the reports once a connection
  // and not once a processor.
  std::atomic<bool> reported_unframed_ = false;
  std::atomic<bool> reported_foreign_ = false;
  CKLRefSinkPtr<CBIIChannelSinkProxy<CZorCsProcessor>> channel_sink_{this};
};

// A refused address leaves the processor without a channel, and a later Connect then stops before
// it changes the state.
bool CZorCsProcessor::Create(const tagCsServerAddr& server, CScopePtr<IZorCsSink> sink) {
  if (server.dwIp == 0 || server.wPort == 0) return false;
  // TCP delivers a stream without packet boundaries, so its channel is given the header size and
  // the length check to cut packets with. A datagram is a packet already.
  const CScopePtr<CBIIChannel> channel = server.bTcp
                                             ? CBITCPChannel::CreateInstance({kFrameHeaderSize, CheckPacketLength})
                                             : CBIUDPChannel::CreateInstance();
  channel->SetSink(channel_sink_.get());
  link_.sink.Set(std::move(sink));
  link_.server.Set(server);
  link_.channel.Set(channel);
  return true;
}

// Takes the sink away first, so that no new event finds it, then stops the media, and last closes
// the channel and drops the commands on the work thread. When this returns to the first caller,
// all three steps are done.
void CZorCsProcessor::Destroy() {
  // Only the first caller waits: a second may be an event that the first is waiting for.
  if (destroyed_.exchange(true)) return;
  const CScopePtr<CZorCsProcessor> self = this;  // the sink or a dropped callback may be what holds the owner
  // Exchanged and not just cleared: the reference is let go at the return, before `self`, so an
  // owner that goes with it still finds the processor alive.
  const CScopePtr<IZorCsSink> sink = link_.sink.Exchange(nullptr);

  // Here and not on the work thread, which could not join the receiver's thread while that is the caller.
  stream_.ShutDown();

  // The wait is what lets the lambda use `this` without a reference of its own. The sink comes off
  // before Close, so that closing is not reported back as a lost connection, and the commands go
  // once the channel can bring them no more replies.
  RunOnAndWait(work_task_, [this] {
    if (const auto channel = link_.channel.Exchange(nullptr)) {
      channel->SetSink(nullptr);
      channel->Close();
    }
    commands_.DropAll();
  });
}

void CZorCsProcessor::AsynConnect() {
  const tagCsServerAddr server = link_.server.Get();
  CS_PROCESSOR_LOG_EACH("*******************%s Channel Connect Start %s:%d", server.bTcp ? "TCP" : "UDP",
                        klnet_iptostr(server.dwIp).c_str(), server.wPort);
  // A second Connect while connecting or connected is ignored, and so is one after Destroy, which
  // leaves no channel.
  if (link_.state != kCsClosed || !link_.channel.Get()) return;
  // Set before the channel starts, or an outcome raised from inside its Connect would be
  // overwritten by this state.
  SetCsState(kCsConnecting);
  reported_unframed_ = false;  // a new connection, whose faults are its own
  reported_foreign_ = false;
  // Fetched again because the sink, told of kCsConnecting just above, may have destroyed the
  // processor and emptied the link.
  if (const auto channel = link_.channel.Get()) channel->Connect(server.dwIp, server.wPort);
}

void CZorCsProcessor::OnChannelConnect(bool success) {
  const CScopePtr<CBIIChannel> channel = link_.channel.Get();
  if (success) {
    CS_PROCESSOR_LOG_EACH("*******************Channel connected successfully.*******************");
    // A failure here costs only a log line: the connection is used with the buffer it has.
    if (!klsocket_setrecvbufsize(channel->GetSocket(), kReceiveBufferSize)) {
      CS_PROCESSOR_LOG_EACH("set recv buffer size failed");
    }
  } else {
    CS_PROCESSOR_LOG_EACH("*******************Channel connected failed.*******************");
    // A nonzero value is the reason why the socket could not be opened, and gets an error line
    // with the address. Zero leaves just the trace line above.
    if (const int error = channel->GetConnectError()) {
      const tagCsServerAddr server = link_.server.Get();
      VELTRO_LOG(kLogError, "CZorCsProcessor", "The socket to the room server %s:%u (%s) could not be opened: %s.",
                 klnet_iptostr(server.dwIp).c_str(), server.wPort, server.bTcp ? "TCP" : "UDP",
                 std::error_code(error, std::generic_category()).message().c_str());
    }
    channel->Close();
  }
  // Comes last, after the buffer is set or the failed channel closed, because the sink may send at
  // once or destroy the processor from this event.
  SetCsState(success ? kCsConnected : kCsClosed);
}

void CZorCsProcessor::ReportServerFault(const std::string& what) const {
  const tagCsServerAddr server = link_.server.Get();
  VELTRO_LOG(kLogError, "CZorCsProcessor", "The room server %s:%u (%s) %s.", klnet_iptostr(server.dwIp).c_str(),
             server.wPort, server.bTcp ? "TCP" : "UDP", what.c_str());
}

void CZorCsProcessor::ReportCannotBeFramed(ByteSpan packet) {
  // Tests and sets in one step, because embedded packets come on their caller's thread while the
  // channel's come on the work thread: of two at once, one writes the line.
  if (reported_unframed_.exchange(true)) return;
  ReportServerFault(kl::Format("sent a %s that cannot be framed, %zu bytes beginning ",
                               link_.server.Get().bTcp ? "packet" : "datagram", packet.size()) +
                    FirstBytes(packet));
}

void CZorCsProcessor::ReportForeign() {
  if (reported_foreign_.exchange(true)) return;
  ReportServerFault("sends packets for another member or room");
}

// The new state is stored before the sink hears of it, so a handler that asks for the state or
// sends a command meets the new one. Setting the same state again raises nothing: a failed connect
// goes 0, 1, 0 and gives two events, and a close reported after that gives none.
void CZorCsProcessor::SetCsState(CsState state) {
  const CsState old_state = link_.state.exchange(state);
  if (old_state == state) return;
  CS_PROCESSOR_LOG_EACH("Channel State Changed - OldState = %u, NewState = %u", old_state, state);
  // The local reference keeps the sink alive through the call even if Destroy empties the link
  // meanwhile.
  if (const auto sink = link_.sink.Get()) sink->CsSink_OnStateChanged(old_state, state);
}

// False means that nothing was accepted and no callback will come. A missing callback is no reason
// to refuse; a missing request or codec is.
bool CZorCsProcessor::SendCsCmd(tagCsCmdPacketInfo command) {
  if (!link_.IsConnected() || !command.spSend || !command.pCodec) return false;
  // Accept runs here, in the capture, and not on the work thread: the command can be cancelled or
  // failed as soon as this returns, even before it is transmitted.
  RunOn(work_task_, this, [this, accepted = commands_.Accept(std::move(command))] { commands_.Transmit(accepted); });
  return true;
}

// True says only that a callback was given, not that a command of it was still pending.
bool CZorCsProcessor::CancelCsCmd(const IZorCsCmdCallback* callback) {
  if (callback) commands_.Cancel(callback);
  return callback != nullptr;
}

void CZorCsProcessor::FailPendingCommands() {
  // The list is taken on the calling thread, so commands accepted after this call are spared.
  // Those that end before the work thread gets here are passed over by Fail.
  RunOn(work_task_, this, [this, pending = commands_.ListPending()] {
    for (const PendingCommands::Ptr& command : pending) commands_.Fail(command);
  });
}

void CZorCsProcessor::EnableUDT_V2(bool on) {
  CS_PROCESSOR_LOG_EACH("Enable UDT 64 UIN b [%u]", on);
  link_.udt_width = on ? UdtWidth::k64 : UdtWidth::k32;
}

bool CZorCsProcessor::RecvEmbeddedData(ByteSpan packet) {
  // The channel's events hold the processor while they run, but this call comes straight from a
  // user, whose reference may go when an event raised below destroys the processor.
  const CScopePtr<CZorCsProcessor> self = this;
  return RecvData(kRecvEmbedded, packet);
}

// The result says whether the packet was taken. RecvEmbeddedData hands it to its caller, while
// OnChannelRecv ignores it.
bool CZorCsProcessor::RecvData(RecvPath path, ByteSpan packet) {
  // Held for the whole packet, since SetPacketCoder may put another coder in its place on a
  // different thread.
  const CScopePtr<CPacketCoder> coder = link_.coder.Get();
  // The test for an empty packet has to come before packet[0] is read. Packets that arrive while
  // still connecting are dropped too, without a log line.
  if (!link_.IsConnected() || !coder || packet.empty()) return false;
  switch (packet[0]) {
    case kBinaryHeadMarker:
      return RecvCmdPacket(*coder, path, packet);
    case kProtobufHeadMarker:
      return commands_.RecvPBCmdPacket(*coder, path, packet);
    default:
      ReportCannotBeFramed(packet);
      return false;
  }
}

bool CZorCsProcessor::RecvCmdPacket(const CPacketCoder& coder, RecvPath path, ByteSpan packet) {
  const std::optional<PacketHead> head = DecodeHead(packet);
  if (!head) {
    ReportCannotBeFramed(packet);
    return false;
  }
  // Packets of the datagram layer branch off first and need no coder here. They count as taken
  // whatever that layer makes of them.
  if (StreamPath::IsUdtPacket(head->sub_cmd)) {
    stream_.RecvUdtPacket(head->sub_cmd, packet);
    return true;
  }
  // Everything that is not media goes to the commands, pushes included, since the command path is
  // what tells a push from a reply.
  const Received received = head->sub_cmd == kStreamIn ? stream_.RecvStream(coder, packet)
                                                       : commands_.RecvCmdPacket(coder, path, *head, packet);
  if (received == Received::kForeign) ReportForeign();
  // A repetition counts as taken. Unreadable and foreign packets both give false, and only the
  // foreign ones are reported at this point.
  return received == Received::kTaken;
}

}  // namespace

// The processor starts closed and without a channel; its owner calls Create next.
CScopePtr<ICoreCsProcessor> CreateCsProcessor(std::shared_ptr<LogRepeats> lines) {
  return MakeRef<CZorCsProcessor>(std::move(lines));
}

}  // namespace veltro
