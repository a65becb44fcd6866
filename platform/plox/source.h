#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace veltro::plox {

// Takes interleaved 16-bit sound, mono or stereo, in real time and in pieces of up to 100 ms.
using Outlet = std::function<void(std::span<const int16_t> samples, uint32_t sample_rate, uint32_t channels)>;

// Sound that flows into an outlet, from a thread of the source's own, until the source is destroyed.
class Source {
 public:
  virtual ~Source() = default;
};

// Each returns null, and logs why, when that sound cannot be had.
std::unique_ptr<Source> PlayFile(const std::string& path, Outlet outlet);
std::unique_ptr<Source> CaptureProgram(const std::string& program_path, Outlet outlet);
std::unique_ptr<Source> CaptureSystem(Outlet outlet);

bool CanCaptureSystem();

// Hands a line to the library's log. Any thread.
void Log(const std::string& line);

}  // namespace veltro::plox
