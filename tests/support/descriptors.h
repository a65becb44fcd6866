// A process that has used up its descriptors.
#pragma once

#include <vector>

namespace veltro::test {

// The address-sanitizer build checks each virtual call with a pipe of its own, and with no descriptor left for it, it
// takes every such call for one on a destroyed object: a process at its limit can be watched by the other builds alone.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr const char* kWhyDescriptorsLast = "the undefined-behaviour checker needs descriptors of its own";
#else
inline constexpr const char* kWhyDescriptorsLast = nullptr;
#endif

// A test that counts the descriptors left to spare to the last one can be run by the release build alone: the thread
// checker opens one of its own now and then as threads come and go.
#if defined(__SANITIZE_THREAD__)
inline constexpr const char* kWhyDescriptorsCounted = "the thread checker opens descriptors of its own";
#else
inline constexpr const char* kWhyDescriptorsCounted = kWhyDescriptorsLast;
#endif

// While it lives, the process opens no more than `spare` descriptors: its limit is lowered to those open and `spare`,
// and the gaps below are filled.
class DescriptorsUsedUp {
 public:
  explicit DescriptorsUsedUp(int spare = 0);
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  ~DescriptorsUsedUp();

 private:
  unsigned long soft_limit_ = 0;
  std::vector<int> fillers_;
};

}  // namespace veltro::test
