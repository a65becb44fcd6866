#include "client/device/audio_device_mgr.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "avox/pulse_devices.h"
#include "base/posted_call.h"
#include "client/common/client_text.h"
#include "client/device/audio_devices.h"
#include "client/device/device_guards.h"
#include "client/device/mix_devices.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::av {
namespace {

// A microphone or a speaker is deselected by choosing no device and then stopping: the engine reports both. It is
// selected the same way, and the engine starts, and reports, once or twice: the microphone starts again for each
// request that reaches it while it is wished for, a speaker whose device fails to open is tried again.
constexpr DeviceKind kKinds[] = {
    {.type = DEVICE_MIC,
     .direction = kInput,
     .routine = "SelectMic",
     .busy_flag = "is_mic_device_operating_",
     .enumerated = true,
     .stop_reports = 2,
     .starts_name_device = true},
    {.type = DEVICE_ACCOMPANY,
     .direction = kInput,
     .routine = "SelectAccompany",
     .busy_flag = "is_accompany_device_operating_"},
    {.type = DEVICE_MIX_INPUT,
     .direction = kInput,
     .routine = "SelectMixInput",
     .busy_flag = "is_mix_input_device_operating_"},
    {.type = DEVICE_PLAYER,
     .direction = kOutput,
     .routine = "SelectPlayer",
     .busy_flag = "is_player_device_operating_",
     .enumerated = true,
     .stop_reports = 2,
     .starts_name_device = true},
    {.type = DEVICE_MIX_OUTPUT,
     .direction = kOutput,
     .routine = "SelectMixOutput",
     .busy_flag = "is_mix_output_device_operating_"},
};

using MakeDevice = CScopePtr<AVDeviceImpl> (*)(AVDeviceMgrImpl& mgr, const AVDevice::Info& info);

template <class Device>
CScopePtr<AVDeviceImpl> Make(AVDeviceMgrImpl& mgr, const AVDevice::Info& info) {
  return MakeRef<Device>(mgr, info);
}

// The devices that exist once, in the order of their registration.
constexpr struct {
  const char* label;
  const char* id;
  Direction direction;
  MakeDevice make;
} kFixedDevices[] = {
    {"DEVICE_ACCOMPANY", DEVICE_ACCOMPANY, kInput, &Make<AVAccompanyDeviceImpl>},
    {"DEVICE_MIX_INPUT", DEVICE_MIX_INPUT, kInput, &Make<AVMixInputDeviceImpl>},
    {"DEVICE_MIX_OUTPUT", DEVICE_MIX_OUTPUT, kOutput, &Make<AVMixOutputDeviceImpl>},
};

using Logic = IZorAudioLogic;

// The devices that the engine lists.
constexpr struct EngineList {
  const char* label;
  Direction direction;
  MakeDevice make;
  uint32_t (Logic::*count)() const;
  std::optional<tagZorDeviceInfo> (Logic::*at)(uint32_t position) const;
  std::string (Logic::*default_id)() const;
} kEngineLists[] = {
    {"mic", kInput, &Make<AVMicDeviceImpl>, &Logic::GetRecDeviceCount, &Logic::GetRecDevice, &Logic::GetDefaultMicId},
    {"player", kOutput, &Make<AVPlayerDeviceImpl>, &Logic::GetPlayDeviceCount, &Logic::GetPlayDevice,
     &Logic::GetDefaultPlayerId},
};

// The default device first, then the others in the engine's order.
std::vector<tagZorDeviceInfo> Read(const Logic& logic, const EngineList& list) {
  const uint32_t count = (logic.*list.count)();
  CLIENT_LOG("EnumDevice. audio %s device count = %u", list.label, count);
  if (count == 0) CLIENT_ERROR("EnumDevice. ERROR. audio %s device count = %u.", list.label, count);

  std::vector<tagZorDeviceInfo> records;
  for (uint32_t position = 0; position < count; ++position) {
    if (auto record = (logic.*list.at)(position)) records.push_back(std::move(*record));
  }
  const auto preferred = std::ranges::find(records, (logic.*list.default_id)(), &tagZorDeviceInfo::strID);
  if (preferred != records.end()) std::rotate(records.begin(), preferred, preferred + 1);
  return records;
}

}  // namespace

IZorAudioLogic* CheckedAudioLogic(const AVDeviceMgrImpl& mgr) {
  REQUIRE_MAIN_THREAD(nullptr);
  REQUIRE_INITED(mgr.IsInited(), nullptr);
  REQUIRE_LOGIC(mgr.GetAudioLogic(), nullptr);
  return mgr.GetAudioLogic();
}

AVAudioDeviceMgrImpl::AVAudioDeviceMgrImpl(IDeviceHost& host) : AVDeviceMgrImpl(host, kKinds) {
  CLIENT_LOG("AVAudioDeviceMgrImpl::AVAudioDeviceMgrImpl");
  device_notification_.emplace(static_cast<AVDetectDelegate&>(*this));
}

