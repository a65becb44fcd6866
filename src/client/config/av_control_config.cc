#include "client/config/av_control_config.h"

#include <vector>

#include "base/bind.h"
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
// However fast it goes, so that a start that waits for it keeps the 30 s within which the service must sign in.
constexpr std::chrono::seconds kDownloadLimit{20};

}  // namespace

AVControlConfig::AVControlConfig() {
  task_->SetDroppedCallHandler(base::Bind(weak_, &AVControlConfig::OnDroppedCall));
  Start();
}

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
  Ask({.kind = Asked::kRead, .local = delegate}, &AVControlConfig::Read);
}

void AVControlConfig::AsyncWrite(AVLocalConfig::Delegate* delegate) {
  Ask({.kind = Asked::kWrite, .local = delegate}, &AVControlConfig::Write);
}

void AVControlConfig::AsyncUpdate(AVRemoteConfig::Delegate* delegate) {
  Ask({.kind = Asked::kUpdate, .remote = delegate}, &AVControlConfig::Update);
}

void AVControlConfig::Ask(Asked asked, void (AVControlConfig::*call)(uint64_t)) {
  uint64_t serial = 0;
  {
    std::lock_guard lock(asked_mutex_);
    serial = ++last_asked_;
    asked_.emplace(serial, asked);
  }
  if (RunOn(task_, weak_, call, serial)) return;
  std::lock_guard lock(asked_mutex_);
  asked_.erase(serial);
}

std::optional<AVControlConfig::Asked> AVControlConfig::Begin(uint64_t serial) {
  std::lock_guard lock(asked_mutex_);
  const auto entry = asked_.extract(serial);
  if (!entry) return std::nullopt;
  running_ = entry.mapped();
  return running_;
}

void AVControlConfig::Fail(const Asked& asked) {
  switch (asked.kind) {
    case Asked::kRead:
      if (asked.local) asked.local->OnAsyncReadFailed(this, 0);
      return;
    case Asked::kWrite:
      if (asked.local) asked.local->OnAsyncWriteFailed(this, 0);
      return;
    case Asked::kUpdate:
      return ReportUpdate(asked.remote, false);
  }
}

// Which request the call was on the way to cannot be known, so every one that is pending fails, and so does the
// download, whose own completion may have been the call.
void AVControlConfig::OnDroppedCall(const std::string& cause) {
  if (const kl::ThreadFailure on_dropped = on_dropped_.Get()) on_dropped(cause);
  std::vector<Asked> failed;
  if (running_) failed.push_back(*std::exchange(running_, std::nullopt));
  {
    std::lock_guard lock(asked_mutex_);
    for (const auto& [serial, asked] : asked_) failed.push_back(asked);
    asked_.clear();
  }
  if (downloading_) {
    VELTRO_LOG(kLogError, "Client", "ERROR. The configuration's download is given up: %s.", cause.c_str());
    EndDownload(false);
  }
  for (const Asked& asked : failed) Fail(asked);
}

void AVControlConfig::Read(uint64_t serial) {
  const std::optional<Asked> asked = Begin(serial);
  if (!asked) return;
  if (is_read_ && asked->local) asked->local->OnAsyncReadComplete(this);
  const bool read = Adopt(ReadConfigCache(LocalConfigDirectory(), context_config_.Get().app_id_at3rd));
  is_read_ |= read;
  running_.reset();
  if (asked->local) read ? asked->local->OnAsyncReadComplete(this) : asked->local->OnAsyncReadFailed(this, 0);
}

void AVControlConfig::Write(uint64_t serial) {
  const std::optional<Asked> asked = Begin(serial);
  if (!asked) return;
  if (is_written_ && asked->local) asked->local->OnAsyncWriteComplete(this);
  const bool written = WriteConfigCache(LocalConfigDirectory(), context_config_.Get().app_id_at3rd, config_value_);
  is_written_ |= written;
  running_.reset();
  if (asked->local) written ? asked->local->OnAsyncWriteComplete(this) : asked->local->OnAsyncWriteFailed(this, 0);
}

void AVControlConfig::Update(uint64_t serial) {
  const std::optional<Asked> asked = Begin(serial);
  if (!asked) return;
  running_.reset();
  // While one runs another fails, and after a success none is needed.
  if (downloading_ || is_updated_) return ReportUpdate(asked->remote, is_updated_);

  // From here the download is what a failure ends.
  downloading_ = true;
  remote_delegate_ = asked->remote;
  ++downloads_;
  http_client_ = kl_create_httpclient(task_);
  if (!http_client_) return EndDownload(false);
  const std::string url = DownloadUrl(ConfigServerUrl());
  if (const std::string shown = LoggedUrl(url); !shown.empty()) {
    VELTRO_LOG(kLogTrace, "Client", "%s", shown.c_str());
  } else {
    VELTRO_LOG(kLogTrace, "Client", "The configuration server's URL cannot be parsed; it is not shown.");
  }
  http_client_->SetSink(this);
  http_client_->Configure(kMinBytes, kPeriodMs, kPeriods);
  http_client_->Get(url);
  download_limit_ = task_->PushTaskAt(kl::Clock::now() + kDownloadLimit,
                                      base::Bind(weak_, &AVControlConfig::OnDownloadLimit, downloads_));
}

void AVControlConfig::EndDownload(bool updated) {
  downloading_ = false;
  task_->Cancel(download_limit_);
  http_client_.reset();
  ReportUpdate(std::exchange(remote_delegate_, nullptr), updated);
}

void AVControlConfig::OnDownloadLimit(uint64_t download) {
  if (!downloading_ || download != downloads_) return;
  VELTRO_LOG(kLogError, "Client", "ERROR. The configuration's download is given up after %lld s.",
             static_cast<long long>(kDownloadLimit.count()));
  EndDownload(false);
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
  EndDownload(is_updated_);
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
