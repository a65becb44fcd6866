// libFuzzer's entry points. With --record=FOLDER as its argument, a fuzzer writes its seeds there and ends.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/log.h"
#include "keel/clock_control.h"
#include "keel/random.h"
#include "keel/wind_down.h"
#include "tests/fuzz/support/target.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace veltro {

// In place of keel's: commands get the same sequence numbers in every run, so recorded replies answer them.
uint32_t kl_rand() { return 0x1234; }

namespace fuzz {
namespace {

constexpr size_t kRoomToGrow = 256;

// Every input starts at the same moment, shortly before the 32-bit tick wraps.
void RewindClock() { kl::AdvanceClock(kl::TimePoint(kl::Milliseconds(1LL << 32) - 5s) - kl::Clock::now()); }

void WriteSeeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  int number = 0;
  for (const CBIBuffer& seed : RecordSeeds()) test::WriteFile(folder / std::to_string(++number), AsText(seed));
}

}  // namespace

void MutateBytes(CBIBuffer& bytes) {
  const size_t size = bytes.size();
  bytes.resize(size + kRoomToGrow);
  bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
}

void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::cerr << "does not hold: " << what << '\n';
  std::abort();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  test::PrepareProcess();
  // Without a log, what its lines would say is never worked out.
  static const test::TempDir log_folder;
  Require(LogWriter::GetInstance()->SetEnable(true, log_folder.path()), "the log is written");
  kl::FreezeClock(true);
  RewindClock();
  constexpr std::string_view kRecord = "--record=";
  if (const std::string_view argument = *argc == 2 ? (*argv)[1] : ""; argument.starts_with(kRecord)) {
    WriteSeeds(argument.substr(kRecord.size()));
    kl::WindDownThreads();
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RewindClock();
  Play({data, size});
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  CBIBuffer input(data, data + size);
  Random random(seed);
  Mutate(input, random);
  input.resize(std::min(input.size(), max_size));
  std::ranges::copy(input, data);
  return input.size();
}

}  // namespace fuzz
}  // namespace veltro
