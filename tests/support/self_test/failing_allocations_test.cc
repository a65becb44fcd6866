#include "tests/support/failing_allocations.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <new>
#include <string>
#include <thread>

namespace veltro::test {
namespace {

// Makes `count` allocations one after the other, and answers which failed, as a string such as "..x.." for the third.
std::string Allocations(int count) {
  char made[16] = {};
  for (int i = 0; i < count; ++i) {
    try {
      ::operator delete(::operator new(8));
      made[i] = '.';
    } catch (const std::bad_alloc&) {
      made[i] = 'x';
    }
  }
  return made;
}

// Runs Allocations on a thread of its own, which makes `before` of them under the name it inherits and the rest as
// `name`.
std::string AllocationsOnThread(const char* name, int before, int after) {
  std::string made;
  std::thread([&] {
    const std::string first = Allocations(before);
    pthread_setname_np(pthread_self(), name);
    const std::string second = Allocations(after);
    made = first + "|" + second;
  }).join();
  return made;
}

// Only the named thread's Nth allocation under that name fails, once in all; the kernel's cut of a long name matches.
TEST(FailingAllocations, TheNthAllocationOfANamedThreadFailsOnce) {
  if (kWhyNoFailingAllocations) GTEST_SKIP() << kWhyNoFailingAllocations;
  const AllocationFailsOnThread fail("NetworkProxyWrapper", 3);
  EXPECT_EQ(AllocationsOnThread("NetworkProxyWrb", 0, 5), "|.....");  // another name
  EXPECT_EQ(Allocations(5), ".....");                                 // the calling thread
  EXPECT_FALSE(fail.Failed());
  EXPECT_EQ(AllocationsOnThread("NetworkProxyWra", 2, 5), "..|..x..");  // counted from the rename
  EXPECT_TRUE(fail.Failed());
  EXPECT_EQ(AllocationsOnThread("NetworkProxyWra", 0, 5), "|.....");  // once
}

// Each use counts afresh, on a thread that had the name already, and the failures on the calling thread stay as they
// were.
TEST(FailingAllocations, EachUseCountsAfresh) {
  if (kWhyNoFailingAllocations) GTEST_SKIP() << kWhyNoFailingAllocations;
  std::string made;
  {
    const AllocationsFailAfter fail(2);
    made = Allocations(4);
  }
  EXPECT_EQ(made, "..xx");
  char name[16];
  pthread_getname_np(pthread_self(), name, sizeof name);
  for (long nth : {1, 4}) {
    const AllocationFailsOnThread fail(name, nth);
    made = Allocations(5);
    EXPECT_EQ(made, std::string(nth - 1, '.') + "x" + std::string(5 - nth, '.')) << nth;
  }
  EXPECT_EQ(Allocations(3), "...");
}

}  // namespace
}  // namespace veltro::test
