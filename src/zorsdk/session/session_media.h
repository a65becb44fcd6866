#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "avox/avox.h"
#include "keel/sync.h"
#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/roomlogic/room_logic_proxy.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// A logic that is created when first needed. Any thread; the lock is held across the creation, so there is only one.
template <class Logic>
class LogicSlot {
 public:
  explicit LogicSlot(std::function<CScopePtr<Logic>()> create) : create_(std::move(create)) {}

  CScopePtr<Logic> GetOrCreate() {
    const std::lock_guard lock(mutex_);
    if (!logic_) logic_ = create_();
    return logic_;
  }

  CScopePtr<Logic> Query() const {
    const std::lock_guard lock(mutex_);
    return logic_;
  }

  CScopePtr<Logic> Take() {
    const std::lock_guard lock(mutex_);
    return std::move(logic_);
  }

 private:
  const std::function<CScopePtr<Logic>()> create_;
  mutable std::mutex mutex_;
  CScopePtr<Logic> logic_;
};

// What a session owns, and the way of the media between them: the room, the media engine and the two logics. It never
// holds the session. Any thread, but the destructor waits for the media threads and the work thread, so it is for the
// main thread or the work thread.
class CSessionMedia final : private IAvoxSink {
 public:
  CSessionMedia(CScopePtr<IRoomLogicProxy> room, CScopePtr<IAvox> engine, const WeakRef<ICoreSession>& session,
                CScopePtr<IAudioSink> audio_sink, CScopePtr<IVideoSink> video_sink);
  ~CSessionMedia();

  IRoomLogicProxy& room() const { return *room_; }
  LogicSlot<ICoreAudioLogic>& audio() { return audio_; }
  LogicSlot<ICoreVideoLogic>& video() { return video_; }

  // Destroys both logics. Whoever asks for one afterwards gets a new one.
  void CloseAV();

  // Fills in the general, audio and video limits, creating the logics if need be. False when the engine cannot tell
  // its abilities.
  bool FillLimits(tagZorAbilityOption& option);

  void SetIgnoreUserAudio(bool ignore, uint64_t uin);

  // A block of this member's, for the room. False when it is too short to have a kind, or no room took it.
  bool Send(ByteSpan block);
  // Another member's blocks; the second stream's go to the video logic, the others to the engine.
  void ReceiveAudio(uint64_t uin, uint32_t word, ByteSpan block);
  void ReceiveVideo(uint64_t uin, uint32_t word, ByteSpan block);
  void ReceiveSubVideo(uint64_t uin, uint32_t word, ByteSpan block);

 private:
  bool OnOXSendData(ByteSpan block) override { return Send(block); }
  bool OnOXEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) override;
  bool OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                      uint8_t flag) override;
  bool OnOXQueryValue(uint32_t* out, uint32_t key, uint32_t param) override;
  bool OnOXVideoCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels,
                        uint32_t param) override;

  void AsynCheckUserAudio(uint64_t uin);

  CZorWorkTaskHelper work_task_;
  const CScopePtr<IRoomLogicProxy> room_;
  const CScopePtr<IAvox> engine_;
  const uint64_t self_uin_;
  LogicSlot<ICoreAudioLogic> audio_;
  LogicSlot<ICoreVideoLogic> video_;
  kl::Guarded<std::set<uint64_t>> ignored_;
};

}  // namespace veltro
