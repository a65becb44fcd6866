// The crash reporter: saves the block of a crashed process, as it is and as text, beside that process's heap listings.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "cinder/crash_block.h"
#include "keel/text.h"

namespace veltro::cinder {
namespace {

// The block comes from a process that has just gone wrong, so nothing in it is trusted.
std::string Text(std::span<const char16_t> field) {
  return bi_utf162utf8({field.begin(), std::find(field.begin(), field.end(), u'\0')});
}

std::string Text(const CrashBlock& block, CrashString which) {
  const size_t start = (block.string_offsets[which] - offsetof(CrashBlock, strings)) / sizeof(char16_t);
  return start < std::size(block.strings) ? Text(std::span(block.strings).subspan(start)) : "";
}

std::string Describe(const CrashBlock& block) {
  return kl::Format(
      "product: %s\nversion: %u.%u, build %u\napplication: %u\naccount: %s\nexecutable: %s\nprocess: %u\nthread: %u\n"
      "signal: %d, code %d, address %p\nlog: %.*s\n",
      Text(block, kProductName).c_str(), block.version_major, block.version_minor, block.build, block.app_id,
      Text(block.account).c_str(), Text(block, kExecutable).c_str(), block.process_id, block.crashing_thread_id,
      block.signal.si_signo, block.signal.si_code, block.signal.si_addr, static_cast<int>(sizeof block.log_file_path),
      block.log_file_path);
}

bool Save(const CrashBlock& block) {
  const std::string stem = std::filesystem::path(Text(block, kExecutable)).stem();
  const std::string name = kl::Format("%s%xCrash_%u", stem.c_str(), block.tick, block.process_id);
  const std::string text = Describe(block);
  const int folder = OpenReportFolder(ReportFolder().c_str());
  return WriteNewFile(folder, (name + ".bin").c_str(), &block, std::min<size_t>(block.size, sizeof block)) &&
         WriteNewFile(folder, (name + ".txt").c_str(), text.data(), text.size());
}

}  // namespace
}  // namespace veltro::cinder

int main(int argc, char** argv) {
  unsigned event = 0;
  unsigned memory = 0;
  uint64_t address = 0;
  if (argc < 2 || std::sscanf(argv[1], "/buginfo:%x:%x:%" SCNx64, &event, &memory, &address) != 3) {
    std::fputs("cinder saves crash reports. A program that has crashed starts it; it is of no use by hand.\n", stderr);
    return 2;
  }
  const auto block = std::make_unique<veltro::cinder::CrashBlock>();
  const bool saved =
      pread(memory, block.get(), sizeof *block, address) == sizeof *block && veltro::cinder::Save(*block);
  return saved && write(event, "", 1) == 1 ? 0 : 1;
}
