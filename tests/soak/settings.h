#pragma once

#include <cstdlib>

namespace veltro::test {

// The environment's number, with which `make soak` lengthens a run or a developer repeats one.
inline int Setting(const char* variable, int short_form) {
  const char* const value = std::getenv(variable);
  return value && *value ? std::atoi(value) : short_form;
}

}  // namespace veltro::test
