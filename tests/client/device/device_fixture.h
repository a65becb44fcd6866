#pragma once

#include <gmock/gmock.h>
#include <veltro/av/av.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/avox/engine_rig.h"
#include "tests/client/support/test_host.h"
#include "tests/support/media.h"
#include "tests/support/virtual_cameras.h"
#include "tests/support/wait.h"

namespace veltro::test {

using namespace av;

// The ids of virtual devices, as a host knows them.
std::string MicId(int pitch);
std::string SpeakerId(const std::string& description);

// One call of the operation callback.
struct Completion {
  AVDeviceMgr::DeviceOperation oper = AVDeviceMgr::DEVICE_OPERATION_START;
  std::string id;
  int result = AV_OK;

  bool operator==(const Completion&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Completion& c) {
    return out << c.oper << ' ' << c.id.c_str() << ' ' << c.result;
  }
};

// A device manager as a host uses it.
class Devices {
 public:
  void Attach(AVDeviceMgr* mgr);
  AVDeviceMgr* operator->() const { return mgr_; }

  template <class Device>
  Device& Get(const std::string& id) const {
    return dynamic_cast<Device&>(*mgr_->GetDeviceById(id));
  }
  std::vector<std::string> Inputs() const;
  std::vector<std::string> Outputs() const;
  // Inputs first.
  std::vector<std::string> Selected() const;

  // Each gives the refusal, or else waits for the completion and gives its result.
  int Select(const std::string& id) { return Operate(id, true); }
  int Deselect(const std::string& id) { return Operate(id, false); }
  // The next completion. Its repetition is dropped.
  Completion AwaitCompletion();

  Recorder<Completion> completions;
  std::function<void()> on_completion;

 private:
  int Operate(const std::string& id, bool is_select);

  AVDeviceMgr* mgr_ = nullptr;
};

// Another member of the room, made of a bare media engine.
class Peer {
 public:
  // Returns once the host knows of it.
  Peer(TestHost& host, uint64_t uin);

  // From now on, through the microphone of that pitch.
  void Talk(int pitch);
  // Sends one picture of even brightness.
  void Show(int width, int height, uint8_t luma);

 private:
  EngineRig rig_;
};

// Microphones of 440, 700 and 1200 Hz, the speakers "null:a" and "null:b", and the cameras "a" and "b".
struct Hardware {
  Hardware();

  VirtualCameras cameras;
  const std::string camera_a = cameras.Plug("a") + '\0';
  const std::string camera_b = cameras.Plug("b") + '\0';
};

// A host inside a room, with nothing selected.
class DeviceTest : public testing::Test, protected Hardware {
 protected:
  DeviceTest();
  ~DeviceTest() override { host.DestroyContext(); }

  void Enter();

  // The last 200 ms of what another member hears of the host.
  Sound Heard();
  [[nodiscard]] bool IsHeard(double pitch);
  // The newest picture that another member has seen of the host since the last call.
  std::optional<ShownPicture> Seen();
  // Waits until the room shows the host with video, or without.
  [[nodiscard]] bool IsAnnounced(bool with_video);

  TestHost host;
  Devices audio, video;

 private:
  void Receive();

  EngineRig receiver_;
  Sound heard_;
};

// An I420 picture of even brightness and no colour.
CBIBuffer FlatPicture(int width, int height, uint8_t luma);

}  // namespace veltro::test
