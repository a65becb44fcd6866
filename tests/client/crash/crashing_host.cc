// Takes the steps that its arguments name, in their order.
#include <sys/mman.h>
#include <sys/resource.h>
#include <veltro/av/context.h>
#include <veltro/av/crash_report.h>

#include <cstdlib>
#include <latch>
#include <string_view>

#include "keel/thread.h"

namespace {

volatile bool g_deeper = true;

int Overflow() {
  volatile char frame[1024] = {};
  return g_deeper ? Overflow() + frame[0] : 0;
}

void Fault() { *static_cast<volatile char*>(mmap(nullptr, 1, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) = 1; }

void FaultOnTwoThreads() {
  std::latch both(2);
  const auto fault = [&] {
    both.arrive_and_wait();
    Fault();
  };
  const veltro::kl::Thread other("other", fault);
  fault();
}

}  // namespace

int main(int argc, char** argv) {
  using veltro::CrashReportImpl;
  constexpr rlimit kNoCoreFile{};
  setrlimit(RLIMIT_CORE, &kNoCoreFile);
  // It writes the record directly, as a host may: its one thread is also the one that creates the context.
  CrashReportImpl::s_info = {"7", "ann", 0, 1, 3, 1226, "VUDAZERIVA7", "/logs/today.log"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    if (step == "on" || step == "off") veltro::CrashReport::EnableCrashReport(step == "on");
    if (step == "init") CrashReportImpl::Init();
    if (step == "context") veltro::av::AVContext::CreateContext({});
    if (step == "sign-in") CrashReportImpl::s_info.tiny_id = 42;
    if (step == "long-name") CrashReportImpl::s_info.identifier.assign(57, 'x');
    CrashReportImpl::UpdateReportAccount();
    if (step == "abort") std::abort();
    if (step == "fault") Fault();
    if (step == "overflow") Overflow();
    if (step == "thread-overflow") veltro::kl::Thread("deep", Overflow).Join();
    if (step == "two-faults") FaultOnTwoThreads();
  }
}
