/*
 * Carries the host's calls on a microphone, a speaker or the accompaniment over to the audio
 * logic. The microphone and the speaker share one template, which takes its operations from a
 * table of member pointers, one table for each direction. The accompaniment has a class of its
 * own, since its volumes depend on the kind of source and are converted to percent. Whatever needs
 * the logic asks the manager for it afresh, so no device holds a pointer to it between calls.
 */
#include "client/device/audio_devices.h"

#include <veltro/av/error.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "client/common/client_text.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/device_guards.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::av {
namespace {

using Logic = IZorAudioLogic;

// The audio logic's operations for one direction.
struct StreamOperations {
  void (Logic::*choose)(const std::string& id);
  // Used only with kAudioDeviceNone, to choose no device.
  void (Logic::*choose_index)(int32_t index);
  void (Logic::*start)();
  void (Logic::*stop)();
  void (Logic::*set_volume)(uint32_t volume);
  // An empty result means that there is no figure; the callers turn it into 0.
  std::optional<uint32_t> (Logic::*volume)() const;
  std::optional<uint32_t> (Logic::*level)() const;
};

// The entries must keep the order of the fields. Start and stop have the same type, as do volume
// and level, so a swapped pair would still compile. The two SetRecDeviceID entries are different
// overloads, picked by the type of the field.
constexpr StreamOperations kRecord{&Logic::SetRecDeviceID,     &Logic::SetRecDeviceID, &Logic::StartRecord,
                                   &Logic::StopRecord,         &Logic::SetRecVolume,   &Logic::GetRecVolume,
                                   &Logic::GetRecDynamicVolume};
constexpr StreamOperations kPlay{
    &Logic::SetPlayDeviceID, &Logic::SetPlayDeviceID, &Logic::StartPlay,           &Logic::StopPlay,
    &Logic::SetPlayVolume,   &Logic::GetPlayVolume,   &Logic::GetPlayDynamicVolume};

// Every type but AVMicDevice gets the playback table.
template <class Exported>
constexpr const StreamOperations& kStream = std::is_same_v<Exported, AVMicDevice> ? kRecord : kPlay;

// The accompaniment's volumes. Both ways round down, so a volume may read back one lower than it was set.
constexpr uint32_t kMaxPercent = 100;
// Multiplies before it divides, or every volume below the maximum would become 0. Were the maximum
// 255, 50 percent would be stored as 127 and read back as 12700 / 255 = 49.
uint32_t ToPercent(std::optional<uint32_t> volume) { return volume.value_or(0) * kMaxPercent / kAvoxMaxVolume; }
// The clamp comes first, so that a huge number from the host counts as 100 and cannot overflow the
// product.
uint32_t FromPercent(uint32_t percent) { return std::min(percent, kMaxPercent) * kAvoxMaxVolume / kMaxPercent; }

}  // namespace

// ---- Microphone and speaker ----

// The device is chosen by its id: an index would name another one as soon as some device is plugged or unplugged.
// A deselection is reported twice, for the choice of no device and for the stop; the manager waits for both. A
// selection is reported once or twice, for the device that the engine tried each time; the manager waits for one of its
// own.
template <class Exported>
int AVStreamDeviceImpl<Exported>::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  Logic* const logic = this->mgr_.GetAudioLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  const StreamOperations& stream = kStream<Exported>;
  // The device is chosen before the start, so that the start applies to this one and not to an
  // earlier choice.
  if (is_select) {
    (logic->*stream.choose)(WithoutCountedNul(this->GetId()));
    (logic->*stream.start)();
  } else {
    (logic->*stream.choose_index)(kAudioDeviceNone);
    (logic->*stream.stop)();
  }
  CLIENT_INFO("Enableing...");
  // Says only that the requests were made: the logic's calls return nothing, and the outcome comes
  // with its reports.
  return AV_OK;
}

template <class Exported>
uint32_t AVStreamDeviceImpl<Exported>::GetVolume() {
  Logic* const logic = CheckedAudioLogic(this->mgr_);
  if (!logic) return 0;
  const uint32_t volume = (logic->*kStream<Exported>.volume)().value_or(0);
  CLIENT_INFO("GetVolume. volume = %u.", volume);
  return volume;
}

