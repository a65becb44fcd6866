/*
 * Plays the driver's part for V4L2 cameras held in memory, so that capture code can run its usual
 * system calls without hardware. An opened camera is an eventfd, and a frame moves through two
 * queues: the client queues a buffer, Emit fills the oldest one and raises the eventfd's count,
 * and the client polls, dequeues it and queues it again. Requests go first to Describe, which
 * answers questions about a camera, then to Operate, which changes its state and lets only the
 * buffers' owner in. One mutex guards all of it.
 */
#include "tests/pivra/fake_v4l2.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace veltro::test {
namespace {

constexpr size_t kBufferSize = 8192;
constexpr size_t kBufferCount = 8;

// Follows the convention of system calls: 0 for success, or -1 with the cause in errno.
int Answer(int error) {
  errno = error;
  return error == 0 ? 0 : -1;
}

// Counts the index down on matching modes only, so index 1 is the second match. Null means the
// list is at its end, which callers turn into EINVAL.
template <class Predicate>
const pivra::V4l2Mode* Nth(const std::vector<pivra::V4l2Mode>& modes, uint32_t index, Predicate matches) {
  for (const auto& mode : modes) {
    if (matches(mode) && index-- == 0) return &mode;
  }
  return nullptr;
}

}  // namespace

void FakeV4l2::Add(const std::string& node, Camera camera) {
  std::lock_guard lock(mutex_);
  devices_[node] = Device{std::move(camera)};
}

// The extra count wakes an owner that is polling; its next request then gets ENODEV.
void FakeV4l2::Disconnect(const std::string& node) {
  std::lock_guard lock(mutex_);
  Device& device = devices_.at(node);
  device.disconnected = true;
  eventfd_write(device.owner, 1);
}

bool FakeV4l2::Emit(const std::string& node, const std::vector<uint8_t>& bytes, uint32_t flags) {
  std::lock_guard lock(mutex_);
  Device& device = devices_.at(node);
  if (!device.streaming || device.queued.empty()) return false;
  const uint32_t index = device.queued.front();
  device.queued.pop_front();
  // The copy is clipped to the buffer, but bytesused below keeps the full size, so a test can
  // report a frame longer than its buffer.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kBufferSize), device.buffers[index].begin());
  device.filled.push_back({.index = index, .bytesused = static_cast<uint32_t>(bytes.size()), .flags = flags});
  eventfd_write(device.owner, 1);
  return true;
}

pivra::V4l2Mode FakeV4l2::Streaming(const std::string& node) {
  std::lock_guard lock(mutex_);
  return devices_.at(node).streaming ? devices_.at(node).mode : pivra::V4l2Mode{};
}

size_t FakeV4l2::Held() {
  std::lock_guard lock(mutex_);
  return open_.size() + mappings_;
}

int FakeV4l2::Open(const std::string& node) {
  std::lock_guard lock(mutex_);
  const auto found = devices_.find(node);
  if (found == devices_.end()) return Answer(ENODEV);
  if (found->second.open_error != 0) return Answer(found->second.open_error);
  // As a semaphore, each read takes one from the count, which matches one filled buffer. Without
  // blocking, a read at zero fails at once.
  const int descriptor = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK);
  // Elements of a std::map keep their address, so the pointer holds while other cameras are added.
  open_[descriptor] = &found->second;
  return descriptor;
}

void FakeV4l2::Close(int descriptor) {
  std::lock_guard lock(mutex_);
  open_.erase(descriptor);
  close(descriptor);
}

// Reverses the offsets given by VIDIOC_QUERYBUF: 16384 / 8192 is buffer 2. The memory belongs to
// the device, and VIDIOC_REQBUFS refuses to replace it while anything is mapped.
void* FakeV4l2::Map(int descriptor, size_t, uint32_t offset) {
  std::lock_guard lock(mutex_);
  ++mappings_;
  return open_.at(descriptor)->buffers.at(offset / kBufferSize).data();
}

void FakeV4l2::Unmap(void*, size_t) {
  std::lock_guard lock(mutex_);
  --mappings_;
}

int FakeV4l2::Ioctl(int descriptor, unsigned long request, void* argument) {
  std::lock_guard lock(mutex_);
  Device& device = *open_.at(descriptor);
  if (device.disconnected) return Answer(ENODEV);
  if (request == device.failing_request) return Answer(ENOSPC);
  // ENOTTY from Describe means that the request is not a question, and passes it on. Questions are
  // thus answered even while another descriptor owns the camera.
  const int error = Describe(device, request, argument);
  return Answer(error != ENOTTY ? error : Operate(device, descriptor, request, argument));
}

