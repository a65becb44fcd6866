// An endpoint's own lines.
#include <gtest/gtest.h>

#include "client/endpoint_impl.h"
#include "tests/support/captured_log.h"
#include "tests/support/failing_allocations.h"

namespace veltro::av {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A member's endpoint goes on the host's thread as it leaves, also when memory has run out there: its destructor then
// does not count its line, which would throw and end the process, and the next one that goes is told.
TEST(Endpoint, GoesAlsoWhenNoMemoryIsLeftToCountItsLine) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  const test::CapturedLog log;
  const auto lines = std::make_shared<LogRepeats>();
  AVEndpoint::Info info;
  info.identifier = "ann";
  auto endpoint = MakeRef<AVEndpointImpl>(WeakRef<AVRoomMultiImpl>(), 7, info, lines);
  {
    const test::AllocationsFailAfter none(0);
    endpoint = nullptr;
  }
  EXPECT_EQ(Count(log.Read(), "~AVEndpointImpl. this = "), 0u);
  endpoint = MakeRef<AVEndpointImpl>(WeakRef<AVRoomMultiImpl>(), 7, info, lines);
  endpoint = nullptr;
  const std::string told = log.Read();
  EXPECT_EQ(Count(told, "~AVEndpointImpl. this = "), 1u) << told;
  EXPECT_EQ(Count(told, "times)"), 0u) << told;
}

}  // namespace
}  // namespace veltro::av
