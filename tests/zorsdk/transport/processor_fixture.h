#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "keel/text.h"
#include "tests/support/bytes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro::test {

using Events = std::vector<std::string>;

// This member and this room, as packets spell them.
inline const std::string kMe = " 0000000011223344 ";
inline const std::string kRoom = " 0000ABCD ";
inline const std::string kRoomValue = " 00000077 ";
inline const std::string kSender = kMe + kRoom + kRoomValue;

// Hexadecimal text in ToHex's spelling.
inline std::string Bytes(const std::string& hex) { return ToHex(Hex(hex)); }

// The frames around what the server sends.
std::string BinaryPacket(uint32_t seq, uint16_t sub_cmd, const std::string& rest);
std::string PBPacket(const std::string& access_head, const std::string& body);

// The bodies are the records' own bytes. The body BA D0 can be neither written nor read; BA D1 finds no memory to be
// written with.
template <class Send, class Reply>
class RawCodec final : public CBICmdCodecBase<Send, Reply> {
  bool EncodeBody(const Send& send, CBIPack& pack) const override {
    if (send.bufBody == Hex("BAD1")) throw std::bad_alloc();
    pack.AddBuf(send.bufBody);
    return send.bufBody != Hex("BAD0");
  }
  bool DecodeBody(CBIPackReader& reader, Reply& reply, const Send*) const override {
    reply.bufBody = ToBuffer(reader.rest());
    return reply.bufBody != Hex("BAD0");
  }
};
using RawCommandCodec = RawCodec<tagCsCmdDataSend, tagCsCmdDataReply>;

// A processor, the socket that plays its server, and a list of what it reported. The clock is frozen.
class ProcessorTest : public testing::Test {
 public:
  void CsSink_OnStateChanged(CsState old_state, CsState new_state);
  void CsSink_OnRecvScPush(const tagScPushPacketRecv& push);
  void CsSink_OnRecvPBScPush(const tagPBCmdPacket& push);
  void CsSink_OnRecvStream(const tagStreamPacket& packet);
  void OnResult(EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request, const tagCsCmdDataReply* reply);

 protected:
  enum Transport { kUdp, kTcp };

  template <class Host>
  struct ResultSink final : CKLRefSink<IZorCsCmdCallback, Host> {
    void CsCmd_OnCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                          const tagCsCmdDataReply* reply) override {
      this->Forward(&Host::OnResult, result, request, reply);
    }
  };

  ProcessorTest();
  ~ProcessorTest() override;

  // Both replace the processor and the server.
  void Create(Transport transport);
  void Connect(Transport transport = kUdp);
  void DestroyProcessor();

  bool SendCommand(const CommandTraits& traits, const std::string& body);

  void ServerSends(const std::string& hex) { server_->Send(Hex(hex)); }
  // The next packet, which must be in binary framing; its sequence number is left in seq_.
  std::string ServerReceives();
  std::string Seq() const { return kl::Format(" %08X ", seq_); }
  void ServerReplies(uint16_t sub_cmd, uint32_t code, const std::string& body = "");
  // What has arrived at the server and not been looked at; for UDP.
  std::vector<std::string> ServerBacklog();

  // Returns once the processor has handled all that the server sent. It runs nothing on the main thread.
  void AwaitDelivery();
  // All that was reported for what has happened so far.
  Events Reported();
  void Note(std::string event);

  FrozenClock clock_;
  CZorWorkTaskHelper work_task_;  // the last holder, so that the thread has ended when the test has
  CScopePtr<tagRoomInfo> room_ = MakeRef<tagRoomInfo>(0xABCD, Hex("6B31"));
  std::optional<LoopbackPeer> server_;
  CScopePtr<ICoreCsProcessor> processor_;
  const WeakRef<IZorCsProcessor> proxy_ = MakeRef<CRefObjectProxy<IZorCsProcessor>>();
  Recorder<std::string> events_;                               // each ends in "@" and the name of its thread
  kl::Guarded<std::function<void(const std::string&)>> hook_;  // runs inside each event
  uint32_t seq_ = 0;
  uint32_t last_barrier_ = 0;
  CKLEvent barrier_;
  CKLRefSinkPtr<CZorCsSink<ProcessorTest>> sink_{this};
  CKLRefSinkPtr<ResultSink<ProcessorTest>> results_{this};
};

}  // namespace veltro::test
