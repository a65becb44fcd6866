#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_repeats.h"
#include "keel/ref_count.h"
#include "keel/task.h"

namespace veltro {

// Runs the engine's one work thread, "ZORSDK", for as long as anybody holds it. Any thread, the work thread included.
class CZorThreadMgr {
 public:
  static CZorThreadMgr* GetInstance();

  // Never null. If no thread could be made the task drops what it is given, `error` holds the errno of the refusal
  // (else 0), and the next holder tries again.
  CScopePtr<CKLTaskBase> WorkTaskAddRef(int& error);
  // True when that was the last hold.
  bool WorkTaskRelease();

  // `told` runs on the work thread after each call that the thread dropped because it threw, for as long as the
  // result is held: whatever that call was on the way to will not come, and its owner fails it. Any thread.
  using DropWatch = std::shared_ptr<const std::function<void()>>;
  DropWatch WatchDroppedCalls(std::function<void()> told);

 private:
  void TellDropped();

  std::mutex watch_mutex_;  // guards watches_
  std::vector<std::weak_ptr<const std::function<void()>>> watches_;
  std::mutex mutex_;  // guards the three below
  int holders_ = 0;
  CScopePtr<CKLTaskBase> task_;
  // Of the lines on each hold, by their count: each redirect takes and drops the same holds again. They are told again
  // once the thread has stopped.
  LogRepeats holds_;
};

// An engine object's hold on the work thread. Declare it before the members that use the task.
class CZorWorkTaskHelper {
 public:
  CZorWorkTaskHelper() : task_(CZorThreadMgr::GetInstance()->WorkTaskAddRef(error_)) {}
  CZorWorkTaskHelper(const CZorWorkTaskHelper&) = delete;
  ~CZorWorkTaskHelper() { CZorThreadMgr::GetInstance()->WorkTaskRelease(); }

  CKLTaskBase* get() const { return task_; }
  CKLTaskBase* operator->() const { return task_; }
  operator CKLTaskBase*() const { return task_; }

  // 0 when the work thread ran as this hold began, else the errno that refused it.
  int error() const { return error_; }
  // What an object that cannot do without the thread says of it.
  std::string Refusal() const;

 private:
  int error_ = 0;
  const CScopePtr<CKLTaskBase> task_;
};

}  // namespace veltro
