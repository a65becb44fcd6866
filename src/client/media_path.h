#pragma once

#include <atomic>
#include <mutex>

#include "client/device/device_host.h"

namespace veltro::av {

// Open and Close are the main thread's. The lock guards the video logic, and is held while a picture is handed to it,
// so no picture is on its way once Close has returned.
class MediaPath final : public IMediaPath {
 public:
  explicit MediaPath(IZorVideoLogic* video_logic);
  ~MediaPath() override;

  // A path that has been closed stays so.
  void Open();
  void Close();

  bool IsOpen() const override { return open_; }
  bool SendFrameToEnc(const VideoFrame& frame) override;
  std::string TinyIdToIdentifier(uint64_t tiny_id) const override;
  uint64_t IdentifierToTinyId(const std::string& identifier) const override;

 private:
  std::mutex mutex_;
  CScopePtr<IZorVideoLogic> video_logic_;
  std::atomic<bool> open_ = false;
};

}  // namespace veltro::av
