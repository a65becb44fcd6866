#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltro::nox {

// The codes of `OnError`.
enum NoxError : int {
  kNoxNotSignedIn = 6001,
  kNoxNoService = 6002,  // no address, or nobody trustworthy answers there
  kNoxTimedOut = 6003,
  kNoxRefused = 6004,  // a status outside 2xx
  kNoxBadReply = 6005,
  kNoxNoResources = 6006,  // a descriptor, a socket or a thread that a request needs could not be had
};

// Completions stay their giver's property. One given with a request is called at most once and not touched again, so
// it may delete itself during the call.
class NoxCallBack {
 public:
  virtual ~NoxCallBack() = default;
  virtual void OnSuccess() = 0;
  virtual void OnError(int code, const std::string& desc) = 0;
};

template <class Value>
class NoxValueCallBack {
 public:
  virtual ~NoxValueCallBack() = default;
  virtual void OnSuccess(const Value& value) = 0;
  virtual void OnError(int code, const std::string& desc) = 0;
};

// An account, by the name the application knows and by the number the room servers know.
class NoxUser {
 public:
  const std::string& account_type() const { return account_type_; }
  const std::string& app_id_at_3rd() const { return app_id_at_3rd_; }
  const std::string& identifier() const { return identifier_; }
  uint64_t tiny_id() const { return tiny_id_; }

  void set_account_type(std::string value) { account_type_ = std::move(value); }
  void set_app_id_at_3rd(std::string value) { app_id_at_3rd_ = std::move(value); }
  void set_identifier(std::string value) { identifier_ = std::move(value); }
  void set_tiny_id(uint64_t value) { tiny_id_ = value; }

 private:
  std::string account_type_;
  std::string app_id_at_3rd_;
  std::string identifier_;
  uint64_t tiny_id_ = 0;
};

using NoxPacketCallBack = NoxValueCallBack<std::string>;
using NoxUsersCallBack = NoxValueCallBack<std::vector<NoxUser>>;

}  // namespace veltro::nox
