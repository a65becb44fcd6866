#pragma once

#include <random>
#include <string_view>
#include <vector>

#include "keel/pack.h"

// What each fuzzer defines. All are called on the main thread, with the clock stopped.
namespace veltro::fuzz {

using Random = std::minstd_rand;

// Runs one input from a fresh state.
void Play(ByteSpan input);

// Inputs made of what the real peer sends.
std::vector<CBIBuffer> RecordSeeds();

void Mutate(CBIBuffer& input, Random& random);

// For the fuzzers' use.

// libFuzzer's own mutations, which know nothing of structure.
void MutateBytes(CBIBuffer& bytes);

// Ends the program, which libFuzzer reports as a finding, unless it holds.
void Require(bool holds, std::string_view what);

}  // namespace veltro::fuzz
