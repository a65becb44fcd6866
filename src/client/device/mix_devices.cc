#include "client/device/mix_devices.h"

#include <veltro/av/error.h>

#include <algorithm>
#include <utility>

#include "client/device/audio_device_mgr.h"
#include "client/device/device_guards.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::av {

template <class Exported>
MixDeviceOf<Exported>::MixDeviceOf(AVDeviceMgrImpl& mgr, const AVDevice::Info& info)
    : DeviceOf<Exported>(mgr, info), path_(mgr.host()->GetMediaPath()) {}

template <class Exported>
uint32_t MixDeviceOf<Exported>::GetVolume() {
  CLIENT_INFO("ERROR. AV_ERR_NOT_IMPLEMENTED.");
  return 0;
}

template <class Exported>
int MixDeviceOf<Exported>::GetDeviceCount() {
  const int count = static_cast<int>(device_ids_.size());
  CLIENT_INFO("GetDeviceCount. count = %d.", count);
  return count;
}

template <class Exported>
std::vector<std::string> MixDeviceOf<Exported>::GetDeviceIdList() {
  CLIENT_INFO("GetDeviceIdList.");
  return device_ids_;
}

template <class Exported>
void MixDeviceOf<Exported>::Append(const std::string& device_id) {
  if (std::ranges::find(device_ids_, device_id) == device_ids_.end()) device_ids_.push_back(device_id);
}

template <class Exported>
int MixDeviceOf<Exported>::Deliver(std::string identifier, const MixAudio& audio) const {
  if (identifier.empty()) {
    CLIENT_INFO("ERROR. AV_ERR_INVALID_ARGUMENT. identifier len == 0.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  AudioFrame frame{
      .identifier = std::move(identifier),
      .desc = {.value1 = audio.sampleRate, .value2 = audio.channels},
      .data_size = static_cast<uint32_t>(audio.samples.size_bytes()),
      .data = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(audio.samples.data())),
  };
  if (const AudioFrameCallback preview = this->GetPreviewCallback()) preview(&frame, this->GetPreviewCustomData());
  return AV_OK;
}

template class MixDeviceOf<AVMixInputDevice>;
template class MixDeviceOf<AVMixOutputDevice>;

// ---- The input ----

int AVMixInputDeviceImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  IZorAudioLogic* const logic = mgr_.GetAudioLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  if (!is_select) Close();
  const bool failed = is_select && !logic->StartMixInput(&OnCaptureLocalMixAudioData, kMixKindLocal, this);
  return CompleteLater(is_select, failed ? AV_ERR_FAILED : AV_OK);
}

void AVMixInputDeviceImpl::Close() {
  if (IZorAudioLogic* const logic = mgr_.GetAudioLogic()) logic->StopMixInput();
}

bool AVMixInputDeviceImpl::AddDevice(std::string device_id) {
  CLIENT_INFO("AddDevice. device_id = %s.", device_id.c_str());
  Append(device_id);
  CLIENT_INFO("AddDevice OK.");
  return true;
}

bool AVMixInputDeviceImpl::RemoveDevice(std::string device_id) {
  CLIENT_INFO("RemoveDevice. device_id = %s.", device_id.c_str());
  std::erase(device_ids_, device_id);
  CLIENT_INFO("RemoveDevice OK.");
  return true;
}

int AVMixInputDeviceImpl::OnCaptureLocalMixAudioData(const MixAudio& audio, void* context) {
  const auto* const self = static_cast<AVMixInputDeviceImpl*>(context);
  REQUIRE_ROOM(self->path_->IsOpen(), AV_ERR_ROOM_NOT_EXIST);
  if (audio.kind != kMixKindLocal) return AV_ERR_NOT_IMPLEMENTED;
  return self->Deliver(DEVICE_MIX_INPUT, audio);
}

// ---- The output ----

