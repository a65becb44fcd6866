#include "call.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

// What a machine without a sound server or a camera can use instead.
struct DeviceKind {
  const char* name;
  const char* type;
  const char* option;
  const char* stand_in;
  const char* variable;
  const char* missing;
  const char* page;
  const char* forms;
  const char* list_forms;  // the entries of its list that the library takes
};

namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 50;  // how soon Ctrl-C and the end of the stay are noticed

constexpr char kLogPrefix[] = "ZOVIDUVI_";
constexpr char kSignInFailed[] = "ERROR. Sign-in failed";

int Print(const char* callback, int value) {
  std::cout << callback << ' ' << value << std::endl;
  return value;
}

// The library's log holds the cause of a failure.
fs::path LogFolder(const Options& options) {
  if (!options.data_dir.empty()) return fs::absolute(options.data_dir);
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : program.parent_path();
}

// The newest log in the folder, or the name that today's has.
fs::path LogFile(const Options& options) {
  const fs::path folder = LogFolder(options);
  std::optional<fs::directory_entry> newest;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with(kLogPrefix) || !name.ends_with(".log")) continue;
    if (!newest || entry.last_write_time(error) > newest->last_write_time(error)) newest = entry;
  }
  if (newest) return newest->path();
  const std::time_t now = std::time(nullptr);
  char date[16] = "";
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  return folder / (kLogPrefix + std::string(date) + ".log");
}

