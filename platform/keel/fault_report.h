#pragma once

#include <string>

namespace veltro::kl {

// Faults that the platform layers find and only the library's log can tell a host of, such as a plug-in that does not
// load. The report answers whether it told someone. Until one is set, nobody is told. Any thread; the report may run
// under a lock of the layer that calls it, so it must not call back into that layer.
using FaultReport = bool(const std::string& line);
void SetFaultReport(FaultReport* report);

// Tells the report, if any, of one line; false when nobody was told.
bool ReportFault(const std::string& line);

// Inside a catch: the words for what was caught, as "Cannot allocate memory" for std::bad_alloc, the words for a
// thread refused for want of memory; else the exception's own.
std::string FailureText();

}  // namespace veltro::kl
