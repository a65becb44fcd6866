#pragma once

// For one file of a test program in which an engine and the accompaniment plug-in use a sound server at once.
//
// libpulse passes buffers from the engine's connection to the plug-in's through lock-free lists, whose atomic
// operations the thread sanitizer cannot see. This hides libpulse's own allocating and copying, and no access of ours.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulsecommon\ncalled_from_lib:libpulse.so\n";
}
