#include "call.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "shown.h"
#include "unnamed_members.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr int kPollMs = 50;                          // how soon Ctrl-C and the end of the stay are noticed
constexpr auto kPatience = std::chrono::seconds(3);  // before a wait is explained
constexpr auto kGrace = std::chrono::seconds(5);     // that the room has to answer a leave after a signal
constexpr auto kFollowed = std::chrono::seconds(1);  // how often the log is read as the call goes on
// A WAV speaker's file that has not grown for this long, while its speaker was open, has stopped.
constexpr auto kUnwritten = std::chrono::seconds(2);
// A microphone or a speaker that fails as it is selected is most often tried again at once, and reported again, but not
// always: the library may try it only once. A second report that has not come within this will not come.
constexpr auto kRetried = std::chrono::seconds(5);
// The bounds within which the library ends a start, an entry and a leave, whatever went wrong on the way.
constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kEntryBound = std::chrono::seconds(30);
constexpr auto kLeaveBound = std::chrono::seconds(15);

// How a waiting line names a bound: " (it gives up within 30 s)".
std::string GivesUpWithin(std::chrono::seconds bound) {
  return " (it gives up within " + std::to_string(bound.count()) + " s)";
}

const char* Meaning(int status) {
  const auto row = std::ranges::find(kStatuses, status, &StatusMeaning::status);
  return row == std::end(kStatuses) ? "" : row->meaning;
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

// The beginnings of the log's lines that give the cause of a step's failure, the likeliest first. A step's own line,
// such as "Enter Room Failed", says only that it failed, and the library logs lines of level F that harm no call, such
// as of a machine without devices.
const std::vector<std::string_view> kStartCauses = {"Sign-in failed", "StartContext failed. AV_ERR_",
                                                    "AV_ERR_INVALID_ARGUMENT. Signed in as"};
const std::vector<std::string_view> kRoomServerCauses = {"The socket to the room server ", "The room server "};
const std::vector<std::string_view> kEntryCauses = {"EnterRoom failed",
                                                    "The socket to the room server ",
                                                    "The room server ",
                                                    "NetworkProxy OnError. ",  // the service's own answer
                                                    "SERVER ERROR",
                                                    "SERVER_ERROR",
                                                    "RequestToEnterRoom failed",
                                                    "request to enter room failed",
                                                    "CreateSession failed",
                                                    "CreateAudio/Video/RoomLogic failed",
                                                    "Enum audio device failed",
                                                    "Enum video device failed",
                                                    "ERROR. Init failed"};
const std::vector<std::string_view> kLeaveCauses = {"ExitRoom failed", "ExitRoom. ERROR",
                                                    "The socket to the room server ", "The room server "};
const std::vector<std::string_view>& kStayCauses = kRoomServerCauses;
// A try of a look-up of names that failed; it is tried again for about 11 s.
constexpr std::string_view kLookUpFailure = "TinyId2OpenId failed";

// A path in a line, in quotes; the line shows it as it shows a name.
std::string InQuotes(const fs::path& path) { return '"' + path.string() + '"'; }

// A WAV speaker's file, such as the virtual speaker's playback.wav, is a recording: the file that the id of such a
// speaker names, and nothing for any other device.
std::optional<fs::path> RecordedFile(const std::string& id, const DeviceKind& kind) {
  const std::string wav = kSpeaker.prefix + std::string("wav:");
  if (&kind != &kSpeaker || !id.starts_with(wav)) return std::nullopt;
  return id.substr(wav.size());
}

// The seconds of sound that a WAV file's header gives, or nothing where it has no header that can be read.
std::optional<double> SoundIn(const fs::path& path) {
  std::error_code error;
  const File file = OpenRegularFile(path, "rb", error);
  if (!file) return std::nullopt;
  std::string header(4096, '\0');
  header.resize(std::fread(header.data(), 1, header.size(), file.get()));
  const auto number = [&](size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(header[at + i]);
    return value;
  };
  if (header.size() < 12 || header.compare(0, 4, "RIFF") != 0 || header.compare(8, 4, "WAVE") != 0) return std::nullopt;
  uint64_t bytes_per_second = 0;
  for (size_t at = 12; at + 8 <= header.size(); at += 8 + ((number(at + 4, 4) + 1) & ~uint64_t{1})) {
    const uint64_t size = number(at + 4, 4);
    if (header.compare(at, 4, "fmt ") == 0 && at + 20 <= header.size()) bytes_per_second = number(at + 16, 4);
    if (header.compare(at, 4, "data") == 0) {
      if (bytes_per_second == 0) return std::nullopt;
      return static_cast<double>(size) / static_cast<double>(bytes_per_second);
    }
  }
  return std::nullopt;
}

// Why the room ended a stay by itself. The room server puts a member out with a word of its own, which the log tells
// by the handler that took it; else it no longer takes the member's commands, which it does to the older of two stays
// of one member when the same member enters again, but also where it refuses a hello, or where the log could not take
// the line on a word that put the member out.
const char* EndOfStay(int result, const RunLog& log) {
  switch (result) {
    case av::AV_ERR_TIMEOUT:
      return "the connection to the room server was lost, or it stopped answering";
    case av::AV_ERR_SERVER_NO_PERMISSION:
      if (log.IsErrorFrom("AV_ERR_SERVER_NO_PERMISSION", "OnServerKickOut"))
        return "the room server put this member out";
      return "the room server no longer took this member's commands, as when the same member enters the room again "
             "(another call with the same --id)";
  }
  return nullptr;
}

std::vector<av::AVDevice*> DevicesOfType(av::AVDeviceMgr& manager, const char* type) {
  av::AVDevice** array = nullptr;
  const int count = manager.GetDeviceByType(type, &array);
  const std::unique_ptr<av::AVDevice*[]> owner(array);
  return {array, array + count};
}

// An id ends in a NUL that no command line can carry.
std::string PlainId(const std::string& id) { return id.substr(0, id.find('\0')); }

// The device that a name stands for: the one of that id, the one that the library made of that entry of its list, or
// the first that it made of a folder's.
av::AVDevice* Find(const std::vector<av::AVDevice*>& devices, const DeviceKind& kind, const std::string& name) {
  if (name == Options::kDefault) return devices.empty() ? nullptr : devices.front();  // the default comes first
  const auto first = [&](const auto& is) {
    const auto found =
        std::ranges::find_if(devices, [&](const av::AVDevice* device) { return is(PlainId(device->GetId())); });
    return found == devices.end() ? nullptr : *found;
  };
  const std::string made = kind.prefix + name;
  if (av::AVDevice* device = first([&](const std::string& id) { return id == name || id == made; })) return device;
  const std::string beneath = kind.prefix + (fs::path(name) / "").string();
  return first([&](const std::string& id) { return id.starts_with(beneath); });
}

// The library's line on an entry of the kind's list that gives no device, such as `"tone:99999"`, or on any.
std::optional<std::string> Refusal(const RunLog& log, const DeviceKind& kind, const std::string& entry = {}) {
  return log.FindError(std::string(kind.variable) + ": \"" + entry);
}

// Where the log tells the cause of a failure, when no line of it can be quoted.
std::string WhereWhy(const RunLog& log) {
  if (const std::optional<fs::path> path = log.path()) {
    return log.FindError("") ? "the log " + path->string() + " says why, in its lines of level F"
                             : "see the log " + path->string() + ", which holds no line of level F of this run";
  }
  if (const std::string unread = log.unread(); !unread.empty()) return "the log cannot be read back: " + unread;
  const std::vector<fs::path> folders = log.folders();
  std::string told = folders.size() > 1 ? "nothing says why: the log could be written neither"
                                        : "nothing says why: the log could not be written";
  for (const fs::path& folder : folders) told += (folder == folders.front() ? " in " : " nor in ") + folder.string();
  return told;
}

// Of a failure that the log holds no line on, where it could not take one.
std::string NoLineWhy(const RunLog& log) {
  if (const std::optional<fs::path> path = log.path()) return "the log " + path->string() + " holds no line on why";
  return WhereWhy(log);
}

// A machine without a sound server or a camera has none, but virtual ones can stand in.
void TellNone(Line&& err, const DeviceKind& kind, const RunLog& log) {
  const char* list = std::getenv(kind.variable);
  err << "there is no " << kind.name << " at all";
  if (list && *list) err << ", and " << kind.variable << "=\"" << list << "\" gives none";
  err << ". Use " << kind.option << ' ' << kind.stand_in << ", or name virtual ones in " << kind.variable << " (see "
      << kind.page << ")";
  if (const std::optional<std::string> line = Refusal(log, kind)) {
    err << "; the log says why: ";
    err.Quote(*line);
  }
}

}  // namespace

