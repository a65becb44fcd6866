#pragma once

#include <deque>
#include <string>
#include <vector>

#include "applogic/network_proxy.h"
#include "applogic/nox_completions.h"
#include "base/log_repeats.h"

namespace veltro {

// The channel over the messaging layer, and its only caller. The operations belong to the main thread; the sink is
// called on the layer's.
class AVBrioNetworkWin final : public NetworkProxy {
 public:
  AVBrioNetworkWin();
  ~AVBrioNetworkWin() override;

  bool Init(const av::AVContext::Config& config, NetworkProxySink* sink) override;
  bool Uninit() override;
  // True also when the record names no operation; no reply comes then.
  bool SendCmd(const tagCmdOperInfo& cmd) override;
  void OpenId2TinyId(const tagIdOperInfo& info) override;
  void TinyId2OpenId(const tagIdOperInfo& info) override;
  uint32_t GetProxyType() const override { return NETWORK_PROXY_TYPE_BRIO; }

 private:
  using ConversionEvent = void (NetworkProxySink::*)(int, const tagIdOperInfo&);

  void SendPairCmd(const tagCmdOperInfo& cmd, const std::string& packet);
  void SendMultiCmd(const tagCmdOperInfo& cmd, const std::string& packet);
  // With the request's bytes, an empty reply is logged once for each request; without, each time.
  // Without `logged`, a reply that comes writes no line.
  nox::NoxPacketCallBack* ExpectReply(uint16_t seq, AppRoomType roomType, std::string request = {}, bool logged = true);
  nox::NoxUsersCallBack* ExpectUsers(uint16_t seq, ConversionEvent event);
  void OnStarted(int code, const std::string& cause);
  void DispatchRecvCmd(int code, tagCmdOperInfo cmd, const std::string& packet, const std::string& request = {});
  bool FirstEmptyReplyTo(const std::string& request);

  static constexpr size_t kEmptyAnsweredRequests = 16;

  av::AVContext::Config config_;
  NetworkProxySink* sink_ = nullptr;  // changes only while the layer is stopped
  bool started_ = false;
  PlainCompletion on_init_;
  ValueCompletion<std::string> on_push_;
  PendingCompletions<std::string> replies_;
  PendingCompletions<std::vector<nox::NoxUser>> conversions_;
  std::deque<std::string> empty_answered_;  // the last requests whose empty replies were logged; the layer's thread
  // Of the line on each conversion's answer, by whom it names: a room may bring back without end a member whom the
  // service cannot name.
  LogRepeats answers_;
};

// The messaging layer's data folder; empty when the host named none.
std::string GetIMDataPath();

}  // namespace veltro
