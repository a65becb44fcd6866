#include "pivra/core/v4l2_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace veltro::pivra {
namespace {

constexpr uint32_t kPixelFormats[] = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
constexpr uint32_t kAssumedRate = 30;  // of a driver that does not say

// What is offered for a device that takes a range of sizes.
constexpr tagSIZE kCommonSizes[] = {{320, 240}, {640, 360}, {640, 480}, {1280, 720}, {1920, 1080}};

bool InRange(uint32_t value, uint32_t min, uint32_t max, uint32_t step) {
  return value >= min && value <= max && (value - min) % std::max(step, 1u) == 0;
}

}  // namespace

int V4l2System::Open(const std::string& node) { return open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
void V4l2System::Close(int descriptor) { close(descriptor); }
int V4l2System::Ioctl(int descriptor, unsigned long request, void* argument) {
  return ioctl(descriptor, request, argument);
}
void* V4l2System::Map(int descriptor, size_t length, uint32_t offset) {
  return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, offset);
}
void V4l2System::Unmap(void* address, size_t length) { munmap(address, length); }

V4l2Device::V4l2Device(std::shared_ptr<V4l2System> system, std::string node)
    : system_(std::move(system)),
      node_(std::move(node)),
      descriptor_(system_->Open(node_)),
      open_error_(descriptor_ < 0 ? errno : 0) {}

V4l2Device::~V4l2Device() {
  if (descriptor_ >= 0) system_->Close(descriptor_);
}

int V4l2Device::Try(unsigned long request, void* argument) const {
  if (open_error_ != 0) return open_error_;
  while (system_->Ioctl(descriptor_, request, argument) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void V4l2Device::Require(unsigned long request, void* argument, const char* action) const {
  if (const int error = Try(request, argument)) Fail(action, error);
}

void V4l2Device::Fail(const char* action, int error) const {
  throw SourceError(node_ + ": cannot " + action + ": " + std::generic_category().message(error));
}

std::vector<V4l2Mode> V4l2Device::Modes() const {
  if (open_error_ != 0) Fail("open", open_error_);
  std::vector<V4l2Mode> modes;
  for (const uint32_t pixel_format : kPixelFormats) {
    for (const tagSIZE size : Sizes(pixel_format))
      modes.push_back({pixel_format, size, HighestRate(pixel_format, size)});
  }
  return modes;
}

std::vector<tagSIZE> V4l2Device::Sizes(uint32_t pixel_format) const {
  std::vector<tagSIZE> sizes;
  for (v4l2_frmsizeenum entry{.pixel_format = pixel_format}; Try(VIDIOC_ENUM_FRAMESIZES, &entry) == 0; ++entry.index) {
    if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      const auto [width, height] = entry.discrete;
      if (InRange(width, 2, kMaxFrameDimension, 1) && InRange(height, 2, kMaxFrameDimension, 1)) {
        sizes.push_back({static_cast<int32_t>(width), static_cast<int32_t>(height)});
      }
      continue;
    }
    const v4l2_frmsize_stepwise& range = entry.stepwise;
    std::ranges::copy_if(kCommonSizes, std::back_inserter(sizes), [&](tagSIZE size) {
      return InRange(size.cx, range.min_width, range.max_width, range.step_width) &&
             InRange(size.cy, range.min_height, range.max_height, range.step_height);
    });
    break;
  }
  return sizes;
}

uint32_t V4l2Device::HighestRate(uint32_t pixel_format, tagSIZE size) const {
  uint32_t highest = 0;
  v4l2_frmivalenum entry{
      .pixel_format = pixel_format, .width = static_cast<uint32_t>(size.cx), .height = static_cast<uint32_t>(size.cy)};
  for (; Try(VIDIOC_ENUM_FRAMEINTERVALS, &entry) == 0; ++entry.index) {
    const auto [seconds, frames] = entry.type == V4L2_FRMIVAL_TYPE_DISCRETE ? entry.discrete : entry.stepwise.min;
    if (seconds != 0) highest = std::max(highest, (frames + seconds / 2) / seconds);
  }
  return highest != 0 ? highest : kAssumedRate;
}

}  // namespace veltro::pivra
