/*
 * Turns the record in s_info into the block that the signal handler hands over. Filling waits
 * until the record is declared filled and reporting is enabled, in whichever order these come; the
 * later one triggers it. Replacing the record afterwards fills the block anew, while a new tiny id
 * rewrites only the account text.
 */
#include <veltro/av/crash_report.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "base/forked_child.h"
#include "client/crash/crash_handler.h"
#include "client/crash/crash_record.h"
#include "keel/text.h"
#include "keel/thread.h"
#include "os/paths.h"

namespace veltro {
namespace {

constexpr uint32_t kLanguage = 0x0804;

// Static, so that the address stored in the block still holds whenever a crash comes.
char g_scratch[3276];

// Guards the record, the two switches and the block's preparation. Recursive, because the calls that take it call one
// another.
std::recursive_mutex g_record_mutex;

// Packs the strings back to back, each with its NUL. Offsets are in bytes from the start of the
// block: for product "ab" and executable "/x" they are 0, 6, 12, 18 and 20 past the strings field,
// and the size ends at 26 past it.
void SetStrings(cinder::CrashBlock& block, const std::string& product_name) {
  const kl::strutf16 product = bi_utf82utf16(product_name);
  const kl::strutf16 executable = bi_utf82utf16(os::ExecutablePath().native());
  const std::u16string_view strings[cinder::kCrashStringCount] = {product, product, executable, u"", executable};

  size_t used = 0;
  const auto offset = [&] { return offsetof(cinder::CrashBlock, strings) + used * sizeof(char16_t); };
  for (int i = 0; i < cinder::kCrashStringCount; ++i) {
    block.string_offsets[i] = offset();
    // Cut to leave a unit for the NUL, so no string takes more than PATH_MAX units.
    used += strings[i].copy(block.strings + used, PATH_MAX - 1);
    block.strings[used++] = u'\0';
  }
  block.size = offset();
}

}  // namespace

CrashReportImpl::Info CrashReportImpl::s_info;
bool CrashReportImpl::s_is_inited = false;
bool CrashReportImpl::s_is_enable = false;

void CrashReport::EnableCrashReport(bool enable) {
  if (!RefusedInForkedChild("EnableCrashReport")) CrashReportImpl::EnableCrashReportInternal(enable);
}

void RecordInCrashReport(const CrashReportImpl::Info& info) {
  const std::lock_guard lock(g_record_mutex);
  CrashReportImpl::s_info = info;
  CrashReportImpl::Init();
}

void RecordTinyIdInCrashReport(uint64_t tiny_id) {
  const std::lock_guard lock(g_record_mutex);
  CrashReportImpl::s_info.tiny_id = tiny_id;
  CrashReportImpl::UpdateReportAccount();
}

void CrashReportImpl::Init() {
  const std::lock_guard lock(g_record_mutex);
  s_is_inited = true;
  // Passes the switch's present value: this enables nothing new, but does the filling that an
  // earlier enable had to put off.
  EnableCrashReportInternal(s_is_enable);
}

void CrashReportImpl::EnableCrashReportInternal(bool enable) {
  const std::lock_guard lock(g_record_mutex);
  s_is_enable = enable;
  if (!s_is_inited || !s_is_enable) return;

  cinder::CrashBlock& block = GetCrashBlock();
  block.options = cinder::kDefaultOptions;
  block.installing_thread_id = klthread_selfid();
  block.app_id = static_cast<uint32_t>(std::strtol(s_info.app_id.c_str(), nullptr, 10));
  block.language = kLanguage;
  block.version_major = s_info.version_major;
  block.version_minor = s_info.version_minor;
  block.build = s_info.build;
  block.scratch_address = reinterpret_cast<uintptr_t>(g_scratch);
  block.scratch_size = sizeof g_scratch;
  SetStrings(block, s_info.product_name);
  UpdateReportAccount();
  SetExtRptFilePath();
  // Last, so that the first installation finds the block complete.
  InstallCrashHandler();
}

void CrashReportImpl::UpdateReportAccount() {
  const std::lock_guard lock(g_record_mutex);
  // The 64 bytes include the colon and the id: an identifier of 60 bytes leaves three digits.
  const kl::strutf16 text = bi_utf82utf16((s_info.identifier + ":" + std::to_string(s_info.tiny_id)).substr(0, 64));
  auto& account = GetCrashBlock().account;
  // copy returns the number of units written, which is where the NUL belongs. A text that would
  // leave no room for it is not taken, and the former account stays.
  if (text.size() < std::size(account)) account[text.copy(account, text.size())] = u'\0';
}

void CrashReportImpl::SetExtRptFilePath() {
  const std::lock_guard lock(g_record_mutex);
  auto& path = GetCrashBlock().log_file_path;
  path[s_info.log_file_path.copy(path, sizeof path - 1)] = '\0';
}

}  // namespace veltro
