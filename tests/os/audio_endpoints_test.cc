#include "os/audio_endpoints.h"

#include <gmock/gmock.h>

#include "tests/support/refused_threads.h"
#include "tests/support/wait.h"

namespace veltro::os {
namespace {

using testing::ElementsAre;

// A thread that fails would end the host: the change in hand is lost, one line says why, and the changes after it wait
// for the next one, which makes a new thread, as after a refused thread.
TEST(AudioEndpointsTest, AWatcherWhoseThreadFailsSaysWhyAndIsToldOfTheNextChange) {
  const test::RecordedFaults faults;
  test::Recorder<std::string> told;
  const AudioEndpointWatcher watcher([&](EndpointChange, const AudioEndpoint& endpoint) { told.Add(endpoint.id); });
  {
    const test::FailedThreadsNamed failed("AudioEndpoints");
    PublishEndpointChange(EndpointChange::kActive, {.id = "first"});
    EXPECT_THAT(faults.Take(1), ElementsAre("The AudioEndpoints thread stopped: Cannot allocate memory"));
  }
  PublishEndpointChange(EndpointChange::kActive, {.id = "second"});
  EXPECT_THAT(told.Take(1), ElementsAre("second"));
  kl::JoinOrphanThreads();
}

}  // namespace
}  // namespace veltro::os
