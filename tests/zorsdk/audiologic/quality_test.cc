#include <array>

#include <sstream>

#include "tests/support/bytes.h"
#include "tests/support/captured_log.h"
#include "tests/zorsdk/audiologic/audio_fixture.h"
#include "zorsdk/audiologic/audio_capability.h"
#include "zorsdk/audiologic/audio_qos.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using AudioQuality = AudioLogicTest;

tagZorAbilityOption MaskPush(const char* stereo, const char* mono) {
  tagZorAbilityOption push;
  push.dwFlags = (stereo ? EAOF_STEREOENC : 0u) | (mono ? EAOF_MONOENC : 0u);
  push.bufStereoEnc = Hex(stereo ? stereo : "02");
  push.bufMonoEnc = Hex(mono ? mono : "02");
  return push;
}

TEST(AudioPush, TheHighestBitOfAMaskChoosesThePreset) {
  using Encoder = std::array<uint32_t, 4>;  // rate, channels, codec, bitrate
  constexpr Encoder kDefault = {16000, 1, 4102, 30000};
  const struct {
    const char* stereo;
    const char* mono;
    Encoder expected;
  } kCases[] = {
      {nullptr, nullptr, kDefault},
      {"02", nullptr, {48000, 2, 4103, 84000}},
      {"00 08", nullptr, {16000, 2, 4098, 50000}},
      {"02 80 FF", nullptr, {8000, 2, 4098, 36000}},
      {nullptr, "AA 00", {48000, 1, 4099, 24000}},
      {"08", "00 10", {8000, 1, 4102, 32000}},
      // A failed choice changes nothing: no bit, no bytes, or a row that was never offered.
      {"00 00", "", kDefault},
      {"02 01", "01", kDefault},
      {"20", "02 40", {48000, 2, 4103, 48000}},
  };
  for (const auto& [stereo, mono, expected] : kCases) {
    const tagAudioQosParam set = CAudioQos().Amend(MaskPush(stereo, mono));
    EXPECT_EQ((Encoder{set.dwSampleRate, set.dwChannels, set.dwCodecType, set.dwBitrate}), expected)
        << (stereo ? stereo : "-") << " / " << (mono ? mono : "-");
  }
}

// The set in force is told whenever it changes, also when it comes back; only a repeat of it is counted.
TEST(AudioPush, TheSetInForceIsToldAtEachChange) {
  const CapturedLog log;
  CAudioQos qos;
  for (const uint32_t bitrate : {32000, 64000, 32000}) qos.Adopt({.dwBitrate = bitrate});
  for (int i = 0; i < 11; ++i) qos.Adopt({.dwBitrate = 32000});
  std::vector<std::string> told;
  std::istringstream lines(log.Read());
  for (std::string line; std::getline(lines, line);) {
    if (const size_t at = line.find("Bitrate:"); at != std::string::npos) {
      const size_t times = line.find(" (");
      told.push_back(line.substr(at, line.find(' ', at) - at) + (times == std::string::npos ? "" : line.substr(times)));
    }
  }
  EXPECT_THAT(told, ElementsAre("Bitrate:32000", "Bitrate:64000", "Bitrate:32000", "Bitrate:32000 (10 times)"));
}

TEST(AudioPush, ABinaryPushChangesOnlyWhatItNames) {
  CAudioQos qos;
  tagAudioQosParam expected{.dwSampleRate = 24000, .dwDuration = 60, .dwLoss = 9, .dwMTU = 900, .cNS = 1};
  qos.Adopt(expected);
  tagZorAbilityOption push;
  push.bufAudioFec = Hex("05 04");
  push.cAudioSwitches = 0x01;
  expected.cVAD = 1;
  EXPECT_EQ(qos.Amend(push), expected);

  push.bufAudioFec = Hex("05 04 02 FF");
  push.dwAudioDuration = 40;
  push.dwFlags = EAOF_AUDIOSWITCHES;
  push.cAudioSwitches = 0x2B;  // aec, agc, DTX, loss feedback
  expected = {.dwSampleRate = 24000,
              .dwDuration = 40,
              .dwLoss = 5,
              .dwRECN = 4,
              .dwRECM = 2,
              .dwMTU = 900,
              .cAEC = 1,
              .cDTX = 1,
              .cVAD = 1,
              .cLostFeedback = 1};
  EXPECT_EQ(qos.Amend(push), expected) << "the host does not want gain control";
  qos.WantAGC(true);
  expected.cAGC = 1;
  EXPECT_EQ(qos.Amend(push), expected);
}

