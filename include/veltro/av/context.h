#pragma once

#include <veltro/av/ctrl.h>
#include <veltro/av/device_mgr.h>
#include <veltro/av/error.h>
#include <veltro/av/export.h>
#include <veltro/av/room.h>

#include <cstdint>
#include <string>

namespace veltro::av {

// The first object that a host makes and the last it destroys. A process may hold several, but only one is started at a
// time. The thread that creates the process's first context is the main thread for the rest of the process: every call
// is made there, and every completion comes there, from inside RunPendingCalls (veltro/av/host.h). A call that answers
// anything but AV_OK has no completion.
class VELTRO_AV_EXPORT AVContext {
 public:
  struct Config {
    Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    virtual ~Config() = default;

    // The application's number at the service: it goes with each application for a room and each request for rights,
    // and into the configuration's download and the crash report.
    int32_t sdk_app_id = 0;
    // These two go with each identifier that the service is asked to convert to a member's number.
    std::string account_type;
    // The application's id in its account system. It also names the configuration's cache file, which is neither read
    // nor written when the id holds a '/', a '\\' or a NUL.
    std::string app_id_at3rd;
    std::string identifier;  // the user's, as given to SignIn
  };

  using StartCompleteCallback = void (*)(int result, void* custom_data);
  using CloseCompleteCallback = void (*)(void* custom_data);

  // The caller owns the context until DestroyContext. Any thread. Null in a child forked from a process that has
  // called the library (veltro/av/host.h).
  static AVContext* CreateContext(const Config& config);
  // Allowed in every state, also from inside a callback, and does not wait for the network. Afterwards nothing calls
  // the host, pending operations included, and the library's threads have ended (from inside a callback: once
  // RunPendingCalls has returned). Any thread for a context that was never started. Does nothing in a forked child,
  // whose contexts are its parent's.
  static void DestroyContext(AVContext* context);
  // Any thread.
  static std::string GetSDKVersion();

  virtual ~AVContext() = default;

  // Signs in and reads the configuration. AV_ERR_INVALID_ARGUMENT for a null callback; AV_ERR_EXCLUSIVE_OPERATION
  // while another context is starting or started, until it has stopped. Completes with AV_ERR_INVALID_ARGUMENT when
  // the identifier given to SignIn is not the Config's.
  virtual int StartContext(StartCompleteCallback start_complete_callback, void* custom_data) = 0;
  // The room must have been left. AV_ERR_INVALID_ARGUMENT for a null callback. The callback is called before this
  // returns.
  virtual int StopContext(CloseCompleteCallback close_complete_callback, void* custom_data) = 0;

  // The parameter is copied. The host keeps the delegate alive until the entry has failed or the exit is reported.
  virtual int EnterRoom(AVRoom::Delegate* room_delegate, const EnterRoomParam* param) = 0;
  virtual int ExitRoom() = 0;

  // These belong to the context. Each is null unless it is started, the room also outside one. The room is an
  // AVRoomMulti.
  virtual AVRoom* GetRoom() = 0;
  virtual AVAudioCtrl* GetAudioCtrl() = 0;
  virtual AVDeviceMgr* GetAudioDeviceMgr() = 0;
  virtual AVVideoCtrl* GetVideoCtrl(uint32_t unused = 0) = 0;
  virtual AVDeviceMgr* GetVideoDeviceMgr(uint32_t unused = 0) = 0;
};

// Every context is one of these.
class VELTRO_AV_EXPORT AVContextInternal : public AVContext {
 public:
  // Whether an application for a room asks for the entry's auth_bits, as at first, or for a fixed set of rights.
  virtual void SetApplyOption(bool flag) = 0;
  // Asks the service to raise the member's rights in the entered room, whichever `room_info` names; a two-party
  // description is AV_ERR_NOT_IMPLEMENTED. The service's answer is not reported.
  virtual int PromoteAuthority(const AVRoom::Info* room_info) = 0;
};

// The folder in which the configuration is cached; at first "config/" beside the executable. Set it before a context is
// started. It is stored as given; null changes nothing.
VELTRO_AV_EXPORT void SetLocalConfigDirectory(const char* directory);

// `length` is the buffer's size on entry and the text's length on return. No terminator is written. A length smaller
// than the text leaves both as they were, with a null buffer too; with a length large enough, a null buffer gets only
// the length. Until SetLocalConfigDirectory has named a folder, or after it was given an empty one, the text is the
// folder "config/" beside the executable; only when the executable's folder is unknown are both left as they were.
VELTRO_AV_EXPORT void GetLocalConfigDirectory(char* buffer, unsigned int& length);

}  // namespace veltro::av
