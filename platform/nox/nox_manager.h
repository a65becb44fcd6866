#pragma once

#include <string>

#include "keel/sync.h"

namespace veltro::nox {

struct NoxAccount {
  std::string service_url;  // http:// or https://
  std::string identifier;
  std::string token;  // optional; a secret, never logged
  std::string data_folder;
};

// The process-wide settings of the messaging layer. Any thread.
class NoxManager {
 public:
  static NoxManager& get();

  const char* GetVersion() const { return "1.0"; }

  // Names the account that the next `NoxIntManager::Init` presents to the service; nothing is sent before that.
  // An empty account signs out.
  void SignIn(NoxAccount account) { account_.Set(std::move(account)); }
  NoxAccount account() const { return account_.Get(); }

  // The data folder, as it was given.
  std::string path() const { return account().data_folder; }

 private:
  kl::Guarded<NoxAccount> account_;
};

}  // namespace veltro::nox
