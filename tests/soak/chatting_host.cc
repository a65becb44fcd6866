// A host that talks, shows its camera and views the named members until SIGINT. It prints a line for each time that
// somebody begins to speak and for each picture, with the machine's monotonic time in ms:
//
//   said \audio\mix\input 1000    heard ann 1090    saw ann 1120
#include <veltro/av/av.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace {

using namespace veltro::av;

constexpr int kLoud = 1000;
constexpr long kPauseMs = 250;  // of quiet, after which loudness is a new beginning

std::atomic<bool> g_interrupted;

long Now() { return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1); }

void Print(const char* what, const std::string& who) { std::printf("%s %s %ld\n", what, who.c_str(), Now()); }

// Listens in on one of the mix devices, on its thread.
struct Ear {
  static void OnSound(AudioFrame* frame, void* ear) {
    auto& self = *static_cast<Ear*>(ear);
    const std::span samples(reinterpret_cast<const int16_t*>(frame->data), frame->data_size / sizeof(int16_t));
    if (std::ranges::none_of(samples, [](int16_t sample) { return sample > kLoud; })) return;
    const long now = Now();
    // The exchange stores the new moment even when nothing is printed, so sound that goes on is
    // one beginning. Loud frames at 5000, 5020 and 5400 print at 5000 and 5400: the gap of 20 is
    // too short, the one of 380 exceeds 250. A new identifier starts from 0, which counts as long
    // ago.
    if (now - std::exchange(self.last_loud[frame->identifier], now) > kPauseMs) Print(self.verb, frame->identifier);
  }

  const char* verb;
  std::map<std::string, long> last_loud;
};

// The first of its type.
template <class Class = AVDevice>
Class& Device(AVDeviceMgr& manager, const char* type) {
  // The call fills in an array that the caller has to free; the unique_ptr frees the array and not
  // the devices. The cast is unchecked, so Class has to fit the type.
  AVDevice** array = nullptr;
  if (manager.GetDeviceByType(type, &array) == 0) std::abort();
  const std::unique_ptr<AVDevice*[]> devices(array);
  return static_cast<Class&>(*devices[0]);
}

// Run drives a chain of callbacks: OnStarted enters the room, OnEnterRoomComplete selects the
// devices, and Run itself asks for the views once the room is entered. A value in failure_ ends
// the loop, as SIGINT does.
class Host final : public AVRoomMulti::Delegate {
 public:
  Host(const std::string& name, std::vector<std::string> viewed) : viewed_(std::move(viewed)) {
    AVContext::Config config;
    config.sdk_app_id = 1;
    config.identifier = name;
    context_ = AVContext::CreateContext(config);
  }
  ~Host() override { AVContext::DestroyContext(context_); }

  // False when the stay did not last, or never began.
  bool Run() {
    context_->StartContext([](int result, void* host) { static_cast<Host*>(host)->OnStarted(result); }, this);
    while (!failure_ && !g_interrupted) {
      RunPendingCalls(100);
      if (mix_output_ && !is_viewing_) View();
    }
    if (failure_) std::fprintf(stderr, "ended with %d\n", *failure_);
    return !failure_;
  }

 private:
  void OnStarted(int result) {
    EnterMultiRoomParam room;
    room.relation_id = 1;
    if (result == AV_OK) result = context_->EnterRoom(this, &room);
    if (result != AV_OK) failure_ = result;
  }

  void OnEnterRoomComplete(int result) override {
    if (result != AV_OK) return OnExitRoomComplete(result);
    AVDeviceMgr& audio = *context_->GetAudioDeviceMgr();
    AVDeviceMgr& video = *context_->GetVideoDeviceMgr();
    // The callbacks are in place before the devices are selected below, so that the first sounds
    // and pictures are not missed.
    Device<AVMixDevice>(audio, DEVICE_MIX_INPUT).SetPreviewCallback(Ear::OnSound, &own_ear_);
    mix_output_ = &Device<AVMixDevice>(audio, DEVICE_MIX_OUTPUT);
    mix_output_->SetPreviewCallback(Ear::OnSound, &room_ear_);
    Device<AVRemoteVideoDevice>(video, DEVICE_REMOTE_VIDEO)
        .SetPreviewCallback([](VideoFrame* frame, void*) { Print("saw", frame->identifier); }, nullptr);

    for (const char* type : {DEVICE_MIC, DEVICE_MIX_INPUT}) audio.SelectInputDevice(Device(audio, type).GetId(), true);
    for (const char* type : {DEVICE_PLAYER, DEVICE_MIX_OUTPUT}) {
      audio.SelectOutputDevice(Device(audio, type).GetId(), true);
    }
    video.SelectInputDevice(Device(video, DEVICE_CAMERA).GetId(), true);
  }

  void OnExitRoomComplete(int result) override {
    // Clearing it keeps Run from calling View. failure_ gets a value even when the result is 0, so
    // any exit makes Run return false; a stay that SIGINT cuts short leaves it empty.
    mix_output_ = nullptr;
    failure_ = result;
  }

  void OnEndpointsUpdateInfo(AVRoom::EndpointEventId, std::vector<std::string> identifiers) override {
    for (const std::string& identifier : identifiers) mix_output_->AddDevice(identifier);
  }

  void OnPrivilegeDiffNotify(int) override {}

  // Once they all have video.
  void View() {
    // A member who has not come yet has no endpoint, which counts as having no video; Run tries
    // again at its next turn.
    const auto has_video = [room = static_cast<AVRoomMulti*>(context_->GetRoom())](const std::string& identifier) {
      AVEndpoint* const member = room->GetEndpointById(identifier);
      return member && member->HasVideo();
    };
    if (!std::ranges::all_of(viewed_, has_video)) return;
    const std::vector<AVEndpoint::View> views(viewed_.size());
    const auto done = [](std::string*, int, int result, void* viewing) { *static_cast<bool*>(viewing) = !result; };
    // A request that is accepted sets the flag, which keeps Run from asking twice while the answer
    // is out. The callback then overwrites it with the outcome, so a failed request makes it false
    // and Run asks again.
    is_viewing_ = !AVEndpoint::RequestViewList(viewed_.data(), views.data(), std::ssize(views), done, &is_viewing_);
  }

  const std::vector<std::string> viewed_;
  Ear own_ear_{"said"};
  Ear room_ear_{"heard"};
  AVContext* context_ = nullptr;
  AVMixDevice* mix_output_ = nullptr;  // while in the room
  bool is_viewing_ = false;
  std::optional<int> failure_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return std::fputs("usage: chatting_host SERVICE_URL FOLDER NAME [VIEWED...]\n", stderr), 2;
  // Into a pipe, stdout would be buffered in blocks, and a reader of the running process would get
  // its lines late.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::signal(SIGINT, [](int) { g_interrupted = true; });
  SignIn({.service_url = argv[1], .identifier = argv[3], .data_folder = argv[2]});
  SetConfigServerUrl(argv[1]);
  SetLocalConfigDirectory(argv[2]);
  // With an argc of 4 the list of viewed members is empty. A stay that failed gives the status 1,
  // apart from the 2 for wrong usage.
  return Host(argv[3], {argv + 4, argv + argc}).Run() ? 0 : 1;
}
