#include "service/control_config.h"

namespace veltro::service {

// The profiles are full-band sound (4103) and H.264 (5). "frame" and the "antishake" limits of the jitter buffer are
// in milliseconds, and 0 leaves a limit to the engine; "fqueue_time" is the distance of key frames, in frames.
std::string_view DefaultControlConfig() {
  return R"({"data": {"sequence": 1, "conf": [{
  "role": "default",
  "is_default": 1,
  "audio": {
    "codec_prof": 4103, "sample_rate": 48000, "channel": 1, "frame": 20, "kbps": 48,
    "aec": 1, "agc": 0, "ans": 1, "silence_detect": 0, "anti_dropout": 0,
    "min_antishake": 0, "max_antishake_min": 0, "max_antishake_max": 0
  },
  "video": {
    "codec_prof": 5, "format": 3, "format_max_width": 640, "format_max_height": 480, "fps": 15,
    "minkbps": 600, "maxkbps": 600, "minqp": 10, "maxqp": 40, "fqueue_time": 30,
    "clarity": 0, "anti_dropout": 0, "small_video_upload": 0, "live_adapt": 0
  },
  "net": {"rc_anti_dropout": 0}
}]}}
)";
}

}  // namespace veltro::service
