#pragma once

#include "base/log_repeats.h"

namespace veltro {

// What a server can make the rooms of one call say again and again. A redirect makes a new room logic, so the proxy,
// which lives across redirects, keeps the counts and hands them to each room logic and redirect that it makes. Any
// thread.
struct RoomLogCounts {
  LogRepeats pushes;     // the lines on pushes, by sub-command
  LogRepeats parts;      // the line on each part of a push
  LogRepeats udt;        // the line on each datagram parameter push
  LogRepeats redirects;  // the lines that each redirect writes, by their text and values
  LogRepeats views;      // the lines on each view and video sender that a redirect asks for again, by their values
};

}  // namespace veltro
