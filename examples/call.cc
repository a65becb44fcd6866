#include "call.h"

#include <chrono>
#include <iostream>

namespace {

constexpr int kPollMs = 50;  // how soon Ctrl-C and the end of the stay are noticed

int Print(const char* callback, int value) {
  std::cout << callback << ' ' << value << std::endl;
  return value;
}

// The library's log holds the cause of a failure.
std::string LogFolder(const Options& options) {
  if (!options.data_dir.empty()) return std::filesystem::absolute(options.data_dir);
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "the program's folder" : program.parent_path().string();
}

void Fail(const char* step, int code, const Options& options) {
  std::cerr << "veltro-call: " << step << " failed with code " << code << "; the log in " << LogFolder(options)
            << " says why\n";
}

const char* EventName(av::AVRoom::EndpointEventId event) {
  switch (event) {
    case av::AVRoom::ENDPOINT_EVENT_ENTER:
      return "enter";
    case av::AVRoom::ENDPOINT_EVENT_EXIT:
      return "exit";
    case av::AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED:
      return "video-changed";
    case av::AVRoom::ENDPOINT_EVENT_VIDEO_EXIT:
      return "video-exit";
    case av::AVRoom::ENDPOINT_EVENT_SPEAKING_STARTED:
      return "speaking-started";
    case av::AVRoom::ENDPOINT_EVENT_SPEAKING_STOPPED:
      return "speaking-stopped";
  }
  return nullptr;
}

// What a machine without a sound server or a camera can use instead.
struct Kind {
  const char* name;
  const char* type;
  const char* option;
  const char* stand_in;
  const char* variable;
  const char* missing;
  const char* page;
};

constexpr Kind kMicrophone = {"microphone",
                              av::DEVICE_MIC,
                              "--mic",
                              "tone",
                              "VELTRO_MICROPHONES",
                              "no sound server (PulseAudio or PipeWire) was found",
                              "docs/media-engine.md"};
constexpr Kind kSpeaker = {"speaker",
                           av::DEVICE_PLAYER,
                           "--speaker",
                           "virtual",
                           "VELTRO_SPEAKERS",
                           "no sound server (PulseAudio or PipeWire) was found",
                           "docs/media-engine.md"};
constexpr Kind kCamera = {"camera",         av::DEVICE_CAMERA,     "--camera",       "pattern",
                          "VELTRO_CAMERAS", "no camera was found", "docs/capture.md"};

void SuggestStandIn(const Kind& kind) {
  std::cerr << "veltro-call: there is no " << kind.name << " at all: " << kind.missing << ". Use " << kind.option << ' '
            << kind.stand_in << ", or name virtual ones in " << kind.variable << " (see " << kind.page << ")\n";
}

std::vector<av::AVDevice*> DevicesOfType(av::AVDeviceMgr& manager, const char* type) {
  av::AVDevice** array = nullptr;
  const int count = manager.GetDeviceByType(type, &array);
  const std::unique_ptr<av::AVDevice*[]> owner(array);
  return {array, array + count};
}

// An id ends in a NUL that no command line can carry.
std::string PlainId(const std::string& id) { return id.substr(0, id.find('\0')); }

void Complain(const std::string& id, int error) {
  std::cerr << "veltro-call: cannot open " << PlainId(id) << " (error " << error << ")\n";
}

bool Select(const Kind& kind, av::AVDeviceMgr& manager, const std::string& wish) {
  if (wish == Options::kNone) return true;
  const bool is_output = kind.type == std::string_view(av::DEVICE_PLAYER);
  const std::vector<av::AVDevice*> devices = DevicesOfType(manager, kind.type);
  for (const av::AVDevice* device : devices) {  // the default comes first
    const std::string& id = device->GetId();
    if (wish != Options::kDefault && wish != PlainId(id)) continue;
    const int refusal = is_output ? manager.SelectOutputDevice(id, true) : manager.SelectInputDevice(id, true);
    if (refusal) Complain(id, refusal);
    return !refusal;
  }
  if (devices.empty()) {
    SuggestStandIn(kind);
  } else {
    std::cerr << "veltro-call: there is no " << kind.name << " \"" << wish << "\"; see --list-devices and --help\n";
  }
  return false;
}

void OnDeviceOperation(av::AVDeviceMgr*, av::AVDeviceMgr::DeviceOperation, const std::string& id, int result, void*) {
  if (result != av::AV_OK) Complain(id, result);
}

// Left to itself the library turns to each device that is plugged in, even with --mic none. Only one that was asked
// for, and is back, is welcome.
void OnDeviceDetect(av::AVDeviceMgr*, av::DetectedDeviceInfo* device, bool* is_use, void* data) {
  const Options& options = *static_cast<const Options*>(data);
  *is_use = PlainId(device->id) == (device->flow == av::DetectedDeviceInfo::FLOW_INPUT ? options.mic : options.speaker);
}

}  // namespace

