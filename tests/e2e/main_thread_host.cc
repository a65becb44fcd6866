// A host whose worker thread makes a call first: it pumps, and then, for each of two contexts in turn, it enters or
// starts before the main thread does. Then the thread that created the context starts, enters, leaves and stops.
// Between the two, once the first context is gone, a worker makes a context of its own, starts it and pumps.
// It prints each answer and each completion, and ends with 0 once all completed:
//
//   pump -1   worker enter 1007   answer start 0   start 0   answer enter 0   enter 0   ...   stop 0
//   late worker start 1007   late worker pump -1   worker enter 1007   ...   stop 0
//
// Arguments: the service's URL, a data folder, and what the worker calls: "enter" or "start".
#include <veltro/av/av.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace veltro::av;

void Print(const std::string& what, int value) {
  std::printf("%s %d\n", what.c_str(), value);
  std::fflush(stdout);
}

class Host final : public AVRoom::Delegate {
 public:
  // Prints the answer and, after one of 0, runs the pending calls until the completion came, and prints it. False
  // when the call was refused or did not complete in time.
  bool Call(const char* what, int answer) {
    Print(std::string("answer ") + what, answer);
    if (answer != AV_OK) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!result_) {
      if (std::chrono::steady_clock::now() > deadline || RunPendingCalls(100) < 0) return false;
    }
    Print(what, *std::exchange(result_, std::nullopt));
    return true;
  }

  static void OnStart(int result, void* host) { static_cast<Host*>(host)->result_ = result; }
  static void OnStop(void* host) { static_cast<Host*>(host)->result_ = 0; }

 private:
  void OnEnterRoomComplete(int result) override { result_ = result; }
  void OnExitRoomComplete(int result) override { result_ = result; }
  void OnEndpointsUpdateInfo(AVRoom::EndpointEventId, std::vector<std::string>) override {}
  void OnPrivilegeDiffNotify(int) override {}

  std::optional<int> result_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string url = argv[1];
  const std::string folder = argv[2];
  const std::string worker_call = argv[3];
  SignIn({.service_url = url, .identifier = "me", .data_folder = folder});
  SetConfigServerUrl(url);
  SetLocalConfigDirectory((folder + "/").c_str());

  Print("pump", RunPendingCalls(0));
  std::thread([] { Print("worker pump", RunPendingCalls(0)); }).join();

  AVContext::Config config;
  config.sdk_app_id = 1400;
  config.identifier = "me";
  EnterMultiRoomParam param;
  param.relation_id = 7;
  Host host;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      AVContext* late = nullptr;
      std::thread([&] {
        late = AVContext::CreateContext(config);
        Print("late worker start", late->StartContext(Host::OnStart, &host));
        Print("late worker pump", RunPendingCalls(0));
      }).join();
      AVContext::DestroyContext(late);
    }
    AVContext* context = AVContext::CreateContext(config);
    std::thread([&] {
      Print("worker " + worker_call,
            worker_call == "start" ? context->StartContext(Host::OnStart, &host) : context->EnterRoom(&host, &param));
    }).join();
    if (!host.Call("start", context->StartContext(Host::OnStart, &host)) ||
        !host.Call("enter", context->EnterRoom(&host, &param)) || !host.Call("exit", context->ExitRoom()) ||
        !host.Call("stop", context->StopContext(Host::OnStop, &host))) {
      AVContext::DestroyContext(context);
      return 1;
    }
    AVContext::DestroyContext(context);
  }
  return 0;
}
