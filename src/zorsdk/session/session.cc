#include "zorsdk/session/session.h"

#include <new>
#include <utility>

#include "base/log.h"
#include "base/posted_call.h"
#include "zorsdk/members/entry_handler.h"

namespace veltro {
namespace {

class CEnumDone final : public IZorEnumDeviceCallback {
 public:
  explicit CEnumDone(std::function<void()> done) : done_(std::move(done)) {}
  void OnEnumDeviceCallback() override { done_(); }

 private:
  const std::function<void()> done_;
};

// Holds a reference that is never let go, and takes no memory for it.
template <class T>
void KeepForGood(const std::shared_ptr<T>& kept) noexcept {
  union Never {
    explicit Never(const std::shared_ptr<T>& kept) : kept(kept) {}
    ~Never() {}
    std::shared_ptr<T> kept;
  } never(kept);
}

}  // namespace

CZorSession::CZorSession(uint32_t video_mode, IZorSessionSink* sink) : video_mode_(video_mode), client_(sink) {
  ZOR_LOG("CZorSession::CZorSession");
}

// A media thread or the datagram receiver must not take the media down: the work thread, which that waits for, may be
// waiting for this very thread to end.
CZorSession::~CZorSession() {
  if (CMainThreadHelp::GetInstance()->IsMainThread() || work_task_->IsCurrent()) {
    media_ = nullptr;
  } else if (media_) {
    HandOverMedia();
  }
  ZOR_LOG("CZorSession::~CZorSession");
}

// Where the queue has no memory for the call, the media is kept for good rather than taken down here; a call that was
// queued all the same still takes it down on the work thread.
void CZorSession::HandOverMedia() noexcept {
  *parting_ = std::move(media_);
  try {
    work_task_->PushTask(std::move(part_));
  } catch (const std::bad_alloc&) {
    KeepForGood(parting_);
    VELTRO_LOG(kLogError, "ZORSDK", "ERROR. The session's media is kept: the work thread could not be handed it.");
  }
}

CScopePtr<IAvox> CZorSession::CreateEngine(uint32_t) {
  // The engine speaks only of devices and codecs that failed.
  return CreateMultiAvox([](const std::string& line) { VELTRO_LOG(kLogError, "ZORSDK", "%s", line.c_str()); });
}

bool CZorSession::Create(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                         uint32_t engine_argument, const EngineMaker& make_engine) {
  ZOR_LOG("CreateSession(eVideoMode=%u, dwRoomID=%u)", video_mode_, room_id);
  if (media_) return false;
  // Everything a room does runs there; without it a request would vanish unanswered.
  if (work_task_.error()) {
    VELTRO_LOG(kLogError, "ZORSDK", "ERROR. CreateSession failed: %s.", work_task_.Refusal().c_str());
    return false;
  }
  auto engine = make_engine(engine_argument);
  if (!engine) return false;
  auto room = CreateRoomLogicProxy(room_id, servers, key, weak_for_room_.ref(), room_sink_);
  if (!room) return false;
  media_ = std::make_shared<CSessionMedia>(std::move(room), std::move(engine), weak_for_logics_.ref(),
                                           audio_sink_.get(), video_sink_.get());
  return true;
}

bool CZorSession::Request(const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) {
  IRoomLogicProxy& proxy = media_->room();
  if (!proxy.GetCurrentRoomLogic()) {
    ZOR_LOG("get room logic error room logic proxy = %u room logic = %u",
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&proxy)), 0);
    return false;
  }
  proxy.SaveZorAbilityOption(option);
  const CScopePtr<IZorRoomRequestCallback> held = callback;
  return Enter(
      kRoomRequesting, option,
      [this, held](IRoomLogicControl& room, const auto& filled) { return room.Request(pb_mode_, filled, held); },
      [held](uint32_t) {
        if (held) held->OnRoomRequestCallback(EZORCALLBACK_TIMEOUT, nullptr, 0, false, 0);
      });
}

