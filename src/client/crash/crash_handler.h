#pragma once

#include "cinder/crash_block.h"

namespace veltro {

// The block that the handler completes and hands over. All else in it is filled beforehand, on the main thread.
cinder::CrashBlock& GetCrashBlock();

// Prepares what the handler needs and takes over the fatal signals. Calling it again takes them back.
void InstallCrashHandler();

}  // namespace veltro