Call::Call(const Options& options, const std::atomic<int>& signal)
    : options_(options), signal_(signal), log_(options.data_dir) {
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

// The call as a host makes it: start, enter, choose the devices, stay while hearing and seeing the others, leave, stop.
int Call::Run() {
  int status = Start();
  if (status == kExitSucceeded) status = Enter();
  if (status == kExitSucceeded) {
    if (options_.list_devices) {
      ListDevices();
    } else if ((status = SelectDevices()) == kExitSucceeded) {
      Stay();
      TellPlaybackStop();
      TellLosses();
      if (has_device_failed_) status = kExitDevice;  // such as a device that failed or was lost later
    }
    if (!Leave() && status == kExitSucceeded) status = exited_ ? kExitFailed : kExitCancelled;
  }
  log_.NoteThreads();  // the stop ends the library's threads, whose lines are yet to be judged
  context_->StopContext([](void*) {}, nullptr);
  // Its end writes out the lines that the log held back, such as a member named a moment before the stay ended, which
  // what follows reads.
  context_.reset();
  for (const auto& [identifier, recorder] : recorders_) Err() << "saw " << identifier << ": " << recorder.Summary();
  FollowLog();
  // Members the room listed and that could not be named, or a look-up of names that failed and, still being tried, has
  // given no event. Each member counts once, however often it came back, and so does each that the host was told of
  // while the log could not take the lines on it.
  const UnnamedMembers::Count unnamed =
      unnamed_.Counted(stay_end_ ? std::optional(*stay_end_ - kPatience) : std::nullopt);
  const bool is_unnamed =
      unnamed.total() > 0 || (stayed_ && met_.empty() && log_.FindError(kLookUpFailure).has_value());
  // Such as a newcomer who mistyped the room, or whose partner failed. The room names the others a moment after the
  // entry, which a short stay may not outlast.
  if (stayed_ && met_.empty() && !is_unnamed) {
    Line told = Err();
    told << "met nobody in room " << options_.room;
    if (*stayed_ < kPatience) {
      told.precision(1);
      told << std::fixed << ", in a stay of " << stayed_->count()
           << " s that may have been too short to learn who else was there";
    }
  }
  if (is_unnamed) TellUnnamed(unnamed);
  if (!cut_short_.empty()) Err() << cut_short_;
  if (TellVideoStop() && status == kExitSucceeded) status = kExitFailed;
  if (has_recording_failed_ && status == kExitSucceeded) status = kExitRecording;
  if (is_unnamed && status == kExitSucceeded) status = kExitUnnamed;
  Err() << "status " << status << ": " << Meaning(status);
  return status;
}

int Call::Start() {
  const auto on_started = [](int result, void* call) {
    Call& self = *static_cast<Call*>(call);
    self.Out() << "start result " << result;
    self.started_ = result;
  };
  if (const int refusal = context_->StartContext(on_started, this)) on_started(refusal, this);
  // Each waiting line names the bound within which the library ends what it waits for.
  Await(started_, ("the service to sign in" + GivesUpWithin(kStartBound)).c_str());
  if (!started_) {
    Err() << "the start was cancelled by " << SignalName();
    return kExitCancelled;
  }
  if (*started_ == av::AV_OK) return kExitSucceeded;
  Fail("StartContext", *started_, kStartCauses);
  return kExitFailed;
}

int Call::Enter() {
  av::EnterMultiRoomParam room;
  room.relation_id = options_.room;
  room.auth_buffer = options_.auth;
  if (const int refusal = context_->EnterRoom(this, &room)) OnEnterRoomComplete(refusal);
  // The library lists the machine's devices, then applies to the service for the room, sending the application again
  // while no answer comes, then joins the room server. A sound server that stalls holds up the first.
  Await(entered_,
        ("the entry: the sound server to list its devices, the service to grant the room, then the room server to let "
         "this member in" +
         GivesUpWithin(kEntryBound))
            .c_str());
  if (!entered_) {
    Err() << "the entry was cancelled by " << SignalName();
    return kExitCancelled;
  }
  return entered_ == av::AV_OK ? kExitSucceeded : kExitFailed;
}

// Selects each device that was asked for, then waits until each has answered, and names every one that failed.
int Call::SelectDevices() {
  av::AVDeviceMgr& audio = Manager(kMicrophone);
  const auto on_operation = [](av::AVDeviceMgr*, av::AVDeviceMgr::DeviceOperation operation, const std::string& id,
                               int result,
                               void* call) { static_cast<Call*>(call)->OnDeviceOperation(operation, id, result); };
  audio.SetDeviceOperationCallback(on_operation, this);
  Manager(kCamera).SetDeviceOperationCallback(on_operation, this);
  Manager(kCamera).SetDeviceChangeCallback(
      [](av::AVDeviceMgr*, void* call) { static_cast<Call*>(call)->NoteCameras(); }, this);
  audio.SetDeviceDetectCallback([](av::AVDeviceMgr*, av::DetectedDeviceInfo* device, bool* is_use,
                                   void* call) { static_cast<Call*>(call)->OnDeviceDetect(*device, *is_use); },
                                this);
  RemoteVideo().SetPreviewCallback(
      [](av::VideoFrame* frame, void* call) { static_cast<Call*>(call)->OnPicture(*frame); }, this);

  is_selecting_ = true;
  bool is_found = Select(kSpeaker, options_.speaker);
  is_found &= Select(kMicrophone, options_.mic);
  is_found &= Select(kCamera, options_.camera);
  // A selection has only begun: the device opens, or not, later, and one that failed may open when it is tried again.
  const auto is_opening = [&] {
    return std::ranges::any_of(selections_, [](const auto& selection) { return !IsSettled(selection.second); });
  };
  // A sound server that stalls holds them up.
  const auto still_opening = [&] {
    std::vector<std::string> devices;
    for (const auto& [id, selection] : selections_) {
      if (!IsSettled(selection)) devices.push_back("the " + std::string(selection.kind->name) + ' ' + id);
    }
    std::string told;
    for (size_t i = 0; i < devices.size(); ++i) {
      told += (i == 0 ? "" : i + 1 == devices.size() ? " and " : ", ") + devices[i];
    }
    return told + " to open";
  };
  Await([&] { return !is_opening() || exited_.has_value(); }, still_opening);
  is_selecting_ = false;
  for (auto& [id, selection] : selections_) TellFailure(id, selection);
  if (is_opening() && signal_) {
    Err() << SignalName() << " came while the devices were opening";
    return kExitCancelled;
  }
  return is_found && !has_device_failed_ ? kExitSucceeded : kExitDevice;
}

void Call::Stay() {
  const auto begin = steady_clock::now();
  const auto is_over = [&] {
    return options_.seconds && steady_clock::now() - begin >= std::chrono::duration<double>(*options_.seconds);
  };
  while (!exited_ && !signal_ && !is_over()) {
    if (are_views_stale_ && !is_view_pending_) UpdateViews();
    Tend();
    NoteRecordings();
    av::RunPendingCalls(kPollMs);
  }
  stayed_ = steady_clock::now() - begin;
  stay_end_ = std::chrono::system_clock::now();
  if (options_.seconds && !exited_ && !is_over()) {
    std::ostringstream told;
    told.precision(1);
    told << std::fixed << SignalName() << " cut the stay short, after " << stayed_->count() << " of "
         << *options_.seconds << " s";
    cut_short_ = told.str();
  }
}

// False where the room did not let the member go, or ended the stay itself; the leave is not answered then.
bool Call::Leave() {
  if (!exited_) {
    // The members who were there as the room was entered may not have been reported yet.
    std::vector<std::string> identifiers;
    for (av::AVEndpoint* member : Members()) identifiers.push_back(member->GetId());
    NoteMembers(identifiers);
    is_leaving_ = true;
    // Refused only while the room is ending by itself.
    if (context_->ExitRoom() != av::AV_OK) is_leaving_ = false;
  }
  Await(exited_, ("the room to let this member leave" + GivesUpWithin(kLeaveBound)).c_str(), true);
  if (!exited_) {
    Err() << "the room did not answer the leave within " << kGrace.count() << " s of " << SignalName();
  }
  return exited_ == av::AV_OK;
}

void Call::Await(const std::optional<int>& result, const char* waiting_for, bool outlasts_signal) {
  Await([&] { return result.has_value(); }, [&] { return std::string(waiting_for); }, outlasts_signal);
}

void Call::Await(const std::function<bool()>& is_done, const std::function<std::string()>& waiting_for,
                 bool outlasts_signal) {
  auto tell = steady_clock::now() + kPatience;
  std::optional<steady_clock::time_point> end;  // once a signal has come
  bool is_told = false;
  for (; !is_done(); av::RunPendingCalls(kPollMs)) {
    Tend();
    const auto now = steady_clock::now();
    if (signal_ && !end) {
      if (!outlasts_signal) return;
      end = now + kGrace;
      tell = now + std::chrono::seconds(1);
      is_told = false;
    }
    if (end && now >= *end) return;
    if (is_told || now < tell) continue;
    if (end) {
      Err() << "waiting for " << waiting_for() << ", for at most "
            << std::chrono::ceil<std::chrono::seconds>(*end - now).count()
            << " s more; another Ctrl-C or SIGTERM ends the program at once";
    } else {
      Err() << "waiting for " << waiting_for() << "; Ctrl-C ends the wait"
            << (outlasts_signal ? " within " + std::to_string(kGrace.count()) + " s" : "");
    }
    is_told = true;
  }
}

const char* Call::SignalName() const { return signal_ == SIGTERM ? "SIGTERM" : "Ctrl-C"; }

void Call::ListDevices() {
  for (const DeviceKind* kind : {&kMicrophone, &kSpeaker, &kCamera}) {
    const std::vector<av::AVDevice*> devices = DevicesOfType(Manager(*kind), kind->type);
    for (const av::AVDevice* device : devices) {
      Line line = Out();
      line << std::string_view(kind->option).substr(2);
      line.Tab();
      line << PlainId(device->GetId());
      line.Tab();
      line << PlainId(device->GetInfo().device_name);
    }
    if (devices.empty()) TellNone(Err(), *kind, log_);
  }
}

// False when the library has no such device, or refuses it.
bool Call::Select(const DeviceKind& kind, const std::string& wish) {
  if (wish == Options::kNone) return true;
  av::AVDeviceMgr& manager = Manager(kind);
  const std::vector<av::AVDevice*> devices = DevicesOfType(manager, kind.type);
  const av::AVDevice* chosen = Find(devices, kind, wish);
  if (!chosen && wish == Options::kDefault) {
    TellNone(Err(), kind, log_);
    return false;
  }
  if (const std::optional<std::string> line =
          chosen ? std::nullopt : Refusal(log_, kind, Unprefixed(kind, wish) + '"')) {
    // The line names the list, which the user may never have set: the name came from the option.
    Line told = Err();
    told << "there is no " << kind.name << " \"" << wish << "\": " << kind.option << " put it into " << kind.variable
         << ", the list of virtual devices that the library reads, and the log says why: ";
    told.Quote(*line);
    return false;
  }
  // The library says nothing of a camera's file that is not there: it is plugged in when it comes.
  if (const std::optional<std::string> file = chosen || &kind != &kCamera ? std::nullopt : ListEntry(kind, wish);
      file && *file != kCamera.stand_in) {
    std::error_code error;
    const fs::file_type type = fs::status(*file, error).type();
    Line line = Err();
    line << "there is no camera \"" << wish << "\": ";
    if (type == fs::file_type::not_found) {
      line << "there is no file " << *file;
    } else if (type == fs::file_type::directory) {
      line << "the folder " << *file << " holds no regular file named *.y4m or *.pattern";
    } else {
      line << *file << " is not a regular file";
    }
    return false;
  }
  if (!chosen) {
    Line line = Err();
    line << "there is no " << kind.name << " \"" << wish << "\"; there are ";
    for (const av::AVDevice* device : devices)
      line << (device == devices.front() ? "" : ", ") << PlainId(device->GetId());
    line << (devices.empty() ? "none" : "") << ". " << kind.option << " takes " << kind.forms;
    return false;
  }

  const std::string& id = chosen->GetId();
  if (&kind == &kSpeaker && !options_.record.empty() && !options_.speaker_records) {
    Err() << "--record writes playback.wav only through --speaker virtual; the speaker " << PlainId(id)
          << " writes none there";
  }
  // A tone or a file picks up neither noise nor echo, and a steady tone would be taken for both.
  if (&kind == &kMicrophone && id.starts_with(kMicrophone.prefix)) {
    context_->GetAudioCtrl()->EnableNS(false);
    context_->GetAudioCtrl()->EnableAEC(false);
  }
  selections_[PlainId(id)] = {.kind = &kind};
  const int refusal = &kind == &kSpeaker ? manager.SelectOutputDevice(id, true) : manager.SelectInputDevice(id, true);
  if (refusal != av::AV_OK) {
    selections_.erase(PlainId(id));
    Err() << "the " << kind.name << ' ' << PlainId(id) << " cannot be selected: error " << refusal;
    return false;
  }
  return true;
}

av::AVDeviceMgr& Call::Manager(const DeviceKind& kind) {
  return *(&kind == &kCamera ? context_->GetVideoDeviceMgr() : context_->GetAudioDeviceMgr());
}

// A microphone's or a speaker's outcome may come twice.
void Call::OnDeviceOperation(av::AVDeviceMgr::DeviceOperation operation, const std::string& id, int result) {
  const auto found = selections_.find(PlainId(id));
  if (operation != av::AVDeviceMgr::DEVICE_OPERATION_START || found == selections_.end()) return;
  Selection& selection = found->second;
  const auto now = steady_clock::now();
  if (result == av::AV_OK && selection.result != av::AV_OK) selection.opened = now;
  if (result != av::AV_OK) selection.failed = now;
  selection.result = result;
  ++selection.starts;
  // One that fails as it is selected may open when it is tried again: only its last outcome then counts.
  if (result != av::AV_OK && !is_selecting_) TellFailure(found->first, selection);
}

// A device that opened goes on; one that did not is judged once it has been tried again, or will not be.
bool Call::IsSettled(const Selection& selection) {
  if (!selection.result) return false;
  if (*selection.result == av::AV_OK || selection.kind == &kCamera || selection.starts >= 2) return true;
  return steady_clock::now() - selection.failed >= kRetried;
}

// Left to itself the library turns to each device that is plugged in, even with --mic none. Only one that was asked
// for, and is back, is welcome. One that had opened and goes, as when its sound server goes away, is lost.
void Call::OnDeviceDetect(const av::DetectedDeviceInfo& device, bool& is_use) {
  const auto selection = selections_.find(PlainId(device.id));
  if (!device.is_added && selection != selections_.end() && selection->second.result == av::AV_OK) {
    selection->second.is_gone = true;
  }
  is_use = selection != selections_.end() &&
           selection->second.kind == (device.flow == av::DetectedDeviceInfo::FLOW_INPUT ? &kMicrophone : &kSpeaker);
}

// The library's log names the device that failed, by its id or by the entry of the list that it was made of. A failure
// that is told sets the status.
void Call::TellFailure(const std::string& id, Selection& selection) {
  if (!selection.result || *selection.result == av::AV_OK || std::exchange(selection.is_told, true)) return;
  has_device_failed_ = true;
  std::optional<std::string> line = log_.FindError(id);
  if (!line) line = log_.FindError(id.substr(id.find(':') + 1));
  // A camera's own thread, which the log does not tell by the camera's name.
  if (!line && selection.kind == &kCamera) line = log_.FindError("The capture thread cannot be made: ");
  Line told = Err();
  told << "the " << selection.kind->name << ' ' << id << " did not open, with code " << *selection.result;
  if (line) {
    told << "; the log says why: ";
    told.Quote(*line);
  } else {
    told << "; " << WhereWhy(log_);
  }
}

// The library tells a host of no speaker that it lost as it played, as when its file could not be written; its log
// does, with the cause, where it can be written. A recording is written by its speaker all along, silence too, for as
// long as it is open, and its header tells how much sound it holds: one that has not grown for a while as the stay
// ends, its speaker still open, has stopped, wherever it stopped and whatever the log says. A speaker on a loaded
// machine falls behind, and may hold much less sound than it played, but it goes on writing to the last. A room that
// ends the stay by itself may close the speaker as it does: the file is judged as it was when the exit came. Time in
// which the process was stopped, as by Ctrl-Z until `fg`, is no stillness: nothing wrote then, and the speaker may
// write only a moment after the process goes on.
void Call::TellPlaybackStop() {
  if (!exited_) NoteRecordings();
  const auto ended = running_.Turn();
  std::map<std::string, std::optional<std::string>> losses;  // the log's line on each recording's, by id
  for (const auto& [id, selection] : selections_) {
    if (selection.result == av::AV_OK && RecordedFile(id, *selection.kind)) losses[id] = LossLine(id, kSpeaker);
  }
  // One without a line is watched until it has grown since the stay ended, or has been still for long enough.
  const auto is_watched = [&](const auto& loss) {
    const Selection& selection = selections_.at(loss.first);
    return !loss.second && selection.size && selection.grown <= ended &&
           running_.Ran(selection.grown, running_.Turn()) < kUnwritten;
  };
  while (!exited_ && std::ranges::any_of(losses, is_watched)) {
    Tend();
    av::RunPendingCalls(kPollMs);
    if (!exited_) NoteRecordings();
  }

  const auto last = room_ended_.value_or(steady_clock::now());  // while the speaker was surely open
  for (const auto& [id, loss] : losses) {
    const Selection& selection = selections_.at(id);
    const fs::path file = *RecordedFile(id, kSpeaker);
    const std::optional<std::string> line = loss ? loss : LossLine(id, kSpeaker);
    const std::optional<double> sound = SoundIn(file);
    const bool is_stopped = selection.size && running_.Ran(selection.grown, last) >= kUnwritten;
    if (!line && !(is_stopped && sound)) continue;
    has_recording_failed_ = true;
    Line told = Err();
    told << "the recording " << InQuotes(file) << " stopped";
    if (line) {
      told << ": the log says why: ";
      told.Quote(*line);
    } else {
      const std::chrono::duration<double> played = running_.Ran(selection.opened, std::min(last, ended));
      told.precision(2);
      told << std::fixed << " after " << *sound << " s of sound";
      told.precision(1);
      told << ", of " << played.count() << " s that its speaker played; no line of the log says why";
    }
  }
}

// Takes note of the size of each recording whose speaker has opened, and of when it was last seen to grow, or first
// seen: a file is judged only once it has been watched for a while.
void Call::NoteRecordings() {
  const auto now = running_.Turn();
  for (auto& [id, selection] : selections_) {
    const std::optional<fs::path> file = RecordedFile(id, *selection.kind);
    if (!file || selection.result != av::AV_OK) continue;
    std::error_code unknown;
    const std::uintmax_t size = fs::file_size(*file, unknown);
    if (unknown) continue;
    if (!selection.size || size > *selection.size) selection.grown = now;
    selection.size = size;
  }
}

// A camera that had opened and is no longer listed is lost.
void Call::NoteCameras() {
  const std::vector<av::AVDevice*> cameras = DevicesOfType(Manager(kCamera), kCamera.type);
  for (auto& [id, selection] : selections_) {
    const auto is_this = [&](const av::AVDevice* camera) { return PlainId(camera->GetId()) == id; };
    if (selection.kind == &kCamera && selection.result == av::AV_OK && std::ranges::none_of(cameras, is_this)) {
      selection.is_gone = true;
    }
  }
}

// Nor does the library tell a host of any other device that stopped as it ran; its log does, where it can be written,
// as it tells a microphone or a speaker of a sound server that went away, or a camera whose file or node went. The
// library also tells the host that such a device went, as it does of any that is unplugged, which tells the loss where
// the log could not take its line, as on a full disk.
void Call::TellLosses() {
  for (const auto& [id, selection] : selections_) {
    // One that failed is told already, and so is a recording.
    if (selection.result != av::AV_OK || RecordedFile(id, *selection.kind)) continue;
    const std::optional<std::string> line = LossLine(id, *selection.kind);
    if (!line && !selection.is_gone) continue;
    has_device_failed_ = true;
    Line told = Err();
    told << "the " << selection.kind->name << ' ' << id << " was lost during the call; ";
    if (line) {
      told << "the log says why: ";
      told.Quote(*line);
    } else {
      told << NoLineWhy(log_);
    }
  }
}

// This run's line on the loss of a device that had opened. A microphone's or a speaker's names its id, and may add the
// cause; a camera's names its file or node, the id's part after its prefix. Only one device of a kind runs at a time.
std::optional<std::string> Call::LossLine(const std::string& id, const DeviceKind& kind) const {
  if (&kind == &kCamera) return log_.FindError("AVCameraEvt_Log : " + id.substr(id.find(':') + 1));
  const std::string lost = "Audio device lost: " + id;
  const std::optional<std::string> line = log_.FindError(lost);
  // Not that of a device whose id begins with this one's, such as "pulse-source:speakers.monitor".
  if (!line || (*line != Shown(lost) && !line->starts_with(Shown(lost + ": ")))) return std::nullopt;
  return line;
}

// Asks for everyone who has video. One request may be under way at a time.
void Call::UpdateViews() {
  are_views_stale_ = false;
  std::vector<std::string> identifiers;
  for (av::AVEndpoint* member : Members()) {
    if (member->HasVideo() && member->GetId() != options_.id) identifiers.push_back(member->GetId());
  }
  if (identifiers.empty()) return;

  const std::vector<av::AVEndpoint::View> views(identifiers.size());
  const auto on_viewing = [](std::string*, int, int result, void* call) {
    static_cast<Call*>(call)->is_view_pending_ = false;
    if (result != av::AV_OK) static_cast<Call*>(call)->Err() << "viewing failed: " << result;
  };
  is_view_pending_ = true;
  if (const int refusal =
          av::AVEndpoint::RequestViewList(identifiers.data(), views.data(), std::ssize(views), on_viewing, this)) {
    on_viewing(nullptr, 0, refusal, this);
  }
}

std::vector<av::AVEndpoint*> Call::Members() {
  av::AVEndpoint** array = nullptr;
  const int count = static_cast<av::AVRoomMulti*>(context_->GetRoom())->GetEndpointList(&array);
  const std::unique_ptr<av::AVEndpoint*[]> owner(array);
  return {array, array + count};
}

av::AVRemoteVideoDevice& Call::RemoteVideo() {
  return *static_cast<av::AVRemoteVideoDevice*>(context_->GetVideoDeviceMgr()->GetDeviceById(av::DEVICE_REMOTE_VIDEO));
}

Line::~Line() {
  Seal();
  to_ << shown_ + '\n' << std::flush;
}

void Line::Tab() {
  Seal();
  shown_ += '\t';
}

void Line::Quote(std::string_view logged) {
  Seal();
  shown_ += '"' + Shown(logged, true) + '"';
}

void Line::Seal() {
  shown_ += Shown(str());
  str({});
}

Line Call::Out() const { return {std::cout, options_.id}; }

Line Call::Err() const { return {std::cerr, options_.id}; }

void Call::Fail(const std::string& step, int code, const std::vector<std::string_view>& causes) const {
  Line told = Err();
  told << step << " failed with code " << code << "; ";
  if (const std::optional<std::string> line = log_.FindError(causes)) {
    told << "the log " << log_.path()->string() << " says why: ";
    told.Quote(*line);
  } else {
    told << WhereWhy(log_);
  }
}

void Call::OnEnterRoomComplete(int result) {
  Out() << "enter result " << result;
  entered_ = result;
  if (result != av::AV_OK) Fail("EnterRoom", result, kEntryCauses);
}

void Call::OnExitRoomComplete(int result) {
  Out() << "exit result " << result;
  exited_ = result;
  if (!is_leaving_) {
    NoteRecordings();  // as the room ends the stay, which may close the speaker
    room_ended_ = steady_clock::now();
  }
  if (result == av::AV_OK) return;
  if (is_leaving_) {
    if (result == av::AV_ERR_TIMEOUT) {
      Err() << "the leave ended with code " << result
            << ": the room server did not answer it, or the connection to it was lost";
    } else {
      Fail("the leave", result, kLeaveCauses);
    }
  } else if (const char* why = EndOfStay(result, log_)) {
    Err() << "the stay ended with code " << result << ": " << why;
  } else {
    Fail("the stay", result, kStayCauses);
  }
}

void Call::OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) {
  const char* name = EventName(event);
  const std::string told = "endpoints " + (name ? name : std::to_string(event));
  // A name may hold spaces, so each has a line of its own. The room reports a member that it could not name by an empty
  // one, as it enters and as it leaves.
  if (identifiers.empty()) Out() << told;
  const auto unnamed = static_cast<size_t>(std::ranges::count(identifiers, std::string()));
  // The log's line on such a member has been written, and the log's file may start over before it is read again.
  const auto at = std::chrono::system_clock::now();
  if (unnamed > 0) FollowLog();
  for (const std::string& identifier : identifiers) {
    if (identifier.empty()) {
      Out() << told << ", of a member who could not be named";
    } else {
      Out() << told << ' ' << identifier;
    }
  }
  const auto others = static_cast<size_t>(std::ranges::count_if(
      identifiers, [&](const std::string& identifier) { return !identifier.empty() && identifier != options_.id; }));
  unnamed_.Told(event == av::AVRoom::ENDPOINT_EVENT_ENTER  ? UnnamedMembers::Event::kEnter
                : event == av::AVRoom::ENDPOINT_EVENT_EXIT ? UnnamedMembers::Event::kExit
                                                           : UnnamedMembers::Event::kOther,
                unnamed, others, at);
  if (event == av::AVRoom::ENDPOINT_EVENT_ENTER) NoteMembers(identifiers);
  are_views_stale_ |= event == av::AVRoom::ENDPOINT_EVENT_VIDEO_CHANGED;
}

