#pragma once

#include <veltro/av/context.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "client/config/av_config_value.h"
#include "client/config/config_document.h"
#include "keel/http_client.h"
#include "keel/sync.h"
#include "keel/task.h"
#include "keel/weak_ref.h"

namespace veltro::av {

// The configuration's cache file. Every `error` is 0.
class AVLocalConfig {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnAsyncReadComplete(AVLocalConfig* config) = 0;
    virtual void OnAsyncReadFailed(AVLocalConfig* config, int error) = 0;
    virtual void OnAsyncWriteComplete(AVLocalConfig* config) = 0;
    virtual void OnAsyncWriteFailed(AVLocalConfig* config, int error) = 0;
  };

  virtual ~AVLocalConfig() = default;
  // Once either has succeeded, repeating it reports that success first and then its own result.
  virtual void AsyncRead(Delegate* delegate) = 0;
  virtual void AsyncWrite(Delegate* delegate) = 0;
};

// The configuration's server. Every `error` is 0.
class AVRemoteConfig {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnAsyncUpdateComplete(AVRemoteConfig* config) = 0;
    virtual void OnAsyncUpdateFailed(AVRemoteConfig* config, int error) = 0;
  };

  virtual ~AVRemoteConfig() = default;
  // Fails while another download runs. After the first success it completes without asking again.
  virtual void AsyncUpdate(Delegate* delegate) = 0;
};

// Holds the control configuration; a failed read or download leaves the tree as it was.
//
// Any thread may call. The work, the state and the delegate calls are on the object's own task, so a delegate must not
// destroy it. Delegates may be null; none is called after the destructor has returned.
//
// A call that fails on the task (for want of memory) fails every request then asked and not yet told, each once, and
// the download under way; a download that is not over within 20 s is given up as failed.
class AVControlConfig final : public AVConfig, public AVLocalConfig, public AVRemoteConfig, private IHttpClientSink {
 public:
  AVControlConfig();
  // Makes the task's thread, unless it runs. False, with errno saying why, when it could not be made: nothing that
  // is asked of the configuration is then done, and no delegate is called.
  bool Start();
  ~AVControlConfig() override;

  // Told on the task after one of its calls failed, before the requests pending are failed; `cause` in
  // kl::FailureText's words. Any thread.
  void SetOnDroppedCall(kl::ThreadFailure on_dropped) { on_dropped_.Set(std::move(on_dropped)); }

  // Names the application whose configuration this is. Always true.
  bool SetContextConfig(const AVContext::Config& config);

  // A copy of the tree, for the look-ups of config_document.h; null until a read or a download has succeeded.
  void GetValue(AVConfigValue& out) override;

  void AsyncRead(AVLocalConfig::Delegate* delegate) override;
  void AsyncWrite(AVLocalConfig::Delegate* delegate) override;
  void AsyncUpdate(AVRemoteConfig::Delegate* delegate) override;

 private:
  // A request that has been asked and not yet told.
  struct Asked {
    enum Kind { kRead, kWrite, kUpdate } kind;
    AVLocalConfig::Delegate* local = nullptr;
    AVRemoteConfig::Delegate* remote = nullptr;
  };

  // Queues the request's call, which is given its number.
  void Ask(Asked asked, void (AVControlConfig::*call)(uint64_t));
  // The request that is now under way; none when a failure has told it already.
  std::optional<Asked> Begin(uint64_t serial);
  void Fail(const Asked& asked);
  void OnDroppedCall(const std::string& cause);

  void Read(uint64_t serial);
  void Write(uint64_t serial);
  void Update(uint64_t serial);
  void EndDownload(bool updated);
  void OnDownloadLimit(uint64_t download);
  void ReportUpdate(AVRemoteConfig::Delegate* delegate, bool updated);
  // The download's URL under `server`, the configuration server's.
  std::string DownloadUrl(const std::string& server) const;
  bool Adopt(std::optional<AVConfigValue> tree);

  void OnDownloadComplete(IHttpClient* client, uint32_t error_code) override;

  WeakOwner<AVControlConfig> weak_{this};
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("AVControlConfig");
  kl::Guarded<AVContext::Config> context_config_;
  kl::Guarded<kl::ThreadFailure> on_dropped_;
  std::mutex asked_mutex_;
  std::map<uint64_t, Asked> asked_;  // by number, guarded by the mutex; they leave as their calls begin
  uint64_t last_asked_ = 0;          // guarded by the mutex
  // The rest belongs to the task.
  std::optional<Asked> running_;  // until it is told
  AVConfigValue config_value_;
  bool downloading_ = false;
  uint64_t downloads_ = 0;  // numbers them, so that the limit of one that is over ends no other
  std::unique_ptr<IHttpClient> http_client_;
  CKLTaskBase::Alarm download_limit_;
  AVRemoteConfig::Delegate* remote_delegate_ = nullptr;
  bool is_read_ = false;
  bool is_written_ = false;
  bool is_updated_ = false;
};

}  // namespace veltro::av
