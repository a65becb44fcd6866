#include "keel/weak_ref.h"

namespace veltro::kl::internal {

HostCell::Visit::Visit(HostCell& cell) {
  std::lock_guard lock(cell.mutex_);
  if (!cell.host_) return;
  host_ = cell.host_;
  cell_ = &cell;
  next_ = std::exchange(cell.visits_, this);
}

HostCell::Visit::~Visit() {
  if (!cell_) return;
  std::lock_guard lock(cell_->mutex_);
  Visit** link = &cell_->visits_;
  while (*link != this) link = &(*link)->next_;
  *link = next_;
  cell_->visit_ended_.notify_all();
}

void HostCell::Exchange(void* host) {
  std::unique_lock lock(mutex_);
  host_ = host;
  visit_ended_.wait(lock, [this, self = std::this_thread::get_id()] {
    for (const Visit* visit = visits_; visit; visit = visit->next_) {
      if (visit->host_ != host_ && visit->thread_ != self) return false;
    }
    return true;
  });
}

}  // namespace veltro::kl::internal
