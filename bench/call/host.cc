/*
 * Turns the library's callback-driven operations into blocking ones. An operation is started, then
 * Complete runs pending calls on this thread until a callback has stored result_, and a failure at
 * either stage becomes an exception. There is one result_ for all operations, so they must not
 * overlap. The context is started in the constructor, and a room must be entered before others can
 * be viewed.
 */
#include "bench/call/host.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bench/measure.h"

namespace veltro::bench {
namespace {

constexpr std::chrono::seconds kPatience{30};

void Check(int result, const std::string& what) {
  if (result != av::AV_OK) throw std::runtime_error(what + " failed with " + std::to_string(result));
}

// False once the time has come.
bool RunCallsBefore(Clock::time_point end) {
  // Rounded up, so that 0.4 ms left still waits 1 ms; truncated to 0, it would report the end too
  // early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  if (left > 0) av::RunPendingCalls(static_cast<int>(left));
  return left > 0;
}

// The caller owns the array but not the devices in it: the temporary unique_ptr frees the array
// once the first device's pointer has been read, and the reference stays valid.
av::AVDevice& DefaultDevice(av::AVDeviceMgr& manager, const char* type) {
  av::AVDevice** array = nullptr;
  if (manager.GetDeviceByType(type, &array) == 0) throw std::runtime_error(std::string("there is no ") + type);
  return *std::unique_ptr<av::AVDevice*[]>(array)[0];
}

// Receives the address of edit_ or show_, so those members must stay in place while the callback
// is registered.
void Handle(av::VideoFrame* frame, void* handler) { (*static_cast<Host::PictureHandler*>(handler))(*frame); }

}  // namespace

Host::Host(const std::string& service_url, const std::string& name) {
  av::SignIn({.service_url = service_url, .identifier = name, .data_folder = folder_.path()});
  av::SetConfigServerUrl(service_url);
  av::SetLocalConfigDirectory((folder_ / "").c_str());

  av::AVContext::Config config;
  config.sdk_app_id = 1;
  config.identifier = name;
  context_.reset(av::AVContext::CreateContext(config));
  // Captures nothing, so that it converts to a plain function pointer; the host travels through
  // the untyped argument.
  const auto on_started = [](int result, void* host) { static_cast<Host*>(host)->result_ = result; };
  Complete(context_->StartContext(on_started, this), "the start");
}

void Host::Enter() {
  av::EnterMultiRoomParam room;
  room.relation_id = kRoom;
  Complete(context_->EnterRoom(this, &room), "the entry");
}

void Host::Exit() { Complete(context_->ExitRoom(), "the exit"); }

void Host::StartMicrophone() {
  av::AVDeviceMgr& audio = *context_->GetAudioDeviceMgr();
  Check(audio.SelectInputDevice(DefaultDevice(audio, av::DEVICE_MIC).GetId(), true), "the microphone");
}

void Host::StartSpeaker() {
  av::AVDeviceMgr& audio = *context_->GetAudioDeviceMgr();
  Check(audio.SelectOutputDevice(DefaultDevice(audio, av::DEVICE_PLAYER).GetId(), true), "the speaker");
}

void Host::StartCamera(PictureHandler edit) {
  av::AVDeviceMgr& video = *context_->GetVideoDeviceMgr();
  auto& camera = static_cast<av::AVCameraDevice&>(DefaultDevice(video, av::DEVICE_CAMERA));
  // Stored before its address is registered, and registered before the camera is selected, so that
  // the first picture already passes through it. An empty handler is not registered, because
  // calling it would throw.
  edit_ = std::move(edit);
  if (edit_) camera.SetPreTreatmentFun(Handle, &edit_);
  Check(video.SelectInputDevice(camera.GetId(), true), "the camera");
}

void Host::View(const std::vector<std::string>& names, PictureHandler show) {
  // Looks the room and the member up afresh on each test, since either may still be absent.
  const auto has_video = [this](const std::string& name) {
    auto* const room = static_cast<av::AVRoomMulti*>(context_->GetRoom());
    av::AVEndpoint* const member = room ? room->GetEndpointById(name) : nullptr;
    return member && member->HasVideo();
  };
  RunUntil([&] { return std::ranges::all_of(names, has_video); }, "the members' video");

  show_ = std::move(show);
  static_cast<av::AVRemoteVideoDevice&>(DefaultDevice(*context_->GetVideoDeviceMgr(), av::DEVICE_REMOTE_VIDEO))
      .SetPreviewCallback(Handle, &show_);
  // The request takes names and views as parallel arrays with one count, hence a default view for
  // each name.
  const std::vector<av::AVEndpoint::View> views(names.size());
  const auto on_viewing = [](std::string*, int, int result, void* host) { static_cast<Host*>(host)->result_ = result; };
  Complete(av::AVEndpoint::RequestViewList(names.data(), views.data(), std::ssize(names), on_viewing, this), "viewing");
}

void Host::RunFor(Clock::duration length) {
  for (const Clock::time_point end = Clock::now() + length; RunCallsBefore(end);) {
  }
}

// Tests the condition before the deadline, so one that already holds returns without running
// calls, and one that comes true in the last wait still counts.
void Host::RunUntil(const std::function<bool()>& condition, const std::string& what) {
  for (const Clock::time_point end = Clock::now() + kPatience; !condition();) {
    if (!RunCallsBefore(end)) throw std::runtime_error("waited in vain for " + what);
  }
}

// The answer tells whether the operation could begin, and result_ how it ended. The exchange
// empties result_, or the next operation would take this one's result for its own.
void Host::Complete(int answer, const std::string& what) {
  Check(answer, what);
  RunUntil([this] { return result_.has_value(); }, what);
  Check(*std::exchange(result_, std::nullopt), what);
}

}  // namespace veltro::bench
