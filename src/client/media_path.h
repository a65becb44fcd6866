#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "client/device/device_host.h"
#include "client/listed_members.h"

namespace veltro::av {

// Open and Close are the main thread's. The lock guards the video logic, and is held while a picture is handed to it,
// so no picture is on its way once Close has returned.
class MediaPath final : public IMediaPath {
 public:
  MediaPath(IZorVideoLogic* video_logic, std::shared_ptr<ListedMembers> listed);
  ~MediaPath() override;

  // A path that has been closed stays so.
  void Open();
  void Close();

  bool IsOpen() const override { return open_; }
  bool SendFrameToEnc(const VideoFrame& frame) override;
  bool IsListed(uint64_t tiny_id, const char* what) const override { return listed_->Admits(tiny_id, what); }
  std::string TinyIdToIdentifier(uint64_t tiny_id) const override;
  uint64_t IdentifierToTinyId(const std::string& identifier) const override;

 private:
  std::mutex mutex_;
  CScopePtr<IZorVideoLogic> video_logic_;
  std::atomic<bool> open_ = false;
  const std::shared_ptr<ListedMembers> listed_;
};

}  // namespace veltro::av
