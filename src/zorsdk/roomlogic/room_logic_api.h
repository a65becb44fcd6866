// One room, as the layers above see it. Each command's callback and records are in its header in zorsdk/commands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "keel/pack.h"
#include "keel/ref_count.h"
#include "zorsdk/commands/core_room_logic.h"
#include "zorsdk/records/network_addr.h"
#include "zorsdk/records/speci_param.h"
#include "zorsdk/records/user_info.h"
#include "zorsdk/records/view.h"
#include "zorsdk/roomlogic/room_net_stat.h"

namespace veltro {

class IAVEmbedCmdCallback;
class IAVMicChangeDataCallback;
class IAVMicGetDataCallback;
class IEmbedSubCmdSender;
class IZorBanCallback;
class IZorChangeAVAbilityCallback;
class IZorChangeAVStateCallback;
class IZorChangeWorkModeCallback;
class IZorCsCmdCallback;
class IZorModifyGAdminCallback;
class IZorModifyOptionCallback;
class IZorReleaseShareRightCallback;
class IZorRequestShareRightCallback;
class IZorRequestViewCallback;
class IZorRoomAcceptCallback;
class IZorRoomQuitCallback;
class IZorRoomRequestCallback;
class IZorTestSpeedCallback;
struct tagCsCmdDataSend;
struct tagMicSetDataInfo;
struct tagScPushDataReply;
struct tagScPushPacketRecv;
struct tagZorAbilityOption;

// What the client may ask of a room. Any thread.
//
// A command returns false when nothing was sent, and its callback is then never called. Otherwise the callback, which
// may be null, is called once on the main thread, unless the session ends first. Of each kind of command one may be out
// at a time, except where noted.
class IZorRoomLogic : public virtual CRefCountSafe {
 public:
  virtual uint32_t GetRoomID() const = 0;
  virtual RoomState GetRoomState() const = 0;
  virtual uint64_t GetSelfUin() const = 0;

  // The line.

  // How long the server may stay silent before RoomLogic_OnConnectBreakup. 0 is for ever; the preset is 30.
  virtual void SetBreakupTimeout(uint32_t seconds) = 0;
  virtual tagRoomNetStat GetNetStatistics() const = 0;
  // Nothing before the first attempt to connect.
  virtual std::optional<tagNetworkAddr> GetCurrentServer() const = 0;
  // A block of media, of the given kind. False unless the room is entered.
  virtual bool SendData(ByteSpan data, uint8_t kind) = 0;
  // Whether the datagram layer uses 64-bit ids, as it does unless told otherwise.
  virtual void EnableUDTV2(bool on) = 0;
  // The datagram-layer settings to propose to the server.
  virtual void SetSpeciUDTParam(const tagSpeciUDTParam& param) = 0;

  // The members. Lists are in the order of the ids.

  // Fetches the list now and then at that interval, and clears it after `max_failures` failures in a row (0: never). An
  // interval of 0 stops keeping the list.
  virtual bool SetUserInfoFetch(uint32_t interval_ms, uint32_t max_failures) = 0;
  virtual uint32_t GetUserCount() const = 0;
  virtual uint32_t GetVideoUserCount() const = 0;
  virtual std::vector<tagZorUserInfo> GetUserList() const = 0;
  virtual std::vector<tagZorUserInfo> GetVideoUserList() const = 0;
  virtual std::optional<tagZorUserInfo> GetUserInfo(uint64_t uin) const = 0;
  std::vector<tagZorUserInfo> GetMemberList() const { return GetUserList(); }

  // The commands.

  // Asks for the video of exactly these members. The request is repeated after a redirect.
  virtual bool RequestView(std::span<const tagZorView> views, uint32_t flags, IZorRequestViewCallback* callback) = 0;
  virtual uint32_t GetAVState() const = 0;
  // The request is repeated after a redirect.
  virtual bool ChangeAVState(uint32_t state, IZorChangeAVStateCallback* callback) = 0;
  // Sends the option once RoomLogic_OnFillAbilityOption has completed it.
  virtual bool ChangeAVAbility(tagZorAbilityOption option, IZorChangeAVAbilityCallback* callback) = 0;
  virtual bool RequestShareRight(uint32_t value, IZorRequestShareRightCallback* callback) = 0;
  virtual bool ReleaseShareRight(uint32_t value, IZorReleaseShareRightCallback* callback) = 0;
  virtual bool Ban(uint64_t uin, uint8_t operation, IZorBanCallback* callback) = 0;
  virtual bool ModifyOption(uint8_t option1, uint8_t option2, uint8_t option3, IZorModifyOptionCallback* callback) = 0;
  virtual bool ChangeWorkMode(uint16_t value1, uint16_t value2, IZorChangeWorkModeCallback* callback) = 0;
  virtual bool ModifyGAdmin(uint64_t uin, uint8_t operation, IZorModifyGAdminCallback* callback) = 0;
  virtual bool GetMicData(const std::array<bool, 5>& items, IAVMicGetDataCallback* callback) = 0;
  virtual bool ChangeMicData(uint32_t flags, const tagMicSetDataInfo& info, IAVMicChangeDataCallback* callback) = 0;

  // Any number may be out; all report to the latest callback.
  virtual bool SendEmbedCmd(uint16_t id, ByteSpan payload, IAVEmbedCmdCallback* callback) = 0;
  // Lives as long as the room logic.
  virtual IEmbedSubCmdSender& GetEmbedSubCmdSender() = 0;

  // A request whose body the caller has packed, as a command or in the datagram layer's framing. Any number may be out.
  virtual bool SendCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) = 0;
  virtual bool SendUdtCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) = 0;

  // Sends the bytes to the server and reports its answer. Only outside a room; any number may run. Returns the key that
  // the callback will name. Main thread.
  virtual std::optional<int32_t> TestSpeed(ByteSpan data, uint32_t timeout_ms, IZorTestSpeedCallback* callback) = 0;
};

// What the session may ask besides. Any thread.
class IRoomLogicControl : public IZorRoomLogic {
 public:
  // Returns the previous state.
  virtual RoomState SetRoomState(RoomState state) = 0;

  // The caller has set kRoomRequesting or kRoomAccepting, and the state stays so when these return false. Each server
  // of the list is tried once in the room logic's life.
  virtual bool Request(bool protobuf, const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) = 0;
  virtual bool Accept(bool protobuf, const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) = 0;
  virtual bool Quit(uint32_t reason, IZorRoomQuitCallback* callback) = 0;

  // Starts, or restarts, the hello and the statistics line.
  virtual void StartHello() = 0;
  virtual bool FetchUserInfo() = 0;
  // Copies what SetSpeciUDTParam was given into the option; false when it was never called.
  virtual bool FillUDTLimit(tagZorAbilityOption& option) const = 0;
  // The answer's body is its `bufBody`.
  virtual bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) = 0;
};

}  // namespace veltro
