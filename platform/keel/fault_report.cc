/*
 * Keeps one process-wide report function in an atomic pointer, passes fault lines to it, and puts
 * a caught exception into words.
 */
#include "keel/fault_report.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

namespace veltro::kl {
namespace {

constinit std::atomic<FaultReport*> g_report = nullptr;

}  // namespace

void SetFaultReport(FaultReport* report) { g_report = report; }

bool ReportFault(const std::string& line) {
  // Read once, so a concurrent SetFaultReport cannot null it between check and call.
  FaultReport* const report = g_report;
  return report && report(line);
}

std::string FailureText() {
  try {
    // Outside a catch this ends in std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return std::generic_category().message(ENOMEM);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace veltro::kl
