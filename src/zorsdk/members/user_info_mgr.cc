#include "zorsdk/members/user_info_mgr.h"

#include "base/bind.h"
#include "base/log.h"
#include "zorsdk/commands/server_refusal.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/members/member_push.h"
#include "zorsdk/transport/sc_push_handler.h"

namespace veltro {
namespace {

// A fetch result that brings no list and is no failure either.
constexpr int32_t kNothingToReport = -15;

}  // namespace

CZorUserInfoMgr::CZorUserInfoMgr(WeakRef<IZorCsProcessor> processor, CScopePtr<IZorUserInfoSink> sink)
    : processor_(std::move(processor)),
      sink_(std::move(sink)),
      timer_(work_task_.get(), base::Bind(weak_, &CZorUserInfoMgr::OnTimer)) {
  fetch_job_->SetCsProcessor(processor_);
}

uint32_t CZorUserInfoMgr::GetUserCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(members_.size());
}

uint32_t CZorUserInfoMgr::GetVideoUserCount() const { return static_cast<uint32_t>(GetVideoUserList().size()); }

UserList CZorUserInfoMgr::GetUserList() const {
  std::lock_guard lock(mutex_);
  return members_.All();
}

UserList CZorUserInfoMgr::GetVideoUserList() const {
  UserList users = GetUserList();
  std::erase_if(users, [](const tagZorUserInfo& user) { return !user.HasAnyVideo(); });
  return users;
}

std::optional<tagZorUserInfo> CZorUserInfoMgr::GetUserInfo(uint64_t uin) const {
  std::lock_guard lock(mutex_);
  return members_.Find(uin);
}

void CZorUserInfoMgr::ResetUserList(std::span<const tagUserInfo> users) {
  std::unique_lock lock(mutex_);
  const MemberChanges changes = InternalReset(CMemberList(users));
  lock.unlock();
  Raise(changes);
}

void CZorUserInfoMgr::ResetUserInfoArray(const UserList& users) {
  std::vector<tagUserInfo> entries;
  for (const tagZorUserInfo& user : users) entries.push_back({user.uin, user.cFlag, user.cClientType});
  ResetUserList(entries);
}

void CZorUserInfoMgr::SeedUserList(const UserList& users) {
  std::lock_guard lock(mutex_);
  members_ = CMemberList(users);
}

void CZorUserInfoMgr::SetFetchInterval(uint32_t interval_ms) {
  std::unique_lock lock(mutex_);
  stopped_ = interval_ms == 0;
  // Queued under the lock, and also from the work thread, so that the timer follows the calls in their order.
  work_task_->PushTask(base::Bind(weak_, &CZorUserInfoMgr::ApplyFetchInterval, interval_ms));
}

void CZorUserInfoMgr::ApplyFetchInterval(uint32_t interval_ms) {
  if (interval_ms == 0) return timer_.KillTimer(kFetchTimer);
  timer_.SetTimer(kl::Milliseconds(interval_ms), kFetchTimer, CKLTimer::kPeriodic);
  FetchUserInfo();
}

void CZorUserInfoMgr::SetMaxFetchFail(uint32_t failures) {
  std::lock_guard lock(mutex_);
  max_fetch_failures_ = failures;
}

bool CZorUserInfoMgr::FetchUserInfo() {
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  const uint32_t list_seq = list_seq_;
  lock.unlock();
  return fetch_job_->Fetch(list_seq, fetch_callback_);
}

void CZorUserInfoMgr::OnTimer(uint32_t id) {
  if (id == kFetchTimer) FetchUserInfo();
  if (id == kPushWaitTimer) OnPushWaitOver();
}

void CZorUserInfoMgr::OnPushWaitOver() {
  if (fetch_job_->IsPending()) return;
  std::unique_lock lock(mutex_);
  if (parked_pushes_.empty()) return;
  const bool gap = !parked_pushes_.contains(list_seq_ + 1);
  if (gap) parked_pushes_.clear();
  lock.unlock();

  if (gap) {
    FetchUserInfo();
  } else {
    ProcessPendingPush();
  }
}

void CZorUserInfoMgr::OnFetchCallback(EZORCALLBACK_RESULT result, const Cs0x0B_0x0C::tagDataReply* reply) {
  std::unique_lock lock(mutex_);
  fetch_failures_ = result == EZORCALLBACK_SUCCESS ? 0 : fetch_failures_ + 1;
  const bool give_up = max_fetch_failures_ != 0 && fetch_failures_ >= max_fetch_failures_;
  lock.unlock();
  if (give_up) ClearUserInfo(Whom::kOthers);
  if (result != EZORCALLBACK_SUCCESS) return;

  const auto code = static_cast<int32_t>(reply->nRetCode);
  if (code == 0) {
    OnListFetched(*reply);
  } else if (IsServerRefusal(*reply)) {
    ZOR_LOG_EACH(lines_, "Fetch Failed, Clear UserInfo - nRetCode = %d", code);
    ClearUserInfo(Whom::kEveryone);
    if (sink_) sink_->OnServerRefused(reply->wSubCmdReply, code);
  } else if (code != kNothingToReport) {
    ZOR_LOG_EACH(lines_, "Fetch Failed, Unknown nRetCode = %d", code);
  }
}

