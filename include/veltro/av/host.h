#pragma once

#include <veltro/av/export.h>

#include <string>

// What a host must do for the library: say who it is, and lend it the main thread. A process may create several
// contexts (veltro/av/context.h), but only one is started at a time, under the one name given to SignIn.
// A child forked from a process that has called the library calls nothing of it until it execs: it has none of the
// library's threads, and only a copy of its locks as they were at the fork. In such a child GetSDKVersion answers as
// ever. Every other call of this header, veltro/av/context.h and veltro/av/camera.h that needs no object of the
// library's refuses at once and logs why: CreateContext and IAVCamera_Create return null, the calls that return an int
// return -1, and the others do nothing. The two static calls of AVEndpoint answer AV_ERR_NOT_IN_MAIN_THREAD. A call on
// a context, room, device or camera of its parent's may wait for ever.
namespace veltro::av {

struct SignInParam {
  std::string service_url;  // http:// or https://
  std::string identifier;
  std::string token;  // optional; never logged
  // For the log; SignIn makes it, with its parents, when it is missing. Empty for the executable's folder, which also
  // serves, with a line on stderr, when the folder cannot be made or the log cannot be written in it; where the log
  // cannot be written there either, a second line says so and nothing is logged.
  std::string data_folder;
};

// Names the account that StartContext presents to the service. Call it before CreateContext; it sends nothing itself.
// The identifier is the member's one name: a start whose Config::identifier differs completes with
// AV_ERR_INVALID_ARGUMENT.
VELTRO_AV_EXPORT void SignIn(const SignInParam& param);

// Where the configuration is downloaded from. Without one, the cached or the built-in values are used.
VELTRO_AV_EXPORT void SetConfigServerUrl(const std::string& url);

// A descriptor for poll() or a toolkit's main loop, readable while calls wait for the main thread. It is the library's
// and never changes: do not read or close it. It is -1 when the process had no descriptor to spare for it; then only
// RunPendingCalls waits for calls.
VELTRO_AV_EXPORT int GetPendingCallsDescriptor();

// Waits up to timeout_ms (0: not at all; negative: without limit) for a call, then runs those that wait: this is where
// completions and delegate calls happen, except StopContext's callback, which comes before StopContext returns. A
// signal ends the wait early. Returns how many ran. Main thread: on any other thread, and before the first context was
// created, it runs nothing and returns -1 at once.
VELTRO_AV_EXPORT int RunPendingCalls(int timeout_ms);

}  // namespace veltro::av
