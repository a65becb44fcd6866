#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/log_repeats.h"
#include "keel/random.h"
#include "keel/seq_mgr.h"
#include "zorsdk/transport/cs_link.h"
#include "zorsdk/transport/udt/udt_recv.h"
#include "zorsdk/transport/udt/udt_send.h"

namespace veltro {

// The command processor's media, in plain framing or through the datagram layer, whose two halves it owns. Any thread.
class StreamPath final : IUDTSendEventCallBack, IUdtRecvEventCallBack {
 public:
  static constexpr size_t kDataKinds = 10;

  explicit StreamPath(const CsLink& link) : link_(link) {}
  ~StreamPath() { ShutDown(); }

  // Stops the sender and the receiver for good, and waits for their threads unless it is called on one.
  void ShutDown();

  bool SendStreamData(ByteSpan data, uint8_t kind);

  static bool IsUdtPacket(uint16_t sub_cmd);
  void RecvUdtPacket(uint16_t sub_cmd, ByteSpan bytes);
  Received RecvStream(const CPacketCoder& coder, ByteSpan bytes);

  bool EnableUdt(bool on);
  void EnableUdtSend(bool on);
  void UpdateRtt(uint32_t sample);
  void SetUdtParams(const std::optional<tagUdtSendParams>& send, const std::optional<tagUdtRecvParams>& receive);
  std::optional<tagUdtSendStat> GetUdtSendStat() const;
  std::optional<tagUdtRecvStat> GetUdtRecvStat() const;

 private:
  struct Layer {
    bool CanGrow() const { return on && !shut_down; }

    bool on = false;
    bool shut_down = false;
    bool receiver_refused = false;  // its thread could not be made, and the packets go without it
    uint32_t smoothed_rtt = 0;
    CScopePtr<CZorUdtSend> sender;
    CScopePtr<CZorUdtRecv> receiver;
  };

  bool IsTcp() const { return link_.server.Get().bTcp; }
  void RecvUdtAck(ByteSpan body);
  void RecvUdtData(const tagUdtPacket& packet);

  void OnSendRawData(ByteSpan packet) override { link_.Send(packet); }
  void OnRecvData(const tagStreamPacket& packet) override;
  void OnRequestData(std::span<const tagReplyData> missing) override;

  const CsLink& link_;
  kl::Guarded<Layer> layer_;  // a half is stopped outside the lock, after it has been taken out
  // Of the line on each packet that is not taken, foreign or not: a server may send such packets without end.
  LogRepeats failures_;

  // Guards all below. It is held until the channel has the packet, so packets leave in the order of their numbers.
  std::mutex send_mutex_;
  CBIPack packet_;  // reused, so that sending allocates nothing
  uint32_t stream_seq_ = kl_rand();
  std::array<uint32_t, kDataKinds> kind_seq_{};
  CBICSSeqMgr request_seq_;
};

}  // namespace veltro
