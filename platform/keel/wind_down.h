#pragma once

namespace veltro::kl {

// Once its caller has let go of everything. Any thread but a task's own, also with a lock held that no task's call
// takes: the tasks never wait for the main thread, so the main thread may wait meanwhile for that lock. A task may
// still hold the last reference to its own owner, in a call that is running or queued: this waits for such calls, for
// the tasks that they stop, and for the orphans that they leave. Tasks that somebody still wants go on running.
void WindDownThreads();

}  // namespace veltro::kl
