#include "tests/soak/unruly_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "base/main_thread.h"
#include "tests/soak/hostile_world.h"
#include "tests/support/media.h"

namespace veltro::test {

using namespace av;

struct DeviceType {
  const char* type;
  bool is_audio;
  bool is_input;
};

namespace {

constexpr DeviceType kDeviceTypes[] = {
    {DEVICE_MIC, true, true},
    {DEVICE_PLAYER, true, false},
    {DEVICE_CAMERA, false, true},
    {DEVICE_MIX_INPUT, true, true},
    {DEVICE_MIX_OUTPUT, true, false},
    {DEVICE_ACCOMPANY, true, true},
    {DEVICE_EXTERNAL_CAPTURE, false, true},
    {DEVICE_REMOTE_VIDEO, false, false},
};

}  // namespace

// One entry: its delegate, and the custom data of its devices' callbacks.
class UnrulyHost::Stay final : public AVRoomMulti::Delegate, public AVRemoteVideoDevice::Delegate {
 public:
  enum State { kEntering, kIn, kLeaving, kOver };

  explicit Stay(UnrulyHost& host) : host_(host) {}

  void Watch(AVDeviceMgr& manager);
  void Watch(AVDevice& device);
  // Feeds the device from a thread, for as long as the host may.
  void Feed(AVExternalCapture& device);
  void StopFeeding() { feeder_ = {}; }

  std::atomic<State> state = kEntering;
  bool is_equipped = false;

 private:
  void OnEnterRoomComplete(int result) override {
    EXPECT_EQ(state.exchange(result == AV_OK ? kIn : kOver), kEntering) << "an entry's completion was not due";
    host_.Called("enter " + std::to_string(result));
  }
  void OnExitRoomComplete(int result) override {
    const State before = state.exchange(kOver);
    EXPECT_TRUE(before == kIn || before == kLeaving) << "an exit's completion was not due";
    StopFeeding();
    host_.Called((before == kIn ? "unasked exit " : "exit ") + std::to_string(result));
  }
  void OnEndpointsUpdateInfo(AVRoom::EndpointEventId, std::vector<std::string>) override {
    EXPECT_NE(state, kEntering) << "members were reported before the entry";
    Tell(this, "members");
  }
  void OnPrivilegeDiffNotify(int) override { Tell(this, "privilege"); }
  void OnFrameReceive(VideoFrame*, void*) override { Tell(this, "remote picture"); }

  static void Tell(void* stay, const std::string& what) {
    auto& self = *static_cast<Stay*>(stay);
    EXPECT_NE(self.state, kOver) << what << " came after the room or the context had ended";
    self.host_.Called(what);
  }

  // It lingers, so that an end which does not wait for it is seen.
  static void OnMediaThread(auto*, void* stay) {
    std::this_thread::sleep_for(1ms);
    EXPECT_NE(static_cast<Stay*>(stay)->state, kOver) << "a media callback outlasted the room or the context";
  }

  UnrulyHost& host_;
  std::set<AVDevice*> watched_;
  std::jthread feeder_;
};

void UnrulyHost::Stay::Watch(AVDeviceMgr& manager) {
  manager.SetDeviceOperationCallback([](AVDeviceMgr*, AVDeviceMgr::DeviceOperation, const std::string&, int,
                                        void* stay) { Tell(stay, "device operation"); },
                                     this);
  manager.SetDeviceChangeCallback([](AVDeviceMgr*, void* stay) { Tell(stay, "camera change"); }, this);
  manager.SetDeviceDetectCallback(
      [](AVDeviceMgr*, DetectedDeviceInfo*, bool*, void* stay) { Tell(stay, "audio device change"); }, this);
}

// Only before the device's first selection, when no frames flow.
void UnrulyHost::Stay::Watch(AVDevice& device) {
  if (!watched_.insert(&device).second) return;
  if (auto* const preview = dynamic_cast<AVSupportVideoPreview*>(&device)) {
    preview->SetPreviewCallback([](VideoFrame*, void* stay) { Tell(stay, "preview"); }, this);
  }
  if (auto* const remote = dynamic_cast<AVRemoteVideoDevice*>(&device)) remote->SetDelegate(this, nullptr);
  if (auto* const camera = dynamic_cast<AVCameraDevice*>(&device)) camera->SetPreTreatmentFun(OnMediaThread, this);
  if (auto* const mix = dynamic_cast<AVMixDevice*>(&device)) {
    mix->SetPreviewCallback(OnMediaThread, this);
    mix->AddDevice(HostileWorld::kOthers[0]);
  }
  if (auto* const accompaniment = dynamic_cast<AVAccompanyDevice*>(&device)) {
    accompaniment->SetSource("", host_.music_, AVAccompanyDevice::SOURCE_TYPE_PROCESS);
  }
}

void UnrulyHost::Stay::Feed(AVExternalCapture& device) {
  if (feeder_.joinable() || state == kEntering) return;
  feeder_ = std::jthread([&device](const std::stop_token& stop) {
    CBIBuffer picture = MovingPicture(64, 48, 0);
    VideoFrame frame{"", {COLOR_FORMAT_I420, 64, 48}, static_cast<uint32_t>(picture.size()), picture.data()};
    for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) device.OnCaptureFrame(frame);
  });
}

