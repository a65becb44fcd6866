/*
 * Runs whole video members against each other, from camera or external frames through encoding and
 * decoding to a render, with virtual cameras and an X server as sources. In the call tests Ann
 * sends and Bob receives; pushes and flow control change her streams, and the results are read
 * from Bob's display, the quality figures and the reports. Work happens on other threads, so tests
 * wait for a picture or a condition, or call Settle before they check that nothing more happens.
 * Later tests check single members: malformed input, offers, pushes and the averaging of
 * statistics.
 */
#include <veltro/av/error.h>

#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/media.h"
#include "tests/support/virtual_cameras.h"
#include "tests/support/x_server.h"
#include "tests/zorsdk/videologic/video_member.h"
#include "zorsdk/videologic/video_statistics.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

tagSIZE CaptureSize(VideoMember& member) {
  // The capture size comes back through the optional second argument; the quality itself is not
  // needed here.
  tagVideoSendQuality quality;
  tagSIZE size;
  member->GetVideoSendQuality(quality, &size);
  return size;
}

// Ann has a camera, and Bob watches her.
class CameraCallTest : public testing::Test {
 protected:
  CameraCallTest() {
    cameras.Plug("front");
    ann.ShowTo(bob);
  }

  // Bob's render is in place before Ann sends. A failed assertion leaves just this method, and the
  // test that called it goes on.
  void StartCall() {
    bob.Watch(ann, display);
    ann.StartSending();
    ASSERT_EQ(ann->EnableCamera(0, true), av::AV_OK);
  }

  // Destruction runs upwards: Ann stops sending before Bob goes, and both are gone before the
  // display and the cameras they use.
  VirtualCameras cameras;
  Display display;
  VideoMember bob{2};
  VideoMember ann{1};
};

TEST_F(CameraCallTest, TheCameraReachesTheRenderAtTheSizeItAsksFor) {
  display.wanted_size = {200, 100};
  display.wants_rgb24 = true;
  StartCall();
  const RenderedPicture picture = display.Await();
  EXPECT_EQ(picture.uin, ann.uin);
  EXPECT_EQ(picture.size, (tagSIZE{200, 100}));
  EXPECT_EQ(picture.data.size(), 200u * 100 * 3);
  // The camera keeps its own size; the 200x100 picture is made for the render on the receiving
  // side.
  EXPECT_EQ(CaptureSize(ann), (tagSIZE{320, 240}));

  ASSERT_EQ(ann->EnableCamera(0, false), av::AV_OK);
  // Read once the camera is off. The same count after Settle shows that no late frame was
  // captured.
  const int captured = ann.captured;
  EXPECT_THAT(ann.reports.Take(2), ElementsAre("open 0: 0", "close 0: 0"));
  ann->StopEncode();
  bob->StopDecode();
  Settle();
  EXPECT_FALSE(ann->IsEncodeStarted());
  EXPECT_FALSE(bob->IsDecodeStarted());
  EXPECT_EQ(ann.captured, captured);
}

TEST_F(CameraCallTest, BothKindsOfPushSteerTheEncoderAndTheCamera) {
  StartCall();
  ann->OnRecvVidQosPush({.bigStream = PushedStream(kVideoCodecH264, 256, 144)});
  display.Await(HasSize({256, 144}));
  // The camera may follow the encoder a little later than the first picture of the new size, so
  // this waits rather than compares once.
  EXPECT_TRUE(WaitUntil([&] { return CaptureSize(ann) == tagSIZE{256, 144}; }));
  EXPECT_EQ(bob->GetVideoRecvQuality(ann.uin).value().dwCodecType, kVideoCodecH264);

  tagZorAbilityOption push;
  push.dwFlags = EAOF_VP8ENC;
  // The number of the set bit, counted from the low bit of the first byte, is the row: 0x10 in the
  // second byte is 8 + 4 = 12, which means 480x360.
  push.bufVP8Enc = Hex("00 10");  // row 12
  ann->OnRecv0x1BScPush(push);
  display.Await(HasSize({480, 360}));
  EXPECT_TRUE(WaitUntil([&] { return CaptureSize(ann) == tagSIZE{480, 360}; }));
  EXPECT_EQ(bob->GetVideoRecvQuality(ann.uin).value().dwCodecType, kVideoCodecVP8);
}

