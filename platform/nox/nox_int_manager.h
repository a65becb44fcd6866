#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keel/sync.h"
#include "nox/nox_types.h"

namespace veltro::nox {

class Session;
struct Outcome;

// Carries requests to the service; docs/service-protocol.md describes the endpoints.
//
// Completions come on a thread that lives from `Init` to `Uninit`, never from inside the call that gave them and
// never after `Uninit` has returned; a request made outside that span is dropped. Any completion may be null. A call
// that fails on that thread, for want of memory, ends the sign-in and each request in flight or queued with
// kNoxNoResources; a pair request learns of it only through its own time-out.
// Any thread may call.
class NoxIntManager {
 public:
  static NoxIntManager& get();

  // Signs in with `NoxManager`'s account. Until that has succeeded, requests fail with `kNoxNotSignedIn`.
  // What an earlier `Init` left pending is abandoned. False, with errno saying why, when the thread could not be made:
  // no completion then comes, and requests are dropped as after `Uninit`.
  bool Init(NoxCallBack* callback);
  // Abandons whatever is pending and forgets the push completion. `callback` is told before this returns; from inside
  // a completion there is no way to, and it is not.
  void Uninit(NoxCallBack* callback);
  // 0 unless signed in.
  uint64_t tiny_id() const;

  // Multi-party rooms: a packet for the application or the information server, and its reply.
  void MultiVideoApp(const std::string& packet, NoxPacketCallBack* callback, uint64_t timeout_ms);
  void MultiVideoInfo(const std::string& packet, NoxPacketCallBack* callback, uint64_t timeout_ms);

  // Pair rooms. `callback` learns whether the request was taken; the reply goes to the completion that is registered
  // next with `SetFlintSvrRspCallBack`, and waits for it if it comes first.
  void RequestFlintSvr(uint64_t relation_id, const std::string& packet, NoxCallBack* callback, uint64_t timeout_ms);
  void SetFlintSvrRspCallBack(NoxPacketCallBack* callback);
  // Called for each request that the service pushes, from the next `Init` on; `ResponseFlintSvr` answers one.
  void SetFlintSvrPushCallBack(NoxPacketCallBack* callback);
  void ResponseFlintSvr(uint64_t relation_id, const std::string& packet, NoxCallBack* callback, uint64_t timeout_ms);

  // The result leaves out whom the service does not know.
  void UserIdToTinyId(const std::vector<NoxUser>& users, NoxUsersCallBack* callback, uint64_t timeout_ms);
  void TinyIdToUserId(const std::vector<uint64_t>& tiny_ids, NoxUsersCallBack* callback, uint64_t timeout_ms);

 private:
  // `on_dropped` tells the request's failure on the session's task in its stead; see Session::Post.
  void OnSession(std::function<void(Session&)> call, std::function<void(const Outcome&)> on_dropped = nullptr);

  kl::Guarded<std::shared_ptr<Session>> session_;
  std::atomic<NoxPacketCallBack*> push_callback_ = nullptr;
};

}  // namespace veltro::nox