int FakeV4l2::Describe(const Device& device, unsigned long request, void* argument) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto& capability = *static_cast<v4l2_capability*>(argument);
      // The capabilities claim video capture for every node, as for a whole device with several
      // nodes; only device_caps tells what this one can do.
      capability = {.capabilities = V4L2_CAP_DEVICE_CAPS | Camera().abilities, .device_caps = device.abilities};
      // Copies no terminating zero, so a 32-character name fills the field completely.
      device.card.copy(reinterpret_cast<char*>(capability.card), sizeof capability.card);
      device.bus.copy(reinterpret_cast<char*>(capability.bus_info), sizeof capability.bus_info);
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto& entry = *static_cast<v4l2_frmsizeenum*>(argument);
      const auto* mode = Nth(device.modes, entry.index, [&](auto& m) { return m.pixel_format == entry.pixel_format; });
      if (!mode) return EINVAL;
      const uint32_t width = mode->size.cx, height = mode->size.cy;
      entry.type = device.size_range ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_DISCRETE;
      if (device.size_range) {
        entry.stepwise = {16, width, 16, 16, height, 16};
      } else {
        entry.discrete = {width, height};
      }
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {  // the mode's rate, then half of it
      auto& entry = *static_cast<v4l2_frmivalenum*>(argument);
      const tagSIZE size{static_cast<int32_t>(entry.width), static_cast<int32_t>(entry.height)};
      // The size must match exactly. Other sizes within a camera's range have no listed rate and
      // get EINVAL.
      const auto* mode =
          Nth(device.modes, 0, [&](auto& m) { return m.pixel_format == entry.pixel_format && m.size == size; });
      if (!mode || entry.index > 1) return EINVAL;
      entry.type = V4L2_FRMIVAL_TYPE_DISCRETE;
      // For 30 frames per second the intervals are 1001/30000 and 2002/30000, that is 29.97 and
      // 14.99.
      entry.discrete = {1001 * (entry.index + 1), 1000 * mode->frame_rate};
      return 0;
    }
    default:
      return ENOTTY;
  }
}

int FakeV4l2::Operate(Device& device, int descriptor, unsigned long request, void* argument) const {
  if (device.owner >= 0 && device.owner != descriptor) return EBUSY;
  auto* buffer = static_cast<v4l2_buffer*>(argument);
  eventfd_t ignored = 0;
  switch (request) {
    case VIDIOC_S_FMT: {
      if (!device.buffers.empty()) return EBUSY;
      auto& format = static_cast<v4l2_format*>(argument)->fmt.pix;
      // Rows are longer than their pixels: 16 YUYV pixels take 32 bytes and 8 of padding, so a
      // reader has to go by bytesperline.
      format.bytesperline = format.width * (format.pixelformat == V4L2_PIX_FMT_YUYV ? 2 : 1) + kRowPadding;
      // This clears the frame rate as well, so VIDIOC_S_PARM has to follow.
      device.mode = {format.pixelformat, {static_cast<int32_t>(format.width), static_cast<int32_t>(format.height)}};
      return 0;
    }
    case VIDIOC_S_PARM:
      device.mode.frame_rate = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe.denominator;
      return 0;
    case VIDIOC_REQBUFS: {
      if (device.streaming || mappings_ > 0) return EBUSY;
      uint32_t& count = static_cast<v4l2_requestbuffers*>(argument)->count;
      // Grants its own number whatever was asked for. A count of 0 gives the buffers back and
      // frees the camera for another descriptor.
      if (count > 0) count = kBufferCount;
      device.buffers.assign(count, std::vector<uint8_t>(kBufferSize));
      device.owner = count > 0 ? descriptor : -1;
      return 0;
    }
    case VIDIOC_QUERYBUF:
      buffer->length = kBufferSize;
      buffer->m.offset = buffer->index * kBufferSize;
      return 0;
    case VIDIOC_QBUF:
      device.queued.push_back(buffer->index);
      return 0;
    case VIDIOC_DQBUF:
      // The count equals the number of filled buffers, so front() has one after a successful read.
      // The extra count from Disconnect is not read here, since Ioctl answers ENODEV first.
      if (eventfd_read(descriptor, &ignored) != 0) return EAGAIN;
      *buffer = device.filled.front();
      device.filled.pop_front();
      return 0;
    case VIDIOC_STREAMON:
      device.streaming = true;
      return 0;
    case VIDIOC_STREAMOFF:
      device.streaming = false;
      device.queued.clear();
      // Takes one from the count for each dropped buffer, to keep the two in step for the next
      // stream.
      for (; !device.filled.empty(); device.filled.pop_front()) eventfd_read(descriptor, &ignored);
      return 0;
    default:
      return ENOTTY;
  }
}

}  // namespace veltro::test
