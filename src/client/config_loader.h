#pragma once

#include <atomic>

#include "base/bind.h"
#include "client/config/av_control_config.h"

namespace veltro::av {

// Brings a context's configuration up to date, once: reads the cache, downloads, and writes the download back. It is
// ready as soon as the cache has been read or, without one, when the download is over, even in vain, which is within
// 20 s; and at once when a call on the configuration's task fails before then. Main thread; the delegate methods run on
// the configuration's task and touch only what is atomic.
class ConfigLoader final : private AVLocalConfig::Delegate, private AVRemoteConfig::Delegate {
 public:
  // `on_ready` runs on the main thread, possibly twice, and also after the loader has gone.
  explicit ConfigLoader(base::Closure on_ready);

  // Only the first call that finds the configuration's thread does anything; until then each is ready at once.
  void Start(const AVContext::Config& config);

  // What has been loaded so far; null for nothing.
  AVConfigValue GetValue();

 private:
  void OnAsyncReadComplete(AVLocalConfig*) override;
  void OnAsyncReadFailed(AVLocalConfig*, int) override;
  void OnAsyncWriteComplete(AVLocalConfig*) override {}
  void OnAsyncWriteFailed(AVLocalConfig*, int) override {}
  void OnAsyncUpdateComplete(AVRemoteConfig*) override;
  void OnAsyncUpdateFailed(AVRemoteConfig*, int) override;

  void ReportReady();

  const base::Closure on_ready_;
  bool started_ = false;
  std::atomic<bool> ready_ = false;  // once told
  AVControlConfig control_config_;   // last, so that its task ends first
};

}  // namespace veltro::av
