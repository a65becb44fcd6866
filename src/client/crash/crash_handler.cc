// Everything that runs after the signal is async-signal-safe: no allocation, no lock, no stdio.
#include "client/crash/crash_handler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string_view>

#include "keel/file.h"
#include "keel/signal_stack.h"
#include "os/paths.h"

namespace veltro {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kExitStatus = 0x1234;  // of which the parent sees 0x34

// The C library's heap cannot be walked, and the listings say so. 38 is ENOSYS.
constexpr std::u16string_view kHeapListing =
    u"FreeBlkAddr:Len,OverheadSize\r\n"
    u"-----------warning:an error encountered durning walking, LastError:38-----------\r\n"
    u"more...\r\n";

// Text in a fixed buffer; what does not fit is cut.
template <size_t kCapacity>
class FixedText {
 public:
  FixedText& operator<<(std::string_view text) {
    length_ += text.copy(text_ + length_, kCapacity - length_);
    return *this;
  }

  FixedText& Number(uint64_t value, int base, size_t least_digits = 0) {
    char digits[20];
    const std::string_view text(digits, std::to_chars(digits, std::end(digits), value, base).ptr);
    for (size_t i = text.size(); i < least_digits; ++i) *this << "0";
    return *this << text;
  }

  FixedText& Pointer(uint64_t value) { return Number(value, 16, 16); }

  char* c_str() { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[kCapacity + 1] = {};
  size_t length_ = 0;
};

struct Prepared {
  FixedText<PATH_MAX> reporter;
  FixedText<PATH_MAX> folder;
  FixedText<NAME_MAX> executable_stem;
  FixedText<PATH_MAX + 64> last_words;
};

cinder::CrashBlock g_block;
Prepared g_prepared;
std::atomic_flag g_handling;

void FillBlock(const siginfo_t& signal, const ucontext_t& context) {
  timespec uptime{};
  if (!(g_block.options & cinder::kOptionNoTimeStamp)) clock_gettime(CLOCK_BOOTTIME, &uptime);
  g_block.tick = static_cast<uint32_t>(uptime.tv_sec * 1000 + uptime.tv_nsec / 1000000);
  g_block.process_id = getpid();
  g_block.crashing_thread_id = gettid();
  g_block.signal = signal;
  g_block.context = context;
  g_block.context_address = reinterpret_cast<uintptr_t>(&context);
}

void WriteHeapListings() {
  const int folder = cinder::OpenReportFolder(g_prepared.folder.c_str());
  for (const std::string_view ending : {"Heapwalk_full.txt", "Heapwalk_above30.txt"}) {
    FixedText<NAME_MAX> name = g_prepared.executable_stem;
    if (g_block.tick != 0) name.Number(g_block.tick, 16);
    cinder::WriteNewFile(folder, (name << ending).c_str(), kHeapListing.data(), kHeapListing.size() * sizeof(char16_t));
  }
}

[[noreturn]] void BecomeReporter(int event, int memory) {
  FixedText<200> program, bug_info, extended_info;
  program << "cinder";
  (bug_info << "/buginfo:").Pointer(event) << ":";
  bug_info.Pointer(memory) << ":";
  bug_info.Pointer(reinterpret_cast<uintptr_t>(&g_block)) << ":";
  bug_info.Number(g_block.process_id, 10);
  (extended_info << "/extinfo:").Pointer(0);
  char* const arguments[] = {program.c_str(), bug_info.c_str(), extended_info.c_str(), nullptr};

  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  fcntl(event, F_SETFD, 0);
  fcntl(memory, F_SETFD, 0);
  execve(g_prepared.reporter.c_str(), arguments, environ);
  _exit(EXIT_FAILURE);
}

// True when the reporter has taken the report over.
bool HandOver() {
  int event[2];
  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0 || access(g_prepared.reporter.c_str(), X_OK) != 0 || pipe2(event, O_CLOEXEC) != 0) return false;
  WriteHeapListings();
  if (_Fork() == 0) BecomeReporter(event[1], memory);  // unlike fork, it runs no handlers and takes no locks

  // The reporter holds the only other writing end, so its end, or a failed start, ends this wait too.
  close(event[1]);
  char word;
  ssize_t result;
  while ((result = read(event[0], &word, 1)) < 0 && errno == EINTR) {
  }
  return result == 1;
}

// A second fault on this thread finds its signal blocked, and the kernel ends the process.
void OnFatalSignal(int, siginfo_t* signal, void* context) {
  while (g_handling.test_and_set()) pause();
  FillBlock(*signal, *static_cast<const ucontext_t*>(context));
  if (!HandOver()) {
    const std::string_view words = g_prepared.last_words.view();
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, words.data(), words.size());
  }
  _exit(kExitStatus);
}

}  // namespace

cinder::CrashBlock& GetCrashBlock() { return g_block; }

void InstallCrashHandler() {
  const std::filesystem::path executable = os::ExecutablePath();
  Prepared prepared;
  // Only the executable's own folder is trusted with a program that may read all our memory.
  if (!executable.empty()) prepared.reporter << kl::PathIn(executable.parent_path().string(), "cinder");
  prepared.folder << cinder::ReportFolder();
  prepared.executable_stem << executable.stem().native();
  prepared.last_words << "崩溃: " << executable.native() << " 发生了崩溃，将会关闭\n";
  g_prepared = prepared;

  kl::EnsureSignalStack();
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGPIPE);
  for (const int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace veltro
