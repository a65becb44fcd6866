/*
 * Copies the data used for entering a room.
 */
#include "applogic/room_info_internal.h"

#include "applogic/app_log.h"

namespace veltro {

av::RoomInfoInternal::RoomInfoInternal(const AVRoom::Info& info) {
  // Assigned in the body, because a constructor cannot initialize fields of its base one by one.
  room_type = info.room_type;
  room_id = info.room_id;
  relation_type = info.relation_type;
  relation_id = info.relation_id;
  peer_identifier = info.peer_identifier;
  mode = info.mode;
}

tagInfoForEnterRoom& tagInfoForEnterRoom::operator=(const tagInfoForEnterRoom& other) {
  if (this == &other) return *this;
  // Unlike the defaulted copy constructor, this copies only what it names, so a new field needs a
  // line here.
  room_id = other.room_id;
  reply_data = other.reply_data;
  int_server_list = other.int_server_list;
  no_room_id = other.no_room_id;
  audio_category = other.audio_category;
  CMD_LOG("tagInfoForEnterRoom operator = audio_category %u", audio_category);
  return *this;
}

}  // namespace veltro
