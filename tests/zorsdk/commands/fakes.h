// Stand-ins for what a command reaches: they show its bytes, and let a test choose each outcome and its moment.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/posted_call.h"
#include "tests/support/bytes.h"
#include "tests/support/lines.h"
#include "tests/support/wait.h"
#include "zorsdk/commands/room_state_handler.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/common/work_task.h"

namespace veltro::test {

inline constexpr uint64_t kSelf = 5;

// A sub-command and a body, as in "25: 03 00".
inline std::string Packet(unsigned sub_command, ByteSpan body) {
  std::ostringstream line;
  line << std::hex << std::uppercase << sub_command << ": " << ToHex(body);
  return line.str();
}

inline std::string Packet(unsigned sub_command, const char* hex) { return Packet(sub_command, Hex(hex)); }

class FakeProcessor final : public IZorCsProcessor {
 public:
  struct Sent {
    tagCsCmdPacketInfo command;
    CBIBuffer body;
  };

  explicit FakeProcessor(CsState initial) : state(initial) {}

  void Connect() override { state = kCsConnecting; }
  CsState GetCsState() const override { return state; }

  bool SendCsCmd(tagCsCmdPacketInfo command) override {
    if (state != kCsConnected || refuse) return false;
    CBIBuffer body;
    EXPECT_TRUE(command.pCodec->Encode(command.spSend.get(), body));
    wire.Add(Packet(command.spSend->wSubCmdSend, body));
    out_.With([&](auto& out) { out.push_back({std::move(command), std::move(body)}); });
    return true;
  }

  bool SendScPushReply(const tagScPushPacketRecv&, const tagScPushDataReply& answer,
                       const CBICmdCodec* codec) override {
    CBIBuffer body;
    EXPECT_TRUE(codec->Encode(&answer, body));
    wire.Add(Packet(answer.wSubCmdReply, body));
    return true;
  }

  bool CancelCsCmd(const IZorCsCmdCallback*) override { return true; }
  bool SendStreamData(ByteSpan, uint8_t) override { return false; }
  bool SendPBScPushReply(const tagPBCmdPacket&, const tagScPushDataReply&, const CBICmdCodec*) override {
    return false;
  }
  bool RecvEmbeddedData(ByteSpan) override { return false; }

  // These three concern the oldest command that is out. A result for the main thread is only queued there.
  Sent Oldest() { return out_.Get().at(0); }

  void Answer(std::string_view hex, int32_t code = 0) {
    const tagCsCmdPacketInfo command = Oldest().command;
    std::shared_ptr<tag_pt_obj> record;
    if (!command.pCodec->Decode(Hex(hex), record, command.spSend.get())) return Complete(EZORCALLBACK_FAIL, nullptr);
    const auto reply = std::static_pointer_cast<tagCsCmdDataReply>(record);
    reply->wSubCmdReply = command.spSend->wSubCmdReply;
    reply->nRetCode = code;
    Complete(EZORCALLBACK_SUCCESS, reply);
  }

  void TimeOut() { Complete(EZORCALLBACK_TIMEOUT, nullptr); }

  std::atomic<CsState> state;
  std::atomic<bool> refuse = false;
  Recorder<std::string> wire;  // requests and answers to pushes
  CZorWorkTaskHelper work_task;

 private:
  void Complete(EZORCALLBACK_RESULT result, std::shared_ptr<tagCsCmdDataReply> reply) {
    const tagCsCmdPacketInfo command = Oldest().command;
    out_.With([](auto& out) { out.erase(out.begin()); });
    const auto deliver = [=] { command.spCallback->CsCmd_OnCallback(result, *command.spSend, reply.get()); };
    if (command.delivery == CsDelivery::kDirect) {
      RunOnAndWait(work_task, deliver);
    } else {
      CMainThreadHelp::GetInstance()->Post(deliver);
    }
  }

  kl::Guarded<std::vector<Sent>> out_;
};

// A room with a list of servers. It notes what is done to it, next to whatever a test adds.
class FakeRoom final : public ICoreRoomLogic {
 public:
  RoomState GetRoomState() const override { return state; }

  bool ChangeRoomState(RoomState from, RoomState to) override {
    if (!state.compare_exchange_strong(from, to)) return false;
    events.Add(Line("state", to));
    return true;
  }

  void DropStateHandler(const CRoomStateHandler& dropped) override {
    if (handler.get() == &dropped) handler = nullptr;
  }

  std::optional<tagNetworkAddr> GetCurrentServer() const override { return servers[server]; }

  bool ConnectNextServer() override {
    if (server + 1 == servers.size()) return false;
    events.Add(Line("server", ++server));
    processor = MakeRef<FakeProcessor>(kCsClosed);
    processor_proxy->SetHost(processor);
    return true;
  }

  void OnConnectionLost() override { events.Add("lost"); }
  void TestSpeed_OnCallback(int32_t key) override { events.Add(Line("test over", key)); }

  void ResetUserList(std::span<const tagUserInfo> entries) override {
    for (const tagUserInfo& entry : entries) users.push_back({entry.uin, entry.cFlag, entry.cClientType});
  }
  UserList GetUserList() const override { return users; }

  // As the work thread would report it.
  void SetConnection(CsState new_state) {
    RunOnAndWait(processor->work_task, [&] {
      const CsState old_state = processor->state.exchange(new_state);
      if (const auto current = handler) current->OnCsStateChanged(old_state, new_state);
    });
  }

  std::atomic<RoomState> state = kRoomNone;
  std::vector<tagNetworkAddr> servers = {{.bTcp = false}, {.bTcp = true}, {.bTcp = false}};
  size_t server = 0;
  UserList users;
  Recorder<std::string> events;
  CScopePtr<FakeProcessor> processor = MakeRef<FakeProcessor>(kCsClosed);
  const WeakRef<IZorCsProcessor> processor_proxy = MakeRef<CRefObjectProxy<IZorCsProcessor>>(processor);
  CScopePtr<CRoomStateHandler> handler;
  WeakOwner<ICoreRoomLogic> weak{this};
};

// A connected processor, and the own id set to kSelf.
class CommandTest : public testing::Test {
 protected:
  CommandTest() { ZORAPI_SetSDKEnv(kSelf, 5, 0, {}); }

  // What has been noted since the last call, once all that is queued has run.
  static Lines Settled(Recorder<std::string>& recorder) {
    Settle();
    return recorder.Take();
  }

  Lines Wire() { return Settled(processor_->wire); }
  Lines Events() { return Settled(events_); }

  FrozenClock clock_;
  const CScopePtr<FakeProcessor> processor_ = MakeRef<FakeProcessor>(kCsConnected);
  const WeakRef<IZorCsProcessor> proxy_ = MakeRef<CRefObjectProxy<IZorCsProcessor>>(processor_);
  Recorder<std::string> events_;
};

// Base of a callback or sink that notes its calls.
template <class Interface>
class Noting : public Interface {
 public:
  explicit Noting(Recorder<std::string>& events) : events_(events) {}

 protected:
  template <class... Values>
  void Note(const Values&... values) {
    events_.Add(Line(values...));
  }

 private:
  Recorder<std::string>& events_;
};

// A reply's return code, or "none".
inline std::string Code(const tagCsCmdDataReply* reply) {
  return reply ? std::to_string(static_cast<int32_t>(reply->nRetCode)) : "none";
}

}  // namespace veltro::test