// The volume goes on as the host gave it, neither scaled nor clamped, unlike the accompaniment's.
template <class Exported>
void AVStreamDeviceImpl<Exported>::SetVolume(uint32_t volume) {
  CLIENT_INFO("SetVolume. volume = %u.", volume);
  Logic* const logic = CheckedAudioLogic(this->mgr_);
  if (!logic) return;
  (logic->*kStream<Exported>.set_volume)(volume);
  CLIENT_INFO("SetVolume OK.");
}

template <class Exported>
uint32_t AVStreamDeviceImpl<Exported>::GetDynamicVolume() {
  Logic* const logic = CheckedAudioLogic(this->mgr_);
  return logic ? (logic->*kStream<Exported>.level)().value_or(0) : 0;
}

template class AVStreamDeviceImpl<AVMicDevice>;
template class AVStreamDeviceImpl<AVPlayerDevice>;

// ---- Accompaniment ----

int AVAccompanyDeviceImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  Logic* const logic = mgr_.GetAudioLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  // A stop needs no source. For a start the order of the tests matters: without a source the logic
  // is never asked to enable anything, and after the request its state is read back before the
  // music starts.
  if (!is_select) {
    logic->StopMusicAccompany();
  } else if (HasSource() && logic->EnableAccompany(true) && logic->IsAccompanyEnabled()) {
    logic->StartMusicAccompany(player_path_, media_file_path_, source_type_ == SOURCE_TYPE_SYSTEM);
  } else {
    CLIENT_INFO("ERROR. AVAccompany Enable failed. ret_code = %d.", AV_ERR_FAILED);
    return AV_ERR_FAILED;
  }
  CLIENT_INFO("AVAccompany Enable OK.");
  return AV_OK;
}

// Reads the volume that belongs to the current kind of source; without a source the answer is 0.
uint32_t AVAccompanyDeviceImpl::GetVolume() {
  Logic* const logic = CheckedAudioLogic(mgr_);
  if (!logic) return 0;
  uint32_t volume = 0;
  if (source_type_ == SOURCE_TYPE_SYSTEM) volume = ToPercent(logic->GetAccompanySystemVolume());
  if (source_type_ == SOURCE_TYPE_PROCESS) volume = ToPercent(logic->GetAccompanyProcessVolume());
  CLIENT_INFO("GetVolume. volume = %u", volume);
  return volume;
}

// Without a source the volume is dropped, not kept for a later one.
void AVAccompanyDeviceImpl::SetVolume(uint32_t volume) {
  CLIENT_INFO("SetVolume. volume = %u. ", volume);
  Logic* const logic = CheckedAudioLogic(mgr_);
  if (!logic) return;
  if (source_type_ == SOURCE_TYPE_SYSTEM) logic->SetAccompanySystemVolume(FromPercent(volume));
  if (source_type_ == SOURCE_TYPE_PROCESS) logic->SetAccompanyProcessVolume(FromPercent(volume));
  CLIENT_INFO("SetVolume OK.");
}

uint32_t AVAccompanyDeviceImpl::GetDynamicVolume() {
  Logic* const logic = CheckedAudioLogic(mgr_);
  return logic && HasSource() ? ToPercent(logic->GetAccompanyDynamicVolume()) : 0;
}

// Only stores the source. The paths reach the logic at the next Enable(true), while the volume
// calls follow the new type at once. The type is not checked here; an unknown one makes that
// Enable fail.
void AVAccompanyDeviceImpl::SetSource(std::string player_path, std::string media_file_path, int source_type) {
  CLIENT_INFO("SetSource. player path = %s, media file path = %s, source type = %d.", player_path.c_str(),
              media_file_path.c_str(), source_type);
  player_path_ = std::move(player_path);
  media_file_path_ = std::move(media_file_path);
  source_type_ = source_type;
}

}  // namespace veltro::av
