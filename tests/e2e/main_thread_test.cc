// Which thread is the main one, in a process where nothing but the host has decided it.
#include <gmock/gmock.h>

#include <sstream>

#include "service/service.h"
#include "tests/support/child_process.h"
#include "tests/support/lines.h"

namespace veltro::test {
namespace {

Lines LinesOf(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A refused call from a worker, or a start from one, leaves the main thread where the first context was created, for
// this context and the next; so does a context that a worker makes once the first is gone. Before any context nobody
// pumps.
class MainThread : public testing::TestWithParam<const char*> {};

TEST_P(MainThread, IsTheThreadThatCreatedTheContext) {
  const service::Service service({.members = {{"me", 5'000'000'001}}});
  const TempDir folder;
  ChildProcess host({MAIN_THREAD_HOST, service.url(), folder.path(), GetParam()});
  ASSERT_EQ(host.Wait(), 0) << host.out() << host.err();

  const Lines round = {std::string("worker ") + GetParam() + " 1007",
                       "answer start 0",
                       "start 0",
                       "answer enter 0",
                       "enter 0",
                       "answer exit 0",
                       "exit 0",
                       "answer stop 0",
                       "stop 0"};
  Lines expected = {"pump -1", "worker pump -1"};
  expected.insert(expected.end(), round.begin(), round.end());
  expected.insert(expected.end(), {"late worker start 1007", "late worker pump -1"});
  expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(LinesOf(host.out()), expected);
}

INSTANTIATE_TEST_SUITE_P(AfterAWorkers, MainThread, testing::Values("enter", "start"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace veltro::test
