#pragma once

#include <veltro/av/export.h>

#include <cstdint>
#include <string>

namespace veltro {

// Catches the fatal signals of the whole process and hands the crash to the program "cinder", if that stands beside the
// executable, or else says so on stderr; then the process ends with status 0x34. Main thread.
class VELTRO_AV_EXPORT CrashReport {
 public:
  virtual ~CrashReport() = default;

  // The report becomes active once it is switched on and a context has been created, in either order, and then stays
  // so. A stack overflow is caught on the main thread, on the library's threads, and on those of the host's that have
  // an alternate signal stack. Does nothing in a forked child (veltro/av/host.h).
  static void EnableCrashReport(bool enable);
};

// The context's side of it.
class VELTRO_AV_EXPORT CrashReportImpl : public CrashReport {
 public:
  struct Info {
    std::string app_id;
    std::string identifier;
    uint64_t tiny_id = 0;
    uint16_t version_major = 0;
    uint16_t version_minor = 0;
    uint32_t build = 0;
    std::string product_name;
    std::string log_file_path;
  };

  // Says that s_info is filled.
  static void Init();
  static void EnableCrashReportInternal(bool enable);
  // Takes over the identifier and the tiny id of s_info.
  static void UpdateReportAccount();

  // The contexts fill it under a lock of the library's; a host that writes it as well does so without that lock, so
  // only while no other thread creates or starts a context.
  static Info s_info;

 private:
  static void SetExtRptFilePath();

  static bool s_is_inited;
  static bool s_is_enable;
};

}  // namespace veltro
