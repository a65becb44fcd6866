#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/log_repeats.h"
#include "keel/timer.h"
#include "zorsdk/commands/member_fetch.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/members/member_list.h"

namespace veltro {

// One change of the list raises those of the last four that apply, in this order, on the thread that made it.
class IZorUserInfoSink : public CRefCountSafe {
 public:
  // The server answered a fetch by saying that the member is not in the room. The list has been cleared.
  virtual void OnServerRefused(uint16_t reply_command, int32_t result) = 0;

  virtual void OnUserDelete(const UserList& users) = 0;
  virtual void OnUserInfoUpdate(const UserList& users) = 0;
  virtual void OnUserJoin(const UserList& users) = 0;
  // Everybody, in the new order; nobody when the list was cleared.
  virtual void OnUserPosChanged(const UserList& users) = 0;
};

template <class Host>
struct CZorUserInfoSink final : CKLRefSink<IZorUserInfoSink, Host> {
  void OnServerRefused(uint16_t reply_command, int32_t result) override {
    this->Forward(&Host::OnServerRefused, reply_command, result);
  }
  void OnUserDelete(const UserList& users) override { this->Forward(&Host::OnUserDelete, users); }
  void OnUserInfoUpdate(const UserList& users) override { this->Forward(&Host::OnUserInfoUpdate, users); }
  void OnUserJoin(const UserList& users) override { this->Forward(&Host::OnUserJoin, users); }
  void OnUserPosChanged(const UserList& users) override { this->Forward(&Host::OnUserPosChanged, users); }
};

// Keeps a room's member list current from periodic fetches and the server's numbered pushes. Pushes are applied
// strictly in order: one that comes early, or during a fetch, is parked, and a gap that stays open is healed by a
// fetch.
//
// Pushes come on the work thread; the rest may be called on any. The lock guards all state, and no event is raised
// under it.
class CZorUserInfoMgr final : public CRefCountSafe {
 public:
  static constexpr kl::Milliseconds kPushWait = 5000ms;
  // Beyond this the push with the highest number is dropped; a later gap, or the next fetch, makes up for it.
  static constexpr size_t kMaxParkedPushes = 1024;

  // `sink` may be empty.
  CZorUserInfoMgr(WeakRef<IZorCsProcessor> processor, CScopePtr<IZorUserInfoSink> sink);

  // Lists are in the order of the ids.
  uint32_t GetUserCount() const;
  uint32_t GetVideoUserCount() const;
  UserList GetUserList() const;
  UserList GetVideoUserList() const;
  std::optional<tagZorUserInfo> GetUserInfo(uint64_t uin) const;

  // Replace the list by one in the order given, and raise the differences. A list without the own id is ignored.
  void ResetUserList(std::span<const tagUserInfo> users);
  void ResetUserInfoArray(const UserList& users);
  // Takes over another manager's list silently, order included, so that the next fetch raises only what differs.
  void SeedUserList(const UserList& users);

  // Fetches now and then at that interval. 0 stops fetching, and pushes then go unanswered.
  void SetFetchInterval(uint32_t interval_ms);
  // The list is cleared when that many fetches in a row have failed; never for 0.
  void SetMaxFetchFail(uint32_t failures);
  // False when stopped, not connected, or while a fetch is out.
  bool FetchUserInfo();

  // False when the push does not decode.
  bool OnRecv0x19ScPush(const tagScPushPacketRecv& packet);

 private:
  friend Cs0x0B_0x0C::CFetchCallback<CZorUserInfoMgr>;

  enum TimerId : uint32_t { kFetchTimer = 1, kPushWaitTimer = 2 };

  void ApplyFetchInterval(uint32_t interval_ms);
  void OnTimer(uint32_t id);
  void OnPushWaitOver();

  void OnFetchCallback(EZORCALLBACK_RESULT result, const Cs0x0B_0x0C::tagDataReply* reply);
  void OnListFetched(const Cs0x0B_0x0C::tagDataReply& reply);
  bool OnScPush(uint32_t list_seq, const std::vector<tagUserInfo>& changes);
  void ProcessPendingPush();
  std::optional<MemberChanges> ApplyNextPush();

  MemberChanges InternalReset(CMemberList members);  // under the lock
  // Forgets the members. Failed fetches say nothing of the own member, which is still in the room, so they keep it;
  // only a server that refuses it takes it out too.
  enum class Whom { kOthers, kEveryone };
  void ClearUserInfo(Whom whom);
  void Raise(const MemberChanges& changes) const;

  const CZorWorkTaskHelper work_task_;
  const WeakRef<IZorCsProcessor> processor_;
  const CScopePtr<IZorUserInfoSink> sink_;
  const CScopePtr<Cs0x0B_0x0C::CCsCmdJob> fetch_job_ = MakeRef<Cs0x0B_0x0C::CCsCmdJob>();

  mutable std::mutex mutex_;
  CMemberList members_;
  uint32_t list_seq_ = 0;
  std::map<uint32_t, std::vector<tagUserInfo>> parked_pushes_;  // by list sequence
  uint32_t max_fetch_failures_ = 0;
  uint32_t fetch_failures_ = 0;
  bool stopped_ = false;
  LogRepeats lines_;  // of what the server's lists and answers can make the manager say again and again

  WeakOwner<CZorUserInfoMgr> weak_{this};
  CKLRefSinkPtr<Cs0x0B_0x0C::CFetchCallback<CZorUserInfoMgr>> fetch_callback_{this};
  CKLTimer timer_;
};

}  // namespace veltro
