#pragma once

#include <veltro/av/av.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "run_log.h"
#include "running_clock.h"
#include "unnamed_members.h"
#include "video_recorder.h"

namespace av = veltro::av;

// One line of the program's output, written in one piece when it ends: another program's lines on the same terminal,
// such as another member's, then fall between lines and not within one. Members choose their own names, so a line shows
// as the library's log shows text: each control character, each byte that is not part of UTF-8, and each byte of a
// character from U+0080 to U+009F as \xNN, and a backslash as \\. None can add a line or act on the terminal.
class Line : public std::ostringstream {
 public:
  Line(std::ostream& to, const std::string& member) : to_(to) { *this << member << ": "; }
  Line(const Line&) = delete;
  ~Line() override;

  // A tab between fields, which tells it from a tab within one.
  void Tab();
  // A line of the log, in quotes. The library has shown it already: its backslashes stand for what it escaped.
  void Quote(std::string_view logged);

 private:
  // Moves what has been written so far, shown, to shown_.
  void Seal();

  std::ostream& to_;
  std::string shown_;
};

// One call, from the context's start to its stop. The callbacks only print and take notes; Run acts on them.
class Call : av::AVRoomMulti::Delegate {
 public:
  // `signal` is the first SIGINT or SIGTERM that came, or 0.
  Call(const Options& options, const std::atomic<int>& signal);

  // The program's exit status.
  int Run();

 private:
  // A device that was asked for, and how its selection went.
  struct Selection {
    const DeviceKind* kind = nullptr;
    std::optional<int> result;                     // the last that has come
    int starts = 0;                                // reports of its start so far
    std::chrono::steady_clock::time_point failed;  // as it last answered that it had not opened
    std::chrono::steady_clock::time_point opened;  // as it answered that it had, where it had not before
    bool is_told = false;                          // that it failed
    bool is_gone = false;                          // the library told that it went after it had opened
    // Of a recording: its file's size as last seen, and when it was last seen to grow.
    std::optional<std::uintmax_t> size;
    std::chrono::steady_clock::time_point grown;
  };

  void OnEnterRoomComplete(int result) override;
  void OnExitRoomComplete(int result) override;
  void OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId event, std::vector<std::string> identifiers) override;
  void OnPrivilegeDiffNotify(int privilege) override;
  void OnPicture(const av::VideoFrame& frame);

  int Start();
  int Enter();
  int SelectDevices();
  void Stay();
  bool Leave();

  // Runs the callbacks until `is_done`, or a signal; a wait that outlasts a signal has kGrace more after it. Says what
  // it waits for when that takes a while.
  void Await(const std::function<bool()>& is_done, const std::function<std::string()>& waiting_for,
             bool outlasts_signal = false);
  // Until the result has come.
  void Await(const std::optional<int>& result, const char* waiting_for, bool outlasts_signal = false);
  void Tend();
  // How the signal that came is known to the user.
  const char* SignalName() const;
  void NoteMembers(const std::vector<std::string>& identifiers);
  void ListDevices();
  bool Select(const DeviceKind& kind, const std::string& wish);
  av::AVDeviceMgr& Manager(const DeviceKind& kind);
  void OnDeviceOperation(av::AVDeviceMgr::DeviceOperation operation, const std::string& id, int result);
  // Whether the selection has given every report that its start gives.
  static bool IsSettled(const Selection& selection);
  void OnDeviceDetect(const av::DetectedDeviceInfo& device, bool& is_use);
  void NoteCameras();
  void TellFailure(const std::string& id, Selection& selection);
  void TellPlaybackStop();
  void NoteRecordings();
  void TellLosses();
  std::optional<std::string> LossLine(const std::string& id, const DeviceKind& kind) const;
  void TellUnnamed(const UnnamedMembers::Count& unnamed) const;
  void FollowLog();
  bool TellVideoStop() const;
  void UpdateViews();
  // The members in the room, as the library knows them now.
  std::vector<av::AVEndpoint*> Members();
  av::AVRemoteVideoDevice& RemoteVideo();

  // Each line that the program prints names its member.
  Line Out() const;
  Line Err() const;
  // Names the step, its code and the log, and quotes this run's line of it that holds the first of `causes` that one
  // holds. Where nothing could be logged, it says so.
  void Fail(const std::string& step, int code, const std::vector<std::string_view>& causes) const;

  const Options& options_;
  const std::atomic<int>& signal_;
  RunLog log_;
  RunningClock running_;

  std::optional<int> started_;
  std::optional<int> entered_;
  std::optional<int> exited_;
  std::map<std::string, Selection> selections_;  // by device id
  bool is_selecting_ = false;
  bool has_device_failed_ = false;
  bool has_recording_failed_ = false;  // a recording could not be made or written, or stopped
  // How long the stay lasted, once it has: a call may end before it, as on a device's failure.
  std::optional<std::chrono::duration<double>> stayed_;
  // When it ended, by the clock that the log's lines tell.
  std::optional<std::chrono::system_clock::time_point> stay_end_;
  bool is_leaving_ = false;  // once the leave has been asked for
  // When the room ended the stay by itself, if it did.
  std::optional<std::chrono::steady_clock::time_point> room_ended_;
  bool are_views_stale_ = false;
  bool is_view_pending_ = false;
  std::map<std::string, VideoRecorder> recorders_;
  std::set<std::string> met_;                       // the other members that were in the room, by name
  UnnamedMembers unnamed_;                          // whom the room could not name
  std::chrono::steady_clock::time_point followed_;  // when the log was last read for them
  // When the last reading began: every line written before then has been read.
  UnnamedMembers::Time read_to_end_ = UnnamedMembers::Time::min();
  std::string cut_short_;  // how a timed stay ended early

  // Last, so that it goes first: after that nothing calls this object.
  std::unique_ptr<av::AVContext, void (*)(av::AVContext*)> context_{nullptr, av::AVContext::DestroyContext};
};