Call::Call(const Options& options, const std::atomic<bool>& interrupted)
    : options_(options), interrupted_(interrupted) {
  av::SignIn({.service_url = options.service, .identifier = options.id, .data_folder = options.data_dir});
  av::SetConfigServerUrl(options.service);
  if (!options.data_dir.empty()) av::SetLocalConfigDirectory((options.data_dir / "").c_str());

  av::AVContext::Config config;
  config.sdk_app_id = 1;
  config.app_id_at3rd = "1";
  config.account_type = "1";
  config.identifier = options.id;
  context_.reset(av::AVContext::CreateContext(config));
}

bool Call::Run() {
  if (!Start()) return false;
  bool succeeded = Enter();
  if (succeeded) {
    if (options_.list_devices) {
      ListDevices();
    } else if ((succeeded = SelectDevices())) {
      Stay();
    }
    succeeded &= Leave();
  }
  context_->StopContext([](void*) {}, nullptr);
  for (const auto& [identifier, recorder] : recorders_)
    std::cerr << "saw " << identifier << ": " << recorder.Summary() << '\n';
  return succeeded;
}

bool Call::Start() {
  const auto on_started = [](int result, void* call) { static_cast<Call*>(call)->started_ = Print("start", result); };
  if (const int refusal = context_->StartContext(on_started, this)) on_started(refusal, this);
  if (Await(started_)) return true;
  if (started_) Fail("StartContext", *started_, options_);
  return false;
}

bool Call::Enter() {
  av::EnterMultiRoomParam room;
  room.relation_id = options_.room;
  room.auth_buffer = options_.auth;
  if (const int refusal = context_->EnterRoom(this, &room)) OnEnterRoomComplete(refusal);
  return Await(entered_);
}

bool Call::Leave() {
  if (!exited_) context_->ExitRoom();  // refused only while the room is ending by itself
  while (!exited_) av::RunPendingCalls(kPollMs);
  return exited_ == av::AV_OK;
}

bool Call::Await(const std::optional<int>& result) const {
  while (!result && !interrupted_) av::RunPendingCalls(kPollMs);
  return result == av::AV_OK;
}

void Call::ListDevices() {
  const auto list = [](const char* label, av::AVDeviceMgr& manager, const Kind& kind) {
    const std::vector<av::AVDevice*> devices = DevicesOfType(manager, kind.type);
    for (const av::AVDevice* device : devices) {
      std::cout << label << '\t' << PlainId(device->GetId()) << '\t' << PlainId(device->GetInfo().device_name)
                << std::endl;
    }
    if (devices.empty()) SuggestStandIn(kind);
  };
  list("mic", *context_->GetAudioDeviceMgr(), kMicrophone);
  list("speaker", *context_->GetAudioDeviceMgr(), kSpeaker);
  list("camera", *context_->GetVideoDeviceMgr(), kCamera);
}

