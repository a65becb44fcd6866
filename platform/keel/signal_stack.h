#pragma once

namespace veltro::kl {

// Gives the calling thread, for the rest of its life, an alternate signal stack unless it has one: without it no
// handler can run after a stack overflow. The memory is not touched until a handler does.
void EnsureSignalStack();

}  // namespace veltro::kl
