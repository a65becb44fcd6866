/*
 * Hands captured pictures to the engine's video logic while the path is open, and passes questions
 * about members on to the shared list and the name look-ups.
 */
#include "client/media_path.h"

#include "client/common/client_log.h"
#include "client/identifiers.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

// The first pictures of a camera come before the encoder has started, and are not worth a line.
constexpr uint64_t kSilentRefusals = 100;
// One count for the whole process, never reset: a later path goes on from the refusals of earlier
// ones.
std::atomic<uint64_t> g_refusals = 0;

}  // namespace

MediaPath::MediaPath(IZorVideoLogic* video_logic, std::shared_ptr<ListedMembers> listed)
    : video_logic_(video_logic), listed_(std::move(listed)) {}

MediaPath::~MediaPath() = default;

void MediaPath::Open() {
  std::lock_guard lock(mutex_);
  open_ = video_logic_ != nullptr;
}

// The flag falls before the lock is taken, so IsOpen() answers false even while a last picture is
// still being handed over.
void MediaPath::Close() {
  open_ = false;
  std::unique_lock lock(mutex_);
  const CScopePtr<IZorVideoLogic> released = std::move(video_logic_);
  // Locals die in reverse order: without this unlock the reference would be dropped with the lock
  // still held.
  lock.unlock();
}

bool MediaPath::SendFrameToEnc(const VideoFrame& frame) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  if (frame.desc.color_format != COLOR_FORMAT_I420) {
    CLIENT_ERROR("ERROR. frame->desc.color_format != COLOR_FORMAT_I420.");
    return false;
  }

  // The video logic checks the length against the size.
  const ByteSpan picture(frame.data, frame.data ? frame.data_size : 0);
  const bool taken = video_logic_->InputCaptureFrame(kFrameI420, picture, SizeOf(frame.desc.width, frame.desc.height),
                                                     static_cast<uint8_t>(frame.desc.engine_value));
  // The old count is compared, so refusals 1 to 100 are silent and the 101st is logged.
  if (!taken && g_refusals++ >= kSilentRefusals) CLIENT_ERROR("SendFrameToEnc Failed. ret == false.");
  return taken;
}

std::string MediaPath::TinyIdToIdentifier(uint64_t tiny_id) const { return av::TinyIdToIdentifier(tiny_id); }

uint64_t MediaPath::IdentifierToTinyId(const std::string& identifier) const {
  return av::IdentifierToTinyId(identifier);
}

}  // namespace veltro::av
