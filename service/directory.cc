/*
 * Keeps names and ids of users in two maps and answers JSON requests about them. Each handler
 * reads the body, takes the wanted member out of it and goes through IdOf or NameOf, which hold
 * the lock for one lookup at a time. A body without the expected member gets status 400. Asking
 * for a name gives it an id, while asking for an id creates nothing.
 */
#include "service/directory.h"

#include "keel/json.h"

namespace veltro::service {
namespace {

Json::Value User(const std::string& identifier, uint64_t tiny_id) {
  Json::Value user;
  user["identifier"] = identifier;
  // Sent as text, since many JSON readers hold numbers as doubles and round those above 2^53.
  user["tiny_id"] = std::to_string(tiny_id);
  return user;
}

HttpReply JsonReply(const Json::Value& value) {
  return {.body = WriteJson(value), .headers = {{"Content-Type", "application/json"}}};
}

HttpReply UsersReply(Json::Value users) {
  Json::Value reply;
  reply["users"] = std::move(users);
  return JsonReply(reply);
}

// Empty when the user has none.
std::string IdentifierOf(const Json::Value& user) {
  const Json::Value& identifier = JsonMember(user, "identifier");
  return identifier.isString() ? identifier.asString() : "";
}

}  // namespace

void Directory::Add(const std::string& identifier, uint64_t tiny_id) {
  std::lock_guard lock(mutex_);
  ids_[identifier] = tiny_id;
  names_[tiny_id] = identifier;
}

uint64_t Directory::IdOf(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  const auto [entry, is_new] = ids_.try_emplace(identifier);
  // A new entry starts at 0. The loop skips ids that Add has already given out: if 10000000001 is
  // taken, the name gets 10000000002.
  if (is_new) {
    while (!names_.try_emplace(++last_id_, identifier).second) continue;
    entry->second = last_id_;
  }
  return entry->second;
}

std::optional<std::string> Directory::NameOf(uint64_t tiny_id) const {
  std::lock_guard lock(mutex_);
  const auto entry = names_.find(tiny_id);
  if (entry == names_.end()) return std::nullopt;
  return entry->second;
}

HttpReply Directory::SignIn(const HttpRequest& request) {
  const std::string identifier = IdentifierOf(ParseJson(request.body));
  if (identifier.empty()) return {.status = kStatusBadRequest};
  return JsonReply(User(identifier, IdOf(identifier)));
}

HttpReply Directory::ConvertIdentifiers(const HttpRequest& request) {
  // A copy, because the parsed document is a temporary that ends with this statement.
  const Json::Value asked = JsonMember(ParseJson(request.body), "users");
  if (!asked.isArray()) return {.status = kStatusBadRequest};
  Json::Value users(Json::arrayValue);
  for (const Json::Value& user : asked) {
    if (const std::string name = IdentifierOf(user); !name.empty()) users.append(User(name, IdOf(name)));
  }
  return UsersReply(std::move(users));
}

HttpReply Directory::ConvertTinyIds(const HttpRequest& request) const {
  const Json::Value asked = JsonMember(ParseJson(request.body), "tiny_ids");
  if (!asked.isArray()) return {.status = kStatusBadRequest};
  Json::Value users(Json::arrayValue);
  for (const Json::Value& text : asked) {
    // An entry without a number is looked up as 0. Ids without a name are left out, so the reply
    // can be shorter than the list asked for.
    const uint64_t tiny_id = JsonDecimal(text).value_or(0);
    if (const auto name = NameOf(tiny_id)) users.append(User(*name, tiny_id));
  }
  return UsersReply(std::move(users));
}

}  // namespace veltro::service
