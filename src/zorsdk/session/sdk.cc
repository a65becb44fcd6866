#include "zorsdk/session/session.h"
#include "zorsdk/session/session_api.h"

namespace veltro {
namespace {

class CZorSDK final : public IZorSDK {
 public:
  CScopePtr<IZorSession> CreateSession(uint32_t video_mode, uint32_t room_id, std::span<const tagNetworkAddr> servers,
                                       ByteSpan key, IZorSessionSink* sink, uint32_t) override {
    const auto session = MakeRef<CZorSession>(video_mode, sink);
    return session->Create(room_id, servers, key) ? session : nullptr;
  }

  CScopePtr<IZorSession> CreateSession(const tagNetworkAddr& server) override {
    return CreateSession(0, 0, {&server, 1}, {}, nullptr, 0);
  }
};

}  // namespace

IZorSDK* ZORAPI_GetSDKInstance() {
  static constinit CZorSDK sdk;
  return &sdk;
}

}  // namespace veltro