TEST_F(AudioQuality, ABinaryPushWaitsForTheMicrophoneAndAProtobufPushDoesNot) {
  EXPECT_FALSE(audio->GetAudioQosParam());
  audio->OnRecv0x1BScPush(MaskPush(nullptr, "02"));
  audio->SetPlayDeviceID(0);
  audio->StartPlay();
  Reports();
  EXPECT_THAT(engine->audio_sets.Take(), IsEmpty());

  StartMicrophone();
  const tagAudioQosParam kept = audio->GetAudioQosParam().value();
  EXPECT_EQ(kept.dwBitrate, 48000u);
  EXPECT_THAT(engine->audio_sets.Take(), ElementsAre(kept));
  audio->OnRecv0x1BScPush(MaskPush(nullptr, "20"));
  EXPECT_EQ(engine->audio_sets.Take(1).at(0).dwBitrate, 32000u);

  audio->StopRecord();
  Settle();
  const tagAudioControl control{.dwSampleRate = 8000, .dwBitrate = 12000};
  audio->OnRecvQosPush(control);
  audio->OnRecvQosPush(control);
  EXPECT_THAT(engine->audio_sets.Take(), ElementsAre(control, control));
  EXPECT_EQ(audio->GetAudioQosParam(), control);
}

TEST(AudioCapability, EntriesAreScaledClampedAndCounted) {
  const auto decoded =
      AudioCapabilityDec(Hex("87654321 0001  1006 0064 01F4 000A 00A3  1007 0064 01F4 0FFF 005F "
                             "0001 0009 0005 0007 0000  12345678"));
  ASSERT_TRUE(decoded);
  EXPECT_THAT(decoded->vecCodecs, ElementsAre(tagAudioCodecCap{4102, 1000, 5000, 1000, true, false, true, 3},
                                              tagAudioCodecCap{4103, 1000, 5000, 5000, false, true, false, 31},
                                              tagAudioCodecCap{1, 90, 50, 50}));
  const std::string seventeen(17 * 20, '0');
  EXPECT_EQ(AudioCapabilityDec(Hex("87654321 0001" + seventeen + "12345678")).value().vecCodecs.size(), 16u);
}

TEST_F(AudioQuality, AMalformedDescriptionLeavesTheOptionAlone) {
  for (const char* blob :
       {"", "87 65 43", "87654321 0001", "21436587 0001 12345678", "87654321 0002 12345678", "87654321 0001 12345679",
        "87654321 0001 00 12345678", "87654321 0001 12345678 00", "87654321 0001 1006 0064 01F4 12345678"}) {
    tagZorAbilityOption option;
    EXPECT_FALSE(audio->FillAudioLimit({.bufAudioCapability = Hex(blob)}, option)) << blob;
    EXPECT_EQ(option, tagZorAbilityOption{}) << blob;
  }
}

TEST_F(AudioQuality, TheOptionOffersThePresetsAndTheHostsProposal) {
  const CBIBuffer blob = Hex("87654321 0001 12345678");
  tagZorAbilityOption option;
  option.dwFlags = EAOF_TEXT;
  audio->SetAudParam({.dwFs = 16000, .dwAudJitterMinDelayMs = 40});
  ASSERT_TRUE(audio->FillAudioLimit({.bufAudioCapability = blob}, option));

  EXPECT_EQ(option.dwFlags, 0x7E0u);
  EXPECT_EQ(option.stAudioLimit, (tagAudioLimit{0, 1, 0, Hex("AA 88 AA BB"), blob}));
  EXPECT_THAT((std::array{option.bufStereoEnc, option.bufMonoEnc, option.bufStereoDec, option.bufMonoDec}),
              ElementsAre(Hex("AA 88"), Hex("AA BB"), Hex("AA 88"), Hex("AA BB")));
  EXPECT_EQ(option.cAudioCap, 3);
  EXPECT_EQ(option.stSpeciParam.pSpeciAudParam, (tagAudParam{.dwFs = 16000, .dwAudJitterMinDelayMs = 40}));
}

}  // namespace
}  // namespace veltro::test
