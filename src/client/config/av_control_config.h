#pragma once

#include <veltro/av/context.h>

#include <memory>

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
class AVControlConfig final : public AVConfig, public AVLocalConfig, public AVRemoteConfig, private IHttpClientSink {
 public:
  AVControlConfig();
  // Makes the task's thread, unless it runs. False, with errno saying why, when it could not be made: nothing that
  // is asked of the configuration is then done, and no delegate is called.
  bool Start();
  ~AVControlConfig() override;

  // Names the application whose configuration this is. Always true.
  bool SetContextConfig(const AVContext::Config& config);

  // A copy of the tree, for the look-ups of config_document.h; null until a read or a download has succeeded.
  void GetValue(AVConfigValue& out) override;

  void AsyncRead(AVLocalConfig::Delegate* delegate) override;
  void AsyncWrite(AVLocalConfig::Delegate* delegate) override;
  void AsyncUpdate(AVRemoteConfig::Delegate* delegate) override;

 private:
  void Read(AVLocalConfig::Delegate* delegate);
  void Write(AVLocalConfig::Delegate* delegate);
  void Update(AVRemoteConfig::Delegate* delegate);
  void ReportUpdate(AVRemoteConfig::Delegate* delegate, bool updated);
  // The download's URL under `server`, the configuration server's.
  std::string DownloadUrl(const std::string& server) const;
  bool Adopt(std::optional<AVConfigValue> tree);

  void OnDownloadComplete(IHttpClient* client, uint32_t error_code) override;

  WeakOwner<AVControlConfig> weak_{this};
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("AVControlConfig");
  kl::Guarded<AVContext::Config> context_config_;
  AVConfigValue config_value_;
  std::unique_ptr<IHttpClient> http_client_;  // the download in progress
  AVRemoteConfig::Delegate* remote_delegate_ = nullptr;
  bool is_read_ = false;
  bool is_written_ = false;
  bool is_updated_ = false;
};

}  // namespace veltro::av
