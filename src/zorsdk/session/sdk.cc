#include "zorsdk/session/sdk.h"

namespace veltro {

CScopePtr<IZorSession> CZorSDK::CreateSession(uint32_t video_mode, uint32_t room_id,
                                              std::span<const tagNetworkAddr> servers, ByteSpan key,
                                              IZorSessionSink* sink, uint32_t audio_category) {
  const auto session = MakeRef<CZorSession>(video_mode, sink);
  return session->Create(room_id, servers, key, audio_category, make_engine_) ? session : nullptr;
}

CScopePtr<IZorSession> CZorSDK::CreateSession(const tagNetworkAddr& server) {
  return CreateSession(0, 0, {&server, 1}, {}, nullptr, 0);
}

IZorSDK* ZORAPI_GetSDKInstance() {
  static constinit CZorSDK sdk;
  return &sdk;
}

}  // namespace veltro
