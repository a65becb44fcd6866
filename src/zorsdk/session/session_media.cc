#include "zorsdk/session/session_media.h"

#include <atomic>
#include <utility>

#include "base/log.h"
#include "base/posted_call.h"
#include "zorsdk/common/environment.h"

namespace veltro {
namespace {

constexpr size_t kMinSentBlockSize = 6;
constexpr uint32_t kEventsPerLogLine = 500;

// The name that the servers know this kind of client by.
constexpr char kPlatformName[] = "windows";

void FillGeneralLimit(const tagClientAbility& ability, tagZorAbilityOption& option) {
  option.dwFlags |= EAOF_EXTRA | EAOF_ENVTYPE;
  option.stGeneralLimit = {.stCPULimit = ability.oCPULimit,
                           .cEnvType = static_cast<uint8_t>(ZORAPI_GetSDKEnvType()),
                           .strPlatform = kPlatformName,
                           .bTcp = option.stGeneralLimit.bTcp};
}

}  // namespace

CSessionMedia::CSessionMedia(CScopePtr<IRoomLogicProxy> room, CScopePtr<IAvox> engine,
                             const WeakRef<ICoreSession>& session, CScopePtr<IAudioSink> audio_sink,
                             CScopePtr<IVideoSink> video_sink)
    : room_(std::move(room)),
      engine_(std::move(engine)),
      self_uin_(ZORAPI_GetSDKEnvUin()),
      audio_(std::bind_front(CreateAudioLogic, engine_, session, std::move(audio_sink))),
      video_(std::bind_front(CreateVideoLogic, engine_, session, std::move(video_sink))) {
  engine_->SetSink(this);
  engine_->SetSelfUin(self_uin_);
}

// The client may hold a logic for longer, so they are destroyed here too: no microphone stays on without a session.
CSessionMedia::~CSessionMedia() {
  room_->Destroy();
  engine_->SetSink(nullptr);
  if (audio_.Query() || video_.Query()) CloseAV();
}

void CSessionMedia::CloseAV() {
  ZOR_LOG("CloseAV.");
  if (const auto audio = audio_.Take()) {
    ZOR_LOG("Close Audio.");
    audio->Destroy();
  }
  if (const auto video = video_.Take()) video->Destroy();
}

bool CSessionMedia::FillLimits(tagZorAbilityOption& option) {
  tagClientAbility ability;
  if (!engine_->GetClientAbility(ability)) return false;
  FillGeneralLimit(ability, option);
  audio_.GetOrCreate()->FillAudioLimit(ability, option);
  video_.GetOrCreate()->FillVideoLimit(ability.arCodecLimits, option);
  return true;
}

void CSessionMedia::SetIgnoreUserAudio(bool ignore, uint64_t uin) {
  ignored_.With([&](std::set<uint64_t>& ignored) {
    if (ignore) {
      ignored.insert(uin);
    } else {
      ignored.erase(uin);
    }
  });
}

bool CSessionMedia::Send(ByteSpan block) {
  return block.size() >= kMinSentBlockSize && room_->SendData(block, block[kBlockKindOffset]);
}

void CSessionMedia::ReceiveAudio(uint64_t uin, uint32_t word, ByteSpan block) {
  if (ignored_.With([&](const std::set<uint64_t>& ignored) { return ignored.contains(uin); })) return;
  if (const auto audio = audio_.Query(); audio && audio->IsInBlacklist(uin)) return;
  engine_->InputPacket(uin, word, block, uin);
}

void CSessionMedia::ReceiveVideo(uint64_t uin, uint32_t word, ByteSpan block) {
  const auto video = video_.Query();
  if (const uint32_t index = video ? video->GetStreamIndex(uin) : 0) engine_->InputPacket(index, word, block, uin);
}

void CSessionMedia::ReceiveSubVideo(uint64_t uin, uint32_t word, ByteSpan block) {
  if (const auto video = video_.Query()) video->OnRecvSubVideoData(uin, word, block);
}

bool CSessionMedia::OnOXEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) {
  static constinit std::atomic<uint64_t> events_seen = 0;
  if (events_seen++ % kEventsPerLogLine == 0) {
    ZOR_LOG("Avox Event. event = %d, index = %d, param0 = %d, param1 = %d.", event, index, param0,
            static_cast<int32_t>(reinterpret_cast<uintptr_t>(param1)));
  }
  if (event == kAvoxEventLocalVoice) {
    AsynCheckUserAudio(self_uin_);
  } else if (event == kAvoxEventRemoteVoice && param1) {
    AsynCheckUserAudio(*static_cast<const uint64_t*>(param1));
  } else if (event == kAvoxEventDeviceLost && param1) {
    if (const auto audio = audio_.Query()) audio->OnDeviceUnusable(param0, static_cast<const char*>(param1));
  }
  return true;
}

bool CSessionMedia::OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                                   uint8_t flag) {
  const auto video = video_.Query();
  return video && video->OnRecvRemoteFrame(index, color, data, width, height, flag);
}

bool CSessionMedia::OnOXQueryValue(uint32_t* out, uint32_t, uint32_t) {
  if (out) *out = 0;
  return out != nullptr;
}

bool CSessionMedia::OnOXVideoCapture(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels,
                                     uint32_t) {
  const auto video = video_.Query();
  return video && video->ForwardToCapture(buffer, bytes, sample_rate, channels);
}

void CSessionMedia::AsynCheckUserAudio(uint64_t uin) {
  if (const auto audio = audio_.Query()) RunOn(work_task_, audio, &ICoreAudioLogic::OnUserAudio, uin);
}

}  // namespace veltro
