#pragma once

#include <veltro/av/av.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "video_recorder.h"

namespace av = veltro::av;

// One call, from the context's start to its stop. The callbacks only print and take notes; Run acts on them.
class Call : av::AVRoomMulti::Delegate {
 public:
  Call(const Options& options, const std::atomic<bool>& interrupted);

  // True when the start, the entry and the exit all succeeded.
  bool Run();

 private:
  void OnEnterRoomComplete(int result) override;
  void OnExitRoomComplete(int result) override;
  void OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) override;
  void OnPrivilegeDiffNotify(int privilege) override;
  void OnPicture(const av::VideoFrame& frame);

  bool Start();
  bool Enter();
  bool Leave();
  bool Await(const std::optional<int>& result) const;

  void ListDevices();
  bool SelectDevices();
  void Stay();
  void UpdateViews();
  av::AVRemoteVideoDevice& RemoteVideo();

  const Options& options_;
  const std::atomic<bool>& interrupted_;

  std::optional<int> started_;
  std::optional<int> entered_;
  std::optional<int> exited_;
  bool are_views_stale_ = false;
  bool is_view_pending_ = false;
  std::map<std::string, VideoRecorder> recorders_;

  // Last, so that it goes first: after that nothing calls this object.
  std::unique_ptr<av::AVContext, void (*)(av::AVContext*)> context_{nullptr, av::AVContext::DestroyContext};
};
