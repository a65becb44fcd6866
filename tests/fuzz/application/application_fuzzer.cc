// The service's replies: to the sign-in, a room application, a promotion and the identifier conversions, and its
// pushes.
#include <httplib.h>

#include "applogic/app_processor.h"
#include "applogic/network_proxy_wrapper.h"
#include "nox/nox_manager.h"
#include "service/service.h"
#include "tests/fuzz/application/held_requests.h"
#include "tests/fuzz/support/script.h"
#include "tests/support/wait.h"

namespace veltro::fuzz {
namespace {

using namespace FlintKit;

// Plays a script of steps against one member whose HTTP requests are held until a step answers
// them. A step asks a question, replies to a waiting request, fails one or lets time pass; its
// action and question are taken modulo their counts, so whatever number a mutation leaves still
// names one. The callbacks hold the checks, and Member joins them to the sign-in wrapper and the
// application processor. Seeds are recorded by relaying each held request to a real service and
// keeping the reply as a step, so that Play needs no service.
enum Action : uint8_t {
  kAsk,    // the Question that the argument names
  kReply,  // to the request that the argument names
  kFail,   // likewise
  kPause,
  kActions,
};

// Kept in step with Ask, where kApply and kApplyForPair share the default branch and differ only
// in the room type; kQuestions is the modulus.
enum Question : uint8_t { kApply, kRedirect, kPromote, kTinyIds, kIdentifiers, kApplyForPair, kQuestions };

// RecordSeeds also spells this id as text in its hand-written sign-in reply, so the two change
// together.
constexpr uint64_t kSelf = 9;
constexpr uint64_t kBob = 10;
constexpr std::string_view kServiceUrl = "http://service";

struct Applied final : IApplyEnterRoomCallback {
  void OnApplyEnterRoomCallback(int result, const AppMultiCmdCodec::Cs0x01_0x02::tagDataReply* reply) override {
    Require(result != kAppCmdOk || (reply && reply->dwResult == 0), "a granted application has its reply");
    // Latched: a later refusal or failure does not take back a grant, so granted() tells whether
    // there has been one at all.
    granted |= result == kAppCmdOk;
  }
  bool granted = false;
};

struct Promoted final : IPromoteAuthorityCallback {
  void OnPromoteAuthorityCallback(int result, const AppMultiCmdCodec::Svr_Cs0x02_0x02::tagDataReply* reply) override {
    // Looser than the check in Applied, as it asks for a reply but not for a result of 0 within
    // it.
    Require(result != kAppCmdOk || reply, "a granted promotion has its reply");
  }
};

// A member that has begun to sign in.
class Member {
 public:
  // The callbacks are set before Init, so that no completion can find them unset. The last Settle
  // leaves the sign-in request waiting, which Record relies on: it relays that request straight
  // away.
  Member() {
    nox::NoxManager::get().SignIn({std::string(kServiceUrl), "ann"});
    av::AVContext::Config config;
    config.identifier = "ann";
    network_->SetOnInit(&Member::OnInit);
    network_->SetOnOpenId2TinyId(&Member::OnConverted);
    network_->SetOnTinyId2OpenId(&Member::OnConverted);
    wrapper_->Init(config, network_);
    processor_->Init(kSelf, config, applied_, MakeRef<Promoted>());
    test::Settle();
  }

  // The processor is uninitialised before either instance goes. The tasks still queued then run in
  // Settle, while applied_ and network_ are alive, since members are destroyed only after this
  // body.
  ~Member() {
    processor_->Uninit();
    AppProcessor::DestroyInstance();
    NetworkProxyWrapper::DestroyInstance();
    test::Settle();
  }

  void Take(const Step& step) {
    switch (step.action % kActions) {
      case kAsk:
        Ask(static_cast<Question>(step.argument % kQuestions));
        break;
      case kReply:
        CompleteRequest(step.argument, kHttpOk, step.bytes);
        break;
      case kFail:
        // One argument picks both the request and the error, so the two do not vary apart. The
        // modulus keeps the error from 0 to kHttpLastError, and the body stays empty.
        CompleteRequest(step.argument, static_cast<HttpError>(step.argument % (kHttpLastError + 1)));
        break;
      default:
        return test::Elapse(step.pause(), step.pause());
    }
    test::Settle();
  }

  bool granted() const { return applied_->granted; }

