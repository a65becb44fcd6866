/*
 * Checks how ReadEncoderParams turns a JSON configuration into audio, video and UDT parameters.
 * Read wraps the given entries in the document's outer objects and parses them, and ReadSection
 * narrows that to one default entry holding a single section. The tests go from plain key-to-field
 * mapping through presets and values derived from several keys to the choice between entries.
 */
#include "client/encoder_params.h"

#include <gmock/gmock.h>

#include "client/config/config_document.h"

namespace veltro::av {
namespace {

constexpr uint32_t kNone = kParamNotGiven;

EncoderParams Read(const std::string& entries, uint32_t relation_id = 1) {
  return ReadEncoderParams(ParseConfigDocument(R"({"data": {"conf": [)" + entries + "]}}").value(), relation_id);
}

// The entry is marked as default and has no role, so it applies to the relation id 1 that Read
// passes.
EncoderParams ReadSection(const std::string& name, const std::string& content) {
  return Read(R"({"is_default": 1, ")" + name + "\": " + content + "}");
}

TEST(EncoderParams, EachKeyHasItsField) {
  // Each key gets its own number, so two swapped fields would show. Only kbps is scaled: 5 becomes
  // 5000.
  EXPECT_EQ(ReadSection("audio", R"({"codec_prof": 1, "sample_rate": 2, "channel": 3, "frame": 4, "kbps": 5, "aec": 6,
      "agc": 7, "ans": 8, "silence_detect": 9, "anti_dropout": 10, "max_antishake_min": 11, "max_antishake_max": 12,
      "min_antishake": 14})")
                .audio,
            (tagAudParam{1, 2, 3, 4, 5000, 6, 7, 8, 9, 10, 11, 12, 0, 14}));
  // The bitrate stays kNone here because maxkbps 14 and minkbps 15 differ.
  EXPECT_EQ(ReadSection("video", R"({"codec_prof": 1, "format_fix_width": 2, "format_fix_height": 3, "fps": 4,
      "maxqp": 6, "minqp": 7, "fqueue_time": 8, "clarity": 9, "anti_dropout": 11, "format_max_width": 12,
      "format_max_height": 13, "maxkbps": 14, "minkbps": 15, "small_video_upload": 16, "live_adapt": 17})")
                .video,
            (tagVideoParam{1, 2, 3, 4, kNone, 6, 7, 8, 9, 0, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(ReadSection("net", R"({"rc_anti_dropout": 5, "rc_max_delay": 800, "rc_init_delay": 300})").udt,
            (tagSpeciUDTParam{{2000, 200, 2000, 150, 500, 500, 2500, 800, 1, 5, 3}, 1, 300}));
}

TEST(EncoderParams, ValuesThatAreMissingOrOfNoUseTakeTheirPresets) {
  // A negative number, a string, a boolean and a fraction each leave the field at its preset.
  EXPECT_EQ(ReadSection("audio", R"({"kbps": -1, "frame": "20", "aec": true, "channel": 1.5})").audio, tagAudParam{});
  const tagVideoParam video = ReadSection("video", R"({"fps": "15"})").video.value();
  EXPECT_THAT((std::vector{video.dwProto, video.dwFps, video.dwBitrate, video.dwWidth}), testing::Each(kNone));

  const tagSpeciUDTParam udt = ReadSection("net", R"({"rc_anti_dropout": 1, "rc_max_delay": -1})").udt.value();
  EXPECT_EQ(std::pair(udt.dwRecvq, udt.dwTimelineDelta), std::pair(2000u, 1500u));
  // Without a positive rc_anti_dropout there are no UDT parameters at all, rather than a set of
  // presets.
  for (const char* off : {R"({"rc_anti_dropout": 0})", R"({"rc_anti_dropout": -1})", "{}", "7"}) {
    EXPECT_FALSE(ReadSection("net", off).udt) << off;
  }

  EXPECT_FALSE(ReadSection("audio", "7").audio);
  const EncoderParams nothing = ReadEncoderParams({}, 1);
  EXPECT_FALSE(nothing.audio || nothing.video || nothing.udt);
}

TEST(EncoderParams, VideoValuesThatDependOnOthers) {
  // Equal limits give a fixed bitrate, here 800, and codec_prof 6 is read as 5.
  const tagVideoParam fixed_rate = *ReadSection("video", R"({"codec_prof": 6, "minkbps": 800, "maxkbps": 800})").video;
  EXPECT_EQ(std::pair(fixed_rate.dwProto, fixed_rate.dwBitrate), std::pair(5u, 800u));

  // Formats 0 and 3 replace the fixed size, 4 and 6 the maximum size; 8 and -2 leave all four
  // given numbers alone.
  const std::pair<int, std::vector<uint32_t>> kFormats[] = {
      {0, {192, 144, 3, 4}}, {3, {640, 480, 3, 4}}, {4, {1, 2, 192, 144}},
      {6, {1, 2, 480, 360}}, {8, {1, 2, 3, 4}},     {-2, {1, 2, 3, 4}},
  };
  const std::string sizes =
      R"("format_fix_width": 1, "format_fix_height": 2, "format_max_width": 3, "format_max_height": 4)";
  for (const auto& [format, expected] : kFormats) {
    const tagVideoParam p = *ReadSection("video", "{" + sizes + R"(, "format": )" + std::to_string(format) + "}").video;
    EXPECT_EQ((std::vector{p.dwWidth, p.dwHeight, p.dwMaxwidth, p.dwMaxheight}), expected) << format;
  }
}

TEST(EncoderParams, ARoleCountsOnlyWhenItHasEverySection) {
  // The first role exceeds a signed 32-bit integer, and its net section counts as present although
  // its 0 turns UDT off. Role 8 lacks net, so the default entry replaces it whole.
  const std::string entries = R"(
      {"role": "4000000000", "audio": {"frame": 1}, "video": {"fps": 1}, "net": {"rc_anti_dropout": 0}},
      {"role": "8", "audio": {"frame": 2}, "video": {"fps": 2}},
      {"role": "other", "is_default": 1, "audio": {"frame": 3}})";
  EXPECT_EQ(Read(entries, 4000000000).audio->dwDuration, 1u);
  EXPECT_EQ(Read(entries, 8).audio->dwDuration, 3u);
  // The default has no video, and role 8's own is not mixed in.
  EXPECT_FALSE(Read(entries, 8).video);
  EXPECT_EQ(Read(entries, 9).audio->dwDuration, 3u);
}

}  // namespace
}  // namespace veltro::av
