#include "nox/nox_int_manager.h"

#include <atomic>
#include <cerrno>

#include "keel/immortal.h"
#include "keel/json.h"
#include "nox/session.h"

namespace veltro::nox {
namespace {

std::optional<std::vector<NoxUser>> ParseUsers(const std::string& text) {
  const Json::Value entries = JsonMember(ParseJson(text), "users");
  if (!entries.isArray()) return std::nullopt;
  std::vector<NoxUser> users;
  for (const Json::Value& entry : entries) {
    const Json::Value& identifier = JsonMember(entry, "identifier");
    const std::optional<uint64_t> tiny_id = JsonDecimal(JsonMember(entry, "tiny_id"));
    if (!identifier.isString() || !tiny_id) return std::nullopt;
    NoxUser& user = users.emplace_back();
    user.set_identifier(identifier.asString());
    user.set_tiny_id(*tiny_id);
  }
  return users;
}

template <class CallBack>
void Tell(const Outcome& outcome, CallBack* callback) {
  outcome.Tell(callback);
}

void Tell(const Outcome& outcome, NoxUsersCallBack* callback) {
  if (!callback) return;
  if (outcome.code != 0) return callback->OnError(outcome.code, outcome.text);
  const auto users = ParseUsers(outcome.text);
  users ? callback->OnSuccess(*users) : callback->OnError(kNoxBadReply, "the service's reply is no list of users");
}

// Tells `callback` once, whichever of a request's own end and its failure on the session's task comes first.
template <class CallBack>
Session::OnOutcome TellingOnce(CallBack* callback) {
  return [callback, told = std::make_shared<std::atomic<bool>>(false)](const Outcome& outcome) {
    if (!told->exchange(true)) Tell(outcome, callback);
  };
}

// The session's part of an ordinary request.
auto Request(const std::string& path, const std::string& body, const Session::OnOutcome& tell, uint64_t timeout_ms) {
  return [=](Session& session) { session.Request(path, body, timeout_ms, tell); };
}

std::string PairPath(const char* operation, uint64_t relation_id) {
  return std::string("v1/pair/") + operation + "?relation_id=" + std::to_string(relation_id);
}

}  // namespace

NoxIntManager& NoxIntManager::get() {
  static kl::Immortal<NoxIntManager> manager;
  return *manager;
}

bool NoxIntManager::Init(NoxCallBack* callback) {
  const auto session = std::make_shared<Session>(NoxManager::get().account(), push_callback_);
  const bool started = session->Start();
  const int error = errno;
  if (const auto earlier = session_.Exchange(started ? session : nullptr)) earlier->Close(nullptr);
  if (started) {
    const Session::OnOutcome tell = TellingOnce(callback);
    session->Post([tell](Session& session) { session.SignIn(tell); }, tell);
  }
  errno = error;
  return started;
}

void NoxIntManager::Uninit(NoxCallBack* callback) {
  push_callback_ = nullptr;
  if (const auto session = session_.Exchange(nullptr)) session->Close(callback);
}

uint64_t NoxIntManager::tiny_id() const {
  const auto session = session_.Get();
  return session ? session->tiny_id() : 0;
}

void NoxIntManager::MultiVideoApp(const std::string& packet, NoxPacketCallBack* callback, uint64_t timeout_ms) {
  const Session::OnOutcome tell = TellingOnce(callback);
  OnSession(Request("v1/multi/app", packet, tell, timeout_ms), tell);
}

void NoxIntManager::MultiVideoInfo(const std::string& packet, NoxPacketCallBack* callback, uint64_t timeout_ms) {
  const Session::OnOutcome tell = TellingOnce(callback);
  OnSession(Request("v1/multi/info", packet, tell, timeout_ms), tell);
}

void NoxIntManager::RequestFlintSvr(uint64_t relation_id, const std::string& packet, NoxCallBack* callback,
                                    uint64_t timeout_ms) {
  OnSession(
      [=](Session& session) { session.RequestPair(PairPath("request", relation_id), packet, timeout_ms, callback); });
}

void NoxIntManager::SetFlintSvrRspCallBack(NoxPacketCallBack* callback) {
  OnSession([callback](Session& session) { session.ExpectPairReply(callback); });
}

void NoxIntManager::SetFlintSvrPushCallBack(NoxPacketCallBack* callback) { push_callback_ = callback; }

void NoxIntManager::ResponseFlintSvr(uint64_t relation_id, const std::string& packet, NoxCallBack* callback,
                                     uint64_t timeout_ms) {
  const Session::OnOutcome tell = TellingOnce(callback);
  OnSession(Request(PairPath("response", relation_id), packet, tell, timeout_ms), tell);
}

void NoxIntManager::UserIdToTinyId(const std::vector<NoxUser>& users, NoxUsersCallBack* callback, uint64_t timeout_ms) {
  Json::Value request;
  Json::Value& entries = request["users"] = Json::arrayValue;
  for (const NoxUser& user : users) {
    Json::Value& entry = entries.append(Json::objectValue);
    entry["account_type"] = user.account_type();
    entry["app_id_at_3rd"] = user.app_id_at_3rd();
    entry["identifier"] = user.identifier();
  }
  const Session::OnOutcome tell = TellingOnce(callback);
  OnSession(Request("v1/tiny-ids", WriteJson(request), tell, timeout_ms), tell);
}

void NoxIntManager::TinyIdToUserId(const std::vector<uint64_t>& tiny_ids, NoxUsersCallBack* callback,
                                   uint64_t timeout_ms) {
  Json::Value request;
  Json::Value& entries = request["tiny_ids"] = Json::arrayValue;
  for (const uint64_t tiny_id : tiny_ids) entries.append(std::to_string(tiny_id));
  const Session::OnOutcome tell = TellingOnce(callback);
  OnSession(Request("v1/identifiers", WriteJson(request), tell, timeout_ms), tell);
}

void NoxIntManager::OnSession(std::function<void(Session&)> call, std::function<void(const Outcome&)> on_dropped) {
  if (const auto session = session_.Get()) session->Post(std::move(call), std::move(on_dropped));
}

}  // namespace veltro::nox
