// What the session does with the events of its room and its logics.
#include <utility>

#include "base/log.h"
#include "base/main_thread.h"
#include "base/posted_call.h"
#include "zorsdk/session/hello_report.h"
#include "zorsdk/session/quality_tips.h"
#include "zorsdk/session/session.h"

namespace veltro {
namespace {

using Client = IZorSessionSink;

constexpr uint32_t kTipIntervalMs = 6000;

// The kinds of block that this media engine does not send.
constexpr uint8_t kBlockOtherVideo = 4;
constexpr uint8_t kBlockData6 = 6;
constexpr uint8_t kBlockData9 = 9;

}  // namespace

// A queued event holds the session weakly, so that a main thread that has stopped running calls keeps no thread alive.
// Events raised on different threads reach the main thread in the order in which they met the batch, since each is
// queued under the batch's lock; later batched events follow this one. On the main thread the call runs at once, once
// the lock is released.
template <class Event, class... Args>
void CZorSession::Relay(Event event, const Args&... args) {
  auto call = base::Bind(weak_, [this, event, args...] {
    if (const auto client = client_.Get()) (client->*event)(args...);
  });
  const bool is_main = CMainThreadHelp::GetInstance()->IsMainThread();
  open_batch_.With([&](std::shared_ptr<CEventBatch>& open) {
    open = nullptr;
    if (!is_main) CMainThreadHelp::GetInstance()->Post(std::move(call));
  });
  if (is_main) call();
}

// The batch runs its calls from inside its own delivery, which holds the session.
template <class Event, class... Args>
void CZorSession::RelayInBatch(CEventBatch::Kind kind, Event event, const Args&... args) {
  Batch([&](CEventBatch& batch) {
    batch.Add(kind, [this, event, args...] {
      if (const auto client = client_.Get()) (client->*event)(args...);
    });
  });
}

void CZorSession::RelayMembers(void (CMemberBatch::*merge)(const UserList&), const UserList& users) {
  Batch([&](CEventBatch& batch) { batch.AddMembers(merge, users); });
}

void CZorSession::Batch(const std::function<void(CEventBatch& batch)>& add) {
  const bool is_main = CMainThreadHelp::GetInstance()->IsMainThread();
  std::shared_ptr<CEventBatch> opened;
  open_batch_.With([&](std::shared_ptr<CEventBatch>& open) {
    if (!open) {
      open = opened = std::make_shared<CEventBatch>();
      // Queued as it opens, under the lock, so that no event closing it can be queued before it.
      if (!is_main) CMainThreadHelp::GetInstance()->Post(base::Bind(weak_, &CZorSession::Batch_SafeNotify, opened));
    }
    add(*open);
  });
  if (opened && is_main) Batch_SafeNotify(opened);
}

// The host may close the session from inside any of these calls; those that follow then find no client.
void CZorSession::Batch_SafeNotify(const std::shared_ptr<CEventBatch>& batch) {
  std::vector<CEventBatch::Entry> entries = open_batch_.With([&](std::shared_ptr<CEventBatch>& open) {
    if (open == batch) open = nullptr;
    return batch->Take();
  });
  if (batch->dropped() && !std::exchange(told_dropped_, true)) {
    ZOR_LOG(
        "%zu pushes that the room does not know were dropped: more than %zu waited for the main thread; later "
        "drops are not told.",
        batch->dropped(), CEventBatch::kOtherPushBound);
  }
  for (CEventBatch::Entry& entry : entries) {
    if (entry.members) {
      NotifyMembers(*entry.members);
    } else if (entry.switches) {
      if (const auto client = client_.Get()) client->AudioLogic_OnUserSwitch(entry.switches->Take());
    } else {
      entry.call();
    }
  }
}

// In the order of one change, each list only when it has members, as the manager raises them.
void CZorSession::NotifyMembers(CMemberBatch& members) {
  const CMemberBatch::Events events = members.Take();
  const auto client = client_.Get();
  if (!client) return;
  if (!events.left.empty()) client->RoomLogic_OnUserDelete(events.left);
  if (!events.updated.empty()) client->RoomLogic_OnUserInfoUpdate(events.updated);
  if (!events.joined.empty()) client->RoomLogic_OnUserJoin(events.joined);
  if (events.order) client->RoomLogic_OnUserPosChanged(*events.order);
}

// ---- Handled here, on the thread that raises them ----

// The hello reports whether there is a camera, so it waits for the cameras to be listed.
void CZorSession::RoomLogic_OnStateChanged(IZorRoomLogic*, RoomState old_state, RoomState new_state) {
  if (new_state == kRoomEntered) EnumVideoDevices(base::Bind(weak_, &CZorSession::StartHello));
  Relay(&Client::RoomLogic_OnStateChanged, old_state, new_state);
}

void CZorSession::RoomLogic_OnHelloBegin(IZorRoomLogic*, tagHelloSend& hello) {
  if (const auto client = client_.Get()) {
    client->RoomLogic_OnHelloBegin(hello.dwClientCounter, hello.wClientValue1, hello.wClientValue2);
  }
  LogTips();  // first, because the hello restarts the audio counters
  FillHelloMedia(media_->audio().Query(), media_->video().Query(), hello);
}

void CZorSession::LogTips() {
  const uint32_t now = kl_gettickcount();
  if (now - last_tip_tick_ < kTipIntervalMs) return;
  last_tip_tick_ = now;
  ZOR_LOG("tip : \n%s",
          FormatTip(GatherFigures(GetRoomLogic(), media_->audio().Query(), media_->video().Query())).c_str());
}

void CZorSession::RoomLogic_OnHelloEnd(IZorRoomLogic*, uint32_t rtt, uint16_t loss) {
  if (const auto video = media_->video().Query()) video->OnLocalFlowCtrl(rtt, loss);
  if (const auto audio = media_->audio().Query()) audio->OnHelloEnd(rtt, loss);
}

void CZorSession::RoomLogic_OnRecv0x1BScPush(IZorRoomLogic*, const tagZorAbilityOption& option) {
  if (const auto audio = media_->audio().Query()) audio->OnRecv0x1BScPush(option);
  if (const auto video = media_->video().Query()) video->OnRecv0x1BScPush(option);
}

// The two halves were chosen to share one line, so it is both or neither.
void CZorSession::RoomLogic_OnRecvQosPush(IZorRoomLogic*, const std::optional<tagAudioControl>& audio_control,
                                          const std::optional<tagVideoControl>& video_control) {
  const auto audio = media_->audio().Query();
  const auto video = media_->video().Query();
  if (!audio || !video || !audio_control || !video_control) return;
  audio->OnRecvQosPush(*audio_control);
  video->OnRecvVidQosPush(*video_control);
}

void CZorSession::RoomLogic_OnRecvStreamPacket(IZorRoomLogic*, const tagStreamPacket& packet) {
  const uint64_t uin = packet.u64uin;
  const uint32_t word = packet.dwSeq;
  const ByteSpan block = packet.body;
  if (block.size() < kMinBlockSize) return;
  switch (block[kBlockKindOffset]) {
    case kBlockAudio:
      return media_->ReceiveAudio(uin, word, block);
    case kBlockBigVideo:
    case kBlockSmallVideo:
    case kBlockOtherVideo:
      return media_->ReceiveVideo(uin, word, block);
    case kBlockSubVideo:
      return media_->ReceiveSubVideo(uin, word, block);
    case kBlockData6:
      if (const auto client = client_.Get()) client->RoomLogic_OnRecvStreamType6(uin, word, block);
      return;
    case kBlockData9:
      if (const auto client = client_.Get()) client->RoomLogic_OnRecvStreamType9(uin, word, block);
      return;
  }
}

// ---- Passed on to the client ----

// A client that does not take them is not made to queue them.
void CZorSession::RoomLogic_OnRecvOtherScPush(IZorRoomLogic*, const tagScPushPacketRecv& push) {
  const auto client = client_.Get();
  if (!client || !client->TakesOtherScPush()) return;
  Batch([&](CEventBatch& batch) {
    batch.Add(CEventBatch::Kind::kOtherPush, [this, push] { RoomLogic_OnRecvOtherScPush_SafeNotify(push); });
  });
}

void CZorSession::RoomLogic_OnRecvOtherScPush_SafeNotify(const tagScPushPacketRecv& push) {
  const auto client = client_.Get();
  if (!client || media_->room().GetRoomState() != kRoomEntered) return;
  std::optional<tagScPushDataReply> answer;
  client->RoomLogic_OnRecvOtherScPush(push.wSubCmd, push.cRecvPath, push.bufBody, answer);
  if (answer) media_->room().SendScPushReply(push, *answer);
}

void CZorSession::RoomLogic_OnConnectBreakup(IZorRoomLogic*) {
  ZOR_LOG("*******************Connect Breakup.");
  Relay(&Client::RoomLogic_OnConnectBreakup);
}

void CZorSession::RoomLogic_OnUserDelete(IZorRoomLogic*, const UserList& users) {
  RelayMembers(&CMemberBatch::OnUserDelete, users);
}

void CZorSession::RoomLogic_OnUserInfoUpdate(IZorRoomLogic*, const UserList& users) {
  RelayMembers(&CMemberBatch::OnUserInfoUpdate, users);
}

void CZorSession::RoomLogic_OnUserJoin(IZorRoomLogic*, const UserList& users) {
  RelayMembers(&CMemberBatch::OnUserJoin, users);
}

void CZorSession::RoomLogic_OnUserPosChanged(IZorRoomLogic*, const UserList& users) {
  RelayMembers(&CMemberBatch::OnUserPosChanged, users);
}

void CZorSession::RoomLogic_OnUserVideoStateChanged(IZorRoomLogic*, const UserList& users) {
  RelayInBatch(CEventBatch::Kind::kVideoState, &Client::RoomLogic_OnUserVideoStateChanged, users);
}

void CZorSession::RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic*, bool selected) {
  RelayInBatch(CEventBatch::Kind::kSelfAudio, &Client::RoomLogic_OnSelfAudioBeSelected, selected);
}

