/*
 * Checks how CIntelHwVideoHelper detects, tunes and uses video hardware, with the fake library
 * loaded as a plugin in its place. The fixture loads that library from its own folder and keeps a
 * reference to its state, which a test changes before Init and reads after a render. Environment
 * hands the helper the folder and a lookup into the ini map, and Show pushes one grey frame
 * through a render table. The last test goes through a whole VideoMember with a mock capture
 * plugin instead.
 */
#include <map>

#include "keel/plugin.h"
#include "tests/support/bytes.h"
#include "tests/zorsdk/videologic/capture/mock_capture.h"
#include "tests/zorsdk/videologic/fake_hw_library.h"
#include "tests/zorsdk/videologic/video_member.h"

namespace veltro::test {
namespace {

using testing::_;
using testing::FieldsAre;

class HardwareTest : public testing::Test {
 protected:
  // The state is a static of the library and can outlive one fixture, so each test starts by
  // putting the defaults back.
  HardwareTest() { fake = {}; }

  HwVideoEnvironment Environment() {
    // The lambda reads ini when it is called, so a test may change entries between two Init calls.
    // The fixture must outlive the helper that holds it.
    return {folder, [this](const char* section, const char* key, int32_t fallback) {
              const auto entry = ini.find(std::string(section) + '/' + key);
              return entry == ini.end() ? fallback : entry->second;
            }};
  }

  // What a render that wants RGB24 of this size gets of a grey NV12 frame.
  static std::vector<RenderedPicture> Show(CIntelHwVideoHelper& helper, tagSIZE frame, tagSIZE wanted) {
    // Declared before the render table, so that it is still there when the table is destroyed.
    Display display(wanted, /*rgb24=*/true);
    CRenderTable renders(VideoKind::kCamera, &helper);
    renders.SetRender(1, &display);
    renders.Render(1, {CBIBuffer(*FrameBytes(kFrameNV12, frame), 128), frame, kFrameNV12}, 0, 0);
    return display.pictures.Take();
  }

