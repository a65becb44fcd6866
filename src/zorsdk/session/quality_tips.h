// How the call is doing, as a text for the log and for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro {

// A block whose source is missing is left out.
struct QualityFigures {
  struct Audio {
    tagAudioQosParam settings;
    tagAudioQualityInfo received;
  };
  struct Video {
    tagSIZE capture_size{};
    tagVideoSendQuality sent;
    std::vector<std::pair<uint64_t, tagVideoRecvQuality>> received;  // of each member whose camera is on
  };

  std::optional<tagRoomNetStat> common;
  std::optional<Audio> audio;
  std::optional<Video> video;
};

// The blocks of the text. The log and the host break the lines after the round trip differently.
std::string CommonBlock(const tagRoomNetStat& net, const char* after_rtt, const std::string& line_break);
std::string AudioBlock(const QualityFigures::Audio& audio);
std::string SentVideoBlock(tagSIZE capture_size, const tagVideoSendQuality& sent);
std::string ReceivedVideoBlock(uint64_t uin, const tagVideoRecvQuality& got);

// Any of the three may be null.
QualityFigures GatherFigures(const IZorRoomLogic* room, IZorAudioLogic* audio, IZorVideoLogic* video);

std::string FormatTip(const QualityFigures& figures);

}  // namespace veltro