TEST_F(CameraCallTest, ASelectionThatCameEarlyHoldsWhenSendingStarts) {
  tagZorAbilityOption push;
  push.dwFlags = EAOF_H264ENC;
  push.bufH264Enc = Hex("00 01");  // row 8, which is a small stream
  ann->OnRecv0x1BScPush(push);
  StartCall();
  EXPECT_EQ(display.Await().size, (tagSIZE{192, 144}));
  // The selected row fills the small stream of the parameters, so its width is looked up there and
  // not in the big one.
  EXPECT_EQ(ann->GetLastQosParam().oSmallStream.dwWidth, 192u);
}

TEST_F(CameraCallTest, ListingAndDescribingTheCamerasLeavesCaptureRunning) {
  cameras.Plug("rear");
  StartCall();
  ann.Enumerate();
  ASSERT_EQ(ann->GetCameraCount(), 2u);
  EXPECT_EQ(ann->GetCameraInfo(1).value().nID, 1u);
  EXPECT_FALSE(ann->GetCameraInfo(2));

  tagZorAbilityOption option;
  ASSERT_TRUE(ann->FillVideoLimit({}, option));
  EXPECT_EQ(option.stVideoLimit.pCameraCap.value().strName, ann->GetCameraInfo(0).value().strName);
  EXPECT_THAT(option.stVideoLimit.pCameraCap->vecFormat, testing::Contains(FieldsAre(640, 480, 30)));
  const int captured = ann.captured;
  // Three more frames after the queries show that capture went on. One or two might have been
  // under way already.
  EXPECT_TRUE(WaitUntil([&] { return ann.captured > captured + 2; }));
}

TEST_F(CameraCallTest, TheReportNamesEachStreamAndSumsThem) {
  Display idle;
  // No stream comes from 7, so this render adds an entry to Bob's report without any traffic.
  bob->SetVideoRender(7, &idle);
  StartCall();
  ann->OnLocalFlowCtrl(42, 350);
  tagVideoReportState sent, received;
  // Both reports are refilled on each try, because the counters stay at zero until frames have
  // passed through.
  ASSERT_TRUE(WaitUntil([&] {
    ann->FillVideoStatistics(sent);
    bob->FillVideoStatistics(received);
    return sent.value1 > 0 && received.value6 > 0 && display.pictures.size() > 0;
  }));
  // The last report in the loop may have been taken before the picture was shown, so it is taken
  // again now that one has arrived.
  bob->FillVideoStatistics(received);
  // Removing the renders makes Bob forget Ann's quality, which the last line of the test checks.
  bob->ClearVideoRender();

  ASSERT_EQ(sent.vecEncStates.size(), 3u);
  EXPECT_EQ(sent.vecEncStates[0].value2, 320u);
  // The total equals the first stream's value, because the other two entries contribute nothing.
  EXPECT_EQ(sent.value1, sent.vecEncStates[0].value7);
  // Both arguments of the flow control call appear in the report unchanged; the second also
  // becomes the loss in the send quality.
  EXPECT_EQ(std::tie(sent.value5, sent.value8), std::tuple(42u, 350u));
  ASSERT_EQ(received.vecDecStates.size(), 2u);
  const tagVideoRecvStat& stat = received.vecDecStates[0];
  EXPECT_EQ(std::tie(stat.id1, stat.value2, stat.value3), std::tuple(ann.uin, 1u, 320u));
  EXPECT_EQ(received.value2, stat.value5);
  // A render without a stream is listed with its id and value2 set, and everything else at zero.
  EXPECT_EQ(received.vecDecStates[1], (tagVideoRecvStat{.id1 = 7, .value2 = 1}));

  tagVideoSendQuality quality;
  ann->GetVideoSendQuality(quality, nullptr);
  EXPECT_EQ(quality.dwLoss, 350u);
  EXPECT_FALSE(bob->GetVideoRecvQuality(ann.uin));
}