  // Declaration order matters here: the plugin is loaded from folder, and the reference is looked
  // up in the plugin.
  const std::filesystem::path folder = os::ExecutableDirectory() / "fake_hw";
  const kl::Plugin library{hw::kLibraryName, folder};
  FakeHardware& fake = *library.Find<decltype(fake_hardware)>("fake_hardware")();
  std::map<std::string, int32_t> ini;
};

TEST_F(HardwareTest, DetectionGrantsNothingUnlessEveryStepSucceeds) {
  // An initialiser names just the answer that differs from a capable machine. 0x10010 ends in four
  // zero bits, so it counts as version 1.0 and gets no post-processing.
  const struct {
    const char* name;
    FakeHardware machine;
    uint32_t encode, post_flags;
  } cases[] = {
      {"version 1.6", {}, 1, 15},
      {"version 1.0", {.version = 0x10000}, 1, 0},
      {"a minor version has four bits", {.version = 0x10010}, 1, 0},
      {"version 0.9", {.version = 9}, 0, 0},
      {"two cards", {.cards = 2}, 0, 0},
      {"no codecs", {.codecs = 0}, 0, 0},
      {"no processor", {.creates = false}, 0, 0},
      {"a processor that does not start", {.initialises = false}, 0, 0},
  };
  for (const auto& [name, machine, encode, post_flags] : cases) {
    SCOPED_TRACE(name);
    fake = machine;
    {
      // The inner scope destroys the helper before the count of live processors is compared with
      // zero.
      CIntelHwVideoHelper helper(Environment());
      // The second Init must not leave an extra processor behind, which the count below would
      // show.
      for (int i = 0; i < 2; ++i) helper.Init(true);
      EXPECT_EQ(helper.GetHwEncode(640, 480), encode);
      EXPECT_EQ(helper.settings().post_flags, post_flags);
      EXPECT_EQ(helper.settings().decode, post_flags != 0);
      helper.Init(false);
      EXPECT_EQ(helper.GetHwEncode(640, 480), 0u);
    }
    EXPECT_EQ(fake.live_processors, 0);
  }
}

TEST_F(HardwareTest, ALibraryElsewhereThanBesideTheExecutableIsNotUsedThoughItIsLoaded) {
  VideoMember member(1);
  EXPECT_TRUE(member->InitHwVideo(true));  // decoding stays in software
  EXPECT_TRUE(member->GetHwPostProcess());
  EXPECT_EQ(fake.live_processors, 0);
}

TEST_F(HardwareTest, TheTuningFileHasTheLastWord) {
  ini = {{"Encoder/IntelHwEnc", 2},
         {"Decode/IntelHwDec", 0},
         {"IntelHwPostAcc/Session", 5},
         {"denoise/Session", 0x10007},
         {"detai/Session", 8},
         {"hue/Session", -5},
         {"con/Session", 3}};
  CIntelHwVideoHelper helper(Environment());
  helper.Init(true);
  EXPECT_FALSE(helper.settings().decode);
  EXPECT_EQ(helper.GetHwEncode(640, 480), 2u);
  // One pixel less in either direction than 640x480 is enough to refuse hardware encoding.
  EXPECT_EQ(helper.GetHwEncode(639, 480) + helper.GetHwEncode(640, 479), 0u);
  Show(helper, {640, 480}, {});
  // The hue of -5 passes through an unsigned 32-bit value, 4294967291, whose nearest float is
  // 4294967296.
  EXPECT_THAT(fake.param, FieldsAre(7, 0, 7, 0, 0, 7, 0, 4294967296.0f, 1, 3, 10, 8, 2));
}

TEST_F(HardwareTest, TheProcessorScalesFramesAndWhatItFailsOnIsDropped) {
  CIntelHwVideoHelper helper(Environment());
  // Before Init the picture is converted in software: luma 128 becomes (128 - 16) * 255 / 219, or
  // 130, in all 32 * 24 * 3 = 2304 bytes.
  EXPECT_EQ(Show(helper, {480, 360}, {32, 24}).at(0).data, CBIBuffer(2304, 130));  // in software

  helper.Init(true);
  EXPECT_EQ(Show(helper, {480, 360}, {32, 24}).at(0).data, CBIBuffer(2304, FakeHardware::kShade));
  EXPECT_THAT(fake.source, FieldsAre(480, 360, 0, 0, 480, 360, 0, 10, 0));
  EXPECT_THAT(fake.target, FieldsAre(32, 24, 0, 0, 32, 24, 1, 10, 0));
  EXPECT_EQ(fake.param.dwDenoiseMode + fake.param.dwColorMode + fake.param.dwDetailMode, 0u);  // too narrow to filter
  EXPECT_EQ(Show(helper, {482, 360}, {}).at(0).size, (tagSIZE{482, 360}));
  EXPECT_THAT(fake.param, FieldsAre(7, 0, 7, 7, 0, 0, 0, 0, 1, 1, 10, 45, 2));

  EXPECT_TRUE(Show(helper, {480, 360}, {9000, 9000}).empty());
  fake.processes = false;
  // A failed Process call drops the picture; there is no second attempt in software.
  EXPECT_TRUE(Show(helper, {480, 360}, {32, 24}).empty());
  fake = {.creates = false};
  ini = {{"IntelHwPostAcc/Session", 8}};
  helper.Init(true);
  EXPECT_TRUE(Show(helper, {480, 360}, {32, 24}).empty());
}

TEST_F(HardwareTest, TheEncoderAndTheCameraAreToldOfIt) {
  const auto plugin = MakeRef<testing::NiceMock<MockCapture>>();
  // Once a method has expectations, a call that matches none of them fails even on a NiceMock. The
  // two calls with single expectations must therefore happen once over both EnableCamera calls.
  EXPECT_CALL(*plugin, SetCaptureParam(kCaptureParamCamera, _, _, _, _)).Times(2);
  EXPECT_CALL(*plugin, SetCaptureParam(kCaptureParamHwPostProcess, 1, 0, 0, 0));
  EXPECT_CALL(*plugin, SetCaptureParam(kCaptureParamHwMode, 1, 0, 99, 0));
  ini = {{"IntelHwAcc/Session", 6}};
  VideoPlatform platform = WithPlugin(plugin);
  platform.hardware = Environment();
  VideoMember member(1, platform);
  EXPECT_FALSE(member->InitHwVideo(true));  // the media engine cannot decode on it
  for (int i = 0; i < 2; ++i) member->EnableCamera(0, true);

  for (const auto& [selection, hardware] : {std::pair{"00 00 01", 1u}, {"00 10", 0u}}) {  // 640x480, 480x360
    tagZorAbilityOption push;
    push.dwFlags = EAOF_H264ENC;
    push.bufH264Enc = Hex(selection);
    member->OnRecv0x1BScPush(push);
    Settle();
    EXPECT_EQ(member->GetLastQosParam().uiUseHWAccelerate, hardware) << selection;
  }
}

}  // namespace
}  // namespace veltro::test
