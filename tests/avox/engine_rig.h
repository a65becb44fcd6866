/*
 * Gives tests an engine whose output they can wait for, and an audio device that they control
 * chunk by chunk. The rig makes the engine, sets itself as its sink and copies blocks, events and
 * pictures into recorders; hooks let a test react inside the engine's call, for instance by
 * feeding a block back in. The scripted device joins the process-wide device table for its
 * lifetime, and a test selects it on an engine, starts it and waits for the script to end.
 */
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>

#include "avox/avox.h"
#include "avox/device_table.h"
#include "keel/pack.h"
#include "tests/support/wait.h"

namespace veltro::test {

struct EngineEvent {
  uint32_t event = 0;
  uint32_t param0 = 0;
  std::string subject;  // the user id or the device id

  bool operator==(const EngineEvent&) const = default;
};

struct ShownPicture {
  uint32_t index = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t flag = 0;
  CBIBuffer data;
};

// An engine, and a sink that records what comes out of it.
class EngineRig final : public IAvoxSink {
 public:
  EngineRig() { engine->SetSink(this); }
  // A test may have let the engine go already, so the pointer is checked before the sink is
  // detached.
  ~EngineRig() {
    if (engine) engine->SetSink(nullptr);
  }

  IAvox* operator->() const { return engine; }

  // Sends the engine's sound, unprocessed, to its own speaker.
  void HearItself() {
    engine->SetAudioQosParam({});
    // Holds a plain pointer, so that the hook does not keep its own engine alive.
    on_block = [self = engine.get()](ByteSpan block) { self->InputPacket(7, 0, block, 7); };
  }

  bool OnOXSendData(ByteSpan block) override {
    blocks.Add(ToBuffer(block));
    if (on_block) on_block(block);
    return true;
  }

  bool OnOXEvent(uint32_t, uint32_t event, uint32_t param0, const void* param1) override {
    std::string subject;
    // What `param1` points to depends on the event: a 64-bit user id, or a C string with the
    // device id. For other events the subject stays empty.
    if (event == kAvoxEventRemoteVoice) subject = std::to_string(*static_cast<const uint64_t*>(param1));
    if (event == kAvoxEventDeviceLost) subject = static_cast<const char*>(param1);
    // The hook runs before the event is recorded, so a test that has seen the event knows that the
    // hook is done.
    if (on_event) on_event(event);
    events.Add({event, param0, subject});
    return true;
  }

  bool OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                      uint8_t flag) override {
    EXPECT_EQ(color, kAvoxColorI420);
    if (on_picture) on_picture();
    pictures.Add({index, width, height, flag, ToBuffer(data)});
    return true;
  }

  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  Recorder<CBIBuffer> blocks;
  Recorder<EngineEvent> events;
  Recorder<ShownPicture> pictures;
  // Set these before the engine has work.
  std::function<void(ByteSpan)> on_block;
  std::function<void(uint32_t)> on_event;
  std::function<void()> on_picture;

  // Declared last, so that it goes first, while the recorders and hooks still exist.
  CScopePtr<IAvox> engine = CreateMultiAvox();
};

// While it lives, a device that runs a test's script for every chunk, as fast as the engine goes. Once the script says
// false, the device stalls.
class ScriptedDevice {
 public:
  using Script = std::function<bool(std::span<int16_t> chunk)>;
  static constexpr char kId[] = "scripted";

  ScriptedDevice(AudioDirection direction, avox::AudioFormat format, Script script) {
    backend_->direction = direction;
    backend_->format = format;
    backend_->script = std::move(script);
    avox::AudioDeviceTable::Instance().AddBackend(backend_);
  }
  ~ScriptedDevice() { avox::AudioDeviceTable::Instance().RemoveBackend(backend_); }

  void StartOn(IAvox& engine) {
    ASSERT_TRUE(engine.SelectDeviceByID(backend_->direction, kId));
    const bool capture = backend_->direction == AudioDirection::kCapture;
    ASSERT_TRUE(engine.Start(capture ? AvoxSide::kAudioCapture : AvoxSide::kAudioPlayback));
  }

  void AwaitEnd() { ASSERT_TRUE(backend_->ended.Wait(kPatience)); }

 private:
  struct Backend final : avox::AudioBackend {
    Devices List(AudioDirection wanted) override {
      return wanted == direction ? Devices{{{.name = "Scripted", .id = kId}}} : Devices{};
    }
    std::unique_ptr<avox::AudioStream> Open(AudioDirection wanted, const std::string& id, std::string&) override {
      return wanted == direction && id == kId ? std::make_unique<Stream>(*this) : nullptr;
    }

    AudioDirection direction{};
    avox::AudioFormat format;
    Script script;
    CKLEvent ended;
  };

  struct Stream final : avox::AudioStream {
    explicit Stream(Backend& backend) : backend(backend) {}
    avox::AudioFormat format() const override { return backend.format; }
    void Interrupt() override { interrupted.Post(); }
    bool Transfer(std::span<int16_t> sound) override {
      // `sound` must hold a whole number of chunks, as first() needs a full one.
      const size_t chunk = backend.format.Samples(avox::kDeviceChunk);
      while (!sound.empty() && backend.script(sound.first(chunk))) sound = sound.subspan(chunk);
      if (sound.empty()) return true;
      // The test learns of the end first; the thread then blocks like a stalled device until
      // Interrupt() lets it fail.
      backend.ended.Post();
      interrupted.Wait();
      return false;
    }

    // A plain reference, so the backend must outlive its streams.
    Backend& backend;
    CKLEvent interrupted;
  };

  const std::shared_ptr<Backend> backend_ = std::make_shared<Backend>();
};

}  // namespace veltro::test
