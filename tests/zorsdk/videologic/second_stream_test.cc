/*
 * Runs the video logic's extra picture stream, fed by a screen region, a second camera or frames
 * the caller hands in. Most cases build on VideoMember: its sub() starts a source, StartSubEncode
 * starts the encoder, and the resulting blocks go straight to a second member, whose Display is
 * then read. The last group swaps the capture for a mock, so calls to the plug-in can be counted,
 * ordered or held up. A source type has to be set before encoding or decoding can start, which is
 * why each case chooses its source first.
 */
#include <future>
#include <initializer_list>
#include <map>
#include <sstream>
#include <thread>

#include "keel/pack.h"
#include "tests/support/bytes.h"
#include "tests/support/captured_log.h"
#include "tests/support/media.h"
#include "tests/support/virtual_cameras.h"
#include "tests/support/x_server.h"
#include "tests/zorsdk/videologic/capture/mock_capture.h"
#include "tests/zorsdk/videologic/video_member.h"

namespace veltro::test {
namespace {

using testing::_;
using testing::IsEmpty;
using testing::Return;

// As 0xRRGGBB, with each component rounded to off or on.
uint32_t ColourAt(const RenderedPicture& picture, int x, int y) {
  uint32_t colour = 0;
  // Byte i of a pixel lands in bits 8 * i, so the rows hold blue, green, red, without padding
  // between rows. A pixel stored as 10, 20, 250 gives 0xFF0000. A position outside the picture
  // makes at() throw.
  for (int i = 0; i < 3; ++i) colour |= (picture.data.at(3 * (y * picture.size.cx + x) + i) < 128 ? 0 : 0xFFu) << 8 * i;
  return colour;
}

TEST(SecondStreamTest, WhatIsOnTheScreenArrives) {
  XServer server(640, 480);
  server.ShowWindow({0, 0, 320, 240}, 0xFF0000);
  server.ShowWindow({320, 240, 640, 480}, 0x0000FF);
  // The 640x480 screen is shown at a quarter of its size. Point (40, 30) is therefore (160, 120)
  // on the screen, inside the red window; (120, 30) is (480, 120), where no window lies; and (120,
  // 90) is (480, 360), inside the blue one.
  Display display(tagSIZE{160, 120}, /*rgb24=*/true), preview;
  // The viewer is declared first so that it is destroyed last: ann keeps a bare pointer to bob and
  // may send until she is gone.
  VideoMember bob(2), ann(1);
  ann.ShowTo(bob);
  bob.sub().SetSubVideoRender(ann.uin, &display);
  ann.sub().SetSubVideoRender(kPreviewUin, &preview);

  // S_FALSE means the region was noted but nothing runs yet; the same call on a running share
  // gives S_OK further down.
  EXPECT_EQ(ann.sub().StartScreenShare({}, 0, 0), S_FALSE);
  EXPECT_FALSE(ann.sub().IsSubCapturing());
  ann->StartSubEncode();
  ASSERT_TRUE(ann.sub().SubCaptureStart());
  const RenderedPicture picture = display.Await();
  EXPECT_EQ(std::tie(picture.uin, picture.kind), std::tuple(ann.uin, VideoKind::kSecondStream));
  ASSERT_EQ(picture.size, (tagSIZE{160, 120}));
  EXPECT_EQ(ColourAt(picture, 40, 30), 0xFF0000u);
  EXPECT_EQ(ColourAt(picture, 120, 30), 0u);
  EXPECT_EQ(ColourAt(picture, 120, 90), 0x0000FFu);
  // A shared screen is not previewed until SetScreenPreview asks for it, even with a preview
  // render in place.
  EXPECT_THAT(preview.pictures.all(), IsEmpty());

  // A running share follows a new region.
  ann.sub().SetScreenPreview(true);
  EXPECT_EQ(ann.sub().StartScreenShare({320, 240, 640, 480}, 0, 0), S_OK);
  // Pictures of the old region may still be on their way, so the wait is for the first one that is
  // blue where red used to be. The preview shows the region at its own 320x240.
  display.Await([](const RenderedPicture& shown) { return ColourAt(shown, 40, 30) == 0x0000FF; });
  EXPECT_EQ(preview.Await(HasSize({320, 240})).src_type, kVideoSrcScreen);
}

TEST(SecondStreamTest, ASecondCameraIsPreviewedSentAndSteeredByTheServer) {
  VirtualCameras cameras;
  cameras.Plug("desk");
  Display display, preview;
  VideoMember bob(2), ann(1);
  ann.ShowTo(bob);
  bob.sub().SetSubVideoRender(ann.uin, &display);
  ann.sub().SetSubVideoRender(kPreviewUin, &preview);
  ann.Enumerate();
  // The name exists only once the devices have been enumerated, so Enumerate has to come first.
  const std::string name = ann->GetCameraInfo(0).value().strName;

  ASSERT_TRUE(ann.sub().StartSubCamera(name));
  EXPECT_TRUE(ann.session->sub_video_audio);
  ann->StartSubEncode();
  ASSERT_TRUE(ann.sub().SubCaptureStart());
  EXPECT_EQ(preview.Await().size, (tagSIZE{480, 360}));
  EXPECT_EQ(display.Await().size, (tagSIZE{320, 240}));
  ann->OnRecvVidQosPush({.subStream = PushedStream(kVideoCodecVP8, 176, 144)});
  // Pictures of 320x240 encoded before the push may still arrive, hence a wait for the new size
  // and not a check of the next picture.
  display.Await(HasSize({176, 144}));

  uint32_t capturing = 0;
  tagSubCaptureInfo info;
  ASSERT_TRUE(ann.sub().GetSubCaptureInfo(name, 0, &capturing, &info));
  EXPECT_EQ(info.szFirst.data(), name);
  EXPECT_EQ(capturing, 1u);
  tagVideoSendQuality sent;
  tagVideoRecvQuality received;
  tagSIZE captured;
  ann->OnLocalFlowCtrl(30, 250);
  ASSERT_TRUE(ann.sub().GetSubVideoStat(0, &sent, nullptr, &captured));
  ASSERT_TRUE(bob.sub().GetSubVideoStat(ann.uin, nullptr, &received, nullptr));
  // The push changes what is encoded, not what is captured: 176 is sent and received while the
  // camera stays at 480. The loss is the 250 just handed to OnLocalFlowCtrl.
  EXPECT_EQ(std::tie(sent.oBigStream.dwWidth, sent.dwLoss, captured.cx, received.dwWidth),
            std::tuple(176u, 250u, 480, 176u));
  tagVideoReportState report;
  ann->FillVideoStatistics(report);
  EXPECT_EQ(report.vecEncStates.at(2).value2, 176u);
  bob->FillVideoStatistics(report);
  const tagVideoRecvStat& stat = report.vecDecStates.at(0);
  EXPECT_EQ(std::tie(stat.id1, stat.value2, stat.value3), std::tuple(ann.uin, 2u, 176u));

  EXPECT_TRUE(ann.sub().SubCaptureStop());
  EXPECT_FALSE(ann.session->sub_video_audio);
  // Stopping the encoder also clears the source type. The next StartSubEncode therefore has no
  // source and starts nothing, which the failing second stop shows.
  EXPECT_TRUE(ann.sub().StopSubEncode());
  EXPECT_EQ(ann.sub().GetSubVideoSrcType(), kVideoSrcNone);
  ann->StartSubEncode();
  EXPECT_FALSE(ann.sub().StopSubEncode());
}

TEST(SecondStreamTest, TheCallersFramesAreSentAsRequestedAndStrayBlocksAreDropped) {
  Display display;
  VideoMember bob(2), ann(1, {.screen = {1280, 720}});
  ann.ShowTo(bob);
  bob.sub().SetSubVideoRender(ann.uin, &display);
  ann.sub().SetSubVideoSrcType(kVideoSrcScreen);
  ann->StartSubEncode();
  tagSubEncodeParam request{335, 241, 10, kSubEncodeFixedSize};
  // The request is corrected in place: 335x241 comes back as 320x240, and the caller can read
  // there what will really be sent.
  EXPECT_TRUE(ann.sub().SetSubEncodeParam(request));
  EXPECT_EQ(request, (tagSubEncodeParam{320, 240, 10, kSubEncodeFixedSize}));
  EXPECT_EQ(ann.sub().GetSubEncodeMode(), kSubEncodeFixedSize);
  // With a fixed size requested, this push must not shrink the stream; the picture below is still
  // compared with the 320x240 original.
  ann->OnRecvVidQosPush({.subStream = PushedStream(kVideoCodecVP8, 176, 144)});

  const CBIBuffer picture = MovingPicture(320, 240, 0);
  ASSERT_TRUE(ann.sub().InputSubCaptureFrame(kFrameI420, picture, {320, 240}, 0));
  // Await would first throw away what has been recorded, and the one picture sent may already be
  // there.
  EXPECT_GT(Psnr(display.pictures.Take(1).at(0).data, picture), 25);

  const CBIBuffer block = ann.last_sub_block.Get();
  // The block is a real one kept from ann, so the outcome depends on the sender's number and the
  // state alone: 0 is refused, and so is a valid number once the logic has been destroyed.
  EXPECT_TRUE(bob->OnRecvSubVideoData(5, 0, block));
  EXPECT_FALSE(bob->OnRecvSubVideoData(0, 0, block));
  bob->Destroy();
  EXPECT_FALSE(bob->OnRecvSubVideoData(6, 0, block));
}

// The flow control's rules come in little-endian words.
CBIBuffer Words(std::initializer_list<uint16_t> values) {
  CBIPack pack;
  for (const uint16_t value : values) pack.Adduint16(value, kLittleEndian);
  return pack.GetBufferOut();
}

// How many lines of each module and text `log` holds from `from` on, a repeat counted with its first.
std::map<std::string, int> KindsFrom(const std::string& log, const std::string& from) {
  std::map<std::string, int> kinds;
  std::istringstream lines(log);
  bool begun = false;
  for (std::string line; std::getline(lines, line);) {
    // The fields are split by " | ": the text follows the last separator and the module is the
    // fourth field. The text is cut at " (", so "a | b | c | Test | Sent (5)" and the same line
    // with "(6)" both count as "Test Sent". The line that equals `from` is counted too.
    if (line.find(" | ") == std::string::npos) continue;
    const std::string text = line.substr(line.rfind(" | ") + 3);
    begun = begun || text == from;
    const size_t module = line.find(" | ", line.find(" | ", line.find(" | ") + 3) + 3) + 3;
    if (begun) ++kinds[line.substr(module, line.find(" | ", module) - module) + " " + text.substr(0, text.find(" ("))];
  }
  return kinds;
}

// A server may repeat its pushes without end: the screen's and the second camera's logic tell of each a few times.
TEST(SecondStreamTest, APushThatIsRepeatedIsToldAFewTimesAKind) {
  tagZorAbilityOption push;
  push.dwFlags = EAOF_UDTQOSPARAM;
  push.byFlag22 = 1;
  push.bufUDTParam = Hex("01 07D0 00C8 07D0 0096 00C8 0064 09C4 07D0 0005");
  push.bufSubVideoQosParam = Words({300, 800, 100, 1, 2, 10, 100, 400, 10, 20, 30, 10, 5, 30, 20, 10, 10, 30});
  push.bufSubMediaQosParam =
      Words({30, 20, 10, 10, 30, 2, 10, 5, 15, 1, 2, 0, 2, 320, 240, 200, 15, 640, 480, 600, 15});
  push.bufUDTQosParam = Words(
      {30, 20, 10, 10, 30, 2, 10, 5, 15, 1, 300, 800, 100, 100, 400, 10, 20, 30, 10, 5, 2, 0, 2, 320, 240, 200, 15});
  const struct {
    uint32_t source;
    const char* told;  // one of the lines that only this source's logic writes
  } kSources[] = {
      {kVideoSrcScreen, "ZORSDK  CZorVideoLogic::OnRecv0x1BScPush : open DoubleTrack encode."},
      {kVideoSrcSecondCamera, "ZORSDK  CMediaQosStrategy VideoEncList: size[2]"},
  };
  for (const auto& [source, told] : kSources) {
    SCOPED_TRACE(source);
    const CapturedLog log;
    {
      // The member lives in an inner scope so that it has shut down, and written its last lines,
      // before the log is read.
      VideoMember ann(1);
      ann.session->pb_mode = false;  // with the local flow control, whose rules the push replaces
      ann.sub().SetSubVideoSrcType(source);
      ann->StartSubEncode();
      // This marks where counting begins, which keeps lines from the start-up out of the limits.
      VELTRO_LOG(kLogTrace, "Test", "The pushes begin.");
      for (int i = 0; i < 150; ++i) ann->OnRecv0x1BScPush(push);
      Settle();
    }
    std::map<std::string, int> kinds = KindsFrom(log.Read(), "The pushes begin.");
    // A line that never came is inserted here with a count of 0 and fails the check, so the map
    // cannot be const.
    EXPECT_EQ(kinds[told], 3);
    EXPECT_EQ(kinds["LocalFl CSubVideoLocalFlowCtrl::SetAdjustParam:"], 3);
    for (const auto& [kind, times] : kinds) EXPECT_LE(times, 3) << kind;
  }
}

TEST(SecondStreamTest, DecodingStartsOnlyWithASourceTypeAndItsEndClearsThat) {
  VideoMember member(1);
  auto& sub = static_cast<CZorSubVideoLogic&>(member.sub());
  EXPECT_FALSE(sub.StartDecode());
  EXPECT_FALSE(sub.StopDecode());
  sub.SetSubVideoSrcType(kVideoSrcScreen);
  // A repeated start succeeds without nesting: one stop is enough to end decoding and clear the
  // source.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(sub.StartDecode());
  EXPECT_TRUE(sub.StopDecode());
  EXPECT_EQ(sub.GetSubVideoSrcType(), kVideoSrcNone);

  member->Destroy();
  // A destroyed logic still takes a source type, so the refusal that follows comes from the
  // missing engine and not from a missing source.
  sub.SetSubVideoSrcType(kVideoSrcScreen);
  EXPECT_FALSE(sub.StartDecode());

  // Without an engine a second end still clears the source and its strategy.
  sub.EnableSubHDMode(true);
  EXPECT_EQ(sub.GetSubEncodeMode(), kSubEncodeHD);
  EXPECT_FALSE(sub.Destroy());
  EXPECT_EQ(sub.GetSubVideoSrcType(), kVideoSrcNone);
  EXPECT_EQ(sub.GetSubEncodeMode(), 0u);
}

TEST(SecondStreamTest, WithoutThePluginEverythingFails) {
  VideoMember member(1, WithPlugin(nullptr));
  IZorSubVideoLogic& sub = member.sub();
  EXPECT_EQ(sub.StartScreenShare({}, 0, 0), E_FAIL);
  EXPECT_FALSE(sub.StartSubCamera("desk"));
  EXPECT_EQ(sub.GetSubVideoSrcType(), kVideoSrcNone);
  // The chain stops at the first true, so all four calls are made only while each of them fails.
  EXPECT_FALSE(sub.SubCaptureStart() || sub.IsSubCapturing() || sub.SubCaptureStop() || sub.SubCaptureOp22());
  EXPECT_FALSE(sub.GetSubCaptureInfo("desk", 0, nullptr, nullptr));

  // Flow control then has no capture to give a new frame rate to.
  member.session->pb_mode = false;
  sub.SetSubVideoSrcType(kVideoSrcScreen);
  member->StartSubEncode();
  sub.EnableSubHDMode(false);
  // Nothing is checked on this call itself: it has to get through without a capture object to use.
  member->OnLocalFlowCtrl(20, 0);
  EXPECT_FALSE(sub.SetScreenCaptureOption(1));
}

class SecondStreamPluginTest : public testing::Test {
 protected:
  // Declared before the member, whose platform is built from it. Fields go in reverse order, so
  // the member's last calls still reach the mock.
  const CScopePtr<MockCapture> plugin = MakeRef<testing::NiceMock<MockCapture>>();
  VideoMember member{1, [this] {
                       VideoPlatform platform = WithPlugin(plugin);
                       platform.screen = {1280, 720};
                       return platform;
                     }()};
  IZorSubVideoLogic& sub = member.sub();
};

TEST_F(SecondStreamPluginTest, ThePluginsAnswersAreReportedTruly) {
  // Before a share there is no capture to ask. The mock's default answer of 0 would otherwise have
  // counted as success.
  EXPECT_FALSE(sub.SetScreenCaptureOption(1));
  sub.StartScreenShare({}, 0, 0);
  const struct {
    HRESULT answer;
    bool info, option;
  } cases[] = {{S_OK, true, true}, {S_FALSE, false, true}, {E_INVALIDARG, false, false}};
  for (const auto& [answer, info, option] : cases) {
    EXPECT_CALL(*plugin, QueryDevice).WillOnce(Return(answer));
    EXPECT_CALL(*plugin, SetScreenCaptureOption(1)).WillOnce(Return(answer));
    EXPECT_EQ(sub.GetSubCaptureInfo("desk", 0, nullptr, nullptr), info) << answer;
    EXPECT_EQ(sub.SetScreenCaptureOption(1), option) << answer;
  }
}

TEST_F(SecondStreamPluginTest, TheScreenIsCapturedAtTheEncodersRateUntilAnotherSourceStopsIt) {
  constexpr tagRECT kRegion{1, 2, 301, 202};
  testing::InSequence in_order;
  EXPECT_CALL(*plugin, SetScreenCapture(kRegion, 77, 5, 3));
  // The share begins at 5 frames and flow control raises it to 10. Two reports are given below but
  // one change is allowed, as a third SetScreenCapture would fail the test. Choosing the camera a
  // second time must not bring another Stop.
  EXPECT_CALL(*plugin, SetScreenCapture(kRegion, 77, 10, 3));
  EXPECT_CALL(*plugin, Stop);
  EXPECT_CALL(*plugin, SelectDeviceByName("desk")).Times(2);
  EXPECT_CALL(*plugin, Stop);  // at the end

  member.session->pb_mode = false;
  sub.StartScreenShare(kRegion, 77, 3);
  member->StartSubEncode();
  EXPECT_TRUE(sub.EnableSubHDMode(false));
  for (const uint16_t loss : {0, 100}) member->OnLocalFlowCtrl(20, loss);
  for (int i = 0; i < 2; ++i) sub.StartSubCamera("desk");
}

TEST_F(SecondStreamPluginTest, FlowControlCannotPutBackWhatTheHostHasJustStoppedSharing) {
  CKLEvent entered, resume;
  std::atomic<int32_t> shared_width = 0;  // 0: a camera
  ON_CALL(*plugin, UseScreen(0)).WillByDefault([&] { return shared_width = 0, S_OK; });
  ON_CALL(*plugin, SetScreenCapture).WillByDefault([&](const tagRECT& region, uint32_t, uint32_t rate, uint32_t) {
    // Holds flow control's thread inside the plug-in, in the middle of its change. The rate is
    // part of the test because the first share of the same region runs on the main thread, at a
    // lower rate, and would otherwise wait for itself.
    if (region.right == 1280 && rate == 10) entered.Post(), resume.Wait();
    return shared_width = region.right, S_OK;
  });
  const std::pair<std::function<void(IZorSubVideoLogic&)>, int32_t> choices[] = {
      {[](IZorSubVideoLogic& logic) {
         logic.StartScreenShare({0, 0, 100, 100}, 0, 0);
       },
       100},
      {[](IZorSubVideoLogic& logic) { logic.StartSubCamera("desk"); }, 0},
  };
  for (const auto& [choose, width] : choices) {
    VideoMember ann(2, WithPlugin(plugin));
    ann.session->pb_mode = false;
    ann.sub().StartScreenShare({0, 0, 1280, 720}, 0, 0);
    ann->StartSubEncode();
    ann.sub().EnableSubHDMode(false);
    // A jthread joins by itself if the assertion below returns early.
    std::jthread hello([&] { ann->OnLocalFlowCtrl(20, 0); });
    ASSERT_TRUE(entered.Wait(kPatience));
    const auto host = std::async(std::launch::async, choose, std::ref(ann.sub()));
    // Gives the host's choice time to overtake the held call. If it could, the released call would
    // write 1280 last, in place of the expected 100 or 0.
    host.wait_for(30ms);
    resume.Post();
    hello.join();
    host.wait();
    EXPECT_EQ(shared_width, width);
  }
}

TEST_F(SecondStreamPluginTest, TheSondeNeedsACaptureObjectAndEndsBeforeIt) {
  FrozenClock clock;
  std::atomic<int> pulls = 0;
  ON_CALL(*plugin, PullAudio(testing::NotNull(), _, _, _)).WillByDefault([&] { return ++pulls, S_OK; });
  const auto pulls_within = [&](kl::Milliseconds time) {
    Elapse(time, 20ms);
    // Reading also resets the count, so each window stands alone. Five steps of 20 ms make the 100
    // ms, with one pull a step.
    return pulls.exchange(0);
  };
  // Too early, and not remembered: starting the camera afterwards does not set it going, so it has
  // to be enabled again.
  sub.EnableVirtualSonde(true);
  sub.StartSubCamera("desk");
  EXPECT_EQ(pulls_within(100ms), 0);
  sub.EnableVirtualSonde(true);
  EXPECT_EQ(pulls_within(100ms), 5);
  sub.EnableVirtualSonde(false);
  EXPECT_EQ(pulls_within(100ms), 0);
  sub.EnableVirtualSonde(true);
  member->Destroy();
  sub.EnableVirtualSonde(true);
  EXPECT_EQ(pulls_within(100ms), 0);
}

}  // namespace
}  // namespace veltro::test