void Call::NoteMembers(const std::vector<std::string>& identifiers) {
  for (const std::string& identifier : identifiers) {
    if (!identifier.empty() && identifier != options_.id) met_.insert(identifier);
  }
}

// The video that stopped during the call, as when its thread was refused or a codec could not be made, which only the
// log tells. True if any did.
bool Call::TellVideoStop() const {
  constexpr std::pair<std::string_view, std::string_view> kStops[] = {
      {"Video encoding stopped: ", "the camera's pictures were no longer sent"},
      {"Video decoding stopped: its ", "the members' pictures were no longer shown"},
      {"Video decoding stopped: a member's ", "a member's pictures were no longer shown"},
  };
  bool is_stopped = false;
  for (const auto& [cause, what] : kStops) {
    const std::optional<std::string> line = log_.FindError(cause);
    if (!line) continue;
    is_stopped = true;
    Line told = Err();
    told << what << "; the log says why: ";
    told.Quote(*line);
  }
  return is_stopped;
}

// How many members could not be named, and of how many of them the look-up had not ended, or that one could not be
// named yet, and the log's line that says why, such as a look-up that the service refused with its code, or that could
// not have a descriptor, or one that the service has not answered: the line on a member counted, where there is one.
// Where the log could not take the lines on a member that the host was told of, it holds no line on why.
void Call::TellUnnamed(const UnnamedMembers::Count& unnamed) const {
  const size_t members = unnamed.total();
  const size_t unended = std::min(unnamed.unended, members);
  Line told = Err();
  if (met_.empty()) told << "met nobody by name in room " << options_.room << ": ";
  if (members == 0) {
    told << "the look-up of a member's name failed, and was still being tried as the stay ended; ";
  } else {
    told << members << (members == 1 ? " member" : " members");
    if (!met_.empty()) told << " in room " << options_.room;
    told << " could not be named";
    if (unended == members) {
      told << (members == 1 ? " before its look-up ended" : " before their look-ups ended");
    } else if (unended > 0) {
      told << ", " << unended << " of them before " << (unended == 1 ? "its look-up" : "their look-ups") << " ended";
    }
    told << "; ";
  }
  // Of a member counted that the log holds no line on, another's line would mislead: any line on why is sought only
  // where none was counted.
  if (const std::optional<std::string> line = unnamed.cause ? unnamed.cause
                                              : members > 0 ? std::nullopt
                                                            : log_.FindError(kUnnamedCauses)) {
    told << "the log " << log_.path()->string() << " says why: ";
    told.Quote(*line);
  } else if (members > 0) {
    told << NoLineWhy(log_);
  } else {
    told << WhereWhy(log_);
  }
}

