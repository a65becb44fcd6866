#pragma once

#include <veltro/av/av.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "video_recorder.h"

namespace av = veltro::av;

// A microphone, a speaker or a camera.
struct DeviceKind;

// One call, from the context's start to its stop. The callbacks only print and take notes; Run acts on them.
class Call : av::AVRoomMulti::Delegate {
 public:
  Call(const Options& options, const std::atomic<bool>& interrupted);

  // The program's exit status.
  int Run();

 private:
  void OnEnterRoomComplete(int result) override;
  void OnExitRoomComplete(int result) override;
  void OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) override;
  void OnPrivilegeDiffNotify(int privilege) override;
  void OnPicture(const av::VideoFrame& frame);

  int Start();
  int Enter();
  bool Leave();
  void Await(const std::optional<int>& result) const;
  // Names the log, and what in it says why.
  void Fail(const std::string& step, int code, std::string_view cause = {}) const;

  void ListDevices();
  int SelectDevices();
  int Select(const DeviceKind& kind, av::AVDeviceMgr& manager, const std::string& wish);
  void OnDeviceOperation(av::AVDeviceMgr::DeviceOperation operation, const std::string& id, int result);
  void OnDeviceDetect(const av::DetectedDeviceInfo& device, bool& is_use) const;
  void Stay();
  void UpdateViews();
  av::AVRemoteVideoDevice& RemoteVideo();

  const Options& options_;
  const std::atomic<bool>& interrupted_;

  std::optional<int> started_;
  std::optional<int> entered_;
  std::optional<int> exited_;
  // By device id: the selections made, with the outcome once it has come.
  std::map<std::string, std::optional<int>> opening_;
  std::map<std::string, const DeviceKind*> kinds_;
  bool has_device_failed_ = false;
  bool are_views_stale_ = false;
  bool is_view_pending_ = false;
  std::map<std::string, VideoRecorder> recorders_;

  // Last, so that it goes first: after that nothing calls this object.
  std::unique_ptr<av::AVContext, void (*)(av::AVContext*)> context_{nullptr, av::AVContext::DestroyContext};
};
