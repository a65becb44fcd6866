#pragma once

#include <atomic>
#include <cstdint>

#include "keel/sync.h"
#include "keel/timer.h"
#include "zorsdk/commands/hello.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/roomlogic/packet_counter.h"
#include "zorsdk/roomlogic/room_events.h"
#include "zorsdk/roomlogic/room_net_stat.h"
#include "zorsdk/roomlogic/room_session.h"
#include "zorsdk/roomlogic/server_link.h"

namespace veltro {

// A room's heartbeat: the periodic hello, the figures that come of it, the watch for a silent server, and the log line
// that counts the media. Any thread; ticks and replies come on the work thread.
class CHelloLoop {
 public:
  static constexpr kl::Milliseconds kHelloInterval = 2000ms;
  static constexpr kl::Milliseconds kReportInterval = 10000ms;

  // `callback` leads back to OnHelloCallback by way of the room, which it holds for the call.
  CHelloLoop(const CRoomEvents& events, const CServerLink& link, CScopePtr<tagRoomInfo> room_info,
             WeakRef<IRoomSession> session, IHelloCallback* callback);

  void Start();
  // For good.
  void Stop();

  void SetBreakupTimeout(uint32_t seconds) { breakup_timeout_ms_ = seconds * 1000; }
  tagRoomNetStat GetNetStatistics() const { return stat_.Get(); }

  void CountSent(ByteSpan block, uint8_t kind);
  void CountReceived(const tagStreamPacket& packet);
  void ClearCounts() { counter_.Clear(); }

  // The server is passing the member's sound on; it says so again in every hello interval for as long as that lasts.
  // Work thread.
  void OnSelfAudioSelected() { audio_selected_ = true; }

  void OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply);

 private:
  enum TimerId : uint32_t { kHelloTimer = 1, kReportTimer = 2 };

  void AsynStartHello();
  void OnTimer(uint32_t id);
  void ReportSelfAudio();
  void SendHello();
  void FillDatagramFigures(tagHelloSend& hello);
  void CheckBreakup() const;
  void LogCounts();

  const CRoomEvents& events_;
  const CServerLink& link_;
  const CScopePtr<tagRoomInfo> room_info_;
  const WeakRef<IRoomSession> session_;
  const CScopePtr<IHelloCallback> callback_;
  const CScopePtr<CHelloInfo> info_ = MakeRef<CHelloInfo>();

  CPacketCounter counter_;
  kl::Guarded<tagRoomNetStat> stat_;
  std::atomic<uint32_t> breakup_timeout_ms_ = 30000;
  std::atomic<bool> stopped_ = false;

  // Work thread.
  CScopePtr<IHelloJob> job_;
  bool audio_selected_ = false;
  bool audio_reported_ = false;

  const CZorWorkTaskHelper work_task_;
  CKLTimer timer_;
};

}  // namespace veltro
