#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/log_repeats.h"
#include "keel/weak_ref.h"
#include "zorsdk/records/network_addr.h"
#include "zorsdk/transport/cs_command.h"
#include "zorsdk/transport/packets.h"
#include "zorsdk/transport/room_info.h"
#include "zorsdk/transport/udt/udt_records.h"

// The command processor: one connection to one room server.
namespace veltro {

class CPacketCoder;

enum CsState : uint32_t { kCsClosed = 0, kCsConnecting = 1, kCsConnected = 2 };

// The processor's events. None is raised under a lock, and the processor may be destroyed from inside any of them.
class IZorCsSink : public CRefCountSafe {
 public:
  // On the work thread.
  virtual void CsSink_OnStateChanged(CsState old_state, CsState new_state) = 0;
  virtual void CsSink_OnRecvScPush(const tagScPushPacketRecv& push) = 0;
  virtual void CsSink_OnRecvPBScPush(const tagPBCmdPacket& push) = 0;
  // On the work thread or the datagram receiver's.
  virtual void CsSink_OnRecvStream(const tagStreamPacket& packet) = 0;
};

template <class Host>
struct CZorCsSink final : CKLRefSink<IZorCsSink, Host> {
  void CsSink_OnStateChanged(CsState old_state, CsState new_state) override {
    this->Forward(&Host::CsSink_OnStateChanged, old_state, new_state);
  }
  void CsSink_OnRecvScPush(const tagScPushPacketRecv& push) override {
    this->Forward(&Host::CsSink_OnRecvScPush, push);
  }
  void CsSink_OnRecvPBScPush(const tagPBCmdPacket& push) override { this->Forward(&Host::CsSink_OnRecvPBScPush, push); }
  void CsSink_OnRecvStream(const tagStreamPacket& packet) override {
    this->Forward(&Host::CsSink_OnRecvStream, packet);
  }
};

// One command as the processor takes it.
struct tagCsCmdPacketInfo {
  std::shared_ptr<const tagCsCmdDataSend> spSend;  // of the codec's request type
  std::shared_ptr<const CBICmdCodec> pCodec;
  CsFraming framing = CsFraming::kBinary;
  CsDelivery delivery = CsDelivery::kMainThread;
  CScopePtr<IZorCsCmdCallback> spCallback;  // may be empty
};

// What jobs and push handlers use. Any thread. Nothing is sent or received unless the state is kCsConnected.
class IZorCsProcessor : public CRefCountSafe {
 public:
  // The outcome is reported as a change of state. Called on the work thread, it raises the first change at once.
  virtual void Connect() = 0;
  virtual CsState GetCsState() const = 0;

  // After true the callback is called exactly once, unless the command is cancelled or the processor destroyed first; a
  // connection that closes completes nothing. On the work thread, a direct result can come before this returns.
  virtual bool SendCsCmd(tagCsCmdPacketInfo command) = 0;

  // Forgets, silently, every command of this callback that has no result yet. False for null.
  virtual bool CancelCsCmd(const IZorCsCmdCallback* callback) = 0;

  // Sends one block of media on the calling thread. `kind` is below 10.
  virtual bool SendStreamData(ByteSpan data, uint8_t kind) = 0;

  // Answers a push, once. Without a codec the body is the answer's bufBody.
  virtual bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer,
                               const CBICmdCodec* codec) = 0;
  virtual bool SendPBScPushReply(const tagPBCmdPacket& push, const tagScPushDataReply& answer,
                                 const CBICmdCodec* codec) = 0;

  // Routes a packet, on the calling thread, as if the channel had delivered it.
  virtual bool RecvEmbeddedData(ByteSpan packet) = 0;
};

// What the owner uses besides: Create, SetPacketCoder, Connect, traffic, Destroy. It is never reconnected. Any thread.
class ICoreCsProcessor : public IZorCsProcessor {
 public:
  // False for an address or port of 0.
  virtual bool Create(const tagCsServerAddr& server, CScopePtr<IZorCsSink> sink) = 0;

  // Ends all events and drops the pending commands; the state stays as it is. It waits for events running on other
  // threads, so the caller holds no lock that they take.
  virtual void Destroy() = 0;

  // Ends every command accepted so far and still without a result with EZORCALLBACK_TIMEOUT, by way of the work thread.
  virtual void FailPendingCommands() = 0;

  virtual void SetPacketCoder(CScopePtr<CPacketCoder> coder) = 0;

  // Switches the datagram layer. Returns whether it was in that state already.
  virtual bool EnableUdt(bool on) = 0;
  // Switching the sender on has an effect only while the layer is on.
  virtual void EnableUdtSend(bool on) = 0;
  // Whether datagram framing is sent with 64-bit user ids, as it is at first.
  virtual void EnableUDT_V2(bool on) = 0;

  // Kept with the connection; nothing depends on it.
  virtual void SetUdtOption(uint32_t option) = 0;

  // These reach only the sender and the receiver that exist at the time. The receiver comes with the first data.
  virtual void UpdateRtt(uint32_t sample_ms) = 0;
  virtual void SetUdtParams(const std::optional<tagUdtSendParams>& send,
                            const std::optional<tagUdtRecvParams>& receive) = 0;

  // Empty without a sender, or without a receiver.
  virtual std::optional<tagUdtSendStat> GetUdtSendStat() const = 0;
  virtual std::optional<tagUdtRecvStat> GetUdtRecvStat() const = 0;
  bool HasUdtSend() const { return GetUdtSendStat().has_value(); }
  bool HasUdtRecv() const { return GetUdtRecvStat().has_value(); }
};

// `lines` counts the lines on its connection, which a server that redirects without end has each new processor write
// again; one of its own by default.
CScopePtr<ICoreCsProcessor> CreateCsProcessor(std::shared_ptr<LogRepeats> lines = std::make_shared<LogRepeats>());

}  // namespace veltro
