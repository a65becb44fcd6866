#include "client/config/av_control_config.h"

#include "base/log.h"
#include "base/posted_call.h"
#include "client/config/config_cache.h"
#include "client/config/config_settings.h"
#include "keel/text.h"
#include "keel/url.h"

namespace veltro::av {
namespace {

// A download is given up on when five seconds bring fewer than 1000 bytes each.
constexpr uint32_t kMinBytes = 1000;
constexpr uint32_t kPeriodMs = 1000;
constexpr uint32_t kPeriods = 5;

}  // namespace

AVControlConfig::AVControlConfig() { Start(); }

bool AVControlConfig::Start() { return task_->IsStarted() || task_->Start(); }

AVControlConfig::~AVControlConfig() { task_->Stop(); }

bool AVControlConfig::SetContextConfig(const AVContext::Config& config) {
  context_config_.Set(config);
  return true;
}

void AVControlConfig::GetValue(AVConfigValue& out) {
  RunOnAndWait(task_, [&] { out = config_value_; });
}

void AVControlConfig::AsyncRead(AVLocalConfig::Delegate* delegate) {
  RunOn(task_, weak_, &AVControlConfig::Read, delegate);
}

void AVControlConfig::AsyncWrite(AVLocalConfig::Delegate* delegate) {
  RunOn(task_, weak_, &AVControlConfig::Write, delegate);
}

void AVControlConfig::AsyncUpdate(AVRemoteConfig::Delegate* delegate) {
  RunOn(task_, weak_, &AVControlConfig::Update, delegate);
}

void AVControlConfig::Read(AVLocalConfig::Delegate* delegate) {
  if (is_read_ && delegate) delegate->OnAsyncReadComplete(this);
  const bool read = Adopt(ReadConfigCache(LocalConfigDirectory(), context_config_.Get().app_id_at3rd));
  is_read_ |= read;
  if (delegate) read ? delegate->OnAsyncReadComplete(this) : delegate->OnAsyncReadFailed(this, 0);
}

void AVControlConfig::Write(AVLocalConfig::Delegate* delegate) {
  if (is_written_ && delegate) delegate->OnAsyncWriteComplete(this);
  const bool written = WriteConfigCache(LocalConfigDirectory(), context_config_.Get().app_id_at3rd, config_value_);
  is_written_ |= written;
  if (delegate) written ? delegate->OnAsyncWriteComplete(this) : delegate->OnAsyncWriteFailed(this, 0);
}

void AVControlConfig::Update(AVRemoteConfig::Delegate* delegate) {
  if (http_client_) return ReportUpdate(delegate, false);
  if (is_updated_) return ReportUpdate(delegate, true);
  http_client_ = kl_create_httpclient(task_);
  if (!http_client_) return ReportUpdate(delegate, false);

  remote_delegate_ = delegate;
  const std::string url = DownloadUrl(ConfigServerUrl());
  if (const std::string shown = LoggedUrl(url); !shown.empty()) {
    VELTRO_LOG(kLogTrace, "Client", "%s", shown.c_str());
  } else {
    VELTRO_LOG(kLogTrace, "Client", "The configuration server's URL cannot be parsed; it is not shown.");
  }
  http_client_->SetSink(this);
  http_client_->Configure(kMinBytes, kPeriodMs, kPeriods);
  http_client_->Get(url);
}

std::string AVControlConfig::DownloadUrl(const std::string& server) const {
  std::string path = kl::Format("index.php?sdk_appid=%d&sdk_version=113&interface=Control_Config_Download&",
                                context_config_.Get().sdk_app_id);
  if (const auto sequence = GetConfigSequence(config_value_)) path += kl::Format("last_update_sequence=%d&", *sequence);
  return JoinUrl(server, path + "platform=0");
}

void AVControlConfig::OnDownloadComplete(IHttpClient* client, uint32_t error_code) {
  if (HttpSucceeded(error_code)) {
    VELTRO_LOG(kLogTrace, "Client", "OnDownloadComplete succ");
    is_updated_ = Adopt(ParseConfigDocument(client->GetBody()));
  } else {
    VELTRO_LOG(kLogTrace, "Client", "OnDownloadComplete error dwErrorCode %u , dwStatusCode %u.", error_code,
               client->GetStatusCode());
  }
  http_client_.reset();
  ReportUpdate(std::exchange(remote_delegate_, nullptr), is_updated_);
}

void AVControlConfig::ReportUpdate(AVRemoteConfig::Delegate* delegate, bool updated) {
  if (delegate) updated ? delegate->OnAsyncUpdateComplete(this) : delegate->OnAsyncUpdateFailed(this, 0);
}

bool AVControlConfig::Adopt(std::optional<AVConfigValue> tree) {
  if (!tree) return false;
  config_value_ = *std::move(tree);
  return true;
}

}  // namespace veltro::av
