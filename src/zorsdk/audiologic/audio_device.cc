#include "zorsdk/audiologic/audio_device.h"

#include <algorithm>
#include <utility>

#include "base/log.h"

namespace veltro {
namespace {

constexpr uint32_t kMaxPercent = 100;

}  // namespace

uint32_t CAudioDevice::Count() const { return static_cast<uint32_t>(list_.Get().size()); }

std::optional<tagZorDeviceInfo> CAudioDevice::At(uint32_t position) const {
  const std::vector<tagZorDeviceInfo> list = list_.Get();
  return position < list.size() ? std::optional(list[position]) : std::nullopt;
}

std::string CAudioDevice::IdInUse() const { return ports_.Call(&IAvox::GetDeviceID, direction_).value_or(""); }

bool CAudioDevice::IsStarted() const { return ports_.Ask(&IAvox::IsStreamStarted, side()); }

// Rounds up, since ApplyVolume rounds down: the host reads back what it set.
std::optional<uint32_t> CAudioDevice::Volume() const {
  const std::optional<uint32_t> volume = ports_.Call(&IAvox::GetVolume, direction_);
  return volume ? std::optional((*volume * kMaxPercent + kAvoxMaxVolume - 1) / kAvoxMaxVolume) : std::nullopt;
}

std::optional<uint32_t> CAudioDevice::Level() const {
  const std::optional<uint32_t> level = ports_.Call(&IAvox::GetDynamicVolume, direction_);
  return level ? std::optional(*level * kMaxPercent / kAvoxMaxVolume) : std::nullopt;
}

void CAudioDevice::Choose(Choice choice) {
  choice_.Set(std::move(choice));
  list_stale_ = true;
}

void CAudioDevice::RefreshList() {
  const CScopePtr<IAvox> engine = ports_.engine();
  if (!engine) return;
  std::vector<tagZorDeviceInfo> list;
  for (uint32_t i = 0, count = engine->GetDeviceCount(direction_); i < count; ++i) {
    const std::optional<AudioDeviceInfo> info = engine->GetDeviceInfo(direction_, i);
    if (info && !info->name.empty() && !info->id.empty()) list.push_back({info->name, info->id, i});
  }
  list_.Set(std::move(list));
}

void CAudioDevice::ProbeDefault() {
  const tagAudioDeviceIds ids{.nRecID = kAudioDeviceDefault, .nPlayID = kAudioDeviceDefault};
  ports_.Call(&IAvox::SelectDevice, direction_, kAudioDeviceDefault);
  if (ports_.Ask(&IAvox::StartDevice, side(), ids)) default_id_.Set(IdInUse());
  ports_.Call(&IAvox::SelectDevice, direction_, kAudioDeviceNone);
  Stop();
}

bool CAudioDevice::Select() {
  const Choice chosen = choice();
  selected_ = chosen;
  if (!chosen.NamesDevice()) return false;
  if (chosen.bUseStrID) {
    ports_.Call(&IAvox::SelectDeviceByID, direction_, chosen.strID);
  } else {
    ports_.Call(&IAvox::SelectDevice, direction_, chosen.nID);
  }
  need_start_ = true;
  return true;
}

bool CAudioDevice::IsStartDue() const { return wanted_ && need_start_ && choice().NamesDevice(); }

bool CAudioDevice::Start(const tagAudioDeviceIds& ids) {
  ZOR_LOG("Start %s", IsCapture() ? "Record" : "Play");
  const bool started = ports_.Ask(&IAvox::StartDevice, side(), ids);
  // The microphone's start stays due: each request starts it, and is answered, again. So does one that failed.
  need_start_ = IsCapture() || !started;
  return started;
}

void CAudioDevice::ApplyVolume(uint32_t volume) {
  if (volume == kVolumeNotSet) return;
  ports_.Call(&IAvox::SetVolume, direction_, std::min(volume, kMaxPercent) * kAvoxMaxVolume / kMaxPercent);
}

void CAudioDevice::ReportStart(bool started) {
  const std::string id = started ? IdInUse() : ChosenId();
  if (list_stale_.exchange(false)) {
    RefreshList();
    started = started && Count() > 0;
  }
  ports_.ReportStart(id, started);
}

void CAudioDevice::Stop() { ports_.Call(&IAvox::StopDevice, side()); }

void CAudioDevice::StopAndReport() {
  if (!ports_.engine()) return;
  ZOR_LOG("Stop %s", IsCapture() ? "Record" : "Play");
  const std::string id = IdInUse();
  Stop();
  need_start_ = true;
  ports_.ReportStop(id);
}

void CAudioDevice::Reselect() { ports_.Call(&IAvox::ReselectDevice, direction_); }

// After a failed start the engine still names the device before, which is not the one that failed. Nor need the host's
// latest choice be: a start posted before that choice reached the engine tried the device that the engine had selected.
std::string CAudioDevice::ChosenId() const {
  const Choice& chosen = selected_;
  if (chosen.bUseStrID) return chosen.strID;
  for (const tagZorDeviceInfo& device : list_.Get()) {
    if (std::cmp_equal(device.nID, chosen.nID)) return device.strID;
  }
  return chosen.nID == kAudioDeviceDefault ? DefaultId() : std::string();
}

}  // namespace veltro
