#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pivra/core/v4l2_device.h"

namespace veltro::test {

// The kernel's side of some cameras. Like a real driver it gives its buffers to one descriptor at a time, and refuses a
// new format while they are taken. Any thread.
class FakeV4l2 final : public pivra::V4l2System {
 public:
  static constexpr uint32_t kRowPadding = 8;

  struct Camera {
    std::string card = "Webcam";
    std::string bus = "usb-1";
    uint32_t abilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<pivra::V4l2Mode> modes;
    bool size_range = false;  // offers everything from 16x16 up to its first mode, in steps of 16
    int open_error = 0;
    unsigned long failing_request = 0;
  };

  void Add(const std::string& node, Camera camera);
  // From now on every request fails, as after pulling the cable.
  void Disconnect(const std::string& node);
  // Fills the next queued buffer. False when there is none.
  bool Emit(const std::string& node, const std::vector<uint8_t>& bytes, uint32_t flags = 0);

  // The mode being streamed; all zero when there is none.
  pivra::V4l2Mode Streaming(const std::string& node);
  // Open descriptors and mappings.
  size_t Held();

  int Open(const std::string& node) override;
  void Close(int descriptor) override;
  int Ioctl(int descriptor, unsigned long request, void* argument) override;
  void* Map(int descriptor, size_t length, uint32_t offset) override;
  void Unmap(void* address, size_t length) override;

 private:
  struct Device : Camera {
    pivra::V4l2Mode mode;
    int owner = -1;
    bool streaming = false;
    bool disconnected = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    std::deque<v4l2_buffer> filled;
  };

  static int Describe(const Device& device, unsigned long request, void* argument);
  int Operate(Device& device, int descriptor, unsigned long request, void* argument) const;

  std::mutex mutex_;
  std::map<std::string, Device> devices_;
  std::map<int, Device*> open_;  // each an eventfd that counts the filled buffers, so it can be polled
  size_t mappings_ = 0;
};

}  // namespace veltro::test
