#pragma once

#include <veltro/av/av.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace veltro::bench {

inline constexpr uint32_t kRoom = 1;

// A member that knows only the exported interface. Each call returns once its operation has completed, and throws
// std::runtime_error when that fails. Main thread.
class Host final : av::AVRoomMulti::Delegate {
 public:
  using PictureHandler = std::function<void(av::VideoFrame&)>;
  using EndpointHandler = std::function<void(av::AVRoom::EndpointEventId, const std::vector<std::string>&)>;

  Host(const std::string& service_url, const std::string& name);

  void Enter();
  void Exit();

  // Each takes the default device. `edit` runs on the capture thread, before the picture is sent.
  void StartMicrophone();
  void StartSpeaker();
  void StartCamera(PictureHandler edit = {});

  // Waits until all of them have video, and views them.
  void View(const std::vector<std::string>& names, PictureHandler show);

  // Called with each of the room's endpoint events, from inside the delegate's call.
  void OnEndpoints(EndpointHandler handler) { on_endpoints_ = std::move(handler); }

  // These run the library's calls, and wake for nothing else.
  static void RunFor(std::chrono::steady_clock::duration length);
  static void RunUntil(const std::function<bool()>& condition, const std::string& what);

 private:
  void OnEnterRoomComplete(int result) override { result_ = result; }
  void OnExitRoomComplete(int result) override { result_ = result; }
  void OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) override {
    if (on_endpoints_) on_endpoints_(event, identifiers);
  }
  void OnPrivilegeDiffNotify(int) override {}

  void Complete(int answer, const std::string& what);

  const test::TempDir folder_;
  std::optional<int> result_;
  PictureHandler edit_;
  PictureHandler show_;
  EndpointHandler on_endpoints_;
  std::unique_ptr<av::AVContext, void (*)(av::AVContext*)> context_{nullptr, av::AVContext::DestroyContext};
};

}  // namespace veltro::bench
