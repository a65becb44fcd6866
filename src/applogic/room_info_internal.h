#pragma once

#include <veltro/av/room.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zorsdk/records/network_addr.h"

namespace veltro {
namespace av {

struct RoomInfoInternal : AVRoom::Info {
  RoomInfoInternal() = default;
  // Takes what names the room and leaves the rights, the audio category and the role at their defaults.
  explicit RoomInfoInternal(const AVRoom::Info& info);

  // When `extra` is not empty, the two replace the application's own.
  uint8_t bus = 0;
  std::string extra;
};

}  // namespace av

using tagIntServerInfo = tagNetworkAddr;

// What the application's reply contributes to entering a room.
struct tagInfoForEnterRoom {
  tagInfoForEnterRoom() = default;
  tagInfoForEnterRoom(const tagInfoForEnterRoom&) = default;
  // Logs the audio category.
  tagInfoForEnterRoom& operator=(const tagInfoForEnterRoom& other);

  uint64_t room_id = 0;
  std::string reply_data;  // shown to the room server
  std::vector<tagIntServerInfo> int_server_list;
  bool no_room_id = true;
  uint32_t audio_category = 0;
};

}  // namespace veltro
