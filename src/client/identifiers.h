#pragma once

#include <cstdint>
#include <string>

// The members' two names, as far as they have been learnt. Empty or 0 for one that has not. Any thread.
namespace veltro::av {

std::string TinyIdToIdentifier(uint64_t tiny_id);
uint64_t IdentifierToTinyId(const std::string& identifier);

}  // namespace veltro::av
