#pragma once

#include <veltro/av/endpoint.h>
#include <veltro/av/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltro::av {

// The room that a context has entered. It belongs to the context and is gone by the time its exit is reported. All
// calls and callbacks are on the main thread.
class VELTRO_AV_EXPORT AVRoom {
 public:
  enum RoomType : uint32_t {
    ROOM_TYPE_NONE = 0,
    ROOM_TYPE_PAIR = 1,  // entering one ends with AV_ERR_NOT_IMPLEMENTED
    ROOM_TYPE_MULTI = 2,
  };

  static constexpr uint32_t RELATION_TYPE_DEFAULT = 6;
  static constexpr uint64_t AUTH_BITS_ALL = ~uint64_t{0};

  struct Info {
    Info() = default;
    Info(const Info&) = default;
    Info& operator=(const Info&) = default;
    virtual ~Info() = default;

    uint32_t room_type = ROOM_TYPE_NONE;
    uint64_t room_id = 0;
    uint32_t relation_type = RELATION_TYPE_DEFAULT;
    uint32_t relation_id = 0;     // the application's number for the room
    std::string peer_identifier;  // in a two-party room
    uint32_t mode = 0;
    uint64_t auth_bits = AUTH_BITS_ALL;
    std::string auth_buffer;  // opaque bytes
    uint32_t audio_category = 0;
    std::string av_control_role;
  };

  // The host's own member is reported too. A member may first be heard of in event 3 or 5, and then gets no event 1.
  enum EndpointEventId : int {
    ENDPOINT_EVENT_ENTER = 1,
    ENDPOINT_EVENT_EXIT = 2,
    ENDPOINT_EVENT_VIDEO_CHANGED = 3,  // mostly on, but may be off: ask AVEndpoint::HasVideo
    ENDPOINT_EVENT_VIDEO_EXIT = 4,     // off, or members who had video have left
    ENDPOINT_EVENT_SPEAKING_STARTED = 5,
    ENDPOINT_EVENT_SPEAKING_STOPPED = 6,
  };

  // The host's. From inside these calls it may leave the room, enter another, or destroy the context.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnEnterRoomComplete(int result) = 0;
    // The room is left whatever the result. Also comes unasked: with AV_ERR_TIMEOUT when the server is lost,
    // AV_ERR_SERVER_NO_PERMISSION when it ends the stay.
    virtual void OnExitRoomComplete(int result) = 0;
    // Only between the report of the entry and the call of ExitRoom. Leaving reports no exits of members.
    virtual void OnEndpointsUpdateInfo(EndpointEventId eventid, std::vector<std::string> identifier_list) = 0;
    virtual void OnPrivilegeDiffNotify(int privilege) = 0;
  };

  // The rights, the authorisation buffer and the role are not kept: they have their presets.
  virtual const Info* GetRoomInfo() = 0;
  virtual uint64_t GetRoomId() = 0;
  virtual int GetRoomType() = 0;
  // The connection's statistics, as text to show.
  virtual std::string GetQualityTips() = 0;
  // Does nothing.
  virtual void Reserved(uint32_t value) = 0;

 protected:
  virtual ~AVRoom() = default;
};

class VELTRO_AV_EXPORT AVRoomMulti : public AVRoom {
 public:
  class Delegate : public AVRoom::Delegate {};

  virtual int GetEndpointCount() = 0;
  // Returns how many there are. *endpoints gets a new array, which the caller frees with delete[], or null for none.
  virtual int GetEndpointList(AVEndpoint*** endpoints) = 0;
  virtual AVEndpoint* GetEndpointById(const std::string& identifier) = 0;

 protected:
  ~AVRoomMulti() override = default;
};

// Declared for hosts that name it; the library makes none.
class VELTRO_AV_EXPORT AVRoomPair : public AVRoom {
 public:
  class Delegate : public AVRoom::Delegate {};

  virtual AVEndpoint* GetPeer() = 0;

 protected:
  ~AVRoomPair() override = default;
};

// What AVContext::EnterRoom takes: one of the two records below, told apart by room_type.
struct EnterRoomParam {
  uint32_t room_type = AVRoom::ROOM_TYPE_NONE;
};

struct EnterPairRoomParam : EnterRoomParam {
  EnterPairRoomParam() : EnterRoomParam{AVRoom::ROOM_TYPE_PAIR} {}

  uint64_t room_id = 0;
  std::string peer_identifier;
  uint32_t mode = 0;
};

struct EnterMultiRoomParam : EnterRoomParam {
  EnterMultiRoomParam() : EnterRoomParam{AVRoom::ROOM_TYPE_MULTI} {}

  // The application for the room carries the buffer in one packet. EnterRoom refuses a longer one with
  // AV_ERR_INVALID_ARGUMENT and keeps nothing of that call: the buffer of the previous entry stays in force.
  static constexpr size_t MAX_AUTH_BUFFER_SIZE = 423;  // bytes

  uint32_t relation_id = 0;  // members who give the same number meet; in decimal, also the configuration's role
  uint64_t auth_bits = AVRoom::AUTH_BITS_ALL;
  // Each of these two, when empty, keeps the value that the context's previous entry had.
  std::string auth_buffer;
  std::string av_control_role;
  uint32_t audio_category = 0;
};

}  // namespace veltro::av
