/*
 * Makes the library's version from its fixed numbers and the time of compilation, once per
 * process, and hands the text to the host.
 */
#include "client/sdk_version.h"

#include <veltro/av/context.h>

#include <cstdlib>

#include "keel/immortal.h"
#include "keel/text.h"

namespace veltro::av {
namespace {

int Number(std::string_view digits) { return std::atoi(std::string(digits).c_str()); }

// 0 when the date names none, as that of a compiler without a clock does.
int Month(std::string_view date) {
  constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Each name takes three characters, so "Mar", found at position 6, gives 6 / 3 + 1 = 3.
  const size_t position = kMonths.find(date.substr(0, 3));
  return position == kMonths.npos ? 0 : static_cast<int>(position / 3 + 1);
}

}  // namespace

tagSDKVersion MakeSDKVersion(std::string_view date, std::string_view time) {
  const int year = Number(date.substr(date.size() - 4));
  const int month = Month(date);
  // A day below 10 is padded with a space, which atoi skips.
  const int day = Number(date.substr(4, 2));
  const int hour = Number(time.substr(0, 2));

  tagSDKVersion version{.build = static_cast<uint32_t>(month * 100 + day)};
  // "Dec 31 2024" at "15:20:00" gives build 1231 and the text "1.3.0.2024123115".
  version.text =
      kl::Format("%d.%d.%d.%04d%02d%02d%02d", version.major, version.minor, version.patch, year, month, day, hour);
  return version;
}

const tagSDKVersion& SDKVersion() {
  static const kl::Immortal<tagSDKVersion> version(MakeSDKVersion(__DATE__, __TIME__));
  return *version;
}

std::string AVContext::GetSDKVersion() { return SDKVersion().text; }

}  // namespace veltro::av
