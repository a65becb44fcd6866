#include "keel/fault_report.h"

#include <atomic>

namespace veltro::kl {
namespace {

constinit std::atomic<FaultReport*> g_report = nullptr;

}  // namespace

void SetFaultReport(FaultReport* report) { g_report = report; }

bool ReportFault(const std::string& line) {
  FaultReport* const report = g_report;
  return report && report(line);
}

}  // namespace veltro::kl