bool CZorSession::Accept(const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) {
  const CScopePtr<IZorRoomAcceptCallback> held = callback;
  return Enter(
      kRoomAccepting, option,
      [this, held](IRoomLogicControl& room, const auto& filled) { return room.Accept(pb_mode_, filled, held); },
      [held](uint32_t room_id) {
        if (held) held->OnRoomAcceptCallback(EZORCALLBACK_TIMEOUT, nullptr, room_id, {}, 0);
      });
}

bool CZorSession::Enter(RoomState state, const tagZorAbilityOption& option, SendEntry send, FailEntry fail) {
  const auto room = media_->room().GetCurrentRoomLogic();
  if (!room) return false;
  const CScopePtr<CZorSession> alive = this;  // the client hears of the new state at once
  room->SetRoomState(state);
  if (RunOn(work_task_, this, &CZorSession::Enter_AsyncFire, state, option, std::move(send), std::move(fail))) {
    return true;
  }
  room->SetRoomState(kRoomNone);
  return false;
}

void CZorSession::Enter_AsyncFire(RoomState state, tagZorAbilityOption option, const SendEntry& send,
                                  const FailEntry& fail) {
  const auto room = media_->room().GetCurrentRoomLogic();
  if (!room || room->GetRoomState() != state) return;  // overtaken
  // An entry that cannot be sent for want of memory fails as one that cannot be sent: thrown on, it would be dropped
  // with the task's call, and its caller would wait for ever.
  bool sent = false;
  try {
    sent = FillAbilityOption(option) && send(*room, option);
  } catch (const std::bad_alloc&) {
    ZOR_LOG("ERROR. The entry cannot be sent: Cannot allocate memory.");
  }
  if (!sent) RunOnMain(weak_, &CZorSession::Enter_SafeCallback, state, fail);
}

void CZorSession::Enter_SafeCallback(RoomState state, const FailEntry& fail) {
  const auto room = media_->room().GetCurrentRoomLogic();
  if (!room || room->GetRoomState() != state) return;
  room->SetRoomState(kRoomNone);
  fail(room->GetRoomID());
}

bool CZorSession::FillAbilityOption(tagZorAbilityOption& option) {
  if (!media_->FillLimits(option)) return false;
  if (const auto room = media_->room().GetCurrentRoomLogic()) room->FillUDTLimit(option);
  return true;
}

void CZorSession::Close(uint32_t reason, IZorRoomQuitCallback* callback) {
  ZOR_LOG("CloseSession");
  client_.Set(nullptr);
  media_->room().Close(reason, callback);
  media_->CloseAV();
}

bool CZorSession::RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) {
  const CScopePtr<CZorSession> alive = this;  // a refusal reaches the client at once
  return media_->room().RoomRedirect(room_id, servers, key);
}

void CZorSession::SetSubVideoAudio(bool on) {
  if (const auto audio = media_->audio().Query()) audio->EngineSwitch41(on);
}

std::optional<uint32_t> CZorSession::GetSubVideoSrcType() {
  const auto video = media_->video().Query();
  return video ? std::optional(video->SubVideo().GetSubVideoSrcType()) : std::nullopt;
}

void CZorSession::EnableVirtualSonde(bool on) {
  if (const auto video = media_->video().Query()) video->SubVideo().EnableVirtualSonde(on);
}

std::string CZorSession::TinyIdToIdentifier(uint64_t uin) {
  const auto client = client_.Get();
  return client ? client->TinyIdToIdentifier(uin) : std::string();
}

void CZorSession::StartAudioCheck(uint32_t interval_ms, uint32_t count) {
  GetAudioLogic()->SetSpeakingCheckInterval(interval_ms, count);
}

void CZorSession::EnumVideoDevices(std::function<void()> done) {
  const auto video = media_->video().Query();
  video ? video->EnumDevice(MakeRef<CEnumDone>(std::move(done))) : done();
}

}  // namespace veltro