// As the main loop turns. Notes the threads, such as a speaker's, which may end with a loss that only the log tells,
// and now and then reads what the log has gained, before its file may start over.
void Call::Tend() {
  running_.Turn();
  log_.NoteThreads();
  if (steady_clock::now() - followed_ >= kFollowed) FollowLog();
}

// Reads the lines that the log has gained, for the members whom they tell of.
void Call::FollowLog() {
  const auto began = std::chrono::system_clock::now();
  log_.Follow([this](const RunLog::Logged& line) { unnamed_.Read(line); },
              [this] { unnamed_.StartOver(read_to_end_); });
  read_to_end_ = began;
  followed_ = steady_clock::now();
}

void Call::OnPrivilegeDiffNotify(int privilege) { Out() << "privilege " << privilege; }

void Call::OnPicture(const av::VideoFrame& frame) {
  const auto [recorder, is_first] = recorders_.try_emplace(frame.identifier, options_.record, frame);
  VideoRecorder& recording = recorder->second;
  // A sender may change its size, but a file cannot: have the later pictures scaled to the first one's.
  if (is_first) {
    RemoteVideo().SetPreviewParam(frame.identifier, frame.desc.width, frame.desc.height, av::COLOR_FORMAT_I420);
    if (const fs::path file = recording.unwritten(); !file.empty()) {
      has_recording_failed_ = true;
      Err() << "cannot write " << InQuotes(file) << ": " << recording.failure().message();
    }
  }
  if (recording.Add(frame)) {
    has_recording_failed_ = true;
    Err() << "the recording " << InQuotes(recording.path()) << " stopped after " << recording.Written() << ": "
          << recording.failure().message();
  }
}
