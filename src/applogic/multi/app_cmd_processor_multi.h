#pragma once

#include <map>
#include <memory>

#include "applogic/app_cmd_processor.h"
#include "applogic/main_thread_timer.h"
#include "applogic/network_callback.h"
#include "keel/seq_mgr.h"

namespace veltro::FlintKit {

// Carries the commands of multi-party rooms: numbers and wraps each, sends it until a reply or a refusal comes or its
// sends are used up, and reports the outcome. A refusal ends as a reply of no use does, with kAppCmdFailed and no
// reply. An answer too short for a key, or whose key names no command sent, is dropped and logged, once for the
// commands pending; a late copy of an answer already taken is dropped unlogged. A command's resend timer stops when it
// ends, however it ends. Main thread only. Commands pending at its end get no outcome.
class AppCmdProcessorMulti final : public IAppCmdProcessor {
 public:
  AppCmdProcessorMulti();

  // Makes the thread that times the resends. False, with errno saying why, when it could not be made; no command can
  // then be sent.
  bool Start() { return timer_.Start(); }

  bool SendCmd(std::shared_ptr<tagAppCsCmdDataSend> send, std::unique_ptr<CBICmdCodec> codec,
               ICsCmdCallback* callback) override;
  void OnRecvCmd(int result, ByteSpan packet, int cmdChannelType, int roomType) override;
  bool CancelCmd(ICsCmdCallback* callback) override;
  void RegisterPush(uint16_t subCmd, CRefCountSafe* callback) override { pushes_[subCmd] = callback; }
  bool UnregisterPush(CRefCountSafe* callback) override;
  void ApplyPair(const tagPairApplyInfo&) override {}
  void ReservedSetValue(uint64_t) override {}
  uint64_t ReservedGetValue() const override { return 0; }
  void SetSelfTinyId(uint64_t tinyId) override { self_tiny_id_ = tinyId; }

 private:
  // The kinds of answer that name no command, each logged once for the commands pending when it comes.
  enum OddReply : uint8_t { kShortReply = 1, kStrayReply = 2 };

  struct tagCsCmdPacketInfo {
    std::shared_ptr<tagAppCsCmdDataSend> send;
    std::unique_ptr<CBICmdCodec> codec;
    CScopePtr<ICsCmdCallback> callback;
    uint8_t told = 0;  // the OddReply kinds logged while it was pending

    void Report(int result, const tagAppCsCmdDataReply* reply) const;
  };

  using Pending = std::map<uint32_t, tagCsCmdPacketInfo>;

  ~AppCmdProcessorMulti() override;

  void Transmit(uint32_t key, tagAppCsCmdDataSend& send);
  void OnRefused(int result, ByteSpan request);
  void OnTimer(uint32_t key);
  // Takes the command out and stops its resends; the sequence manager then counts its answer as received, so that a
  // late copy is known.
  tagCsCmdPacketInfo Take(Pending::iterator entry);
  // Whether a command pending has not yet been told of this kind of answer; marks them all told.
  bool TellPending(OddReply kind);

  WeakOwner<AppCmdProcessorMulti> weak_{this};
  uint64_t self_tiny_id_ = 0;
  CBICSSeqMgr seq_mgr_;  // numbers the sends, and knows the answers of the commands that have ended
  Pending pending_;      // by sequence number and reply sub-command; also the timer's id
  std::map<uint16_t, CScopePtr<CRefCountSafe>> pushes_;  // only kept: multi-party rooms have no pushes on this road
  CKLRefSinkPtr<CNetworkCallBack<AppCmdProcessorMulti>> network_callback_{this};
  MainThreadTimer timer_;
};

}  // namespace veltro::FlintKit
