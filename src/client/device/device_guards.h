// More guards in the manner of client_log.h. Each returns `result`, which may be empty.
#pragma once

#include "client/common/client_log.h"

#define REQUIRE_INITED(inited, result)                           \
  do {                                                           \
    if (!(inited)) {                                             \
      CLIENT_INFO("ERROR. AV_ERR_FAILED. is_inited_ == false."); \
      return result;                                             \
    }                                                            \
  } while (false)

#define REQUIRE_LOGIC(logic, result)                                \
  do {                                                              \
    if (!(logic)) {                                                 \
      CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST. logic == NULL."); \
      return result;                                                \
    }                                                               \
  } while (false)
