/*
 * Sets a network wrapper against a service inside the test and turns the wrapper's callbacks into
 * lines of text that a test can compare. The fixture signs in first and Start begins the wrapper
 * later, so a test can change the service's answers between the two. Listener checks that each
 * event comes on the main thread, keeps its text and then runs the test's hook.
 */
#pragma once

#include <gmock/gmock.h>

#include "applogic/network_proxy_wrapper.h"
#include "base/main_thread.h"
#include "nox/nox_manager.h"
#include "service/service.h"
#include "tests/service/spy.h"
#include "tests/support/bytes.h"

namespace veltro::FlintKit {

namespace path = service::path;
using service::HttpReply;
using service::HttpRequest;

inline std::string HexText(std::string_view hex) { return std::string(AsText(test::Hex(hex))); }

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Writes down the wrapper's events as text; a packet that comes with an error code is written after it.
class Listener final : public INetworkCallBack {
 public:
  void OnInit(int code, uint64_t id) override { Hear("init " + std::to_string(code) + " " + std::to_string(id)); }
  void OnUninit(int) override { Hear("uninit"); }
  void OnRecvCmd(int code, ByteSpan packet, int channel, int room) override {
    Hear((code != 0 ? std::to_string(code) + " " : "") + "room " + std::to_string(room) + " channel " +
         std::to_string(channel) + " " + std::string(AsText(packet)));
  }
  void OnOpenId2TinyId(int code, const Identifiers& names, const TinyIds& ids) override {
    Hear("ids", code, names, ids);
  }
  void OnTinyId2OpenId(int code, const Identifiers& names, const TinyIds& ids) override {
    Hear("names", code, names, ids);
  }

  std::string Next() { return heard.Take(1).at(0); }

  test::Recorder<std::string> heard;
  std::function<void()> on_call;

 private:
  // The text is kept before on_call runs, so a hook that destroys the wrapper still leaves the
  // event to be read.
  void Hear(std::string text) {
    EXPECT_TRUE(CMainThreadHelp::GetInstance()->IsMainThread());
    heard.Add(std::move(text));
    if (on_call) on_call();
  }
  // Walks the two lists in step and needs an id for each name, since at() throws where ids is
  // shorter; bob with 10 after code 0 gives "ids 0 bob=10".
  void Hear(std::string text, int code, const Identifiers& names, const TinyIds& ids) {
    text += " " + std::to_string(code);
    for (size_t i = 0; i < names.size(); ++i) text += " " + names[i] + "=" + std::to_string(ids.at(i));
    Hear(std::move(text));
  }
};

// A wrapper for "ann", whose id is 9, and a service for it to talk to.
class AppFixture : public testing::Test {
 protected:
  AppFixture() {
    nox::NoxManager::get().SignIn({service_.url(), "ann", "s3cret", "/data/of/ann"});
    config_.sdk_app_id = 3;
    config_.identifier = "ann";
  }
  // The wrapper goes in the destructor's body, while the service and the listener, which are
  // members, still live.
  ~AppFixture() override { NetworkProxyWrapper::DestroyInstance(); }

  void Start() {
    wrapper_->Init(config_, listener_);
    ASSERT_EQ(listener_->Next(), "init 0 9");
  }

  test::FrozenClock clock_;
  service::Service service_{{.members = {{"ann", 9}, {"bob", 10}}}};
  service::HttpServer& http_ = service_.http();
  av::AVContext::Config config_;
  const CScopePtr<Listener> listener_ = MakeRef<Listener>();
  NetworkProxyWrapper* wrapper_ = NetworkProxyWrapper::CreateInstance(this, NETWORK_PROXY_TYPE_BRIO);
};

}  // namespace veltro::FlintKit
