/*
 * Turns the configuration tree into the audio, video and UDT parameters of one role.
 * ReadEncoderParams picks the role's three sections or the default ones, and a reader for each
 * fills a record, mostly through tables that pair a configuration key with a field. After the
 * tables come the values that need more than copying, such as units, the bitrate and the picture
 * format. A part that is absent or switched off is returned as nullopt.
 */
#include "client/encoder_params.h"

#include <tuple>

#include "client/common/client_log.h"
#include "client/config/config_document.h"

namespace veltro::av {
namespace {

// Pairs a key of the configuration with the field it fills, so that ReadRecord serves both the
// audio and the video record. A new setting of this plain kind needs only a new row.
template <class Record>
struct Key {
  const char* name;
  uint32_t Record::*field;
};

constexpr Key<tagAudParam> kAudioKeys[] = {
    {"aec", &tagAudParam::dwAecFlag},
    {"agc", &tagAudParam::dwAgcFlag},
    {"ans", &tagAudParam::dwAnsFlag},
    {"frame", &tagAudParam::dwDuration},
    {"silence_detect", &tagAudParam::dwVadFlag},
    {"anti_dropout", &tagAudParam::dwFecFlag},
    {"sample_rate", &tagAudParam::dwFs},
    {"channel", &tagAudParam::dwCh},
    {"codec_prof", &tagAudParam::dwCodec},
    {"kbps", &tagAudParam::dwBitrate},
    {"min_antishake", &tagAudParam::dwAudJitterMinDelayMs},
    {"max_antishake_max", &tagAudParam::dwAudJitterMaxMaxDelayMs},
    {"max_antishake_min", &tagAudParam::dwAudJitterMinMaxDelayMs},
};

// dwBitrate and dwClaritygrade have no row: ReadVideo works out the first, and the second keeps
// the record's initial value.
constexpr Key<tagVideoParam> kVideoKeys[] = {
    {"clarity", &tagVideoParam::dwClarityswh},
    {"codec_prof", &tagVideoParam::dwProto},
    {"anti_dropout", &tagVideoParam::dwFecswh},
    {"fps", &tagVideoParam::dwFps},
    {"maxqp", &tagVideoParam::dwMaxqp},
    {"minqp", &tagVideoParam::dwMinqp},
    {"maxkbps", &tagVideoParam::dwMaxbitrate},
    {"minkbps", &tagVideoParam::dwMinbitrate},
    {"fqueue_time", &tagVideoParam::dwGop},
    {"small_video_upload", &tagVideoParam::dwSmallVideSwh},
    {"live_adapt", &tagVideoParam::dwAnchorType},
    {"format_fix_width", &tagVideoParam::dwWidth},
    {"format_fix_height", &tagVideoParam::dwHeight},
    {"format_max_width", &tagVideoParam::dwMaxwidth},
    {"format_max_height", &tagVideoParam::dwMaxheight},
};

// "format" 0 to 3 fixes the size at one of these, and 4 to 7 limits it to them.
constexpr std::pair<uint32_t, uint32_t> kFormats[] = {{192, 144}, {320, 240}, {480, 360}, {640, 480}};
constexpr uint32_t kFormatCount = std::size(kFormats);

// The configuration has a second number for H.264.
constexpr uint32_t kProfileH264 = 5;
constexpr uint32_t kProfileH264Alias = 6;

// ReadUdt starts from these. Only dwRecvq can be replaced by the configuration.
constexpr tagUDTParam kUdtPresets = {.dwSendq = 2000,
                                     .dwMinResend = 200,
                                     .dwMaxResend = 2000,
                                     .dwRtt = 150,
                                     .dwReget1 = 500,
                                     .dwReget2 = 500,
                                     .dwTimeout = 2500,
                                     .dwRecvq = 2000,
                                     .dwFlag = 1,
                                     .dwResendCnt = 5,
                                     .dwTimerResendCnt = 3};
constexpr uint32_t kUdtTimelineDelta = 1500;

// -1 is the configuration's own way of leaving a value out.
uint32_t ReadInt(const AVConfigValue& section, const char* key, uint32_t fallback) {
  const AVConfigValue& value = section.Find(key);
  // A value that is not a 32-bit integer also gives the fallback. Other negative numbers are cast
  // as they are, so -2 becomes 4294967294.
  return value.IsInt32() && value.GetInt32() != -1 ? static_cast<uint32_t>(value.GetInt32()) : fallback;
}

template <class Record, size_t kCount>
Record ReadRecord(const AVConfigValue& section, const Key<Record> (&keys)[kCount], uint32_t fallback) {
  Record record;
  for (const Key<Record>& key : keys) record.*key.field = ReadInt(section, key.name, fallback);
  return record;
}

std::optional<tagAudParam> ReadAudio(const AVConfigValue& section) {
  if (!section.IsObject()) return std::nullopt;
  // An audio value left out becomes 0, unlike a video value, which becomes kParamNotGiven.
  tagAudParam p = ReadRecord(section, kAudioKeys, 0);
  // The key gives kilobits and the field takes bits per second: 24 becomes 24000, and a missing
  // value stays 0.
  p.dwBitrate *= 1000;

  CLIENT_LOG(
      "PrepareEncParam tagAudParam. dwAecFlag:%d, dwAgcFlag:%d, dwAnsFlag:%d, dwVadFlag:%d, dwFecFlag:%d, "
      "dwDuration:%d, dwFs:%d, dwCh:%d, dwCodec:%d, dwBitrate:%d."
      "dwAudJitterMinDelayMs:%d, dwAudJitterMaxMaxDelayMs:%d, dwAudJitterMinMaxDelayMs:%d.",
      p.dwAecFlag, p.dwAgcFlag, p.dwAnsFlag, p.dwVadFlag, p.dwFecFlag, p.dwDuration, p.dwFs, p.dwCh, p.dwCodec,
      p.dwBitrate, p.dwAudJitterMinDelayMs, p.dwAudJitterMaxMaxDelayMs, p.dwAudJitterMinMaxDelayMs);
  return p;
}

std::optional<tagVideoParam> ReadVideo(const AVConfigValue& section) {
  if (!section.IsObject()) return std::nullopt;
  tagVideoParam p = ReadRecord(section, kVideoKeys, kParamNotGiven);
  if (p.dwProto == kProfileH264Alias) p.dwProto = kProfileH264;
  // Equal limits mean a fixed bitrate: 500 and 500 give 500, while 300 and 800 leave it not given.
  // If both limits are missing they are equal too, and the result is again kParamNotGiven.
  p.dwBitrate = p.dwMaxbitrate == p.dwMinbitrate ? p.dwMinbitrate : kParamNotGiven;

  // Runs after the table, so a valid format overrides the sizes from the format_fix or format_max
  // keys. Format 2 sets the fixed size to 480 by 360.
  if (const uint32_t format = ReadInt(section, "format", kParamNotGiven); format < kFormatCount) {
    std::tie(p.dwWidth, p.dwHeight) = kFormats[format];
  } else if (format < 2 * kFormatCount) {
    // Here format is 4 to 7, and taking off 4 gives the row: 6 becomes row 2 and limits the size
    // to 480 by 360.
    std::tie(p.dwMaxwidth, p.dwMaxheight) = kFormats[format - kFormatCount];
  } else {
    // Reached by 8 and above, and by negative numbers such as -2, which the cast has made large.
    // The sizes read through the table then stand.
    CLIENT_LOG("PrepareEncParam tagVideoParam: video format value %d is invalid", format);
  }

  CLIENT_LOG(
      "PrepareEncParam tagVideoParam. dwClaritygrade:%d, dwClarityswh:%d, dwProto:%d, dwFecswh:%d, dwFps:%d, "
      "dwMaxqp:%d, dwMinqp:%d, dwMaxbitrate:%d, dwMinbitrate:%d, dwBitrate:%d, dwGop:%d, dwSmallVideSwh:%d, "
      "dwAnchorType:%d, dwWidth:%d, dwHeight:%d, dwMaxwidth:%d, dwMaxheight:%d.",
      p.dwClaritygrade, p.dwClarityswh, p.dwProto, p.dwFecswh, p.dwFps, p.dwMaxqp, p.dwMinqp, p.dwMaxbitrate,
      p.dwMinbitrate, p.dwBitrate, p.dwGop, p.dwSmallVideSwh, p.dwAnchorType, p.dwWidth, p.dwHeight, p.dwMaxwidth,
      p.dwMaxheight);
  return p;
}

std::optional<tagSpeciUDTParam> ReadUdt(const AVConfigValue& section) {
  // A missing key, 0 and -1 all switch this off, and the delays are then not read.
  if (ReadInt(section, "rc_anti_dropout", 0) == 0) return std::nullopt;
  tagSpeciUDTParam p{kUdtPresets};
  p.dwRecvq = ReadInt(section, "rc_max_delay", kUdtPresets.dwRecvq);
  p.dwSwitch = 1;
  // With only rc_anti_dropout set to 1, this becomes 1500 and dwRecvq stays at 2000.
  p.dwTimelineDelta = ReadInt(section, "rc_init_delay", kUdtTimelineDelta);

  CLIENT_LOG("PrepareEncParam tagSpeciUDTParam. dwSwitch:%d, dwRecvq:%d, dwTimelineDelta:%d.", p.dwSwitch, p.dwRecvq,
             p.dwTimelineDelta);
  return p;
}

}  // namespace

EncoderParams ReadEncoderParams(const AVConfigValue& tree, uint32_t relation_id) {
  const std::string role = std::to_string(relation_id);
  AVConfigValue audio = GetRoleAudioConfig(tree, role);
  AVConfigValue video = GetRoleVideoConfig(tree, role);
  AVConfigValue net = GetRoleNetConfig(tree, role);
  // The three sections are taken together: if the role lacks only its net section, its audio and
  // video sections are dropped as well, so that a role's values are never mixed with the defaults.
  if (audio.IsNull() || video.IsNull() || net.IsNull()) {
    audio = GetDefaultAudioConfig(tree);
    video = GetDefaultVideoConfig(tree);
    net = GetDefaultNetConfig(tree);
  }
  // A default section may itself be unusable. Each reader decides alone, so one part can be
  // nullopt while the others are filled.
  return {ReadAudio(audio), ReadVideo(video), ReadUdt(net)};
}

}  // namespace veltro::av