void CZorSession::RoomLogic_OnServerRefused(IZorRoomLogic*, uint16_t reply_command, int32_t result) {
  Relay(&Client::RoomLogic_OnServerRefused, reply_command, result);
}

void CZorSession::RoomLogic_OnServerKickOut(IZorRoomLogic*, uint8_t code) {
  RelayInBatch(CEventBatch::Kind::kKickOut, &Client::RoomLogic_OnServerKickOut, code);
}

void CZorSession::RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic*, uint32_t value) {
  RelayInBatch(CEventBatch::Kind::kRedirect, &Client::RoomLogic_OnIpRedirect, value);
}

void CZorSession::RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) {
  Relay(&Client::RoomLogic_OnIpRedirectStatus, status, progress);
}

void CZorSession::RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic*, const tagPrivilegeDiffNotify& change) {
  RelayInBatch(CEventBatch::Kind::kPrivilege, &Client::RoomLogic_OnPrivilegeDiffNotify, change);
}

void CZorSession::AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) {
  Relay(&Client::AudioLogic_OnDeviceStart, device_id, result);
}

void CZorSession::AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) {
  Relay(&Client::AudioLogic_OnDeviceStop, device_id, result);
}

// The speaking check reports whatever sound comes in, from whichever ids a server relays it, so its changes merge while
// they wait.
void CZorSession::AudioLogic_OnUserSwitch(const tagUserSwitch& change) {
  Batch([&](CEventBatch& batch) { batch.AddSwitch(change); });
}

void CZorSession::VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) {
  Relay(&Client::VideoLogic_OnDeviceStart, device_id, result);
}

void CZorSession::VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) {
  Relay(&Client::VideoLogic_OnDeviceStop, device_id, result);
}

}  // namespace veltro