 private:
  // The room is filled in for every question, though only the applications and the promotion read
  // it.
  void Ask(Question question) {
    av::RoomInfoInternal room;
    room.room_type = question == kApplyForPair ? av::AVRoom::ROOM_TYPE_PAIR : av::AVRoom::ROOM_TYPE_MULTI;
    room.relation_id = 7;
    room.peer_identifier = "bob";
    switch (question) {
      case kRedirect:
        return processor_->ApplyRedirect(applied_, true);
      case kPromote:
        return processor_->PromoteAuthority(room);
      case kTinyIds:
        return wrapper_->OpenId2TinyId({"ann", "bob"}, network_);
      case kIdentifiers:
        return wrapper_->TinyId2OpenId({kSelf, kBob}, network_);
      default:
        return processor_->ApplyEnterRoom(room, true);
    }
  }

  void OnInit(int result, uint64_t tiny_id) {
    // The exchange sets the flag and yields its old value, so a second completion finds true and
    // fails, however many replies a script gives.
    Require(!std::exchange(started_, true), "the start completes once");
    Require(result != 0 || tiny_id != 0, "a member that has signed in has an id");
  }

  // Serves both directions of conversion. The result is ignored on purpose: the lists have to
  // match in length after a failure too.
  void OnConverted(int, const std::vector<std::string>& identifiers, const std::vector<uint64_t>& tiny_ids) {
    Require(identifiers.size() == tiny_ids.size(), "identifiers and ids come in pairs");
  }

  NetworkProxyWrapper* const wrapper_ = NetworkProxyWrapper::CreateInstance(this, NETWORK_PROXY_TYPE_BRIO);
  AppProcessor* const processor_ = AppProcessor::CreateInstance();
  const CScopePtr<Applied> applied_ = MakeRef<Applied>();
  bool started_ = false;
  CKLRefSinkPtr<CNetworkCallBack<Member>> network_{this};
};

// The real service's reply to the latest request.
Step Relay(const service::Service& service) {
  // A request has to be waiting, as value() throws on nothing; the member is settled before each
  // call.
  const HeldRequest request = PeekRequest(0).value();
  httplib::Client client(service.url());
  client.set_read_timeout(test::kPatience);
  // The member knows only the made-up kServiceUrl. Cutting its 14 characters off leaves the path,
  // which is sent to the address where the service really listens.
  const httplib::Result reply =
      client.Post(request.url.substr(kServiceUrl.size()), request.body, "application/octet-stream");
  Require(reply && reply->status == 200, "the service answers");
  // Index 0 is the latest request, the one just peeked at, as nothing runs in between to add
  // another.
  return {kReply, 0, ToBuffer(AsBytes(reply->body))};
}

CBIBuffer Record(const service::Service& service, Question question, bool expect_grant) {
  Member member;
  Script script;
  // Each step is stored before it is taken, so the seed holds just what the member went through:
  // the sign-in reply, the question, then its reply.
  const auto take = [&](Step step) { member.Take(script.emplace_back(std::move(step))); };
  take(Relay(service));
  take({kAsk, question});
  take(Relay(service));
  Require(member.granted() == expect_grant, "the service's replies are understood");
  return WriteScript(script);
}

}  // namespace

void Play(ByteSpan input) {
  Member member;
  for (const Step& step : ReadScript(input)) member.Take(step);
}

std::vector<CBIBuffer> RecordSeeds() {
  service::Service service({.members = {{"ann", kSelf}, {"bob", kBob}}});
  std::vector<CBIBuffer> seeds;
  for (const Question question : {kApply, kRedirect, kPromote, kTinyIds, kIdentifiers, kApplyForPair}) {
    // Only these two are expected to set granted(); for the others the check is that nothing was
    // granted.
    seeds.push_back(Record(service, question, question == kApply || question == kRedirect));
  }
  // Done after the loop, because the service keeps the policy and would refuse the applications
  // recorded above. With a result other than 0 the same question gives a seed of a refusal.
  service.app().Change([](auto& policy) { policy.result = 33; });
  seeds.push_back(Record(service, kApply, false));

  // The development service has no pushes to record.
  seeds.push_back(WriteScript(
      {{kReply, 0, ToBuffer(AsBytes(R"({"tiny_id": "9", "pushes": true})"))}, {kReply, 0, ToBuffer(AsBytes("push"))}}));
  return seeds;
}

void Mutate(CBIBuffer& input, Random& random) { MutateScript(input, random); }

}  // namespace veltro::fuzz