TEST_F(CameraCallTest, TheRecognizerSeesPicturesUntilItIsRemoved) {
  struct Recognizer final : IImageRecognizerCallback {
    void OnRecognize(uint64_t, ByteSpan picture, tagSIZE size) override { seen.Add({picture.size(), size}); }
    Recorder<std::pair<size_t, tagSIZE>> seen;
  };
  auto recognizer = std::make_unique<Recognizer>();
  ann->SetImageRecognizerCallback(recognizer.get());
  StartCall();
  // The picture is handed over at capture size, 320 * 240 * 3 / 2 = 115200 bytes.
  EXPECT_THAT(recognizer->seen.Take(1).at(0), FieldsAre(115200, tagSIZE{320, 240}));
  // Once this returns, the callback must not be used again, since the object is destroyed on the
  // next line while frames still arrive.
  ann->SetImageRecognizerCallback(nullptr);
  recognizer.reset();
  display.Await();
}

// The sanitizers are the judges of this one.
TEST_F(CameraCallTest, RendersComeAndGoAndBothEndsAreDestroyedUnderRunningFrames) {
  // The camera's name is known only after enumeration, and the second stream is started by name.
  ann.Enumerate();
  ann.sub().StartSubCamera(ann->GetCameraInfo(0).value().strName);
  ann->StartSubEncode();
  ann.sub().StartSubCapture();
  StartCall();
  std::jthread session([&](std::stop_token stop) {
    const CZorWorkTaskHelper work_task;
    // The loop repeats the calls of a running session from another thread. Each round ends by
    // waiting for an empty work task, so pushed work is not piled up without limit.
    for (tagVideoReportState report; !stop.stop_requested(); work_task->PushTaskAndWait([] {})) {
      tagZorAbilityOption option;
      ann->FillVideoLimit({}, option);
      const tagViewStruct stream = PushedStream(kVideoCodecVP8, 160, 120);
      ann->OnRecvVidQosPush({.bigStream = stream, .subStream = stream});
      ann->OnLocalFlowCtrl(20, 0);
      bob->FillVideoStatistics(report);
      bob->StartDecode();
      ann->StartEncode();
      ann->StartSubEncode();
    }
  });
  for (int round = 0; round < 3; ++round) {
    const auto passing = std::make_unique<Display>();
    bob->SetVideoRender(ann.uin, passing.get());
    bob.sub().SetSubVideoRender(ann.uin, passing.get());
    // Waiting for both kinds proves that the passing render was really in use by each stream
    // before it is taken away.
    for (const VideoKind kind : {VideoKind::kCamera, VideoKind::kSecondStream}) {
      passing->Await([&](const RenderedPicture& picture) { return picture.kind == kind; });
    }
    // Both streams must let go of the passing render here, since it is destroyed at the end of the
    // round.
    bob->SetVideoRender(ann.uin, &display);
    bob.sub().SetSubVideoRender(ann.uin, nullptr);
  }

  // Bob goes first, while Ann still sends and the session thread still calls both. The counts
  // taken after each Destroy must not change any more.
  bob->Destroy();
  const size_t shown = display.pictures.size();
  ann->Destroy();
  const int captured = ann.captured;
  // Assigning an empty jthread asks the old one to stop and joins it, so no call is under way
  // during the checks below.
  session = {};
  Settle();
  EXPECT_FALSE(ann.engine->IsStarted(AvoxSide::kVideoSend));
  EXPECT_FALSE(bob.engine->IsStarted(AvoxSide::kVideoReceive));
  EXPECT_EQ(ann->EnableCamera(0, true), av::AV_ERR_DEVICE_NOT_EXIST);
  EXPECT_EQ(display.pictures.size(), shown);
  EXPECT_EQ(ann.captured, captured);
}

