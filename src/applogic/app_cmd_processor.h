#pragma once

#include <cstdint>
#include <memory>

#include "applogic/app_cmd_records.h"

namespace veltro::FlintKit {

// The application for a two-party room.
struct tagPairApplyInfo {
  uint64_t self_tiny_id = 0;
  uint64_t peer_tiny_id = 0;
  uint64_t room_id = 0;
  bool default_mode = false;
  uint32_t random = 0;
  uint32_t tick = 0;
};

// Carries the application commands of one type of room. Main thread only.
class IAppCmdProcessor : public CRefCountSafe {
 public:
  // False, and no outcome follows, when the command cannot be encoded.
  virtual bool SendCmd(std::shared_ptr<tagAppCsCmdDataSend> send, std::unique_ptr<CBICmdCodec> codec,
                       ICsCmdCallback* callback) = 0;
  virtual void OnRecvCmd(int result, ByteSpan packet, int cmdChannelType, int roomType) = 0;
  // Forgets every command sent with that callback. False for null.
  virtual bool CancelCmd(ICsCmdCallback* callback) = 0;

  virtual void RegisterPush(uint16_t subCmd, CRefCountSafe* callback) = 0;
  // False for null.
  virtual bool UnregisterPush(CRefCountSafe* callback) = 0;

  virtual void ApplyPair(const tagPairApplyInfo& info) = 0;
  virtual void ReservedSetValue(uint64_t value) = 0;
  virtual uint64_t ReservedGetValue() const = 0;
  virtual void SetSelfTinyId(uint64_t tinyId) = 0;
};

}  // namespace veltro::FlintKit
