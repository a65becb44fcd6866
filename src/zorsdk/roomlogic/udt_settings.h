#pragma once

#include <atomic>
#include <optional>

#include "base/log_repeats.h"
#include "keel/pack.h"
#include "keel/sync.h"
#include "zorsdk/records/speci_param.h"
#include "zorsdk/roomlogic/server_link.h"

namespace veltro {

struct tagZorAbilityOption;

// Tunes the datagram layer from both sides: it keeps what the client wants to propose, and applies what the server
// pushes to the processor of that moment. Any thread.
class CUdtSettings {
 public:
  CUdtSettings(const CServerLink& link, LogRepeats& repeats) : link_(link), repeats_(repeats) {}

  void SetSpeciUDTParam(const tagSpeciUDTParam& param) { proposal_.Set(param); }
  bool FillUDTLimit(tagZorAbilityOption& option) const;
  void EnableUDTV2(bool on);

  // `block` is the datagram item of the binary quality push.
  void OnRecv0x1BUdtParam(ByteSpan block) const;
  void OnReceiveUDTParamPb(const tagUDTParam& param) const;

 private:
  const CServerLink& link_;
  kl::Guarded<std::optional<tagSpeciUDTParam>> proposal_;
  std::atomic<bool> wide_ids_ = true;
  LogRepeats& repeats_;  // of the line on each parameter push, which a server may repeat without end
};

}  // namespace veltro
