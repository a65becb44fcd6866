/*
 * Answers the hardware library's calls from one FakeHardware object: the queries return its
 * fields, creation and release keep a running count, and Process fills the target with a fixed
 * shade. A test reaches the same object through fake_hardware, sets the answers first and reads
 * the recorded arguments afterwards.
 */
#include "tests/zorsdk/videologic/fake_hw_library.h"

#include <algorithm>

namespace veltro::hw {
namespace {

test::FakeHardware fake;

struct Processor final : IVideoProcessor {
  uint32_t Init(uint32_t mode) override { return mode == 1 && fake.initialises; }

  uint32_t Process(const tagHwSurfaceInfo* source, const uint8_t*, const tagHwSurfaceInfo* target, uint8_t* target_data,
                   const tagHwProcParam* param) override {
    // Recorded before the outcome is decided, so a call that fails still leaves its arguments to
    // inspect.
    fake.source = *source;
    fake.target = *target;
    fake.param = *param;
    if (fake.processes) std::fill_n(target_data, 3 * target->wWidth * target->wHeight, fake.kShade);
    return fake.processes;
  }
} processor;

}  // namespace

uint32_t query_displaycard_num(uint32_t* count) {
  *count = fake.cards;
  return 1;
}

uint32_t query_mediasdk_version() { return fake.version; }
uint32_t query_hw_cap_byencdec() { return fake.codecs; }

void create_video_processor(IVideoProcessor** made) {
  *made = fake.creates ? &processor : nullptr;
  fake.live_processors += fake.creates;
}

void release_video_processor(IVideoProcessor*) { --fake.live_processors; }

}  // namespace veltro::hw

veltro::test::FakeHardware* veltro::test::fake_hardware() { return &hw::fake; }
