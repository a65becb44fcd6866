#pragma once

#include <veltro/av/context.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keel/pack.h"

// The seam between the wrapper, which numbers and routes requests, and the channel that carries them.
namespace veltro {

inline constexpr size_t MAX_CMD_BUF_LEN = 512;

enum NetworkProxyType { NETWORK_PROXY_TYPE_OPEN_NETWORK = 1, NETWORK_PROXY_TYPE_BRIO = 2 };

// Any value but the first counts as a multi-party room.
enum AppRoomType { kPairRoom = 1, kMultiRoom = 2 };

// What a packet of a pair room is.
enum CmdChannelType { kC2SRequest = 0, kC2SResponse = 1, kS2CRequest = 2, kS2CResponse = 3 };

// Whom a packet of a multi-party room is for.
enum AppServerType { kAppServer = 1, kInfoServer = 2 };

struct tagCmdOperInfo {
  uint16_t seq = 0;  // 0 marks a request that the service pushed
  uint64_t relationId = 0;
  CBIBuffer cmdBuf;  // at most MAX_CMD_BUF_LEN bytes
  int cmdChannelType = 0;
  int serverType = 0;
  int roomType = 0;
  bool logged = true;  // whether the lines on its sending and its answer are written
};

// One conversion between identifiers and tiny ids. In a result the two lists are paired by position.
struct tagIdOperInfo {
  uint16_t seq = 0;
  uint32_t retryCount = 0;
  std::vector<std::string> identifiers;
  std::vector<uint64_t> tinyIds;
};

// Called on the messaging layer's thread. The defaults only log.
class NetworkProxySink {
 public:
  virtual ~NetworkProxySink() = default;
  // `cause` says in plain words why a start failed; it is empty after a success.
  virtual void OnInit(int retCode, uint64_t selfTinyId, const std::string& cause);
  virtual void OnUninit(int retCode);
  virtual void OnRecvCmd(int retCode, const tagCmdOperInfo& cmd);
  virtual void OnOpenId2TinyId(int retCode, const tagIdOperInfo& info);
  virtual void OnTinyId2OpenId(int retCode, const tagIdOperInfo& info);
};

// Main thread only. The sink hears nothing after `Uninit` has returned.
class NetworkProxy {
 public:
  virtual ~NetworkProxy() = default;
  virtual bool Init(const av::AVContext::Config& config, NetworkProxySink* sink) = 0;
  virtual bool Uninit() = 0;
  virtual bool SendCmd(const tagCmdOperInfo& cmd) = 0;
  virtual void OpenId2TinyId(const tagIdOperInfo& info) = 0;
  virtual void TinyId2OpenId(const tagIdOperInfo& info) = 0;
  virtual uint32_t GetProxyType() const = 0;
};

// Logs a packet that is too long for the channel.
bool FitsCmdBuf(size_t length);

// Whether a failed reply ends its command, because the service said no (an HTTP status outside 2xx) or the exchange
// could not begin for want of a descriptor or a thread, rather than the reply never having come whole.
bool IsRefusal(int retCode);

}  // namespace veltro
