#pragma once

#include "keel/ref_count.h"

// Keeps a session alive while its room is being quit, after the client has let go of it. Any thread, with no lock held:
// removing a session may destroy it.
namespace veltro {

// A session is listed once, however often it is added. Null is ignored.
void ZORAPI_AddSession(CRefCountSafe* session);

// False when it was not listed.
bool ZORAPI_RemoveSession(CRefCountSafe* session);

}  // namespace veltro