bool Call::SelectDevices() {
  if (exited_) return true;
  av::AVDeviceMgr& audio = *context_->GetAudioDeviceMgr();
  av::AVDeviceMgr& video = *context_->GetVideoDeviceMgr();
  audio.SetDeviceOperationCallback(OnDeviceOperation, nullptr);
  audio.SetDeviceDetectCallback(OnDeviceDetect, const_cast<Options*>(&options_));
  video.SetDeviceOperationCallback(OnDeviceOperation, nullptr);
  RemoteVideo().SetPreviewCallback(
      [](av::VideoFrame* frame, void* call) { static_cast<Call*>(call)->OnPicture(*frame); }, this);

  // A tone or a file picks up neither noise nor echo, and a steady tone would be taken for both.
  if (options_.is_mic_virtual) {
    context_->GetAudioCtrl()->EnableNS(false);
    context_->GetAudioCtrl()->EnableAEC(false);
  }
  return Select(kSpeaker, audio, options_.speaker) && Select(kMicrophone, audio, options_.mic) &&
         Select(kCamera, video, options_.camera);
}

void Call::Stay() {
  const auto begin = std::chrono::steady_clock::now();
  const auto is_over = [&] {
    return options_.seconds &&
           std::chrono::steady_clock::now() - begin >= std::chrono::duration<double>(*options_.seconds);
  };
  while (!exited_ && !interrupted_ && !is_over()) {
    if (are_views_stale_ && !is_view_pending_) UpdateViews();
    av::RunPendingCalls(kPollMs);
  }
}

// Asks for everyone who has video. One request may be under way at a time.
void Call::UpdateViews() {
  are_views_stale_ = false;
  av::AVEndpoint** array = nullptr;
  const int count = static_cast<av::AVRoomMulti*>(context_->GetRoom())->GetEndpointList(&array);
  const std::unique_ptr<av::AVEndpoint*[]> members(array);
  std::vector<std::string> identifiers;
  for (int i = 0; i < count; ++i) {
    if (members[i]->HasVideo() && members[i]->GetId() != options_.id) identifiers.push_back(members[i]->GetId());
  }
  if (identifiers.empty()) return;

  const std::vector<av::AVEndpoint::View> views(identifiers.size());
  const auto on_viewing = [](std::string*, int, int result, void* call) {
    static_cast<Call*>(call)->is_view_pending_ = false;
    if (result != av::AV_OK) std::cerr << "veltro-call: viewing failed: " << result << '\n';
  };
  is_view_pending_ = true;
  if (const int refusal =
          av::AVEndpoint::RequestViewList(identifiers.data(), views.data(), std::ssize(views), on_viewing, this)) {
    on_viewing(nullptr, 0, refusal, this);
  }
}

av::AVRemoteVideoDevice& Call::RemoteVideo() {
  return *static_cast<av::AVRemoteVideoDevice*>(context_->GetVideoDeviceMgr()->GetDeviceById(av::DEVICE_REMOTE_VIDEO));
}

void Call::OnEnterRoomComplete(int result) {
  entered_ = Print("enter", result);
  if (result != av::AV_OK) Fail("EnterRoom", result, options_);
}

void Call::OnExitRoomComplete(int result) {
  exited_ = Print("exit", result);
  if (result != av::AV_OK) {
    std::cerr << "veltro-call: the stay ended with code " << result
              << ": the room server was lost (1005), or ended the stay\n";
  }
}

void Call::OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) {
  const char* name = EventName(event);
  std::cout << "endpoints " << (name ? name : std::to_string(event));
  for (const std::string& identifier : identifiers) std::cout << ' ' << identifier;
  std::cout << std::endl;
  are_views_stale_ |= event == av::AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED;
}

void Call::OnPrivilegeDiffNotify(int privilege) { Print("privilege", privilege); }

void Call::OnPicture(const av::VideoFrame& frame) {
  const auto [recorder, is_first] = recorders_.try_emplace(frame.identifier, options_.record, frame);
  // A sender may change its size, but a file cannot: have the later pictures scaled to the first one's.
  if (is_first)
    RemoteVideo().SetPreviewParam(frame.identifier, frame.desc.width, frame.desc.height, av::COLOR_FORMAT_I420);
  recorder->second.Add(frame);
}
