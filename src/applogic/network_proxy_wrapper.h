#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "applogic/identifier_cache.h"
#include "applogic/main_thread_timer.h"
#include "applogic/network_callback.h"
#include "applogic/network_proxy.h"
#include "base/log_repeats.h"

namespace veltro::FlintKit {

// The library's one door to the messaging layer: it starts the channel, numbers and routes packets, and converts
// between identifiers and tiny ids, with retries and a cache.
//
// Its state and every callback belong to the main thread, and a callback may destroy the instance. `Init`, `SendCmd`
// and the two conversions move there by themselves; `GetInstance` and the two cache look-ups serve any thread.
class NetworkProxyWrapper final : public CRefCountSafe, private NetworkProxySink {
 public:
  // Makes the instance unless there is one. `context` is only logged.
  static NetworkProxyWrapper* CreateInstance(void* context, int proxyType);
  // Null when there is none. Off the main thread, keep the reference for as long as it is used.
  static CScopePtr<NetworkProxyWrapper> GetInstance();
  // Stops it too, if need be. No callback comes afterwards.
  static void DestroyInstance();

  static std::string GetNoxPath();

  // `networkCallback->OnInit` follows once, never from inside this call: with 0 and the member's own tiny id, or with
  // AV_ERR_FAILED after any failure or 30 s of silence. A failure's cause is logged, in one line that begins
  // "ERROR. Sign-in failed:".
  void Init(const av::AVContext::Config& config, INetworkCallBack* networkCallback);
  // Stops the channel. With no callback it also ends the timers, and with them the start and the conversions pending.
  void Uninit(INetworkCallBack* networkCallback = nullptr);

  // Names who receives the replies and pushes of that type of room.
  void SetNetworkCallback(INetworkCallBack* callback, int roomType);
  // The reply goes to the receiver of the room type. So does a refusal, with the error code and this packet, so that
  // the sender can end its request at once. Any other failure, also a packet longer than MAX_CMD_BUF_LEN, is only
  // logged: no reply came, and the sender has a timer of its own.
  // Without `logged`, neither the sending nor the answer writes a line.
  void SendCmd(uint64_t relationId, ByteSpan packet, int cmdChannelType, int serverType, int roomType,
               bool logged = true);

  // The pairs found go into the cache and then to the callback, if any. Without a success in 11 s it gets
  // AV_ERR_TIMEOUT and empty lists.
  void OpenId2TinyId(std::vector<std::string> identifiers, INetworkCallBack* callback);
  void TinyId2OpenId(std::vector<uint64_t> tinyIds, INetworkCallBack* callback);

  // From the cache; empty or 0 when it does not know. A tiny id that it does not know is an F line the first time
  // only, and then told as LogRepeats tells.
  std::string GetOpenId(uint64_t tinyId) const;
  uint64_t GetTinyId(const std::string& identifier) const;

 private:
  using Callback = CScopePtr<INetworkCallBack>;
  struct Direction;
  struct SentCmd {
    Callback receiver;
    CBIBuffer packet;  // what a refusal answers
    bool logged = true;
  };
  struct Conversion {
    const Direction* direction;
    tagIdOperInfo request;
    Callback callback;
    uint64_t log_key = 0;  // of its lines, by what it asks for, which a room may make it ask again and again
  };

  static const Direction kToTinyId;
  static const Direction kToOpenId;

  NetworkProxyWrapper(void* context, int proxyType);
  ~NetworkProxyWrapper() override;

  // NetworkProxySink: each carries a copy to the main thread.
  void OnInit(int retCode, uint64_t selfTinyId, const std::string& cause) override;
  void OnUninit(int) override {}
  void OnRecvCmd(int retCode, const tagCmdOperInfo& cmd) override;
  void OnOpenId2TinyId(int retCode, const tagIdOperInfo& info) override;
  void OnTinyId2OpenId(int retCode, const tagIdOperInfo& info) override;

  void InitInternal(const av::AVContext::Config& config, const Callback& callback);
  void OnInitInternal(int retCode, uint64_t selfTinyId, const std::string& cause);
  void OnInitOfStart(uint32_t start, int retCode, uint64_t selfTinyId, const std::string& cause);
  void SendCmdInternal(const tagCmdOperInfo& cmd);
  void OnRecvCmdInternal(int retCode, const tagCmdOperInfo& cmd);
  void Convert(Conversion conversion);
  void Ask(const Conversion& conversion);
  void OnConverted(const Direction* direction, int retCode, const tagIdOperInfo& result);
  void FinishConversion(int retCode, const tagIdOperInfo& result);
  void OnTimer(uint32_t id);
  void Stop();

  uint16_t NextSeq();
  Callback& ReceiverOf(int roomType) { return roomType == kPairRoom ? pair_receiver_ : multi_receiver_; }

  WeakOwner<NetworkProxyWrapper> weak_{this};
  std::atomic<uint16_t> seq_ = 0;
  IdentifierCache cache_;
  std::string self_identifier_;
  Callback init_callback_;
  std::atomic<uint32_t> start_ = 0;  // counts the starts, so that the answer to one already undone is dropped
  Callback pair_receiver_;
  Callback multi_receiver_;
  std::map<uint16_t, SentCmd> pending_cmds_;  // every send has its own number, so a resend has its own entry
  std::map<uint16_t, Conversion> conversions_;
  MainThreadTimer timer_;  // id 0 is the start; a conversion's id is its number
  std::unique_ptr<NetworkProxy> proxy_;
  // Of the lines on members that the service cannot name, which a room may bring back without end.
  mutable LogRepeats misses_;
  LogRepeats conversion_lines_;
};

}  // namespace veltro::FlintKit
