#pragma once

namespace veltro::av {

// The results that calls return and completions carry, as `int`.
enum Error : int {
  AV_OK = 0,
  AV_ERR_FAILED = 1,

  AV_ERR_REPEATED_OPERATION = 1001,   // the same operation is still running
  AV_ERR_EXCLUSIVE_OPERATION = 1002,  // one that excludes it is still running
  AV_ERR_HAS_IN_THE_STATE = 1003,     // it is so already
  AV_ERR_INVALID_ARGUMENT = 1004,
  AV_ERR_TIMEOUT = 1005,  // no answer, or the connection is lost
  AV_ERR_NOT_IMPLEMENTED = 1006,
  AV_ERR_NOT_IN_MAIN_THREAD = 1007,

  AV_ERR_CONTEXT_NOT_EXIST = 1101,  // the context is not started
  AV_ERR_ROOM_NOT_EXIST = 1201,     // no room is entered
  AV_ERR_ROOM_NOT_EXITED = 1202,
  AV_ERR_DEVICE_NOT_EXIST = 1301,
  AV_ERR_ENDPOINT_TINY_ID_IS_NULL = 1401,  // the member's numeric id is not known
  AV_ERR_ENDPOINT_HAS_NOT_VIDEO = 1402,

  // The service refused. Its own results fall into the classes 10001 to 10010; the others are named by their number.
  AV_ERR_SERVER_FAILED = 10001,  // also every result that has no class
  AV_ERR_SERVER_REFUSAL_2 = 10002,
  AV_ERR_SERVER_NO_PERMISSION = 10003,  // also when the member is thrown out
  AV_ERR_SERVER_REFUSAL_4 = 10004,
  AV_ERR_SERVER_REFUSAL_5 = 10005,
  AV_ERR_SERVER_REFUSAL_7 = 10007,
  AV_ERR_SERVER_REFUSAL_8 = 10008,
  AV_ERR_SERVER_REFUSAL_9 = 10009,
  AV_ERR_SERVER_REFUSAL_10 = 10010,
};

}  // namespace veltro::av
