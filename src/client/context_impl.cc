// The context's life: creation, start, stop and destruction.
#include "client/context_impl.h"

#include <cerrno>
#include <mutex>

#include "applogic/network_proxy_wrapper.h"
#include "base/forked_child.h"
#include "base/posted_call.h"
#include "client/audio_ctrl_impl.h"
#include "client/common/client_log.h"
#include "client/crash/crash_record.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/video_device_mgr.h"
#include "client/room_multi_impl.h"
#include "client/room_stay.h"
#include "client/sdk_version.h"
#include "client/video_ctrl_impl.h"
#include "keel/thread.h"
#include "nox/nox_manager.h"

namespace veltro::av {
namespace {

using FlintKit::AppProcessor;
using FlintKit::NetworkProxyWrapper;

std::string ProductName(int32_t sdk_app_id) {
  const bool own_application = sdk_app_id == 1000000001 || sdk_app_id == 1000000002;
  return "VUDAZERIVA" + (own_application ? "" : std::to_string(sdk_app_id));
}

// The context whose start was accepted and which has not stopped since. It alone uses the network proxy, the
// application processor and the crash record, which the process has once. Contexts are made and destroyed on any
// thread, so the choice of this one and the crash record's rewriting are one step.
struct Started {
  std::mutex mutex;
  const AVContextImpl* context = nullptr;  // guarded by the mutex
};

constinit Started g_started;

// Tells the crash report who is running, and makes the context's settings the ones that each log file begins with
// (VELTRO_LOG_IDENTITY): they were written as it was made. With the mutex held.
void Record(const AVContext::Config& config) {
  VELTRO_LOG_IDENTITY_IF(false, kLogTrace, "Client",
                         "CreateContext. sdk_app_id = %d, account_type = %s, app_id_at3rd = %s, identifier = %s.",
                         config.sdk_app_id, config.account_type.c_str(), config.app_id_at3rd.c_str(),
                         config.identifier.c_str());
  RecordInCrashReport({.app_id = std::to_string(config.sdk_app_id),
                       .identifier = config.identifier,
                       .version_major = SDKVersion().major,
                       .version_minor = SDKVersion().minor,
                       .build = SDKVersion().build,
                       .product_name = ProductName(config.sdk_app_id),
                       .log_file_path = LogWriter::GetInstance()->GetLogFilePath()});
}

void RecordUnlessAnotherIsStarted(const AVContext::Config& config) {
  const std::lock_guard lock(g_started.mutex);
  if (!g_started.context) Record(config);
}

// Returns the context that is started already, or else makes this one the started one and records it.
const AVContextImpl* BecomeStarted(const AVContextImpl* context, const AVContext::Config& config) {
  const std::lock_guard lock(g_started.mutex);
  if (g_started.context) return g_started.context;
  g_started.context = context;
  Record(config);
  return nullptr;
}

void EndStarted(const AVContextImpl* context) {
  const std::lock_guard lock(g_started.mutex);
  if (g_started.context == context) g_started.context = nullptr;
}

// The context that hosts get, which also tells the crash report who is running, unless another context is started.
class AVContextWin final : public AVContextImpl {
 public:
  explicit AVContextWin(const Config& config) : AVContextImpl(config) { RecordUnlessAnotherIsStarted(config); }
};

}  // namespace

AVContext* AVContext::CreateContext(const Config& config) {
  if (RefusedInForkedChild("CreateContext")) return nullptr;
  return new (std::nothrow) AVContextWin(config);
}

// A forked child's context is its parent's, whose threads did not come with it.
void AVContext::DestroyContext(AVContext* context) {
  if (!RefusedInForkedChild("DestroyContext")) delete context;
}

AVContextImpl::AVContextImpl(const Config& config) : config_(config) {
  CLIENT_IDENTITY("SDK Version = %s.", SDKVersion().text.c_str());
  // Another context may be started: this one says which call this is once it is recorded.
  CLIENT_LOG("CreateContext. sdk_app_id = %d, account_type = %s, app_id_at3rd = %s, identifier = %s.",
             config.sdk_app_id, config.account_type.c_str(), config.app_id_at3rd.c_str(), config.identifier.c_str());
  network_callback_->SetOnInit(&AVContextImpl::OnInitNetworkProxy);
}

AVContextImpl::~AVContextImpl() {
  CLIENT_LOG("AVContextImpl::~AVContextImpl");
  UninitForRoom();
  if (context_state_ != kPhaseOff) StopServices();
}

// Starting.

int AVContextImpl::StartContext(StartCompleteCallback start_complete_callback, void* custom_data) {
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  CLIENT_INFO("******StartContext. start_complete_callback = %p, custom_data = %p.",
              reinterpret_cast<void*>(start_complete_callback), custom_data);
  CLIENT_LOG("Platform: Linux.");
  if (!start_complete_callback) {
    CLIENT_INFO("******StartContext. ERROR. AV_ERR_INVALID_ARGUMENT. start_complete_callback == NULL.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (const int refusal = StartRefusal(context_state_)) {
    CLIENT_INFO("******ERROR. StartContext failed. %s.", RefusalName(refusal));
    return refusal;
  }
  if (const AVContextImpl* started = BecomeStarted(this, config_)) {
    CLIENT_ERROR("******ERROR. StartContext failed. AV_ERR_EXCLUSIVE_OPERATION. Started context = %p.",
                 static_cast<const void*>(started));
    return AV_ERR_EXCLUSIVE_OPERATION;
  }

  const uint64_t main_thread_id = base::UILoopProxyWin::GetInstance()->GetMainThreadId();
  CLIENT_LOG("THREAD. Create Main Thread. Main Thread Id = %" PRIu64 ".", main_thread_id);
  context_state_ = kPhaseStarting;
  self_tiny_id_ = 0;
  start_completion_ = {start_complete_callback, custom_data};
  // Made in either case, so that the failure's undoing finds what it takes down.
  NetworkProxyWrapper* const network = NetworkProxyWrapper::CreateInstance(this, NETWORK_PROXY_TYPE_BRIO);
  if (IsSignedInAsConfigured()) {
    control_config_.Start(config_);
    network->Init(config_, network_callback_);
  } else {
    PostToMain(weak_, &AVContextImpl::OnStartContextComplete, AV_ERR_INVALID_ARGUMENT);
  }
  CLIENT_INFO("******StartContexting...");
  return AV_OK;
}

// The host and the other members must know the member by the name under which the service knows it.
bool AVContextImpl::IsSignedInAsConfigured() const {
  const std::string signed_in = nox::NoxManager::get().account().identifier;
  // Without a sign-in there is no second name; the start then fails with its own cause.
  if (signed_in.empty() || signed_in == config_.identifier) return true;
  CLIENT_ERROR("ERROR. AV_ERR_INVALID_ARGUMENT. Signed in as identifier = %s, but config identifier = %s.",
               signed_in.c_str(), config_.identifier.c_str());
  return false;
}

void AVContextImpl::OnInitNetworkProxy(int ret_code, uint64_t self_tiny_id) {
  CLIENT_IDENTITY("OnInitNetworkProxy. ret_code =  %d, self_tiny_id = %" PRIu64 ".", ret_code, self_tiny_id);
  if (ret_code != AV_OK) {
    CLIENT_ERROR("OnInitNetworkProxy failed. ret_code = %d.", ret_code);
    return OnStartContextComplete(ret_code);
  }
  self_tiny_id_ = self_tiny_id;
  RecordTinyIdInCrashReport(self_tiny_id);
  network_ready_ = true;
  if (config_ready_) OnStartContextComplete(AV_OK);
}

void AVContextImpl::OnConfigReady() {
  config_ready_ = true;
  if (network_ready_) OnStartContextComplete(AV_OK);
}

void AVContextImpl::OnStartContextComplete(int ret_code) {
  if (context_state_ != kPhaseStarting) return;
  CLIENT_LOG("******OnStartContextComplete. ret_code = %d.", ret_code);
  if (ret_code == AV_OK) {
    context_state_ = kPhaseOn;
    if (!AppProcessor::CreateInstance()->Init(self_tiny_id_, config_, apply_enter_room_callback_,
                                              MakeRef<CPromoteAuthorityCallback>())) {
      CLIENT_ERROR("ERROR. StartContext failed: %s.", kl::TaskRefusal("AppCmdProcessorMulti", errno).c_str());
      ret_code = AV_ERR_FAILED;
    }
  }
  if (ret_code == AV_OK) {
    InitAVCtrl();
    CLIENT_INFO("******StartContext OK.");
  } else {
    CLIENT_ERROR("ERROR. StartContext failed.");
    StopServices();
    CLIENT_INFO("******ERROR. StartContext failed. ret_code = %d.", ret_code);
  }
  const auto completion = std::exchange(start_completion_, {});
  completion.function(ret_code, completion.custom_data);
}

void AVContextImpl::InitAVCtrl() {
  CLIENT_LOG("InitAVCtrl");
  audio_ctrl_ = std::make_unique<AVAudioCtrlImpl>(*this);
  video_ctrl_ = std::make_unique<AVVideoCtrlImpl>(*this);
}

// Stopping.

int AVContextImpl::StopContext(CloseCompleteCallback close_complete_callback, void* custom_data) {
  CLIENT_INFO("******StopContext. close_complete_callback = %p, custom_data = %p.",
              reinterpret_cast<void*>(close_complete_callback), custom_data);
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  if (!close_complete_callback) {
    CLIENT_INFO("******ERROR. StopContext failed. av_sdk_multi_ == NULL || stop_context_callback_.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (stay_) {
    CLIENT_INFO("******ERROR. StopContext failed. AV_ERR_ROOM_NOT_EXITED. room_state_ = %d.", GetRoomState());
    return AV_ERR_ROOM_NOT_EXITED;
  }
  if (const int refusal = StopRefusal(context_state_)) {
    CLIENT_INFO("******ERROR. StopContext failed. %s.", RefusalName(refusal));
    return refusal;
  }

  CLIENT_INFO("******StopContexting...");
  CLIENT_LOG("******OnStopContextComplete.");
  StopServices();
  CLIENT_INFO("******StopContext OK.");
  close_complete_callback(custom_data);
  return AV_OK;
}

void AVContextImpl::UninitAVCtrl() {
  CLIENT_LOG("UninitAVCtrl");
  audio_ctrl_.reset();
  video_ctrl_.reset();
}

// Undoes a start, however far it has come.
void AVContextImpl::StopServices() {
  if (context_state_ == kPhaseOn) {
    UninitAVCtrl();
    if (AppProcessor* processor = AppProcessor::GetInstance()) processor->Uninit();
    AppProcessor::DestroyInstance();
  }
  if (const auto wrapper = NetworkProxyWrapper::GetInstance()) wrapper->Uninit();
  NetworkProxyWrapper::DestroyInstance();
  EndStarted(this);
  context_state_ = kPhaseOff;
  network_ready_ = false;
}

// What a started context hands out.

bool AVContextImpl::IsStartedOrLog() const {
  if (context_state_ != kPhaseOn) CLIENT_INFO("AV_ERR_CONTEXT_NOT_EXIST.");
  return context_state_ == kPhaseOn;
}

AVRoom* AVContextImpl::GetRoom() {
  if (!IsStartedOrLog() || room_info_.room_type == AVRoom::ROOM_TYPE_PAIR) return nullptr;
  if (!room()) CLIENT_INFO("ERROR. GetRoom failed. av_room_multi_ = %p.", static_cast<void*>(room()));
  return room();
}

AVAudioCtrl* AVContextImpl::GetAudioCtrl() { return IsStartedOrLog() ? audio_ctrl_.get() : nullptr; }

AVVideoCtrl* AVContextImpl::GetVideoCtrl(uint32_t) { return IsStartedOrLog() ? video_ctrl_.get() : nullptr; }

AVDeviceMgr* AVContextImpl::GetAudioDeviceMgr() { return IsStartedOrLog() ? &audio_device_mgr() : nullptr; }

AVDeviceMgr* AVContextImpl::GetVideoDeviceMgr(uint32_t) { return IsStartedOrLog() ? &video_device_mgr() : nullptr; }

AVAudioDeviceMgrImpl& AVContextImpl::audio_device_mgr() {
  if (!audio_device_mgr_) audio_device_mgr_ = MakeRef<AVAudioDeviceMgrImpl>(*this);
  return *audio_device_mgr_;
}

AVVideoDeviceMgrImpl& AVContextImpl::video_device_mgr() {
  if (!video_device_mgr_) video_device_mgr_ = MakeRef<AVVideoDeviceMgrImpl>(*this);
  return *video_device_mgr_;
}

void AVContextImpl::UninitDevice() {
  CLIENT_LOG("UninitDevice");
  if (audio_device_mgr_) audio_device_mgr_->Uninit();
  audio_device_mgr_ = nullptr;
  if (video_device_mgr_) video_device_mgr_->Uninit();
  video_device_mgr_ = nullptr;
}

}  // namespace veltro::av
