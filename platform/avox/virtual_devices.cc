#include "avox/virtual_devices.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <sstream>

#include "avox/c_handle.h"
#include "avox/device_table.h"
#include "keel/fault_report.h"
#include "keel/file.h"
#include "keel/immortal.h"
#include "keel/sync.h"

namespace veltro::avox {
namespace {

constexpr AudioFormat kToneFormat{.rate = 48000, .channels = 1};
constexpr uint32_t kDefaultPitch = 440;
constexpr double kToneAmplitude = 8192;

// A stream that has fallen further behind skips ahead, as hardware would overrun.
constexpr Millis kMaxLag{200};

// As libsndfile itself makes a file.
constexpr mode_t kCreatedFileMode = 0644;

// What an open device does with each chunk.
struct Sound {
  AudioFormat format;
  std::function<bool(std::span<int16_t>)> transfer;  // empty when the device cannot be opened
  std::string failure;                               // and then why
  std::function<std::string()> stopped;              // why `transfer` failed, where the device can say
};

Sound Failure(std::string why) { return {.failure = std::move(why)}; }

struct Device {
  AudioDeviceInfo info;
  std::function<Sound()> open;
  bool from_environment = false;
  std::atomic<bool> plugged = true;
};

// A sound file, and the descriptor that libsndfile reads or writes it through and closes.
struct SoundFile {
  int descriptor = -1;
  CHandle<SNDFILE, sf_close> sound;
};

// Removes `path` where it still names the file that `descriptor` has open, and not one put in its place meanwhile.
void RemoveIfStill(const std::string& path, int descriptor) {
  struct stat opened {};
  struct stat named {};
  if (fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    unlink(path.c_str());
  }
}

// `flags` are open(2)'s and `mode` libsndfile's. On failure `error` says why the file could not be opened, or else
// `failure` why libsndfile refused it. A file to be written that cannot take even its header, as on a full disk, would
// be no sound file, and is removed.
std::shared_ptr<SoundFile> OpenSoundFile(const std::string& path, int flags, int mode, SF_INFO& info,
                                         std::error_code& error, std::string& failure) {
  kl::FileDescriptor descriptor = kl::OpenRegularFile(path, flags, error, kCreatedFileMode);
  if (!descriptor) return nullptr;
  // libsndfile keeps the outcome of opening a file in globals.
  static constinit std::mutex opening;
  const std::lock_guard hold(opening);
  // Some versions of libsndfile close the descriptor of a file that they refuse even when told not to, which would
  // leave this function to close a number that another thread may have been given since. So libsndfile gets a copy of
  // its own, which it always closes.
  const int copy = fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    error = {errno, std::generic_category()};
    return nullptr;
  }
  auto file = std::make_shared<SoundFile>();
  file->sound.reset(sf_open_fd(copy, mode, &info, SF_TRUE));
  if (!file->sound) {
    failure = sf_strerror(nullptr);
    if (mode == SFM_WRITE) RemoveIfStill(path, descriptor.get());
    return nullptr;
  }
  file->descriptor = copy;
  return file;
}

// Why a file that could not be opened at all failed: "x.wav is not a regular file", "x.wav: Permission denied".
std::string Unopened(const std::string& path, const std::error_code& error) {
  return path + (error.category() == kl::FileCategory() ? " " : ": ") + error.message();
}

Sound OpenTone(uint32_t pitch) {
  return {kToneFormat, [pitch, phase = uint32_t{0}](std::span<int16_t> chunk) mutable {
            for (int16_t& sample : chunk) {
              sample = static_cast<int16_t>(kToneAmplitude * std::sin(2 * std::numbers::pi * phase / kToneFormat.rate));
              phase = (phase + pitch) % kToneFormat.rate;
            }
            return true;
          }};
}

bool ReadInLoop(SNDFILE* file, std::span<int16_t> chunk) {
  for (bool rewound = false; !chunk.empty();) {
    const sf_count_t read = sf_read_short(file, chunk.data(), std::ssize(chunk));
    if (read <= 0 && (rewound || sf_seek(file, 0, SEEK_SET) < 0)) return false;
    rewound = read <= 0;
    if (read > 0) chunk = chunk.subspan(static_cast<size_t>(read));
  }
  return true;
}

Sound OpenWavMicrophone(const std::string& path) {
  SF_INFO info{};
  std::error_code error;
  std::string failure;
  const std::shared_ptr<SoundFile> file = OpenSoundFile(path, O_RDONLY, SFM_READ, info, error, failure);
  if (error == std::errc::no_such_file_or_directory) return Failure("there is no file " + path);
  if (error) return Failure(Unopened(path, error));
  if (!file) return Failure(path + " is not a WAVE file that can be read: " + failure);
  const AudioFormat format{static_cast<uint32_t>(info.samplerate), static_cast<uint32_t>(info.channels)};
  if (!format.IsSupported()) {
    return Failure(path + " has " + std::to_string(format.channels) + " channels at " + std::to_string(format.rate) +
                   " Hz; 1 or 2 at 8 to 192 kHz are played");
  }
  if (info.frames == 0) return Failure(path + " holds no sound");
  sf_command(file->sound.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  return {format, [file](std::span<int16_t> chunk) { return ReadInLoop(file->sound.get(), chunk); }};
}

// The file of a WAV speaker. It is made at the first start and grows over all later ones, and is a whole WAV file after
// every chunk. It stops for good at the first write that fails, as on a full disk, cut back to its last whole frame and
// with a header that says so; a later start would otherwise make it anew. The lock guards the file and the failure.
class Recording {
 public:
  explicit Recording(std::string path) : path_(std::move(path)) {}

  // On failure `failure` says why.
  bool Open(std::string& failure) {
    const std::lock_guard hold(lock_);
    if (!failure_.empty()) {
      failure = failure_;
      return false;
    }
    if (file_) return true;
    SF_INFO info{.samplerate = kPlaybackFormat.rate,
                 .channels = kPlaybackFormat.channels,
                 .format = SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    std::error_code error;
    file_ = OpenSoundFile(path_, O_WRONLY | O_CREAT | O_TRUNC, SFM_WRITE, info, error, failure);
    struct stat status {};
    if (file_ && fstat(file_->descriptor, &status) != 0) file_.reset();
    if (!file_) {
      failure = "cannot write " + path_ + ": " + (error ? error.message() : failure);
      return false;
    }
    data_offset_ = status.st_size;  // libsndfile has written the header
    return true;
  }

  bool Write(std::span<const int16_t> chunk) {
    const std::lock_guard hold(lock_);
    if (!file_) return false;
    SNDFILE* const sound = file_->sound.get();
    errno = 0;
    if (sf_write_short(sound, chunk.data(), std::ssize(chunk)) == std::ssize(chunk)) {
      sf_command(sound, SFC_UPDATE_HEADER_NOW, nullptr, 0);
      if (sf_error(sound) == SF_ERR_NO_ERROR) return true;
    }
    Stop(errno ? std::generic_category().message(errno) : sf_strerror(sound));
    return false;
  }

  // Why it stopped, or nothing.
  std::string failure() const {
    const std::lock_guard hold(lock_);
    return failure_;
  }

 private:
  static constexpr off_t kFrameBytes = sizeof(int16_t) * kPlaybackFormat.channels;

  // With the lock held. libsndfile counts what it meant to write, but its header takes the frames from the file's
  // length, as the file now is.
  void Stop(const std::string& why) {
    const int descriptor = file_->descriptor;
    struct stat status {};
    off_t frames = 0;
    if (fstat(descriptor, &status) == 0) frames = std::max<off_t>(status.st_size - data_offset_, 0) / kFrameBytes;
    if (ftruncate(descriptor, data_offset_ + frames * kFrameBytes) != 0) frames = 0;
    sf_command(file_->sound.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    file_.reset();
    std::ostringstream told;
    told.precision(2);
    told << std::fixed << "cannot write " << path_ << " after " << static_cast<double>(frames) / kPlaybackFormat.rate
         << " s of sound: " << why;
    failure_ = told.str();
  }

  const std::string path_;
  mutable std::mutex lock_;
  std::shared_ptr<SoundFile> file_;
  off_t data_offset_ = 0;  // where the sound begins
  std::string failure_;
};

Sound OpenWavSpeaker(const std::shared_ptr<Recording>& recording) {
  std::string failure;
  if (!recording->Open(failure)) return Failure(failure);
  return {kPlaybackFormat,
          [recording](std::span<int16_t> chunk) { return recording->Write(chunk); },
          {},
          [recording] { return recording->failure(); }};
}

Sound OpenNullSpeaker() {
  return {kPlaybackFormat, [](std::span<int16_t>) { return true; }};
}

// 0 for a text that is no audible pitch.
uint32_t ParsePitch(std::string_view text) {
  if (text.empty()) return kDefaultPitch;
  uint32_t pitch = 0;
  const bool whole = std::from_chars(text.begin(), text.end(), pitch).ptr == text.end();
  return whole && pitch < kToneFormat.rate / 2 ? pitch : 0;
}

// Null for a description that names no device, and then `why` says so.
std::function<Sound()> OpenerFor(AudioDirection direction, std::string_view description, std::string& why) {
  const size_t colon = description.find(':');
  const std::string_view type = description.substr(0, colon);
  const std::string argument(colon == std::string_view::npos ? "" : description.substr(colon + 1));
  const bool wav = type == "wav" && !argument.empty();
  if (direction == AudioDirection::kCapture) {
    if (wav) return std::bind_front(OpenWavMicrophone, argument);
    if (const uint32_t pitch = ParsePitch(argument); type == "tone" && pitch) return std::bind_front(OpenTone, pitch);
    why = type == "tone"
              ? "a tone's pitch is a whole number of hertz from 1 to " + std::to_string(kToneFormat.rate / 2 - 1)
              : "a microphone is tone, tone:<Hz> or wav:<path>";
  } else {
    if (wav) return std::bind_front(OpenWavSpeaker, std::make_shared<Recording>(argument));
    if (type == "null") return OpenNullSpeaker;
    why = "a speaker is null, null:<label> or wav:<path>";
  }
  return nullptr;
}

// Keeps a device's pace by the steady clock: it stands in for hardware, which no test can hurry.
class VirtualStream final : public AudioStream {
 public:
  VirtualStream(std::shared_ptr<const Device> device, Sound sound)
      : device_(std::move(device)), sound_(std::move(sound)) {}

  AudioFormat format() const override { return sound_.format; }
  bool IsAudible() const override { return false; }

  bool Transfer(std::span<int16_t> chunk) override {
    const auto frames = static_cast<int64_t>(chunk.size() / sound_.format.channels);
    due_ = std::max(due_, Clock::now() - kMaxLag) + Clock::duration(std::chrono::seconds(frames)) / sound_.format.rate;
    if (!interrupted_) woken_.Wait(due_ - Clock::now());
    return !interrupted_ && device_->plugged && sound_.transfer(chunk);
  }

  std::string failure() const override { return sound_.stopped ? sound_.stopped() : ""; }

  void Interrupt() override {
    interrupted_ = true;
    woken_.Post();
  }

 private:
  using Clock = std::chrono::steady_clock;

  const std::shared_ptr<const Device> device_;
  const Sound sound_;
  Clock::time_point due_ = Clock::now();
  std::atomic<bool> interrupted_ = false;
  CKLEvent woken_;
};

// The lock guards the lists.
class Backend final : public AudioBackend {
 public:
  Devices List(AudioDirection direction) override {
    const std::lock_guard hold(lock_);
    Devices devices;
    for (const auto& device : Current(direction).devices) devices.list.push_back(device->info);
    return devices;
  }

  std::unique_ptr<AudioStream> Open(AudioDirection direction, const std::string& id, std::string& failure) override {
    const std::lock_guard hold(lock_);
    const std::shared_ptr<Device> device = Current(direction).Find(id);
    if (!device) return nullptr;
    Sound sound = device->open();
    if (sound.transfer) return std::make_unique<VirtualStream>(device, std::move(sound));
    failure = std::move(sound.failure);
    return nullptr;
  }

  std::string Plug(AudioDirection direction, std::string_view description) {
    const std::lock_guard hold(lock_);
    std::string why;
    return Current(direction).Add(description, false, why);
  }

  void Unplug(AudioDirection direction, const std::string& id) {
    const std::lock_guard hold(lock_);
    Current(direction).RemoveIf([&](const Device& device) { return device.info.id == id; });
  }

 private:
  struct Shelf {
    AudioDirection direction;
    const char* variable;
    std::string value;  // of the variable, when last read
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<std::string> untold;  // faults of the value's entries that nobody has been told of yet

    std::shared_ptr<Device> Find(const std::string& id) const {
      const auto found = std::ranges::find_if(devices, [&](const auto& device) { return device->info.id == id; });
      return found == devices.end() ? nullptr : *found;
    }

    // On failure `why` says why.
    std::string Add(std::string_view description, bool from_environment, std::string& why) {
      std::function<Sound()> open = OpenerFor(direction, description, why);
      if (!open) return {};
      const std::string role = Role();
      const std::string text(description);
      const AudioDeviceInfo info{.name = "Virtual " + role + " (" + text + ")", .id = "virtual-" + role + ":" + text};
      if (!Find(info.id)) {
        auto& device = *devices.emplace_back(std::make_shared<Device>());
        device.info = info;
        device.open = std::move(open);
        device.from_environment = from_environment;
      }
      return info.id;
    }

    const char* Role() const { return direction == AudioDirection::kCapture ? "microphone" : "speaker"; }

    void RemoveIf(const std::function<bool(const Device&)>& goes) {
      for (const auto& device : devices) device->plugged = !goes(*device);
      std::erase_if(devices, [](const auto& device) { return !device->plugged; });
    }
  };

  // A host may set the variables late, so they are followed rather than read once. A fault that nobody could be told
  // of, as before the library's log is open, is told to the first report that takes it.
  Shelf& Current(AudioDirection direction) {
    Shelf& shelf = shelves_[static_cast<size_t>(direction)];
    const char* value = std::getenv(shelf.variable);
    if (!value) value = "";
    if (shelf.value != value) Reread(shelf, value);
    std::erase_if(shelf.untold, kl::ReportFault);
    return shelf;
  }

  static void Reread(Shelf& shelf, std::string value) {
    shelf.value = std::move(value);
    shelf.untold.clear();
    shelf.RemoveIf([](const Device& device) { return device.from_environment; });
    std::istringstream list(shelf.value);
    for (std::string description, why; std::getline(list, description, ',');) {
      if (shelf.Add(description, true, why).empty()) {
        shelf.untold.push_back(std::string(shelf.variable) + ": \"" + description + "\" gives no " + shelf.Role() +
                               ": " + why);
      }
    }
  }

  std::mutex lock_;
  std::array<Shelf, 2> shelves_{
      {{AudioDirection::kCapture, kMicrophonesVariable}, {AudioDirection::kPlayback, kSpeakersVariable}}};
};

const std::shared_ptr<Backend>& TheBackend() {
  static kl::Immortal<std::shared_ptr<Backend>> backend(std::make_shared<Backend>());
  return *backend;
}

}  // namespace

std::string PlugVirtualDevice(AudioDirection direction, std::string_view description) {
  AudioDeviceTable& table = AudioDeviceTable::Instance();  // first, so that it sees a change
  std::string id = TheBackend()->Plug(direction, description);
  table.Refresh();
  return id;
}

void UnplugVirtualDevice(AudioDirection direction, const std::string& id) {
  AudioDeviceTable& table = AudioDeviceTable::Instance();
  TheBackend()->Unplug(direction, id);
  table.Refresh();
}

std::shared_ptr<AudioBackend> VirtualAudioBackend() { return TheBackend(); }

}  // namespace veltro::avox