void CZorUserInfoMgr::OnListFetched(const Cs0x0B_0x0C::tagDataReply& reply) {
  std::unique_lock lock(mutex_);
  MemberChanges changes;
  if (!reply.userList.empty()) {
    list_seq_ = reply.dwUserListSeq;
    changes = InternalReset(CMemberList(reply.userList));
  }
  parked_pushes_.erase(parked_pushes_.begin(), parked_pushes_.upper_bound(reply.dwUserListSeq));
  lock.unlock();
  Raise(changes);
  ProcessPendingPush();
}

bool CZorUserInfoMgr::OnRecv0x19ScPush(const tagScPushPacketRecv& packet) {
  const CScopePtr<CZorUserInfoMgr> alive(this);
  const CZorScPushHandlerT<Sc0x19_0x1A::CCmdCodec> handler(Sc0x19_0x1A::kAnswer, processor_);
  return handler.OnRecv(packet, [this](const Sc0x19_0x1A::tagDataRecv& push, tagScPushDataReply&) {
    return OnScPush(push.dwUserListSeq, push.changes);
  });
}

bool CZorUserInfoMgr::OnScPush(uint32_t list_seq, const std::vector<tagUserInfo>& changes) {
  // While a fetch is out, only its reply can tell whether a push is old.
  const bool fetching = fetch_job_->IsPending();
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  if (!fetching && list_seq <= list_seq_ && list_seq != list_seq_ + 1) return true;
  parked_pushes_[list_seq] = changes;
  if (parked_pushes_.size() > kMaxParkedPushes) parked_pushes_.erase(std::prev(parked_pushes_.end()));
  lock.unlock();

  if (!fetching) ProcessPendingPush();
  return true;
}

// Applies the parked pushes that are next in line. The wait for a missing one starts anew only after progress.
void CZorUserInfoMgr::ProcessPendingPush() {
  while (const std::optional<MemberChanges> changes = ApplyNextPush()) {
    timer_.KillTimer(kPushWaitTimer);
    Raise(*changes);
  }
  std::lock_guard lock(mutex_);
  if (!parked_pushes_.empty() && !timer_.IsSet(kPushWaitTimer)) {
    timer_.SetTimer(kPushWait, kPushWaitTimer, CKLTimer::kOnce);
  }
}

std::optional<MemberChanges> CZorUserInfoMgr::ApplyNextPush() {
  std::lock_guard lock(mutex_);
  const auto push = parked_pushes_.extract(list_seq_ + 1);
  if (push) ++list_seq_;
  parked_pushes_.erase(parked_pushes_.begin(), parked_pushes_.upper_bound(list_seq_));
  if (!push) return std::nullopt;

  // A list that holds the own member keeps it through any push, so only one without it needs the whole reset.
  const uint64_t self = ZORAPI_GetSDKEnvUin();
  if (members_.Find(self)) return members_.ApplyAndCompare(push.mapped(), self);
  CMemberList members = members_;
  members.ApplyUserChanges(push.mapped(), self);
  return InternalReset(std::move(members));
}

MemberChanges CZorUserInfoMgr::InternalReset(CMemberList members) {
  if (!members.Find(ZORAPI_GetSDKEnvUin())) {
    ZOR_LOG_EACH(lines_, "SelfUin is not found in CZorUserInfoMgr::InternalReset()");
    return {};
  }
  const CMemberList before = std::exchange(members_, std::move(members));
  return members_.ChangesSince(before);
}

void CZorUserInfoMgr::ClearUserInfo(Whom whom) {
  std::unique_lock lock(mutex_);
  list_seq_ = 0;
  CMemberList after;
  if (const auto self = members_.Find(ZORAPI_GetSDKEnvUin()); self && whom == Whom::kOthers) {
    const tagUserInfo entry{self->uin, self->cFlag, self->cClientType};
    after = CMemberList(std::span(&entry, 1));
  }
  const CMemberList before = std::exchange(members_, std::move(after));
  const MemberChanges changes = members_.ChangesSince(before);
  lock.unlock();
  Raise(changes);
}

void CZorUserInfoMgr::Raise(const MemberChanges& changes) const {
  const CScopePtr<IZorUserInfoSink> sink = sink_;  // an event may release this manager
  if (!sink) return;
  if (!changes.left.empty()) sink->OnUserDelete(changes.left);
  if (!changes.updated.empty()) sink->OnUserInfoUpdate(changes.updated);
  if (!changes.joined.empty()) sink->OnUserJoin(changes.joined);
  if (changes.order) sink->OnUserPosChanged(*changes.order);
}

}  // namespace veltro
