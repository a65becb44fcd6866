#pragma once

#include <cstdint>
#include <vector>

#include "keel/clock.h"
#include "keel/pack.h"
#include "tests/fuzz/support/target.h"

// An input that is a sequence of events. Its steps are joined by a marker rather than counted, so that any piece of one
// input can be spliced into another.
namespace veltro::fuzz {

struct Step {
  uint8_t action = 0;  // each fuzzer has its own, and takes them modulo their number
  uint8_t argument = 0;
  CBIBuffer bytes;

  // The argument as a time, from nothing to about a minute.
  kl::Milliseconds pause() const { return kl::Milliseconds(argument * argument); }
};

using Script = std::vector<Step>;

// Any bytes are a script. What exceeds a few hundred steps is ignored.
Script ReadScript(ByteSpan input);
CBIBuffer WriteScript(const Script& script);

// Drops, repeats or moves one step, or changes it; its bytes are left to `mutate_bytes`.
void MutateScript(CBIBuffer& input, Random& random, void (*mutate_bytes)(CBIBuffer&, Random&) = nullptr);

}  // namespace veltro::fuzz
