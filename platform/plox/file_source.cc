#include <fcntl.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "keel/file.h"
#include "keel/sync.h"
#include "keel/thread.h"
#include "plox/source.h"

namespace veltro::plox {
namespace {

using Clock = std::chrono::steady_clock;  // sound keeps real time, whatever the library's clock says
using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMaxChannels = 2;
constexpr int kPiecesPerSecond = 50;

// A player that was held up for longer does not rush to make up for it.
constexpr std::chrono::milliseconds kMaxLag{100};

int16_t ToInteger(float sample) {
  return std::isnan(sample) ? int16_t{0} : static_cast<int16_t>(std::clamp(sample * 32768.f, -32768.f, 32767.f));
}

class FileSource final : public Source {
 public:
  FileSource(kl::FileDescriptor descriptor, SoundFile file, const SF_INFO& info, Outlet outlet)
      : descriptor_(std::move(descriptor)),
        file_(std::move(file)),
        info_(info),
        outlet_(std::move(outlet)),
        thread_("PloxFile", [this] { Play(); }) {}

  ~FileSource() override { stop_.Post(); }

  // 0, else the errno of the refused thread.
  int refusal() const { return thread_.error(); }

 private:
  // Reads floats, because only they are scaled alike for every kind of file.
  void Play() {
    const sf_count_t piece_frames = info_.samplerate / kPiecesPerSecond;
    std::vector<float> read(static_cast<size_t>(piece_frames * info_.channels));
    std::vector<int16_t> piece(read.size());
    for (Clock::time_point due = Clock::now(); !stop_.Wait(due - Clock::now());) {
      kl::FaultPoint();
      const sf_count_t frames = sf_readf_float(file_.get(), read.data(), piece_frames);
      if (frames <= 0) return Log("The media file has ended");
      std::ranges::transform(read, piece.begin(), ToInteger);
      outlet_(std::span(piece).first(static_cast<size_t>(frames * info_.channels)),
              static_cast<uint32_t>(info_.samplerate), static_cast<uint32_t>(info_.channels));
      due = std::max(due, Clock::now() - kMaxLag) + Clock::duration(std::chrono::seconds(frames)) / info_.samplerate;
    }
  }

  const kl::FileDescriptor descriptor_;  // libsndfile reads it and leaves it open
  const SoundFile file_;
  const SF_INFO info_;
  const Outlet outlet_;
  CKLEvent stop_;
  kl::Thread thread_;  // last: it uses all the others
};

}  // namespace

std::unique_ptr<Source> PlayFile(const std::string& path, Outlet outlet) {
  // Opening a pipe or a device could hold up the caller for ever.
  std::error_code error;
  kl::FileDescriptor descriptor = kl::OpenRegularFile(path, O_RDONLY, error);
  if (!descriptor) {
    Log("The media file cannot be read: " + path + ": " + error.message());
    return nullptr;
  }
  SF_INFO info{};
  SoundFile file(sf_open_fd(descriptor.get(), SFM_READ, &info, SF_FALSE), sf_close);
  if (!file) {
    Log("The media file cannot be read: " + path);
    return nullptr;
  }
  if (info.channels > kMaxChannels || info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    Log("The media file is not mono or stereo at 8 to 192 kHz: " + path);
    return nullptr;
  }
  auto source = std::make_unique<FileSource>(std::move(descriptor), std::move(file), info, std::move(outlet));
  if (const int refusal = source->refusal()) {
    Log("The media file cannot be played: " + path + ": " + kl::ThreadErrorText(refusal));
    return nullptr;
  }
  return source;
}

}  // namespace veltro::plox
