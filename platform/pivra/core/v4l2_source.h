#pragma once

#include "pivra/core/v4l2_device.h"

namespace veltro::pivra {

// Streams a camera through mapped buffers, in the mode that best serves the size asked for.
class V4l2Source final : public FrameSource {
 public:
  // Throws SourceError when the camera is missing, busy or forbidden, or has no format we can convert.
  V4l2Source(std::shared_ptr<V4l2System> system, std::string node, tagSIZE size);

  Pace GetPace(const CaptureSettings&) const override { return {.descriptor = device_.descriptor()}; }
  std::optional<Frame> Read(const CaptureSettings& settings) override;

 private:
  // The driver's buffers, from their request to their release.
  class Buffers {
   public:
    explicit Buffers(const V4l2Device& device) : device_(device) {}
    Buffers(const Buffers&) = delete;
    ~Buffers() { Release(); }

    void Stream();
    void Release();
    // Empty when the driver's numbers make no sense.
    std::span<const uint8_t> Filled(const v4l2_buffer& buffer) const;

   private:
    const V4l2Device& device_;
    bool requested_ = false;
    std::vector<std::span<uint8_t>> mapped_;
  };

  void Stream(const V4l2Mode& mode);
  bool Convert(std::span<const uint8_t> bytes);

  V4l2Device device_;
  const std::vector<V4l2Mode> modes_;
  Buffers buffers_{device_};
  tagSIZE wanted_;
  V4l2Mode mode_;
  v4l2_pix_format format_{};  // what the driver made of mode_
  I420Buffer picture_;
};

}  // namespace veltro::pivra