// The rest of the last line that holds `text`, from there on.
std::optional<std::string> FindInLog(const fs::path& log, std::string_view text) {
  std::ifstream file(log);
  std::optional<std::string> found;
  for (std::string line; !text.empty() && std::getline(file, line);) {
    if (const size_t at = line.find(text); at != std::string::npos) found = line.substr(at);
  }
  return found;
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

// Why the room ended a stay by itself.
const char* EndOfStay(int result) {
  switch (result) {
    case av::AV_ERR_TIMEOUT:
      return "the connection to the room server was lost, or it stopped answering";
    case av::AV_ERR_SERVER_NO_PERMISSION:
      return "the room server ended the stay without permission, such as when another host entered under the same "
             "identifier, or the member was put out";
  }
  return nullptr;
}

constexpr DeviceKind kMicrophone = {"microphone",
                                    av::DEVICE_MIC,
                                    "--mic",
                                    "tone",
                                    "VELTRO_MICROPHONES",
                                    "no sound server (PulseAudio or PipeWire) was found",
                                    "docs/media-engine.md",
                                    kMicForms,
                                    "tone, tone:HZ or wav:FILE"};
constexpr DeviceKind kSpeaker = {"speaker",
                                 av::DEVICE_PLAYER,
                                 "--speaker",
                                 "virtual",
                                 "VELTRO_SPEAKERS",
                                 "no sound server (PulseAudio or PipeWire) was found",
                                 "docs/media-engine.md",
                                 kSpeakerForms,
                                 "null, null:LABEL or wav:FILE"};
constexpr DeviceKind kCamera = {"camera",          av::DEVICE_CAMERA, "--camera",
                                "pattern",         "VELTRO_CAMERAS",  "no camera was found",
                                "docs/capture.md", kCameraForms,      "pattern, a Y4M file or a folder"};

// Why the entries of a list give no device, or empty when it has none. An audio entry of a known form is always
// listed, and a camera's file only while it exists.
std::string WhyNoneOf(const DeviceKind& kind, const std::string& list) {
  std::string why;
  std::istringstream entries(list);
  for (std::string entry; std::getline(entries, entry, ',');) {
    if (entry.empty() || entry == Options::kNone) continue;
    std::error_code error;
    std::string cause = "it is not " + std::string(kind.list_forms);
    if (&kind == &kCamera && fs::is_directory(entry, error)) {
      cause = "the folder holds no .y4m and no .pattern file";
    } else if (&kind == &kCamera) {
      cause = "there is no such file or folder";
    }
    why += (why.empty() ? "" : "; ") + entry + ": " + cause;
  }
  return why;
}

void SuggestStandIn(const DeviceKind& kind) {
  std::cerr << "veltro-call: there is no " << kind.name << " at all: ";
  const char* list = std::getenv(kind.variable);
  // The sound server's devices come after a list's, but a list of cameras hides the machine's own, even when empty.
  const std::string why = list ? WhyNoneOf(kind, list) : "";
  if (&kind == &kCamera && list) {
    std::cerr << kind.variable << " hides the machine's cameras, and " << (why.empty() ? "names none" : "gives none");
  } else if (why.empty()) {
    std::cerr << kind.missing;
  } else {
    std::cerr << kind.missing << ", and " << kind.variable << " gives none";
  }
  if (!why.empty()) std::cerr << " (" << why << ')';
  std::cerr << ". Use " << kind.option << ' ' << kind.stand_in << ", or name virtual ones in " << kind.variable
            << " (see " << kind.page << ")\n";
}

std::vector<av::AVDevice*> DevicesOfType(av::AVDeviceMgr& manager, const char* type) {
  av::AVDevice** array = nullptr;
  const int count = manager.GetDeviceByType(type, &array);
  const std::unique_ptr<av::AVDevice*[]> owner(array);
  return {array, array + count};
}

// An id ends in a NUL that no command line can carry.
std::string PlainId(const std::string& id) { return id.substr(0, id.find('\0')); }

// Whether the file begins, at `offset`, with `signature`.
bool IsSigned(const fs::path& path, std::string_view signature, size_t offset) {
  std::ifstream file(path, std::ios::binary);
  std::string found(signature.size(), '\0');
  return file.seekg(offset).read(found.data(), std::ssize(found)) && found == signature;
}

// Why a virtual device did not open, as far as its file shows; otherwise empty.
std::string FileCause(const std::string& id) {
  const auto after = [&](std::string_view prefix) { return id.starts_with(prefix) ? id.substr(prefix.size()) : ""; };
  std::error_code error;
  if (const fs::path wav = after("virtual-microphone:wav:"); !wav.empty()) {
    if (!fs::exists(wav, error)) return "there is no file " + wav.string();
    if (!IsSigned(wav, "WAVE", 8)) return wav.string() + " is not a WAVE file";
    return wav.string() + " holds no sound that can be played: 8 to 192 kHz, mono or stereo";
  }
  if (const fs::path wav = after("virtual-speaker:wav:"); !wav.empty()) {
    const fs::path folder = fs::absolute(wav).parent_path();
    if (!fs::is_directory(folder, error)) return "there is no folder " + folder.string();
    return wav.string() + " cannot be written";
  }
  if (const fs::path clip = after("virtual:"); !clip.empty() && clip != "pattern") {
    if (!fs::exists(clip, error)) return "there is no file " + clip.string();
    if (!IsSigned(clip, "YUV4MPEG2", 0)) return clip.string() + " is not a Y4M file";
    return clip.string() + " is not a 4:2:0 Y4M clip with a whole frame";
  }
  return {};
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

int Call::Run() {
  int status = Start();
  if (status == kExitSucceeded) status = Enter();
  if (status == kExitSucceeded) {
    if (options_.list_devices) {
      ListDevices();
    } else if ((status = SelectDevices()) == kExitSucceeded) {
      Stay();
    }
    if (has_device_failed_) status = kExitDevice;
    if (!Leave() && status == kExitSucceeded) status = kExitFailed;
  }
  context_->StopContext([](void*) {}, nullptr);
  for (const auto& [identifier, recorder] : recorders_)
    std::cerr << "saw " << identifier << ": " << recorder.Summary() << '\n';
  return status;
}

int Call::Start() {
  const auto on_started = [](int result, void* call) { static_cast<Call*>(call)->started_ = Print("start", result); };
  if (const int refusal = context_->StartContext(on_started, this)) on_started(refusal, this);
  Await(started_);
  if (!started_) {
    std::cerr << "veltro-call: the start was cancelled\n";
    return kExitCancelled;
  }
  if (*started_ == av::AV_OK) return kExitSucceeded;
  Fail("StartContext", *started_, kSignInFailed);
  return kExitFailed;
}

int Call::Enter() {
  av::EnterMultiRoomParam room;
  room.relation_id = options_.room;
  room.auth_buffer = options_.auth;
  if (const int refusal = context_->EnterRoom(this, &room)) OnEnterRoomComplete(refusal);
  Await(entered_);
  if (!entered_) {
    std::cerr << "veltro-call: the entry was cancelled\n";
    return kExitCancelled;
  }
  return entered_ == av::AV_OK ? kExitSucceeded : kExitFailed;
}

bool Call::Leave() {
  if (!exited_) context_->ExitRoom();  // refused only while the room is ending by itself
  while (!exited_) av::RunPendingCalls(kPollMs);
  return exited_ == av::AV_OK;
}

void Call::Await(const std::optional<int>& result) const {
  while (!result && !interrupted_) av::RunPendingCalls(kPollMs);
}

void Call::Fail(const std::string& step, int code, std::string_view cause) const {
  const fs::path log = LogFile(options_);
  std::cerr << "veltro-call: " << step << " failed with code " << code << "; ";
  if (const std::optional<std::string> line = FindInLog(log, cause)) {
    std::cerr << "the log " << log.string() << " says why: \"" << *line << "\"\n";
  } else {
    std::cerr << "the log " << log.string() << " says why, in its lines of level F\n";
  }
}

void Call::ListDevices() {
  const auto list = [](const char* label, av::AVDeviceMgr& manager, const DeviceKind& kind) {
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

int Call::SelectDevices() {
  if (exited_) return kExitSucceeded;
  av::AVDeviceMgr& audio = *context_->GetAudioDeviceMgr();
  av::AVDeviceMgr& video = *context_->GetVideoDeviceMgr();
  const auto on_operation = [](av::AVDeviceMgr*, av::AVDeviceMgr::DeviceOperation operation, const std::string& id,
                               int result,
                               void* call) { static_cast<Call*>(call)->OnDeviceOperation(operation, id, result); };
  audio.SetDeviceOperationCallback(on_operation, this);
  video.SetDeviceOperationCallback(on_operation, this);
  audio.SetDeviceDetectCallback([](av::AVDeviceMgr*, av::DetectedDeviceInfo* device, bool* is_use,
                                   void* call) { static_cast<const Call*>(call)->OnDeviceDetect(*device, *is_use); },
                                this);
  RemoteVideo().SetPreviewCallback(
      [](av::VideoFrame* frame, void* call) { static_cast<Call*>(call)->OnPicture(*frame); }, this);

  int status = Select(kSpeaker, audio, options_.speaker);
  if (status == kExitSucceeded) status = Select(kMicrophone, audio, options_.mic);
  if (status == kExitSucceeded) status = Select(kCamera, video, options_.camera);
  // A selection has only begun: the device opens, or not, later.
  const auto is_opening = [&] {
    return std::ranges::any_of(opening_, [](const auto& selection) { return !selection.second; });
  };
  while (is_opening() && !exited_ && !interrupted_) av::RunPendingCalls(kPollMs);
  return has_device_failed_ ? kExitDevice : status;
}

int Call::Select(const DeviceKind& kind, av::AVDeviceMgr& manager, const std::string& wish) {
  if (wish == Options::kNone) return kExitSucceeded;
  const std::vector<av::AVDevice*> devices = DevicesOfType(manager, kind.type);
  const auto chosen = std::ranges::find_if(devices, [&](const av::AVDevice* device) {  // the default comes first
    return wish == Options::kDefault || wish == PlainId(device->GetId());
  });
  if (chosen == devices.end()) {
    if (devices.empty()) SuggestStandIn(kind);
    if (wish == Options::kDefault) return kExitDevice;
    std::cerr << "veltro-call: there is no " << kind.name << " \"" << wish << '"';
    for (const av::AVDevice* device : devices) {
      std::cerr << (device == devices.front() ? "; there are " : ", ") << PlainId(device->GetId());
    }
    std::cerr << ". " << kind.option << " takes " << kind.forms << '\n';
    return kExitDevice;
  }

  const std::string& id = (*chosen)->GetId();
  // A tone or a file picks up neither noise nor echo, and a steady tone would be taken for both.
  if (&kind == &kMicrophone && id.starts_with("virtual-microphone:")) {
    context_->GetAudioCtrl()->EnableNS(false);
    context_->GetAudioCtrl()->EnableAEC(false);
  }
  opening_[PlainId(id)] = std::nullopt;
  kinds_[PlainId(id)] = &kind;
  const bool is_output = &kind == &kSpeaker;
  if (const int refusal = is_output ? manager.SelectOutputDevice(id, true) : manager.SelectInputDevice(id, true)) {
    opening_.erase(PlainId(id));
    std::cerr << "veltro-call: the " << kind.name << ' ' << PlainId(id) << " cannot be selected (error " << refusal
              << ")\n";
    return kExitDevice;
  }
  return kExitSucceeded;
}

// A microphone's or a speaker's outcome may come twice.
void Call::OnDeviceOperation(av::AVDeviceMgr::DeviceOperation operation, const std::string& id, int result) {
  const auto kind = kinds_.find(PlainId(id));
  if (operation != av::AVDeviceMgr::DEVICE_OPERATION_START || kind == kinds_.end()) return;
  const std::optional<int> before = std::exchange(opening_[kind->first], result);
  if (result == av::AV_OK) return;
  has_device_failed_ = true;
  if (before == result) return;
  const std::string cause = FileCause(kind->first);
  std::cerr << "veltro-call: the " << kind->second->name << ' ' << kind->first << " did not open: ";
  if (!cause.empty()) {
    std::cerr << cause << '\n';
  } else {
    std::cerr << "error " << result << "; the log " << LogFile(options_).string() << " says why\n";
  }
}

// Left to itself the library turns to each device that is plugged in, even with --mic none. Only one that was asked
// for, and is back, is welcome.
void Call::OnDeviceDetect(const av::DetectedDeviceInfo& device, bool& is_use) const {
  const auto kind = kinds_.find(PlainId(device.id));
  is_use = kind != kinds_.end() &&
           kind->second == (device.flow == av::DetectedDeviceInfo::FLOW_INPUT ? &kMicrophone : &kSpeaker);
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
  if (result != av::AV_OK) Fail("EnterRoom", result);
}

void Call::OnExitRoomComplete(int result) {
  exited_ = Print("exit", result);
  if (result == av::AV_OK) return;
  if (const char* why = EndOfStay(result)) {
    std::cerr << "veltro-call: the stay ended with code " << result << ": " << why << '\n';
  } else {
    Fail("the stay", result);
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
