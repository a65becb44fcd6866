#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/lines.h"
#include "tests/support/wait.h"
#include "tests/zorsdk/audiologic/spy_engine.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::test {

inline const std::string kMic = "virtual-microphone:tone";
inline const std::string kOtherMic = "virtual-microphone:tone:880";
inline const std::string kSpeaker = "virtual-speaker:null";
inline const std::string kOtherSpeaker = "virtual-speaker:null:other";

// Keeps starts and stops as lines such as "start <id> 0".
struct AudioEvents final : IAudioSink {
  void AudioLogic_OnDeviceStart(const std::string& id, int32_t result) override {
    devices.Add("start " + id + " " + std::to_string(result));
  }
  void AudioLogic_OnDeviceStop(const std::string& id, int32_t result) override {
    devices.Add("stop " + id + " " + std::to_string(result));
  }
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change) override {
    if (on_switch) on_switch();
    switches.Add(change);
  }

  Recorder<std::string> devices;
  Recorder<tagUserSwitch> switches;
  std::function<void()> on_switch;
};

// An audio logic on the real engine, with two microphones and two speakers.
class AudioLogicTest : public testing::Test {
 protected:
  struct Devices {
    Devices() {
      setenv("VELTRO_MICROPHONES", "tone,tone:880", 1);
      setenv("VELTRO_SPEAKERS", "null,null:other", 1);
    }
  };

  ~AudioLogicTest() override { audio->Destroy(); }

  // The starts and stops of all that has been asked so far.
  Lines Reports() {
    Settle();
    return events->devices.Take();
  }

  void Enumerate() {
    audio->EnumDevice(nullptr);
    Settle();
  }

  void StartMicrophone() {
    audio->SetRecDeviceID(0);
    Settle();
    audio->StartRecord();
    ASSERT_EQ(Reports(), Lines{"start " + kMic + " 0"});
  }

  const Devices devices;
  const CScopePtr<SpyEngine> engine = MakeRef<SpyEngine>();
  const CScopePtr<AudioEvents> events = MakeRef<AudioEvents>();
  const CScopePtr<ICoreAudioLogic> audio = CreateAudioLogic(engine, nullptr, events);
};

}  // namespace veltro::test
