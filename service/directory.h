#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "service/http_server.h"

namespace veltro::service {

// Who has which 64-bit id. There are no accounts: any name is welcome and gets an id when it is first seen.
// Any thread; the lock guards both maps.
class Directory {
 public:
  void Add(const std::string& identifier, uint64_t tiny_id);
  uint64_t IdOf(const std::string& identifier);
  std::optional<std::string> NameOf(uint64_t tiny_id) const;

  HttpReply SignIn(const HttpRequest& request);
  HttpReply ConvertIdentifiers(const HttpRequest& request);
  HttpReply ConvertTinyIds(const HttpRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> ids_;
  std::map<uint64_t, std::string> names_;
  uint64_t last_id_ = 10'000'000'000;  // beyond 32 bits, so that a client that cuts an id short is found out
};

}  // namespace veltro::service
