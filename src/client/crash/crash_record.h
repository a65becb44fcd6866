#pragma once

#include <veltro/av/crash_report.h>

#include <cstdint>

namespace veltro {

// The contexts' ways to write the crash record, which any thread may take. They, CrashReportImpl's calls and the host's
// switch hold one lock while they read or rewrite the record and the block made from it. Two accesses go without it:
// the signal handler reads the block lock-free, because it may have interrupted the lock's holder; and
// CrashReportImpl::s_info is exported, so a host that writes it directly (as the crash tests' host does) writes it
// unguarded, which is sound only while no other thread creates or starts a context.

// Replaces the record, and then says that it is filled, as CrashReportImpl::Init does.
void RecordInCrashReport(const CrashReportImpl::Info& info);
// Sets the record's tiny id and takes it into the block's account text.
void RecordTinyIdInCrashReport(uint64_t tiny_id);

}  // namespace veltro
