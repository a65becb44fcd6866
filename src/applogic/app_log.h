#pragma once

#include "base/log.h"

#define APP_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "App", __VA_ARGS__)
#define APP_ERROR(...) VELTRO_LOG(::veltro::kLogError, "App", __VA_ARGS__)
#define CMD_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "CmdCode", __VA_ARGS__)
#define CMD_ERROR(...) VELTRO_LOG(::veltro::kLogError, "CmdCode", __VA_ARGS__)