TEST(MainStreamTest, AMemberWithoutACameraOrThePluginCanStillEnter) {
  for (const VideoPlatform& platform : {VideoPlatform{}, WithPlugin(nullptr)}) {
    VideoMember member(1, platform);
    tagZorAbilityOption option;
    EXPECT_EQ(member->EnableCamera(0, false), av::AV_ERR_DEVICE_NOT_EXIST);
    member.Enumerate();
    // The single recorded thread id is the caller's own: enumeration reports back on the thread
    // that asked.
    EXPECT_THAT(member.enumerations.all(), ElementsAre(klthread_selfid()));
    EXPECT_EQ(member->GetCameraCount(), 0u);
    EXPECT_TRUE(member->FillVideoLimit({}, option));
    EXPECT_TRUE(option.Has(EAOF_VP8DEC) && option.Has(EAOF_H264DEC));

    EXPECT_EQ(member->EnableCamera(kCameraNone, true), av::AV_ERR_FAILED);
    // Opening a missing camera is accepted at first. The failure comes through the report, whose
    // second number is 1 here and 0 after a successful open.
    EXPECT_EQ(member->EnableCamera(0, true), av::AV_OK);
    EXPECT_THAT(member.reports.Take(1), ElementsAre("open 0: 1"));
  }
}

TEST(MainStreamTest, ExternalFramesReachTheRenderInExternalModeOnly) {
  Display display(tagSIZE{160, 120});
  VideoMember bob(2), ann(1);
  ann.ShowTo(bob);
  bob.Watch(ann, display);
  ann.StartSending();
  const CBIBuffer picture = MovingPicture(320, 240, 3);
  // Outside external mode the frame is accepted but goes nowhere. Its flag of 1 would give it
  // away, as the picture shown later must carry 2.
  EXPECT_TRUE(ann->InputExternalFrame(kAvoxColorI420, picture, {320, 240}, 1));

  ann->SetExternalCaptureMode(true);
  EXPECT_EQ(ann->GetCameraCount(), 1u);
  EXPECT_EQ(ann->EnableCamera(0, true), av::AV_OK);
  EXPECT_THAT(ann.reports.Take(1), ElementsAre("open 0: 0"));
  EXPECT_THAT(display.pictures.all(), IsEmpty());
  EXPECT_TRUE(ann->InputExternalFrame(kAvoxColorI420, picture, {320, 240}, 2));
  const RenderedPicture shown = display.pictures.Take(1).at(0);
  EXPECT_EQ(shown.flag, 2);
  // Coding and scaling lose detail, so the picture is compared by its signal-to-noise ratio with
  // the same pattern drawn at the smaller size.
  EXPECT_GT(Psnr(shown.data, MovingPicture(160, 120, 3)), 25);
}

TEST(MainStreamTest, NoInletTakesAMalformedFrame) {
  VideoMember member(1);
  member->SetExternalCaptureMode(true);
  member.StartSending();
  const CBIBuffer picture = MovingPicture(64, 48, 0);
  // A 64x48 frame has 64 * 48 * 3 / 2 = 4608 bytes, so 4607 is one short. For 65536x65536 the area
  // is 2^32, which becomes 0 in 32 bits and would make any buffer look long enough.
  const struct {
    const char* name;
    ByteSpan data;
    tagSIZE size;
    bool taken;
  } cases[] = {
      {"whole", picture, {64, 48}, true},
      {"no data", {}, {64, 48}, false},
      {"a byte short", ByteSpan(picture).first(4607), {64, 48}, false},
      {"no width", picture, {0, 48}, false},
      {"negative", picture, {-64, -48}, false},
      {"a length that wraps in 32 bits", picture, {65536, 65536}, false},
  };
  for (const auto& [name, data, size, taken] : cases) {
    EXPECT_EQ(member->InputCaptureFrame(kFrameI420, data, size, 0), taken) << name;
    EXPECT_EQ(member->InputCaptureFrame(kFrameNV12, data, size, 0), taken) << name;
    EXPECT_EQ(member->InputExternalFrame(kAvoxColorI420, data, size, 0), taken) << name;
    EXPECT_EQ(member.sub().InputSubCaptureFrame(kFrameI420, data, size, 0), taken) << name;
  }
  // The 4608 bytes are plenty for 16x16 at four bytes per pixel, so it is the format that is
  // refused. The NV12 frame below has the exact length and is refused for its format too.
  EXPECT_FALSE(member->InputCaptureFrame(kFrameRGB32, picture, {16, 16}, 0));
  EXPECT_FALSE(member->InputExternalFrame(kAvoxColorNV12, picture, {64, 48}, 0));
}

