#include "nox/nox_int_manager.h"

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

// The session's part of an ordinary request.
template <class CallBack>
auto Request(const std::string& path, const std::string& body, CallBack* callback, uint64_t timeout_ms) {
  return [=](Session& session) {
    session.Request(path, body, timeout_ms, [callback](const Outcome& outcome) { Tell(outcome, callback); });
  };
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
  if (started) session->Post([callback](Session& session) { session.SignIn(callback); });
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
  OnSession(Request("v1/multi/app", packet, callback, timeout_ms));
}

void NoxIntManager::MultiVideoInfo(const std::string& packet, NoxPacketCallBack* callback, uint64_t timeout_ms) {
  OnSession(Request("v1/multi/info", packet, callback, timeout_ms));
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
  OnSession(Request(PairPath("response", relation_id), packet, callback, timeout_ms));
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
  OnSession(Request("v1/tiny-ids", WriteJson(request), callback, timeout_ms));
}

void NoxIntManager::TinyIdToUserId(const std::vector<uint64_t>& tiny_ids, NoxUsersCallBack* callback,
                                   uint64_t timeout_ms) {
  Json::Value request;
  Json::Value& entries = request["tiny_ids"] = Json::arrayValue;
  for (const uint64_t tiny_id : tiny_ids) entries.append(std::to_string(tiny_id));
  OnSession(Request("v1/identifiers", WriteJson(request), callback, timeout_ms));
}

void NoxIntManager::OnSession(std::function<void(Session&)> call) {
  if (const auto session = session_.Get()) session->Post(std::move(call));
}

}  // namespace veltro::nox
