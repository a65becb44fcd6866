#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pivra/pivra.h"
#include "zorsdk/media/virtual_sonde.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// The second stream's capture object, which is made on first need, with its screen settings and its sonde. Any thread.
// The lock guards the members below it; the object is set up under it, and started and stopped outside it.
class SubVideoCapture {
 public:
  using Factory = std::function<CScopePtr<IAVDCapture>()>;

  SubVideoCapture(Factory create, IAVDCaptureCallback& callback) : create_(std::move(create)), callback_(callback) {}
  ~SubVideoCapture() { Close(); }

  // Stops capture and makes no object again. Nothing is called back once it has returned.
  void Close();

  // Null without the plug-in, which is looked for again each time, and once closed.
  CScopePtr<IAVDCapture> GetOrCreate();

  // Calls the object if there is one; E_FAIL if not.
  template <class Operation, class... Args>
  HRESULT Call(Operation operation, Args... args) {
    const CScopePtr<IAVDCapture> capture = Get();
    return capture ? (capture.get()->*operation)(args...) : E_FAIL;
  }

  void SetScreen(const tagRECT& region, uint32_t window, uint32_t flags);
  // A new frame rate makes the screen the object's source, so it is passed on only while the screen is meant to be.
  void SetScreenIsSource(bool is_source);
  void SetScreenFrameRate(uint32_t frame_rate);
  bool GetInfo(const std::string& camera_name, uint32_t format_index, uint32_t* capturing, tagSubCaptureInfo* info);
  // Without a capture object there is nothing to drain, and no sonde is made.
  void EnableSonde(bool on);

 private:
  struct Screen {
    tagRECT region;
    uint32_t window = 0;
    uint32_t frame_rate = 5;
    uint32_t flags = 0;
  };

  CScopePtr<IAVDCapture> Get();
  // Under the lock.
  IAVDCapture* EnsureCapture();
  void ApplyScreen();

  const Factory create_;
  IAVDCaptureCallback& callback_;
  std::mutex mutex_;
  bool closed_ = false;
  CScopePtr<IAVDCapture> capture_;
  std::shared_ptr<CZorVirtualSonde> sonde_;
  Screen screen_;
  bool screen_is_source_ = false;
};

}  // namespace veltro
