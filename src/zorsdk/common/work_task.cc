#include "zorsdk/common/work_task.h"

#include "base/log.h"
#include "keel/immortal.h"

namespace veltro {

CZorThreadMgr* CZorThreadMgr::GetInstance() {
  static kl::Immortal<CZorThreadMgr> manager;
  return &*manager;
}

CScopePtr<CKLTaskBase> CZorThreadMgr::WorkTaskAddRef() {
  std::lock_guard lock(mutex_);
  if (!task_) task_ = KLTaskCreate("ZORSDK");
  if (!task_->IsStarted() && task_->Start()) {
    ZOR_LOG("THREAD. WorkTaskAddRef Start. thread id = %u.", task_->getthreadid());
  }
  ++holders_;
  ZOR_LOG("THREAD. After WorkTaskAddRef. ref count = %d.", holders_);
  return task_;
}

bool CZorThreadMgr::WorkTaskRelease() {
  std::unique_lock lock(mutex_);
  --holders_;
  ZOR_LOG("THREAD. After WorkTaskRelease. ref count = %d.", holders_);
  if (holders_ > 0) return false;
  const CScopePtr<CKLTaskBase> task = std::move(task_);
  lock.unlock();  // the call that the thread is finishing may take a hold
  task->Stop();
  ZOR_LOG("THREAD. WorkTaskRelease Stop");
  return true;
}

}  // namespace veltro
