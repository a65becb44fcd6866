#pragma once

#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <vector>

#include "pivra/core/frame_source.h"

namespace veltro::pivra {

// The system calls through which cameras are reached; tests replace them. They fail as the real ones do, with errno.
class V4l2System {
 public:
  virtual ~V4l2System() = default;

  virtual int Open(const std::string& node);
  virtual void Close(int descriptor);
  virtual int Ioctl(int descriptor, unsigned long request, void* argument);
  virtual void* Map(int descriptor, size_t length, uint32_t offset);
  virtual void Unmap(void* address, size_t length);
};

// One size that a camera offers in a pixel format we can convert, with its highest rate there.
struct V4l2Mode {
  uint32_t pixel_format = 0;
  tagSIZE size;
  uint32_t frame_rate = 0;

  bool operator==(const V4l2Mode&) const = default;
};

// An open device node. One thread at a time.
class V4l2Device {
 public:
  // The device is closed again when this goes. If it could not be opened, open_error() is the errno.
  V4l2Device(std::shared_ptr<V4l2System> system, std::string node);
  V4l2Device(const V4l2Device&) = delete;
  ~V4l2Device();

  int open_error() const { return open_error_; }
  int descriptor() const { return descriptor_; }
  V4l2System& system() const { return *system_; }

  // Answers 0 or the errno.
  int Try(unsigned long request, void* argument) const;
  // Throws SourceError, naming the action that failed.
  void Require(unsigned long request, void* argument, const char* action) const;
  [[noreturn]] void Fail(const char* action, int error) const;

  // Uncompressed formats first. Throws SourceError when the device is not open.
  std::vector<V4l2Mode> Modes() const;

 private:
  std::vector<tagSIZE> Sizes(uint32_t pixel_format) const;
  uint32_t HighestRate(uint32_t pixel_format, tagSIZE size) const;

  const std::shared_ptr<V4l2System> system_;
  const std::string node_;
  const int descriptor_;
  const int open_error_;
};

}  // namespace veltro::pivra
