/*
 * Runs one library context against a service of its own and turns the library's callbacks into
 * lines of text that a test can wait for. Completions and delegate events end in Write, which
 * finds its host through the opaque pointer, appends to lines_ and then runs on_line. The waiting
 * functions look for their line in lines_ and take it out, so that one completion answers one
 * wait. Sign-in, configuration server and cache folder are set before the context is created.
 */
#include "tests/client/support/test_host.h"

#include <algorithm>
#include <span>
#include <sstream>

namespace veltro::test {
namespace {

using std::to_string;

// insert keeps an entry that is already there, so a test that gives "ann" another id in its
// options keeps that id.
service::ServiceOptions WithMembers(service::ServiceOptions options) {
  options.members.insert({{"me", kMe}, {"ann", kAnn}, {"bob", kBob}, {"cat", kCat}});
  return options;
}

std::string Words(std::span<const std::string> words) {
  std::string text;
  for (const std::string& word : words) text += " " + word;
  return text;
}

}  // namespace

TestHost::TestHost(service::ServiceOptions options) : service_(WithMembers(std::move(options))) {
  av::SignIn({.service_url = service_.url(), .identifier = "me", .data_folder = folder_.path()});
  av::SetConfigServerUrl(service_.url());
  // Joining with an empty name leaves a separator at the end: /tmp/x becomes /tmp/x/.
  av::SetLocalConfigDirectory((folder_ / "").c_str());
  CreateContext();
}

TestHost::~TestHost() { DestroyContext(); }

void TestHost::CreateContext() {
  av::AVContext::Config config;
  config.sdk_app_id = 1400;
  config.app_id_at3rd = "tests";
  config.identifier = "me";
  context_ = static_cast<av::AVContextInternal*>(av::AVContext::CreateContext(config));
}

// context_ is null before the library's call begins, so the destructor does not pass on a context
// that FinishLog has already destroyed.
void TestHost::DestroyContext() { av::AVContext::DestroyContext(std::exchange(context_, nullptr)); }

std::string TestHost::FinishLog() {
  DestroyContext();
  return LogSoFar();
}

std::string TestHost::LogSoFar() const {
  std::string log;
  for (const auto& file : std::filesystem::directory_iterator(folder_.path())) {
    if (file.path().extension() == ".log") log += ReadFile(file);
  }
  return log;
}

av::EnterMultiRoomParam TestHost::RoomParam() {
  av::EnterMultiRoomParam param;
  param.relation_id = kTestRoom;
  return param;
}

int TestHost::BeginStart() {
  return context_->StartContext([](int result, void* host) { Write(host, "start " + to_string(result)); }, this);
}

int TestHost::BeginEnter(av::EnterMultiRoomParam param) { return context_->EnterRoom(this, &param); }

int TestHost::Stop() {
  return context_->StopContext([](void* host) { Write(host, "stop"); }, this);
}

int TestHost::RequestView(const std::string& identifier, av::AVEndpoint::View view) {
  return room()->GetEndpointById(identifier)->RequestView(view, OnView, this);
}

int TestHost::CancelView(const std::string& identifier) {
  return room()->GetEndpointById(identifier)->CancelView(av::VIDEO_SRC_TYPE_CAMERA, OnView, this);
}

int TestHost::RequestViewList(const Lines& identifiers) {
  const std::vector<av::AVEndpoint::View> views(identifiers.size());
  // Words puts a space before each name: ann and bob with result 0 give "views ann bob 0", and an
  // empty list gives "views 0".
  const auto done = [](std::string* viewed, int count, int result, void* host) {
    Write(host, "views" + Words({viewed, viewed + count}) + " " + to_string(result));
  };
  return av::AVEndpoint::RequestViewList(identifiers.data(), views.data(), static_cast<int>(views.size()), done, this);
}

int TestHost::CancelAllView() {
  return av::AVEndpoint::CancelAllView([](int result, void* host) { Write(host, "no views " + to_string(result)); },
                                       this);
}

int TestHost::Start() {
  const int refusal = BeginStart();
  // An answer other than 0 is a refusal and is returned without waiting; only an accepted start is
  // followed to its completion.
  return refusal ? refusal : AwaitResult("start ");
}

int TestHost::Enter(av::EnterMultiRoomParam param) {
  const int refusal = BeginEnter(std::move(param));
  return refusal ? refusal : AwaitResult("enter ");
}

int TestHost::Exit() {
  const int refusal = context_->ExitRoom();
  return refusal ? refusal : AwaitResult("exit ");
}

bool TestHost::Join() {
  if (!context_->GetAudioCtrl() && Start() != av::AV_OK) return false;
  // Counted before the entry, so that a state sent while Enter still waits is seen as new below.
  const size_t states = server().Count(service::cmd::kChangeState);
  const bool joined = Enter() == av::AV_OK && WaitUntil([&] {
                        return room()->GetEndpointCount() == static_cast<int>(server().Members(kTestRoom).size()) &&
                               server().Count(service::cmd::kChangeState) > states;
                      });
  lines_.clear();
  return joined;
}

bool TestHost::AddMember(uint64_t tiny_id, uint8_t flags) {
  server().AddMember(kTestRoom, tiny_id, flags);
  const std::string identifier = service_.directory().NameOf(tiny_id).value();
  const bool added = WaitUntil([&] {
    av::AVEndpoint* endpoint = room()->GetEndpointById(identifier);
    return endpoint && endpoint->HasVideo() == (flags == service::kVideoOn);
  });
  lines_.clear();
  return added;
}

int TestHost::AwaitResult(const std::string& prefix) {
  // The search runs afresh for each use, because a line appended in between may move the vector
  // and leave an older iterator dangling.
  const auto find = [&] { return std::ranges::find_if(lines_, [&](auto& line) { return line.starts_with(prefix); }); };
  if (!WaitUntil([&] { return find() != lines_.end(); })) return kNoCompletion;
  const int result = std::stoi(find()->substr(prefix.size()));
  lines_.erase(find());
  return result;
}

bool TestHost::Await(const std::string& line) {
  if (!WaitUntil([&] { return std::ranges::count(lines_, line) > 0; })) return false;
  lines_.erase(std::ranges::find(lines_, line));
  return true;
}

Lines TestHost::Take(size_t count) {
  (void)WaitUntil([&] { return lines_.size() >= count; });
  // The wait's outcome is dropped: after a timeout the caller gets the fewer lines there are. A
  // count of 0 takes what is there at once.
  return std::exchange(lines_, {});
}

void TestHost::OnEnterRoomComplete(int result) { Write(this, "enter " + to_string(result)); }

void TestHost::OnExitRoomComplete(int result) { Write(this, "exit " + to_string(result)); }

void TestHost::OnEndpointsUpdateInfo(av::AVRoom::EndpointEventId eventid, std::vector<std::string> identifier_list) {
  Write(this, "endpoints " + to_string(eventid) + Words(identifier_list));
}

void TestHost::OnPrivilegeDiffNotify(int privilege) { Write(this, "privilege " + to_string(privilege)); }

void TestHost::OnView(std::string identifier, int result, void* host) {
  Write(host, "view " + identifier + " " + to_string(result));
}

// host must have been a TestHost* when it became void*, as `this` is at the calls above.
void TestHost::Write(void* host, const std::string& line) {
  auto& self = *static_cast<TestHost*>(host);
  self.lines_.push_back(line);
  // The hook is copied before it runs, so it may replace or clear on_line without destroying
  // itself.
  if (const auto hook = self.on_line) hook(line);
}

char LevelOf(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // In "12:00 | E | text" the separator is found at 5, and the letter stands at 8.
    const size_t level = line.find(" | ");
    if (level != std::string::npos && line.find(text) != std::string::npos) return line.at(level + 3);
  }
  return '-';
}

}  // namespace veltro::test
