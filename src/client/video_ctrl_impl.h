/*
 * Declares the host's video controls, which hold no state but a reference to the context that must
 * outlive them.
 */
#pragma once

#include <veltro/av/ctrl.h>

namespace veltro::av {

class AVContextImpl;

// Main thread.
class AVVideoCtrlImpl final : public AVVideoCtrl {
 public:
  explicit AVVideoCtrlImpl(AVContextImpl& context);
  ~AVVideoCtrlImpl() override;

  std::string GetQualityTips() override;
  bool SetExternalCapAbility(const ExternalCapAbility* pinfo) override;

 private:
  AVContextImpl& context_;
};

}  // namespace veltro::av