AVAudioDeviceMgrImpl::~AVAudioDeviceMgrImpl() {
  device_notification_.reset();
  CLIENT_LOG("AVAudioDeviceMgrImpl::~AVAudioDeviceMgrImpl");
}

// ---- Enumeration ----

bool AVAudioDeviceMgrImpl::EnumDevice(IZorEnumDeviceCallback* callback) {
  Logic* const logic = GetAudioLogic();
  if (logic) logic->EnumDevice(callback);
  return logic != nullptr;
}

void AVAudioDeviceMgrImpl::OnInitEnumCallback() {
  CLIENT_LOG("OnEnumCallbackInternal");
  EnumMicAndPlayerDevice();
  for (const auto& fixed : kFixedDevices) {
    CLIENT_LOG("add audio device. %s", fixed.label);
    registry_.AddDevice(fixed.make(*this, MakeDeviceInfo(fixed.id, fixed.id)), fixed.direction);
  }
}

// Devices that have gone are not removed here but by their notification, which must learn whether they were selected.
void AVAudioDeviceMgrImpl::EnumMicAndPlayerDevice() {
  for (const EngineList& list : kEngineLists) {
    const std::vector<tagZorDeviceInfo> records = Read(*GetAudioLogic(), list);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      const AVDevice::Info info = MakeDeviceInfo(WithCountedNul(record->strID), WithCountedNul(record->strName));
      registry_.AddDevice(list.make(*this, info), list.direction);
      CLIENT_LOG("EnumDevice. audio %s device. device index = %u, device id = %s, device name = %s. ", list.label,
                 record->nID, record->strID.c_str(), record->strName.c_str());
    }
  }
}

// A stream that ran keeps its device's id after it stopped.
bool AVAudioDeviceMgrImpl::MayStopUnnamed(const DeviceKind& kind) const {
  const Logic* const logic = GetAudioLogic();
  if (!logic) return true;
  if (kind.type == std::string_view(DEVICE_MIC)) return logic->GetRecDeviceID().empty();
  if (kind.type == std::string_view(DEVICE_PLAYER)) return logic->GetPlayDeviceID().empty();
  return true;
}

// ---- Devices that come and go ----

void AVAudioDeviceMgrImpl::OnNewDeviceAdded(int flow, const std::string& name, const std::string& id) {
  PostToMain(weak_, [=, this] { OnEndpointChanged({.flow = flow, .name = name, .id = id, .is_added = true}); });
}

void AVAudioDeviceMgrImpl::OnCurrentDeviceUnuseable(int flow, const std::string& name, const std::string& id) {
  PostToMain(weak_, [=, this] { OnEndpointChanged({.flow = flow, .name = name, .id = id, .is_added = false}); });
}

// A change that is pending already is offered to the host once, but acted on again: the opposite may have come between.
void AVAudioDeviceMgrImpl::OnEndpointChanged(DetectedDeviceInfo change) {
  if (!change.is_added) {
    AVDeviceImpl* const device = registry_.FindDeviceById(change.id);
    change.was_selected = device && device->Public().IsSelected();
    registry_.RemoveDevice(change.id);
  }

  std::vector<DetectedDeviceInfo>& pending = change.is_added ? added_devices_ : unusable_devices_;
  if (const auto same = std::ranges::find(pending, change.id, &DetectedDeviceInfo::id); same != pending.end()) {
    CLIENT_LOG("detected device has been %s", change.is_added ? "added" : "unused");
    same->was_selected |= change.was_selected;
  } else {
    if (change.is_added) CLIENT_LOG("new device found, name:%s, guid:%s", change.name.c_str(), change.id.c_str());
    pending.push_back(std::move(change));
  }
  if (!Enumerate()) CLIENT_LOG("ERROR. logic == NULL");
}

void AVAudioDeviceMgrImpl::OnDetectEnumCallback() {
  EnumMicAndPlayerDevice();
  std::vector<DetectedDeviceInfo> changes = std::exchange(added_devices_, {});
  for (DetectedDeviceInfo& change : std::exchange(unusable_devices_, {})) changes.push_back(std::move(change));
  for (DetectedDeviceInfo& change : changes) {
    if (IsInited()) OfferToHost(change);  // the host may end the room from its callback
  }
}

// Unless the host objects, a new device is selected; so is a lost one that was selected, which works if it is back.
void AVAudioDeviceMgrImpl::OfferToHost(DetectedDeviceInfo& change) {
  const std::string id = change.id;
  const bool is_added = change.is_added;
  // Every new speaker brings a monitor, which would take the microphone's place and send the room back to itself.
  bool is_use = !(is_added && avox::IsMonitor(WithoutCountedNul(id)));
  detect_callback_(this, &change, &is_use);
  if (!IsInited() || !is_use || !(is_added || change.was_selected)) return;
  if (change.flow == DetectedDeviceInfo::FLOW_INPUT) Select(kInput, id, true);
  if (change.flow == DetectedDeviceInfo::FLOW_OUTPUT) Select(kOutput, id, true);
}

}  // namespace veltro::av
