#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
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
class Session : public std::enable_shared_from_this<Session> {
 public:
  using OnOutcome = std::function<void(const Outcome&)>;

  Session(NoxAccount account, NoxPacketCallBack* push_callback);
  ~Session();

  // Makes the session's thread. False, with errno saying why, when it could not be made; nothing can then be posted.
  bool Start();

  // Queues the call, which is dropped if the session closes first or never started.
  void Post(std::function<void(Session&)> call);
  void Close(NoxCallBack* callback);
  uint64_t tiny_id() const { return tiny_id_; }

  void SignIn(NoxCallBack* callback);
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
  Outcome OnSignedIn(const Outcome& outcome);
  void PollPushes();

  const NoxAccount account_;
  NoxPacketCallBack* const push_callback_;
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("nox");
  std::atomic<uint64_t> tiny_id_ = 0;
  std::list<Exchange> exchanges_;
  std::shared_ptr<PairReply> latest_pair_reply_;
};

}  // namespace veltro::nox