UnrulyHost::UnrulyHost(Dice& dice, Tally& tally, std::filesystem::path music)
    : dice_(dice),
      tally_(tally),
      music_(std::move(music)),
      moves_{
          {"proceed", 10, [this] { Proceed(); }},  {"create", 1, [this] { Create(); }},
          {"start", 2, [this] { Start(); }},       {"enter", 4, [this] { Enter(); }},
          {"select", 16, [this] { SelectAny(); }}, {"view", 10, [this] { View(); }},
          {"query", 4, [this] { Query(); }},       {"adjust", 4, [this] { Adjust(); }},
          {"exit", 4, [this] { Exit(); }},         {"stop", 3, [this] { Stop(); }},
          {"destroy", 1, [this] { Destroy(); }},   {"begin anew", 1, [this] { Destroy(), Create(), Start(); }},
      } {}

UnrulyHost::~UnrulyHost() = default;

bool UnrulyHost::IsInRoom() const { return stay_ && stay_->state == Stay::kIn; }

bool UnrulyHost::IsOwed() const {
  if (stay_ && (stay_->state == Stay::kEntering || stay_->state == Stay::kLeaving)) return true;
  return std::ranges::any_of(operations_, [](const Operation& op) { return op.state == op.kPending && !op.stay; });
}

bool UnrulyHost::AwaitsView() const {
  return IsInRoom() && std::ranges::any_of(operations_, [this](const Operation& op) {
           return op.state == op.kPending && op.stay == stay_;
         });
}

void UnrulyHost::Proceed() {
  if (!context_) Create();
  if (!context_->GetAudioCtrl()) return Start();
  if (!IsInRoom()) return Enter();
  if (!std::exchange(stay_->is_equipped, true)) return SelectAll();
  View();
}

// The context.

void UnrulyHost::Create() {
  if (context_) return;
  AVContext::Config config;
  config.sdk_app_id = 1400;
  config.identifier = HostileWorld::kHost;
  context_ = static_cast<AVContextInternal*>(AVContext::CreateContext(config));
}

void UnrulyHost::Start() {
  if (context_) Begin("start", nullptr, [this](Operation* op) { return context_->StartContext(Complete, op); });
}

void UnrulyHost::Stop() {
  const auto done = [](void* op) { Complete(AV_OK, op); };
  if (context_) Begin("stop", nullptr, [&](Operation* op) { return context_->StopContext(done, op); });
}

void UnrulyHost::Destroy() {
  if (!context_) return;
  for (Operation& op : operations_) {
    if (op.state == op.kPending) op.state = op.kAbandoned;
  }
  if (stay_) stay_->StopFeeding();
  AVContext::DestroyContext(std::exchange(context_, nullptr));
  if (stay_) stay_->state = Stay::kOver;
  stay_ = nullptr;
}

// The room.

void UnrulyHost::Enter() {
  if (!context_) return;
  EnterMultiRoomParam multi;
  multi.relation_id = HostileWorld::kRoom;
  EnterPairRoomParam pair;
  pair.peer_identifier = HostileWorld::kOthers[0];
  const EnterRoomParam* const param = dice_.OneIn(30) ? static_cast<EnterRoomParam*>(&pair) : &multi;

  Stay& stay = *stays_.emplace_back(std::make_unique<Stay>(*this));
  if (context_->EnterRoom(&stay, param) != AV_OK) {
    stay.state = Stay::kOver;
    return;
  }
  EXPECT_TRUE(!stay_ || stay_->state == Stay::kOver) << "an entry was accepted before the last stay had ended";
  stay_ = &stay;
  stay.Watch(*context_->GetAudioDeviceMgr());
  stay.Watch(*context_->GetVideoDeviceMgr());
}

void UnrulyHost::Exit() {
  if (!context_) return;
  const bool accepted = context_->ExitRoom() == AV_OK;
  EXPECT_EQ(accepted, IsInRoom());
  if (accepted && stay_) stay_->state = Stay::kLeaving;
}

AVRoomMulti* UnrulyHost::room() const { return context_ ? static_cast<AVRoomMulti*>(context_->GetRoom()) : nullptr; }

