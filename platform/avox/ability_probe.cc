/*
 * Gathers what the engine can do and what machine it runs on into one record. ProbeAbility fills
 * it on the first call from fixed codec limits, a packed list of audio codecs, and processor facts
 * from /proc/cpuinfo, sysconf and libyuv. Later calls return a reference to the same object, so
 * changes to the machine after that call do not show.
 */
#include "avox/ability_probe.h"

#include <libyuv/cpu_id.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "avox/audio_settings.h"
#include "avox/video_codec.h"
#include "keel/immortal.h"
#include "keel/pack.h"

namespace veltro::avox {
namespace {

constexpr uint32_t kCapabilityBegin = 0x87654321;
constexpr uint16_t kCapabilityVersion = 1;
constexpr uint32_t kCapabilityEnd = 0x12345678;
// Bitrates are packed divided by this, which lets a 16-bit field reach 655350.
constexpr uint32_t kBitrateUnit = 10;

// The codes that servers choose from; Opus stands behind each.
constexpr uint16_t kAudioCodecs[] = {0x1002, 0x1003, 0x1006, 0x1007};
constexpr uint16_t kCanEncode = 0x80;
constexpr uint16_t kCanDecode = 0x40;
constexpr uint16_t kHasFec = 0x20;
constexpr uint16_t kMaxChannels = 2;

CBIBuffer AudioCapability() {
  CBIPack pack;
  pack.Adduint32(kCapabilityBegin);
  pack.Adduint16(kCapabilityVersion);
  for (const uint16_t codec : kAudioCodecs) {
    pack.Adduint16(codec);
    pack.Adduint16(kMinAudioBitrate / kBitrateUnit);
    pack.Adduint16(kMaxAudioBitrate / kBitrateUnit);
    pack.Adduint16(kDefaultAudioBitrate / kBitrateUnit);
    // The low bits hold the number of channels and the high ones the flags: 0x80 | 0x40 | 0x20 | 2
    // = 0xE2.
    pack.Adduint16(kCanEncode | kCanDecode | kHasFec | kMaxChannels);
  }
  pack.Adduint32(kCapabilityEnd);
  return pack.GetBufferOut();
}

tagVideoCodecLimit VideoLimit(uint32_t codec) {
  return {.dwCodecType = codec,
          .dwCanEncode = 1,
          .dwCanDecode = 1,
          .dwMaxWidth = kMaxVideoSide,
          .dwMaxHeight = kMaxVideoSide,
          .dwMaxFps = kMaxVideoFps,
          .dwMaxBitrate = kMaxVideoKbps};
}

// The "key : value" lines about the first processor.
std::map<std::string, std::string> ReadCpuInfo() {
  std::map<std::string, std::string> info;
  std::ifstream file("/proc/cpuinfo");
  // The blank line ends the first processor's block. Reading on would let later processors
  // overwrite its values. A file that does not open leaves the map empty.
  for (std::string line; std::getline(file, line) && !line.empty();) {
    // "cpu MHz\t\t: 2400.000" gives the key "cpu MHz" and the value "2400.000". A line without a
    // value has no ": " and is skipped.
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) info[line.substr(0, line.find_first_of("\t:"))] = line.substr(colon + 2);
  }
  return info;
}

// What the system does not tell stays 0.
tagCPULimit ProbeCpu() {
  auto info = ReadCpuInfo();
  const auto number = [&](const char* key) {
    // A missing key yields an empty string and so 0. Parsing stops at the decimal point:
    // "2400.123" becomes 2400.
    return static_cast<uint32_t>(std::strtoul(info[key].c_str(), nullptr, 10));
  };
  // Widened to 64 bits, 0 or 1, to be shifted into place below: with SSE2 and AVX2 but no NEON the
  // features are 1 | 2 = 3.
  const auto has = [](int flag) { return uint64_t{libyuv::TestCpuFlag(flag) != 0}; };
  const long pages = sysconf(_SC_PHYS_PAGES);
  return {.dwFrequency = number("cpu MHz"),
          .u64Memory = pages > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(getpagesize()) : 0,
          .dwCores = std::thread::hardware_concurrency(),
          .u64Features = has(libyuv::kCpuHasSSE2) | has(libyuv::kCpuHasAVX2) << 1 | has(libyuv::kCpuHasNEON) << 2,
          .dwFamily = number("cpu family"),
          .dwModel = number("model"),
          .strName = info["model name"]};
}

}  // namespace

const tagClientAbility& ProbeAbility() {
  static const kl::Immortal<tagClientAbility> ability(
      tagClientAbility{.arCodecLimits = {VideoLimit(kVideoCodecVP8), VideoLimit(kVideoCodecH264)},
                       .oCPULimit = ProbeCpu(),
                       .bufAudioCapability = AudioCapability()});
  return *ability;
}

}  // namespace veltro::avox
