#pragma once

// The whole interface.
#include <veltro/av/audio_device.h>
#include <veltro/av/context.h>
#include <veltro/av/crash_report.h>
#include <veltro/av/host.h>
#include <veltro/av/video_device.h>
