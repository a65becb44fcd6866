// Numbered blocks from a member to the server and back, over a very bad line. Only the test moves the clock, so the
// machine's load does not count.
#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "avox/avox.h"
#include "tests/soak/settings.h"
#include "tests/zorsdk/roomlogic/support/bare_session.h"
#include "tests/zorsdk/roomlogic/support/room_witness.h"
#include "zorsdk/common/environment.h"

namespace veltro::test {
namespace {

constexpr kl::Milliseconds kStep = 20ms;
constexpr uint64_t kSelf = 7;
constexpr size_t kNumberOffset = 8;

// What a call of 48 kbit/s of sound and 600 kbit/s of video sends.
struct Stream {
  uint8_t kind;
  size_t block_size;
  int every_steps;
  int blocks;
};
// Sound is one block of 136 bytes at every step; video is 4 blocks of 1100 bytes at every third
// step, so 4400 bytes in 60 ms, or about 587 kbit/s.
constexpr Stream kStreams[] = {{kBlockAudio, 136, 1, 1}, {kBlockBigVideo, 1100, 3, 4}};

bool ElapseUntil(const std::function<bool()>& condition) {
  // Gives up after 60 s of the test's clock. The condition is checked before each step and once
  // more at the end.
  for (auto left = 60000ms; left > 0ms && !condition(); left -= kStep) Elapse(kStep);
  return condition();
}

class DatagramLayer : public testing::Test {
 protected:
  void SetUp() override {
    witness_.on_media = [this](const tagStreamPacket& packet) {
      uint32_t number = 0;
      CBIPackReader(packet.body.subspan(kNumberOffset)).Getuint32(number);
      if (number) received_.With([&](auto& received) { received[packet.body[kBlockKindOffset]].push_back(number); });
    };
    ZORAPI_SetSDKEnv(kSelf, 5, 1, u"");
    session_ = MakeRef<BareSession>(std::vector{AddressOf(server_, false)}, witness_.sink(), true);
    const CScopePtr<IRoomLogicControl> room = session_->proxy->GetCurrentRoomLogic();
    room->SetRoomState(kRoomRequesting);
    room->Request(true, {}, witness_.on_request());
    ASSERT_TRUE(ElapseUntil([&] { return room->GetRoomState() == kRoomEntered; }));
    room->StartHello();

    ASSERT_TRUE(server_.Mirror(kSelf));
    // The member asks to view itself, since the video that the server mirrors is its own.
    const tagZorView view{.u64Uin = kSelf, .wHeight = 240, .wWidth = 320};
    room->RequestView({&view, 1}, 1, witness_.on_view());
    ASSERT_TRUE(ElapseUntil(
        [&] { return room->GetNetStatistics().bUdtSend && std::ranges::count(witness_.events.all(), "view 0") > 0; }));
  }

  void TearDown() override { session_->proxy->Destroy(); }

  // Uncounted blocks all have the number 0.
  void Talk(kl::Milliseconds length, bool counted) {
    for (int step = 0; step < length / kStep; ++step) {
      for (const Stream& stream : kStreams) {
        // Video goes out at steps 0, 3, 6 and so on: 300 ms are 15 steps, with 15 blocks of sound
        // and 5 times 4 of video.
        for (int i = 0; i < stream.blocks && step % stream.every_steps == 0; ++i) {
          // The count goes up before it is sent, so counted numbers begin at 1 and cannot be taken
          // for the uncounted 0.
          Send(stream, counted ? ++sent_[stream.kind] : 0);
        }
      }
      Elapse(kStep);
    }
  }

  void Send(const Stream& stream, uint32_t number) {
    CBIPack block;
    block.AddBuf(MediaBlock(stream.kind, kNumberOffset));
    block.Adduint32(number);
    // Fills the block up to its full size: 8 bytes of header and 4 of number leave 124 of 136.
    // block_size has to cover those 12, or the unsigned difference wraps round.
    block.AddBuf(CBIBuffer(stream.block_size - block.bytes().size()));
    session_->proxy->SendData(block.bytes(), stream.kind);
  }

  // Declared first, so that it is in place before the server and the session are made and until
  // both are gone.
  const FrozenClock clock_;
  service::RoomServer server_{{.datagram_layer = true,
                               .loss = 0.2,
                               .delay = 50ms,
                               .seed = static_cast<uint32_t>(Setting("VELTRO_SOAK_SEED", 1)),
                               .record = false}};
  std::map<uint8_t, uint32_t> sent_;  // by kind
  kl::Guarded<std::map<uint8_t, std::vector<uint32_t>>> received_;
  RoomWitness witness_;
  CScopePtr<BareSession> session_;
};

TEST_F(DatagramLayer, CarriesNearlyEveryBlockInOrderThroughAFifthLostEachWay) {
  // A loss is only noticed between two blocks that arrive, and the last ones wait to be played.
  Talk(300ms, false);
  Talk(1s * Setting("VELTRO_SOAK_SECONDS", 6), true);
  Talk(2500ms, false);

  size_t all_sent = 0, all_arrived = 0;
  for (const auto& [kind, sent] : sent_) {
    const std::vector<uint32_t> numbers = received_.Get()[kind];
    std::cout << "kind " << int{kind} << ": " << numbers.size() << " of " << sent << " blocks arrived" << std::endl;
    // Looks for a number that is not below the one after it: 1, 2, 4 passes with its gap, while 1,
    // 3, 2 and 1, 2, 2 fail.
    EXPECT_EQ(std::ranges::adjacent_find(numbers, std::greater_equal()), numbers.end()) << "out of order, or twice";
    all_sent += sent;
    all_arrived += numbers.size();
  }
  // In the default 6 s, 300 blocks of sound and 400 of video go out; 0.995 of 700 is 696.5, so at
  // most 3 may be missing.
  EXPECT_GE(all_arrived, 0.995 * all_sent);
}

}  // namespace
}  // namespace veltro::test
