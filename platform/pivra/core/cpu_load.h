#pragma once

#include <cstdint>

// How busy the processors have been since the previous call of the same function, in hundredths of a percent of all of
// them together. The first call answers 0, and so does one that finds no figures. Any thread.
namespace veltro::pivra {

uint16_t ProcessCpuLoad();
uint16_t MachineCpuLoad();

}  // namespace veltro::pivra
