#include "zorsdk/common/work_task.h"

#include <cerrno>

#include "base/log.h"
#include "keel/immortal.h"
#include "keel/thread.h"

namespace veltro {

CZorThreadMgr* CZorThreadMgr::GetInstance() {
  static kl::Immortal<CZorThreadMgr> manager;
  return &*manager;
}

CScopePtr<CKLTaskBase> CZorThreadMgr::WorkTaskAddRef(int& error) {
  std::lock_guard lock(mutex_);
  if (!task_) {
    task_ = KLTaskCreate("ZORSDK");
    task_->SetDroppedCallHandler([this](const std::string&) { TellDropped(); });
  }
  error = 0;
  if (!task_->IsStarted()) {
    if (task_->Start()) {
      ZOR_LOG("THREAD. WorkTaskAddRef Start. thread id = %u.", task_->getthreadid());
    } else {
      error = errno;
    }
  }
  ++holders_;
  ZOR_LOG_EACH(holds_, "THREAD. After WorkTaskAddRef. ref count = %d.", holders_);
  return task_;
}

bool CZorThreadMgr::WorkTaskRelease() {
  std::unique_lock lock(mutex_);
  --holders_;
  ZOR_LOG_EACH(holds_, "THREAD. After WorkTaskRelease. ref count = %d.", holders_);
  if (holders_ > 0) return false;
  holds_.Clear();
  const CScopePtr<CKLTaskBase> task = std::move(task_);
  lock.unlock();  // the call that the thread is finishing may take a hold
  task->Stop();
  ZOR_LOG("THREAD. WorkTaskRelease Stop");
  return true;
}

CZorThreadMgr::DropWatch CZorThreadMgr::WatchDroppedCalls(std::function<void()> told) {
  auto watch = std::make_shared<const std::function<void()>>(std::move(told));
  std::lock_guard lock(watch_mutex_);
  std::erase_if(watches_, [](const auto& each) { return each.expired(); });
  watches_.push_back(watch);
  return watch;
}

// Each watch is told, whatever another throws. One at a time, so that telling them needs no memory of its own: it
// runs when memory is short.
void CZorThreadMgr::TellDropped() {
  for (size_t index = 0;; ++index) {
    DropWatch watch;
    {
      std::lock_guard lock(watch_mutex_);
      if (index >= watches_.size()) return;
      watch = watches_[index].lock();
    }
    try {
      if (watch) (*watch)();
    } catch (...) {
    }
  }
}

std::string CZorWorkTaskHelper::Refusal() const { return kl::TaskRefusal("ZORSDK", error_); }

}  // namespace veltro
