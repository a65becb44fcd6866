#pragma once

#include <veltro/av/av.h>

#include <functional>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/support/files.h"
#include "tests/support/lines.h"
#include "tests/support/wait.h"

namespace veltro::test {

// The room that a TestHost enters, and the members that its service knows: "me", "ann", "bob" and "cat".
inline constexpr uint32_t kTestRoom = 7;
inline constexpr uint64_t kMe = 5'000'000'001;
inline constexpr uint64_t kAnn = 5'000'000'002;
inline constexpr uint64_t kBob = 5'000'000'003;
inline constexpr uint64_t kCat = 5'000'000'004;

// A host with a context and a service of its own, which writes down what the library tells it:
//
//   "start 0"   "stop"   "enter 0"   "exit 1005"   "endpoints 1 ann bob"   "privilege 3"
//   "view ann 0"   "views ann bob 0"   "no views 0"
//
// One at a time in a process. Main thread.
class TestHost final : public av::AVRoom::Delegate {
 public:
  // Creates the context, and does not start it.
  explicit TestHost(service::ServiceOptions options = {});
  ~TestHost() override;

  service::Service& service() { return service_; }
  service::RoomServer& server() { return service_.room(); }
  // Holds the log and the configuration's cache.
  const TempDir& folder() const { return folder_; }

  av::AVContextInternal* context() const { return context_; }
  av::AVRoomMulti* room() const { return static_cast<av::AVRoomMulti*>(context_->GetRoom()); }

  void CreateContext();
  void DestroyContext();
  // Destroys the context first, which completes the file.
  std::string FinishLog();
  // What the file holds now, without the lines still held back.
  std::string LogSoFar() const;

  // These return the library's answer at once.
  int BeginStart();
  int BeginEnter(av::EnterMultiRoomParam param = RoomParam());
  int Stop();
  int RequestView(const std::string& identifier, av::AVEndpoint::View view = {});
  int CancelView(const std::string& identifier);
  int RequestViewList(const Lines& identifiers);
  int CancelAllView();

  // These wait for the completion, and return its result; or the refusal, or kNoCompletion.
  static constexpr int kNoCompletion = -1;
  int Start();
  int Enter(av::EnterMultiRoomParam param = RoomParam());
  int Exit();
  // Starts if need be, enters, and waits until the member list and the first state are through. Leaves no lines.
  [[nodiscard]] bool Join();
  // Adds a member without a connection, and waits until the host has heard of it. Leaves no lines.
  [[nodiscard]] bool AddMember(uint64_t tiny_id, uint8_t flags = service::kVideoOff);

  // Waits for a line that begins with `prefix`, takes it, and returns the rest of it as a number.
  int AwaitResult(const std::string& prefix);
  // Waits for just that line, and takes it.
  [[nodiscard]] bool Await(const std::string& line);
  // Waits until there are at least `count` lines, and takes all there are.
  Lines Take(size_t count = 0);
  const Lines& lines() const { return lines_; }

  static av::EnterMultiRoomParam RoomParam();

  // Runs inside each of the library's calls, after its line was written.
  std::function<void(const std::string& line)> on_line;

 private:
  void OnEnterRoomComplete(int result) override;
  void OnExitRoomComplete(int result) override;
  void OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId eventid, std::vector<std::string> identifier_list) override;
  void OnPrivilegeDiffNotify(int privilege) override;

  static void OnView(std::string identifier, int result, void* host);
  static void Write(void* host, const std::string& line);

  TempDir folder_;
  service::Service service_;
  av::AVContextInternal* context_ = nullptr;
  Lines lines_;
};

// The level letter of the first line of `log` that holds `text`; '-' when there is none.
char LevelOf(const std::string& log, const std::string& text);

}  // namespace veltro::test
