#pragma once

namespace veltro::kl {

// For the main thread, with no lock held, once it has let go of everything. A task may still hold the last reference to
// its own owner, in a call that is running or queued: this waits for such calls, for the tasks that they stop, and for
// the orphans that they leave. Tasks that somebody still wants go on running.
void WindDownThreads();

}  // namespace veltro::kl
