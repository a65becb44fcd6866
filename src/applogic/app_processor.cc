#include "applogic/app_processor.h"

#include "applogic/app_log.h"
#include "applogic/multi/app_cmd_processor_multi.h"
#include "applogic/network_proxy_wrapper.h"
#include "keel/random.h"

namespace veltro::FlintKit {
namespace {

constexpr uint8_t kDefaultBus = 7;

}  // namespace

AppProcessor* AppProcessor::CreateInstance() {
  if (!s_instance) s_instance = new AppProcessor;
  APP_LOG("CreateInstance. AppProcessor::s_instance = %p.", static_cast<void*>(s_instance));
  return s_instance;
}

AppProcessor* AppProcessor::GetInstance() {
  if (!s_instance) APP_ERROR("AppProcessor::s_instance == NULL");
  return s_instance;
}

void AppProcessor::DestroyInstance() {
  if (AppProcessor* instance = std::exchange(s_instance, nullptr)) instance->Release();
  APP_LOG("AppProcessor::DestroyInstance()");
}

AppProcessor::AppProcessor() : multi_processor_(MakeRef<AppCmdProcessorMulti>()) {
  APP_LOG("AppProcessor::AppProcessor()");
}

AppProcessor::~AppProcessor() { APP_LOG("AppProcessor::~AppProcessor()"); }

bool AppProcessor::Init(uint64_t self_tiny_id, const av::AVContext::Config& config,
                        IApplyEnterRoomCallback* apply_callback, IPromoteAuthorityCallback* promote_callback) {
  APP_LOG("AppProcessor::Init(). self_tiny_id = %" PRIu64, self_tiny_id);
  self_tiny_id_ = self_tiny_id;
  sdk_app_id_ = static_cast<uint32_t>(config.sdk_app_id);
  apply_callback_ = apply_callback;
  promote_callback_ = promote_callback;
  network_callback_->SetOnOpenId2TinyId(&AppProcessor::OnOpenId2TinyId);
  multi_processor_->SetSelfTinyId(self_tiny_id);
  apply_job_ = MakeRef<AppMultiCmdCodec::Cs0x01_0x02::CCsCmdJob>();
  apply_job_->SetCmdProcessor(multi_processor_for_jobs_.ref());
  apply_job_->bus = kDefaultBus;
  return multi_processor_->Start();
}

void AppProcessor::Uninit() {
  APP_LOG("AppProcessor::Uninit()");
  network_callback_->ClearHandlers();
  apply_job_ = nullptr;
  promote_job_ = nullptr;
  apply_callback_ = nullptr;
  promote_callback_ = nullptr;
}

IAppCmdProcessor* AppProcessor::GetAppCmdProcessor(int room_type) const {
  return room_type == kPairRoom ? nullptr : multi_processor_.get();
}

void AppProcessor::ApplyEnterRoom(const av::RoomInfoInternal& room_info, bool use_auth_bits) {
  APP_LOG("AppProcessor::ApplyEnterRoom()");
  room_info_ = room_info;
  // The room that was being moved has been left, and its application would block this one.
  if (apply_job_ && redirecting_) apply_job_->Cancel();
  if (room_info_.room_type != kPairRoom) return ApplyEnterRoomInternal(apply_callback_, false, use_auth_bits);
  if (const auto wrapper = NetworkProxyWrapper::GetInstance()) {
    wrapper->OpenId2TinyId({room_info_.peer_identifier}, network_callback_);
  }
}

void AppProcessor::ApplyRedirect(IApplyEnterRoomCallback* callback, bool use_auth_bits) {
  ApplyEnterRoomInternal(callback, true, use_auth_bits);
}

void AppProcessor::ApplyEnterRoomInternal(IApplyEnterRoomCallback* callback, bool redirect, bool use_auth_bits) {
  if (!apply_callback_) return;
  if (!room_info_.extra.empty()) {
    apply_job_->extra = room_info_.extra;
    apply_job_->bus = room_info_.bus;
  }
  if (apply_job_->Request(static_cast<uint16_t>(room_info_.relation_type), room_info_.relation_id, sdk_app_id_,
                          room_info_.auth_bits, room_info_.auth_buffer, callback, redirect, use_auth_bits)) {
    redirecting_ = redirect;
  }
}

void AppProcessor::OnOpenId2TinyId(int ret_code, const std::vector<std::string>& identifiers,
                                   const std::vector<uint64_t>& tiny_ids) {
  if (room_info_.room_type != kPairRoom) return;  // the callback now waits for another room's reply
  if (ret_code != 0) {
    APP_ERROR("OnOpenId2TinyId error. ret_code = %d.", ret_code);
  } else if (!identifiers.empty() && !tiny_ids.empty()) {
    APP_LOG("OnOpenId2TinyId. ret_code = %d, tiny_id = %" PRIu64 ", identifier = %s.", ret_code, tiny_ids[0],
            identifiers[0].c_str());
    if (identifiers[0] == room_info_.peer_identifier && ApplyPairRoom(tiny_ids[0])) return;
  }
  if (const auto callback = apply_callback_) callback->OnApplyEnterRoomCallback(kAppCmdFailed, nullptr);
}

bool AppProcessor::ApplyPairRoom(uint64_t peer_tiny_id) {
  IAppCmdProcessor* processor = GetAppCmdProcessor(kPairRoom);
  if (!processor) return false;
  processor->ApplyPair({.self_tiny_id = self_tiny_id_,
                        .peer_tiny_id = peer_tiny_id,
                        .room_id = room_info_.room_id,
                        .default_mode = room_info_.mode == 0,
                        .random = kl_rand(),
                        .tick = kl_gettickcount()});
  return true;
}

// The stored room is left alone: a later redirect needs its rights and its authorisation buffer.
void AppProcessor::PromoteAuthority(const av::AVRoom::Info& room_info) {
  if (!promote_job_) {
    promote_job_ = MakeRef<AppMultiCmdCodec::Svr_Cs0x02_0x02::CCsCmdJob>();
    promote_job_->SetCmdProcessor(multi_processor_for_jobs_.ref());
  }
  promote_job_->Request(sdk_app_id_, self_tiny_id_, room_info.relation_id, promote_sequence_++, promote_callback_);
}

}  // namespace veltro::FlintKit