TEST(MainStreamTest, ImagesAreCopiedWhenAllAreSoundAndTheSessionAllowsThem) {
  CBIBuffer pixels = Hex("01 02 03 04 05 06");
  const tagBITMAP sound{.bmWidth = 1, .bmHeight = 2, .bmWidthBytes = 3, .bmBits = pixels.data()};
  ImageList list;
  // A product alone cannot tell these apart: -3 times -2 is a sound-looking 6, and the last pair
  // overflows 32 bits.
  for (const auto& [row_bytes, height] : {std::pair{-3, 2}, {3, -2}, {-3, -2}, {0, 2}, {INT32_MAX, INT32_MAX}}) {
    const tagBITMAP malformed{.bmHeight = height, .bmWidthBytes = row_bytes, .bmBits = pixels.data()};
    // The sound image comes first in the refused batch and must not be kept; the size of 1 further
    // down proves it.
    EXPECT_FALSE(list.Add(std::array{sound, malformed})) << row_bytes << 'x' << height;
  }
  EXPECT_FALSE(list.Add(std::array{tagBITMAP{.bmHeight = 2, .bmWidthBytes = 3}}));
  ASSERT_TRUE(list.Add(std::array{sound}));
  // Changing the source after Add shows that the list holds its own pixels.
  pixels[5] = 0;
  ASSERT_EQ(list.Get().size(), 1u);
  EXPECT_EQ(ToBuffer({list.Get()[0].bmBits, 6}), Hex("01 02 03 04 05 06"));

  VideoMember member(1);
  EXPECT_FALSE(member->AddImages(std::array{sound}));
  // The same image is refused until the session's flag is set.
  member.session->ext_flag = true;
  EXPECT_TRUE(member->AddImages(std::array{sound}));
}

TEST(MainStreamTest, TheOfferFollowsTheExternalSourceAndCarriesTheProposal) {
  // Of these cases the frame rate decides the mask, not the size: 14 frames a second clear the
  // third byte, while 640x480 at 15 keeps it.
  const struct {
    uint32_t width, height, fps;
    const char* h264;
  } cases[] = {{1280, 720, 15, "FF FF 0F 00"}, {1280, 720, 14, "FF FF 00 00"}, {640, 480, 15, "FF FF 0F 00"}};
  for (const auto& [width, height, fps, h264] : cases) {
    VideoMember member(1);
    tagZorAbilityOption option;
    uint32_t h264_mask = 1, vp8_mask = 1;
    // Without a known ability the call fails, and it must leave the option as it was.
    EXPECT_FALSE(member->FillVideoLimit({}, option));
    EXPECT_FALSE(member->GetValuePair(h264_mask, vp8_mask));
    EXPECT_EQ(option, tagZorAbilityOption{});

    member->SetCPUVideoAbility(40);
    member->SetExternalCapAbility(tagExternalCapAbility{"studio", width, height, fps});
    member->SetVideoCodecParam({.dwWidth = 640, .dwAnchorType = 2});
    ASSERT_TRUE(member->FillVideoLimit({tagVideoCodecLimit{.dwCodecType = kVideoCodecVP8}}, option));
    EXPECT_EQ(option.stVideoLimit.pCameraCap, (tagCameraCapability{"studio", {{width, height, fps}}, 1}));
    EXPECT_EQ(option.stVideoLimit.arCodecLimits[0].dwCodecType, kVideoCodecVP8);
    EXPECT_EQ(option.stSpeciParam.pSpeciVidParam, (tagVideoParam{.dwWidth = 640, .dwAnchorType = 2}));
    EXPECT_EQ(option.bufH264Enc, Hex(h264)) << width << '@' << fps;
    EXPECT_TRUE(member->GetValuePair(h264_mask, vp8_mask));
    // These masks are the same in all three cases, so the frame rate that trims the offer does not
    // touch them.
    EXPECT_EQ(std::pair(h264_mask, vp8_mask), std::pair(0xFFFFFu, 0xFFFFu));
  }
}

