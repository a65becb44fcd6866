#pragma once

namespace veltro::av {

// A context's hold on what the whole process shares: the log and the main thread's queue. The thread that makes the
// first hold is the main thread for the rest of the process.
// The end of the last hold drops the calls still queued, joins the library's threads and closes the log. Inside
// RunPendingCalls that waits until the running call has returned, whose callers may be the very objects that must go.
// Any thread: a hold made while the last one ends waits for the end, and then starts the runtime anew; a round of
// RunPendingCalls that begins meanwhile waits for the end too.
class RuntimeHold {
 public:
  RuntimeHold();
  RuntimeHold(const RuntimeHold&) = delete;
  ~RuntimeHold();
};

}  // namespace veltro::av