int AVMixOutputDeviceImpl::Enable(bool is_select) {
  CLIENT_INFO("Enable. is_select = %d.", is_select);
  IZorAudioLogic* const logic = mgr_.GetAudioLogic();
  REQUIRE_LOGIC(logic, AV_ERR_ROOM_NOT_EXIST);
  if (!is_select) {
    Close();
    return CompleteLater(is_select, AV_OK);
  }

  std::vector<uint64_t> tiny_ids;
  for (const std::string& identifier : device_ids_) {
    if (tiny_ids.emplace_back(TinyIdOf(identifier)) == 0) return AV_ERR_ENDPOINT_TINY_ID_IS_NULL;
  }
  is_enabled_ = Start(*logic);
  unsent_ids_.clear();
  if (!is_enabled_) return CompleteLater(is_select, AV_ERR_FAILED);
  for (const uint64_t tiny_id : tiny_ids) logic->AddMixOutputUser(tiny_id);
  return CompleteLater(is_select, AV_OK);
}

void AVMixOutputDeviceImpl::Close() {
  is_enabled_ = false;
  unsent_ids_.clear();
  if (IZorAudioLogic* const logic = mgr_.GetAudioLogic()) logic->StopMixOutput();
}

bool AVMixOutputDeviceImpl::AddDevice(std::string device_id) {
  CLIENT_INFO("AddDevice. device_id = %s.", device_id.c_str());
  IZorAudioLogic* const logic = CheckedAudioLogic(mgr_);
  if (!logic) return false;
  // The engine has a listed member already, or is given it at the next select; except one whose adding failed while
  // the mix ran, which is tried again.
  const bool listed = std::ranges::find(device_ids_, device_id) != device_ids_.end();
  if (!listed) device_ids_.push_back(device_id);
  if (is_enabled_ && (!listed || std::erase(unsent_ids_, device_id) > 0)) {
    const uint64_t tiny_id = TinyIdOf(device_id);
    if (tiny_id == 0 || !Start(*logic)) {
      unsent_ids_.push_back(device_id);
      return false;
    }
    logic->AddMixOutputUser(tiny_id);
  }
  CLIENT_INFO("AddDevice OK.");
  return true;
}

bool AVMixOutputDeviceImpl::RemoveDevice(std::string device_id) {
  CLIENT_INFO("RemoveDevice. device_id = %s.", device_id.c_str());
  IZorAudioLogic* const logic = CheckedAudioLogic(mgr_);
  if (!logic) return false;
  if (std::erase(device_ids_, device_id) > 0 && is_enabled_ && std::erase(unsent_ids_, device_id) == 0) {
    const uint64_t tiny_id = TinyIdOf(device_id);
    if (tiny_id == 0) return false;
    logic->RemoveMixOutputUser(tiny_id);
  }
  CLIENT_INFO("RemoveDevice OK.");
  return true;
}

uint64_t AVMixOutputDeviceImpl::TinyIdOf(const std::string& identifier) const {
  const uint64_t tiny_id = path_->IdentifierToTinyId(identifier);
  if (tiny_id == 0) {
    CLIENT_INFO("ERROR. AV_ERR_ENDPOINT_TINY_ID_IS_NULL. tiny_id == 0, identifier = %s.", identifier.c_str());
  }
  return tiny_id;
}

bool AVMixOutputDeviceImpl::Start(IZorAudioLogic& logic) {
  return logic.IsMixOutputStarted() || logic.StartMixOutput(&OnCaptureRemoteListAudioData, kMixKindRemoteList, this);
}

// The engine plays whatever the host listed, also under an id that the room no longer lists, or never did.
int AVMixOutputDeviceImpl::OnCaptureRemoteListAudioData(const MixAudio& audio, void* context) {
  const auto* const self = static_cast<AVMixOutputDeviceImpl*>(context);
  REQUIRE_ROOM(self->path_->IsOpen(), AV_ERR_ROOM_NOT_EXIST);
  if (!self->path_->IsListed(audio.uin, "sound")) return AV_ERR_INVALID_ARGUMENT;
  return self->Deliver(self->path_->TinyIdToIdentifier(audio.uin), audio);
}

}  // namespace veltro::av
