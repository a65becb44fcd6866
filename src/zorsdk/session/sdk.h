#pragma once

#include "zorsdk/session/session.h"
#include "zorsdk/session/session_api.h"

namespace veltro {

// The factory that ZORAPI_GetSDKInstance hands out.
class CZorSDK final : public IZorSDK {
 public:
  // Makes a session's media engine from the long form's last argument.
  using EngineMaker = CScopePtr<IAvox> (*)(uint32_t engine_argument);

  constexpr explicit CZorSDK(EngineMaker make_engine = CZorSession::CreateEngine) : make_engine_(make_engine) {}

  CScopePtr<IZorSession> CreateSession(uint32_t video_mode, uint32_t room_id, std::span<const tagNetworkAddr> servers,
                                       ByteSpan key, IZorSessionSink* sink, uint32_t audio_category) override;
  CScopePtr<IZorSession> CreateSession(const tagNetworkAddr& server) override;

 private:
  const EngineMaker make_engine_;
};

}  // namespace veltro
