#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "keel/http_client.h"
#include "keel/task.h"
#include "nox/nox_manager.h"
#include "nox/nox_types.h"

namespace veltro::nox {

// The end of one request: a code of 0 with the reply's body, or a `NoxError` with its description.
struct Outcome {
  int code = 0;
  std::string text;

  void Tell(NoxCallBack* callback) const;
  void Tell(NoxPacketCallBack* callback) const;
};

// One account's stay with the service, from sign-in to `Close`. It lives on its own task, and only the first three
// methods may be called from elsewhere. A completion may close it, so whoever calls one touches nothing afterwards.
//
// A call that fails on the task (for want of memory) may have been on the way to any request: every exchange in flight
// then ends with kNoxNoResources, and so does every posted call that names what to tell in its stead and has not ended.
// Whoever gives both for one request makes the two tell once between them.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using OnOutcome = std::function<void(const Outcome&)>;

  Session(NoxAccount account, NoxPacketCallBack* push_callback);
  ~Session();

  // Makes the session's thread. False, with errno saying why, when it could not be made; nothing can then be posted.
  bool Start();

  // Queues the call, which is dropped if the session closes first or never started. Unless it is null, `on_dropped`
  // is told instead when a call on the task fails before this one has ended, and the call is then not made.
  void Post(std::function<void(Session&)> call, OnOutcome on_dropped = nullptr);
  void Close(NoxCallBack* callback);
  uint64_t tiny_id() const { return tiny_id_; }

  void SignIn(OnOutcome on_outcome);
  // Fails unless signed in.
  void Request(const std::string& path, std::string body, uint64_t timeout_ms, OnOutcome on_outcome);
  void RequestPair(const std::string& path, std::string body, uint64_t timeout_ms, NoxCallBack* callback);
  void ExpectPairReply(NoxPacketCallBack* callback);

 private:
  class Exchange;

  // Where a pair request's reply and its completion meet, whichever comes first.
  struct PairReply {
    std::optional<Outcome> outcome;
    NoxPacketCallBack* callback = nullptr;
  };

  void Send(const std::string& path, std::string body, uint64_t timeout_ms, OnOutcome on_outcome);
  // Whether the posted call of that number is still to be made, or else was failed.
  bool IsPosted(uint64_t serial);
  void Forget(uint64_t serial);
  void OnDroppedCall(const std::string& cause);
  Outcome OnSignedIn(const Outcome& outcome);
  void PollPushes();

  const NoxAccount account_;
  NoxPacketCallBack* const push_callback_;
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("nox");
  std::atomic<uint64_t> tiny_id_ = 0;
  std::list<Exchange> exchanges_;
  std::mutex posted_mutex_;
  std::map<uint64_t, OnOutcome> posted_;  // by number, guarded by the mutex: what each posted call tells if it fails
  uint64_t last_posted_ = 0;              // guarded by the mutex
  std::shared_ptr<PairReply> latest_pair_reply_;
};

}  // namespace veltro::nox
