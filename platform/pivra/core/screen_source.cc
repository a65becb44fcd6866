#include "pivra/core/screen_source.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>

#include "os/x_display.h"

namespace veltro::pivra {
namespace {

constexpr size_t kPixelBytes = 4;
constexpr uint32_t kAllPlanes = ~0u;

// Memory that the X server writes pictures into. It is an anonymous file, so nothing is left behind by a crash.
class SharedImage {
 public:
  SharedImage(xcb_connection_t* connection, size_t size)
      : connection_(connection), segment_(xcb_generate_id(connection)), size_(size) {
    const int file = memfd_create("pivra-screen", MFD_CLOEXEC);
    if (ftruncate(file, static_cast<off_t>(size)) == 0) memory_ = mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
    if (memory_ == MAP_FAILED) {
      if (file >= 0) close(file);
      throw SourceError("no shared memory for the screen");
    }
    xcb_shm_attach_fd(connection_, segment_, file, 0);  // closes the file
  }
  SharedImage(const SharedImage&) = delete;
  ~SharedImage() {
    xcb_shm_detach(connection_, segment_);
    munmap(memory_, size_);
  }

  xcb_shm_seg_t segment() const { return segment_; }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(memory_), size_}; }

 private:
  xcb_connection_t* const connection_;
  const xcb_shm_seg_t segment_;
  const size_t size_;
  void* memory_ = MAP_FAILED;
};

// The part of the region inside the drawable, cut to an even size. It may be empty.
tagRECT Clip(tagRECT region, int width, int height) {
  if (region.right <= region.left || region.bottom <= region.top) region = {0, 0, width, height};
  const int left = std::clamp(region.left, 0, width), top = std::clamp(region.top, 0, height);
  const auto extent = [](int length) { return std::min(length, kMaxFrameDimension) & ~1; };
  return {left, top, left + extent(std::clamp(region.right, 0, width) - left),
          top + extent(std::clamp(region.bottom, 0, height) - top)};
}

class ScreenSource final : public FrameSource {
 public:
  ScreenSource() {
    if (!display_) throw SourceError("there is no X display");
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(display_.get(), &xcb_shm_id);
    if (!extension || !extension->present) throw SourceError("the X display has no shared memory");
    root_ = display_.screen().root;
  }

  Pace GetPace(const CaptureSettings& settings) const override {
    return {.period = std::chrono::nanoseconds(std::chrono::seconds(1)) / settings.screen_rate};
  }

  // The geometry is asked for each frame: windows are resized, and so are screens.
  std::optional<Frame> Read(const CaptureSettings& settings) override {
    DropEvents();
    const xcb_drawable_t drawable = settings.window != 0 ? settings.window : root_;
    const auto geometry = display_.Await<xcb_get_geometry_reply_t>(xcb_get_geometry(display_.get(), drawable));
    if (!geometry) throw SourceError("the X display or the window is gone");
    if (geometry->depth != 24 && geometry->depth != 32) throw SourceError("the screen's colour depth is not 24");

    const tagRECT area = Clip(settings.region, geometry->width, geometry->height);
    const tagSIZE size{area.right - area.left, area.bottom - area.top};
    const size_t bytes = kPixelBytes * size.cx * size.cy;
    if (bytes == 0) return std::nullopt;
    if (!image_ || image_->bytes().size() < bytes) image_.emplace(display_.get(), bytes);

    const auto reply = display_.Await<xcb_shm_get_image_reply_t>(
        xcb_shm_get_image(display_.get(), drawable, area.left, area.top, size.cx, size.cy, kAllPlanes,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, image_->segment(), 0));
    if (!reply || reply->size != bytes) return std::nullopt;  // a window that is hidden, or partly off the screen
    return Frame{kCaptureFormatRgb32, size, image_->bytes().first(bytes)};
  }

 private:
  // Some events go to every client, and would pile up.
  void DropEvents() {
    while (os::XDisplay::Reply<xcb_generic_event_t>(xcb_poll_for_queued_event(display_.get()))) {
    }
  }

  os::XDisplay display_;
  xcb_window_t root_ = 0;
  std::optional<SharedImage> image_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenScreen(const CaptureSettings& settings) {
  auto source = std::make_unique<ScreenSource>();
  if (!source->Read(settings)) throw SourceError("that part of the screen cannot be read");
  return source;
}

}  // namespace veltro::pivra
