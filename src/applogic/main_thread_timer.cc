#include "applogic/main_thread_timer.h"

#include "base/log.h"
#include "base/main_thread.h"

namespace veltro::FlintKit {

MainThreadTimer::MainThreadTimer(std::string name, const char* module, CKLTimer::OnTimer on_timer)
    : name_(std::move(name)),
      module_(module),
      task_(KLTaskCreate(name_)),
      timer_(task_, [on_timer = std::move(on_timer)](uint32_t id) {
        base::UILoopProxyWin::GetInstance()->PostTask([on_timer, id] { on_timer(id); });
      }) {}

void MainThreadTimer::Start() {
  if (task_->IsStarted() || !task_->Start()) return;
  VELTRO_LOG(kLogTrace, module_, "THREAD. %s task start. thread id = %u.", name_.c_str(), task_->getthreadid());
}

void MainThreadTimer::Stop() {
  timer_.KillTimer(CKLTimer::kAllTimers);
  if (!task_->IsStarted()) return;
  task_->Stop();
  VELTRO_LOG(kLogTrace, module_, "THREAD. %s task stop.", name_.c_str());
}

}  // namespace veltro::FlintKit
