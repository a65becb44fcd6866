#pragma once

#include "base/log.h"
#include "base/main_thread.h"

#define CLIENT_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "Client", __VA_ARGS__)
#define CLIENT_ERROR(...) VELTRO_LOG(::veltro::kLogError, "Client", __VA_ARGS__)
#define CLIENT_INFO(...) VELTRO_LOG(::veltro::kLogInfo, "Client", __VA_ARGS__)
// A line that says which call this is, which each log file that follows begins with.
#define CLIENT_IDENTITY(...) VELTRO_LOG_IDENTITY(::veltro::kLogTrace, "Client", __VA_ARGS__)

// The guards of the exported calls. They are macros so that the log names the call that was refused.

// Returns `result`, which is empty in a function without one, unless this is the main thread. It only compares: the
// main thread is the one that created the first context.
#define REQUIRE_MAIN_THREAD(result)                                                                                    \
  do {                                                                                                                 \
    if (!::veltro::base::UILoopProxyWin::OnMainThread()) {                                                             \
      const auto* loop = ::veltro::base::UILoopProxyWin::Find();                                                       \
      CLIENT_ERROR("ERROR. AV_ERR_NOT_IN_MAIN_THREAD. Current Thread Id = %" PRIu64 ", Main Thread Id = %" PRIu64 ".", \
                   ::veltro::base::CurrentThreadId(), loop ? loop->GetMainThreadId() : 0);                             \
      return result;                                                                                                   \
    }                                                                                                                  \
  } while (false)

// Returns `result` unless `in_room` holds.
#define REQUIRE_ROOM(in_room, result)                \
  do {                                               \
    if (!(in_room)) {                                \
      CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST."); \
      return result;                                 \
    }                                                \
  } while (false)