AVEndpoint* UnrulyHost::AnyEndpoint() {
  const char* const identifier = dice_.Pick(HostileWorld::kOthers);
  return room() ? room()->GetEndpointById(identifier) : nullptr;
}

void UnrulyHost::View() {
  if (!room()) return;
  if (AVDevice* const device = context_->GetVideoDeviceMgr()->GetDeviceById(DEVICE_REMOTE_VIDEO)) stay_->Watch(*device);

  const std::vector<std::string> everybody(std::begin(HostileWorld::kOthers), std::end(HostileWorld::kOthers));
  const std::vector<AVEndpoint::View> views(everybody.size());
  const auto one_done = [](std::string, int result, void* op) { Complete(result, op); };
  const auto list_done = [](std::string*, int, int result, void* op) { Complete(result, op); };
  AVEndpoint* const endpoint = AnyEndpoint();
  const int choice = dice_.Below(8);
  Begin("view", stay_, [&](Operation* op) {
    if (choice == 0) return AVEndpoint::CancelAllView(Complete, op);
    if (choice == 1 && endpoint) return endpoint->CancelView(VIDEO_SRC_TYPE_CAMERA, one_done, op);
    if (choice <= 3 && endpoint) return endpoint->RequestView({}, one_done, op);
    return AVEndpoint::RequestViewList(everybody.data(), views.data(), std::ssize(views), list_done, op);
  });
}

void UnrulyHost::Query() {
  if (!room()) return;
  context_->GetAudioCtrl()->GetQualityTips();
  context_->GetVideoCtrl()->GetQualityTips();
  room()->GetQualityTips();
  AVEndpoint** endpoints = nullptr;
  for (int i = room()->GetEndpointList(&endpoints); i-- > 0;) EXPECT_FALSE(endpoints[i]->GetId().empty());
  delete[] endpoints;
}

void UnrulyHost::Adjust() {
  if (!room()) return;
  const ExternalCapAbility ability{"own", 320, 240, 15};
  context_->GetVideoCtrl()->SetExternalCapAbility(&ability);
  context_->GetAudioCtrl()->EnableAEC(dice_.OneIn(2));
  context_->GetAudioCtrl()->EnableNS(dice_.OneIn(2));
  context_->PromoteAuthority(room()->GetRoomInfo());
  if (AVEndpoint* const endpoint = AnyEndpoint()) endpoint->MuteAudio(dice_.OneIn(3));
}

// The devices.

void UnrulyHost::SelectAny() { Select(dice_.Pick(kDeviceTypes), !dice_.OneIn(3)); }

void UnrulyHost::SelectAll() {
  for (const DeviceType& type : kDeviceTypes) {
    if (!dice_.OneIn(4)) Select(type, true);
  }
}

void UnrulyHost::Select(const DeviceType& type, bool select) {
  if (!room()) return;
  AVDeviceMgr& manager = type.is_audio ? *context_->GetAudioDeviceMgr() : *context_->GetVideoDeviceMgr();
  AVDevice** devices = nullptr;
  const int count = manager.GetDeviceByType(type.type, &devices);
  if (count == 0) return;
  AVDevice& device = *devices[dice_.Below(count)];
  delete[] devices;

  const std::string id = device.GetId();
  dice_.Note((select ? "  on: " : "  off: ") + std::string(id.c_str()));
  stay_->Watch(device);
  if (auto* const external = dynamic_cast<AVExternalCapture*>(&device)) stay_->Feed(*external);
  if (auto* const audio = dynamic_cast<AVAudioDevice*>(&device)) audio->SetVolume(100 - audio->GetDynamicVolume() / 2);
  type.is_input ? manager.SelectInputDevice(id, select) : manager.SelectOutputDevice(id, select);
}

// The book.

void UnrulyHost::Begin(const std::string& name, Stay* stay, const std::function<int(Operation*)>& call) {
  Operation& op = operations_.emplace_back(Operation{*this, name, stay});
  if (call(&op) == AV_OK) return;
  EXPECT_EQ(std::exchange(op.state, op.kRefused), op.kPending) << name << " was refused, and completed";
}

void UnrulyHost::Complete(int result, void* operation) {
  auto& op = *static_cast<Operation*>(operation);
  EXPECT_EQ(std::exchange(op.state, op.kCompleted), op.kPending) << op.name << ": the completion was not due";
  EXPECT_FALSE(op.stay && op.stay->state == Stay::kOver) << op.name << " completed after its room had ended";
  op.host.Called(op.name + " " + std::to_string(result));
}

void UnrulyHost::Called(const std::string& what) {
  EXPECT_TRUE(CMainThreadHelp::GetInstance()->IsMainThread()) << what;
  ++tally_[what];
  dice_.Note("callback: " + what);
  if (on_callback) on_callback();
}

}  // namespace veltro::test