TEST(MainStreamTest, APushThatNamesOneStreamKeepsTheOther) {
  VideoMember member(1);
  EXPECT_EQ(member->GetLastQosParam().oBigStream.dwCodecType, 0u);
  tagViewStruct big = PushedStream(kVideoCodecH264, 640, 480), small = PushedStream(kVideoCodecVP8, 160, 120);
  big.dwGop = 50;
  big.dwGt = 3;
  big.dwMinQp = 20;
  big.dwMaxQp = 40;
  member->OnRecvVidQosPush({.bigStream = big, .smallStream = small});
  // The group length comes from the big stream when a push names both.
  EXPECT_EQ(member->GetLastQosParam().uiGop, 50u);

  small.dwFps = 8;
  member->OnRecvVidQosPush({.smallStream = small});
  const tagVideoQosParam param = member->GetLastQosParam();
  // The big stream survives a push that names just the small one, with all its fields. The group
  // length is not kept with it and falls from 50 to 10.
  EXPECT_THAT(param.oBigStream, FieldsAre(kVideoCodecH264, 640, 480, 30, 400, 3, 20, 40));
  EXPECT_EQ(param.oSmallStream.dwFps, 8u);
  EXPECT_EQ(param.uiGop, 10u);

  // Unlike a partial quality push, an option without any selection clears the big stream.
  member->OnRecv0x1BScPush({});  // no selection: no stream
  Settle();
  EXPECT_EQ(member->GetLastQosParam().oBigStream.dwCodecType, kVideoCodecNone);
}

TEST(MainStreamTest, InShareModeFlowControlStartsTheScreen) {
  XServer server(640, 480);
  Display display;
  VideoMember bob(2), ann(1, {}, kVideoModeShare);
  ann.ShowTo(bob);
  ann.session->pb_mode = false;
  // Without pb_mode HD cannot be switched on, while switching it off still succeeds below.
  EXPECT_FALSE(ann->EnableHDMode(true));
  bob.Watch(ann, display);
  ann.StartSending();
  EXPECT_TRUE(ann->EnableHDMode(false));
  ann->SelectScreenSource({}, 0);
  EXPECT_EQ(ann->GetVideoSrcType(), kVideoSrcScreen);
  // No camera call is made in this test; the flow control message sets the selected screen going.
  ann->OnLocalFlowCtrl(20, 0);
  EXPECT_EQ(display.Await().size, (tagSIZE{640, 480}));
}

TEST(VideoStatisticsTest, TotalsAverageTheMembersAndTellSmallStreamsFromBigOnes) {
  // The widths 319 and 320 lie on both sides of the border between small and big streams. The zero
  // rate must not pull the averages down: (10 + 20) / 2 = 15 overall.
  const tagVideoRecvQuality members[] = {
      {.fLoss = 1, .dwJitter = 10, .dwRecvBitrate = 100, .dwFps = 10, .dwWidth = 319, .dwAvgQuality = 20},
      {.fLoss = 2, .dwJitter = 20, .dwDecodeBitrate = 31, .dwFps = 20, .dwWidth = 320, .dwQuality1 = 90},
      {.fLoss = 3, .dwJitter = 60, .dwFps = 0, .dwWidth = 640, .dwPackets = 9},
  };
  const tagVideoRecvStat second_stream{.value18 = 40};
  // Loss is the mean in hundredths, 6 / 3 * 100 = 200. The bitrate divides by all three members,
  // 100 / 3 = 33, but the average quality skips zeros and includes the second stream: (20 + 40) /
  // 2 = 30.
  const tagVideoRecvQuality expected{.fLoss = 200,
                                     .dwJitter = 30,
                                     .dwRecvBitrate = 33,
                                     .dwDecodeBitrate = 10,
                                     .dwFps = 15,
                                     .dwPackets = 3,
                                     .dwAvgQuality = 30,
                                     .dwQuality1 = 50,
                                     .cValid = 1};
  // The last two numbers are the frame rates of the big streams, 20, and of the small ones, 10.
  EXPECT_THAT(AverageQuality(members, &second_stream), FieldsAre(expected, 20, 10));
  // With no members the result stays all zero, cValid included, so nothing is divided by a count
  // of zero.
  EXPECT_THAT(AverageQuality({}, nullptr), FieldsAre(tagVideoRecvQuality{}, 0, 0));
}

}  // namespace
}  // namespace veltro::test
