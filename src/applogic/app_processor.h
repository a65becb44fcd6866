#pragma once

#include <veltro/av/context.h>

#include "applogic/multi/app_cmd_processor_multi.h"
#include "applogic/multi/cs_0x01_0x02.h"
#include "applogic/multi/svr_cs_0x02_0x02.h"
#include "applogic/network_callback.h"
#include "applogic/room_info_internal.h"

namespace veltro::FlintKit {

// Applies to the service for rooms and for more authority in them.
//
// Main thread only. The callbacks come there too, never from inside the call that asked, and may destroy the
// processor. While an application or a promotion is pending, another of its kind is dropped without a callback.
class IAppProcessor : public CRefCountSafe {
 public:
  // False, with errno saying why, when a thread that it needs could not be made.
  virtual bool Init(uint64_t self_tiny_id, const av::AVContext::Config& config, IApplyEnterRoomCallback* apply_callback,
                    IPromoteAuthorityCallback* promote_callback) = 0;
  // Cancels what is pending.
  virtual void Uninit() = 0;

  // Without `use_auth_bits` it asks for a fixed set of rights instead of the room's. It replaces a redirect's pending
  // application. Nothing carries a two-party room's application, which therefore ends with kAppCmdFailed.
  virtual void ApplyEnterRoom(const av::RoomInfoInternal& room_info, bool use_auth_bits) = 0;
  // Applies for the last room again, to learn the servers it moves to.
  virtual void ApplyRedirect(IApplyEnterRoomCallback* callback, bool use_auth_bits) = 0;
  virtual uint64_t ReservedQuery() const = 0;
  // Null for two-party rooms.
  virtual IAppCmdProcessor* GetAppCmdProcessor(int room_type) const = 0;
  virtual void PromoteAuthority(const av::AVRoom::Info& room_info) = 0;
};

class AppProcessor final : public IAppProcessor {
 public:
  // Makes the instance unless there is one. The network proxy wrapper must exist by then.
  static AppProcessor* CreateInstance();
  // Null when there is none.
  static AppProcessor* GetInstance();
  static void DestroyInstance();

  bool Init(uint64_t self_tiny_id, const av::AVContext::Config& config, IApplyEnterRoomCallback* apply_callback,
            IPromoteAuthorityCallback* promote_callback) override;
  void Uninit() override;
  void ApplyEnterRoom(const av::RoomInfoInternal& room_info, bool use_auth_bits) override;
  void ApplyRedirect(IApplyEnterRoomCallback* callback, bool use_auth_bits) override;
  uint64_t ReservedQuery() const override { return 0; }
  IAppCmdProcessor* GetAppCmdProcessor(int room_type) const override;
  void PromoteAuthority(const av::AVRoom::Info& room_info) override;

 private:
  AppProcessor();
  ~AppProcessor() override;

  void ApplyEnterRoomInternal(IApplyEnterRoomCallback* callback, bool redirect, bool use_auth_bits);
  void OnOpenId2TinyId(int ret_code, const std::vector<std::string>& identifiers,
                       const std::vector<uint64_t>& tiny_ids);
  bool ApplyPairRoom(uint64_t peer_tiny_id);

  static inline AppProcessor* s_instance = nullptr;

  uint32_t sdk_app_id_ = 0;
  uint64_t self_tiny_id_ = 0;
  av::RoomInfoInternal room_info_;
  uint32_t promote_sequence_ = 0;
  bool redirecting_ = false;  // whether the application sent last is a redirect's
  CScopePtr<IApplyEnterRoomCallback> apply_callback_;
  CScopePtr<IPromoteAuthorityCallback> promote_callback_;
  const CScopePtr<AppCmdProcessorMulti> multi_processor_;
  WeakOwner<IAppCmdProcessor> multi_processor_for_jobs_{multi_processor_};
  CScopePtr<AppMultiCmdCodec::Cs0x01_0x02::CCsCmdJob> apply_job_;
  CScopePtr<AppMultiCmdCodec::Svr_Cs0x02_0x02::CCsCmdJob> promote_job_;
  CKLRefSinkPtr<CNetworkCallBack<AppProcessor>> network_callback_{this};
};

}  // namespace veltro::FlintKit
