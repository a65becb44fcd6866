#include "client/config_loader.h"

#include <cerrno>

#include "base/main_thread.h"
#include "client/common/client_log.h"
#include "keel/thread.h"

namespace veltro::av {

// As when its thread is refused: without a configuration the start takes the defaults.
ConfigLoader::ConfigLoader(base::Closure on_ready) : on_ready_(std::move(on_ready)) {
  control_config_.SetOnDroppedCall([this](const std::string& cause) {
    if (ready_) return;
    CLIENT_ERROR(
        "ERROR. The start goes on without the configuration: the AVControlConfig task dropped a call that "
        "failed: %s.",
        cause.c_str());
    ReportReady();
  });
}

void ConfigLoader::Start(const AVContext::Config& config) {
  if (started_) return;
  // A configuration that cannot be had does not hold the start up, as one that can be neither read nor downloaded.
  if (!control_config_.Start()) {
    CLIENT_ERROR("ERROR. The start goes on without the configuration: %s.",
                 kl::TaskRefusal("AVControlConfig", errno).c_str());
    return ReportReady();
  }
  started_ = true;
  control_config_.SetContextConfig(config);
  control_config_.AsyncRead(this);
}

AVConfigValue ConfigLoader::GetValue() {
  AVConfigValue tree;
  control_config_.GetValue(tree);
  return tree;
}

void ConfigLoader::OnAsyncReadComplete(AVLocalConfig*) {
  ReportReady();
  control_config_.AsyncUpdate(this);
}

void ConfigLoader::OnAsyncReadFailed(AVLocalConfig*, int) { control_config_.AsyncUpdate(this); }

// The cache is written first, so that a host that ends right after its start has one the next time.
void ConfigLoader::OnAsyncUpdateComplete(AVRemoteConfig*) {
  control_config_.AsyncWrite(this);
  ReportReady();
}

void ConfigLoader::OnAsyncUpdateFailed(AVRemoteConfig*, int) { ReportReady(); }

void ConfigLoader::ReportReady() {
  base::UILoopProxyWin::GetInstance()->PostTask(on_ready_);
  ready_ = true;
}

}  // namespace veltro::av
