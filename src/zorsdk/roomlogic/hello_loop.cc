/*
 * Sends a periodic hello with the member's traffic figures and turns the reply into statistics,
 * events and, if one came, a new key. Start() posts the setup to work_task_, which creates the job
 * and the timers. CountSent() and CountReceived() feed the figures between ticks; a tick in an
 * entered room gathers them, hands the hello to the job and checks for silence. OnHelloCallback()
 * takes the outcome. Both directions share stat_, reached only through With(), so the round trip
 * stored by one hello goes out with a later one.
 */
#include "zorsdk/roomlogic/hello_loop.h"

#include <utility>

#include "base/log.h"
#include "zorsdk/commands/server_refusal.h"

namespace veltro {
namespace {

constexpr uint32_t kFullLoss = 10000;

// `amount` per millisecond, rounded up.
uint32_t Rate(uint64_t amount, uint32_t interval_ms) {
  // Bits per ms equal kbit/s: 3000 bytes in 2000 ms are 24000 bits and give 12. Rounding up keeps
  // slight traffic visible, as a single byte gives (8 + 1999) / 2000 = 1. The zero check prevents
  // a division by zero.
  return interval_ms == 0 ? 0 : static_cast<uint32_t>((amount + interval_ms - 1) / interval_ms);
}

uint16_t Loss(uint32_t received, uint32_t expected) {
  // In 1/10000: 95 of 100 packets give 10000 - 9500 = 500, which is 5 %. The product needs 64
  // bits, as it passes 32 bits from 429497 packets on. With nothing expected there is no loss.
  return expected == 0 ? 0 : static_cast<uint16_t>(kFullLoss - uint64_t{received} * kFullLoss / expected);
}

void FillTraffic(const tagHelloInterval& interval, tagHelloSend& hello) {
  hello.dwHelloTick = kl_gettickcount();
  hello.dwPrevHelloTick = interval.dwPrevHelloTick;
  hello.dwPrevClientCounter = interval.dwPrevClientCounter;
  // Without a usable previous counter, one is derived from the elapsed whole seconds: counter 50
  // with ticks 12000 and 10000 gives 50 - 2 = 48.
  if (hello.dwPrevClientCounter == 0 || hello.dwClientCounter <= hello.dwPrevClientCounter) {
    hello.dwPrevClientCounter = hello.dwClientCounter - (hello.dwHelloTick - hello.dwPrevHelloTick) / 1000;
  }
  hello.dwRecvExpectCnt = interval.dwExpectedRecvCount;
  hello.dwRecvPkgCnt = interval.dwRecvCount;
  hello.dwRecvByteSum = interval.dwRecvBytes;
  hello.wRecvGapMean = interval.wRecvGapMean;
  hello.dwSendPkgCnt = interval.dwSentCount;
  hello.dwSendByteSum = interval.dwSentBytes;
}

void NoteCompletedHello(const tagHelloSend& hello, const tagHelloReply* reply, tagRoomNetStat& stat) {
  const uint32_t interval = hello.dwHelloTick - hello.dwPrevHelloTick;
  stat.dwSendKbps = Rate(uint64_t{hello.dwSendByteSum} * 8, interval);
  stat.dwSendPacketRate = Rate(uint64_t{hello.dwSendPkgCnt} * 1000, interval);
  stat.dwRecvKbps = Rate(uint64_t{hello.dwRecvByteSum} * 8, interval);
  stat.dwRecvPacketRate = Rate(uint64_t{hello.dwRecvPkgCnt} * 1000, interval);
  stat.dwRtt = kl_gettickcount() - hello.dwHelloTick;
  stat.wCpuUsage = hello.wClientValue1;
  // The rates and the time waited are updated even without a reply; the server's loss and gap then
  // keep their last values.
  if (!reply) return;
  stat.wSendLoss = reply->wValue1;
  stat.wSendGap = reply->wValue3;
}

}  // namespace

CHelloLoop::CHelloLoop(const CRoomEvents& events, const CServerLink& link, CScopePtr<tagRoomInfo> room_info,
                       WeakRef<IRoomSession> session, IHelloCallback* callback)
    : events_(events),
      link_(link),
      room_info_(std::move(room_info)),
      session_(std::move(session)),
      callback_(callback),
      timer_(work_task_.get(), events.HoldingRoom([this](uint32_t id) { OnTimer(id); })) {}

void CHelloLoop::Start() {
  work_task_->PushTask(events_.HoldingRoom([this] { AsynStartHello(); }));
}

void CHelloLoop::AsynStartHello() {
  const auto session = session_->GetHost();
  job_ = CreateHelloJob(session && session->IsPBMode(), link_.proxy(), info_);
  timer_.SetTimer(kHelloInterval, kHelloTimer, CKLTimer::kPeriodic);
  timer_.SetTimer(kReportInterval, kReportTimer, CKLTimer::kPeriodic);
  // Stop() may have run before this task did and found no timers to kill. It sets the flag first,
  // so the timers just started are ended here.
  if (stopped_) Stop();
}

void CHelloLoop::Stop() {
  stopped_ = true;
  timer_.KillTimer(CKLTimer::kAllTimers);
}

void CHelloLoop::CountSent(ByteSpan block, uint8_t kind) {
  counter_.AddSent(kind);
  info_->AddSend(block);
}

void CHelloLoop::CountReceived(const tagStreamPacket& packet) {
  counter_.AddReceived(packet.u64uin, packet.body);
  info_->AddRecv(packet);
}

void CHelloLoop::OnTimer(uint32_t id) {
  // The counts are logged in any room state, whereas hellos need an entered room.
  if (id == kReportTimer) return LogCounts();
  if (events_.room().GetRoomState() != kRoomEntered) return;
  ReportSelfAudio();
  SendHello();
  CheckBreakup();
}

void CHelloLoop::ReportSelfAudio() {
  // Resets the flag for the next interval and raises an event only on a change: selected in two
  // intervals running raises true once, and an interval without selection then raises false.
  const bool selected = std::exchange(audio_selected_, false);
  if (std::exchange(audio_reported_, selected) != selected) {
    events_.Raise(&IZorRoomSink::RoomLogic_OnSelfAudioBeSelected, selected);
  }
}

void CHelloLoop::SendHello() {
  tagHelloSend hello;
  FillDatagramFigures(hello);
  events_.Raise(&IZorRoomSink::RoomLogic_OnHelloBegin, hello);
  // Comes after the listeners' event and overwrites the traffic fields. It also reads
  // dwClientCounter, which has to be settled by then.
  FillTraffic(info_->GetInterval(), hello);
  stat_.With([&](tagRoomNetStat& stat) {
    hello.dwPrevRtt = stat.dwRtt;
    stat.wRecvLoss = Loss(hello.dwRecvPkgCnt, hello.dwRecvExpectCnt);
    stat.wRecvGap = hello.wRecvGapMean;
  });
  job_->SendHello(std::move(hello), callback_);
}

void CHelloLoop::FillDatagramFigures(tagHelloSend& hello) {
  const auto processor = link_.processor();
  const auto sender = processor ? processor->GetUdtSendStat() : std::nullopt;
  const auto receiver = processor ? processor->GetUdtRecvStat() : std::nullopt;
  stat_.With([&](tagRoomNetStat& stat) {
    stat.bUdtSend = sender.has_value();
    stat.bUdtRecv = receiver.has_value();
    if (sender) {
      stat.wUdtSendLoss = static_cast<uint16_t>(sender->dwLossRate);
      stat.wUdtSendGap = static_cast<uint16_t>(sender->dwLossMark);
      hello.dwUdtSendCnt = sender->dwJudged;
      hello.dwUdtSendAckCnt = sender->dwAcked;
      hello.dwUdtSendLoss = sender->dwLossRate;
    }
    if (receiver) {
      stat.wUdtRecvLoss = static_cast<uint16_t>(receiver->dwLossRate);
      stat.wUdtRecvGap = static_cast<uint16_t>(receiver->dwLossPerHole);
      hello.dwUdtRecvExpectCnt = receiver->dwExpected;
      hello.dwUdtRecvCnt = receiver->dwReceived;
      hello.dwUdtRecvLoss = receiver->dwLossRate;
    }
  });
}

void CHelloLoop::CheckBreakup() const {
  const uint32_t timeout = breakup_timeout_ms_;
  // Read before the clock on purpose. If a packet updated the time after the clock was read, the
  // unsigned difference could wrap to a huge value and report a false breakup. A timeout of 0
  // turns the check off, and a lasting silence is reported again on each hello tick.
  const uint32_t last_heard = room_info_->dwLastRecvTime;
  if (timeout != 0 && kl_gettickcount() - last_heard > timeout) {
    events_.Raise(&IZorRoomSink::RoomLogic_OnConnectBreakup);
  }
}

void CHelloLoop::OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply) {
  // Works on a copy taken inside With(), so the events below are raised outside it.
  const tagRoomNetStat stat = stat_.With([&](tagRoomNetStat& current) {
    NoteCompletedHello(hello, reply, current);
    return current;
  });
  if (!reply) return;

  const auto processor = link_.processor();
  if (processor) processor->UpdateRtt(stat.dwRtt);
  if (result == EZORCALLBACK_SUCCESS) {
    // With a key that no packet can carry, no command could be sent again.
    const CBIBuffer& key = reply->bufData2;
    if (!key.empty() && key.size() <= tagRoomInfo::kMaxKeySize) room_info_->bufKey.Set(key);
    // With a datagram sender active its own loss figure is reported, otherwise the one from the
    // server's reply.
    const uint16_t loss = processor && processor->HasUdtSend() ? stat.wUdtSendLoss : stat.wSendLoss;
    events_.Raise(&IZorRoomSink::RoomLogic_OnHelloEnd, stat.dwRtt, loss);
  }
  // Checked whatever the result was, so a refusal is reported for an unsuccessful hello too.
  if (IsServerRefusal(*reply)) {
    events_.Raise(&IZorRoomSink::RoomLogic_OnServerRefused, reply->wSubCmdReply, static_cast<int32_t>(reply->nRetCode));
  }
}

void CHelloLoop::LogCounts() {
  const auto session = session_->GetHost();
  const std::string report =
      counter_.TakeReport([&](uint64_t uin) { return session ? session->TinyIdToIdentifier(uin) : std::string(); });
  ZOR_LOG("%s.", report.c_str());
}

}  // namespace veltro
