#include "tests/client/device/device_fixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "avox/virtual_devices.h"

namespace veltro::test {
namespace {

std::vector<std::string> Ids(AVDeviceMgr& mgr, int (AVDeviceMgr::*count)(), AVDevice* (AVDeviceMgr::*at)(int)) {
  std::vector<std::string> ids;
  for (int index = 0; index < (mgr.*count)(); ++index) ids.push_back((mgr.*at)(index)->GetId());
  return ids;
}

}  // namespace

std::string MicId(int pitch) { return "virtual-microphone:tone:" + std::to_string(pitch) + '\0'; }
std::string SpeakerId(const std::string& description) { return "virtual-speaker:" + description + '\0'; }

CBIBuffer FlatPicture(int width, int height, uint8_t luma) {
  CBIBuffer picture(width * height * 3 / 2, 128);
  std::fill_n(picture.begin(), width * height, luma);
  return picture;
}

// ---- Devices ----

void Devices::Attach(AVDeviceMgr* mgr) {
  mgr_ = mgr;
  mgr->SetDeviceOperationCallback(
      [](AVDeviceMgr* from, AVDeviceMgr::DeviceOperation oper, const std::string& id, int result, void* data) {
        Devices& self = *static_cast<Devices*>(data);
        EXPECT_EQ(from, self.mgr_);
        self.completions.Add({oper, id, result});
        if (self.on_completion) self.on_completion();
      },
      this);
}

std::vector<std::string> Devices::Inputs() const {
  return Ids(*mgr_, &AVDeviceMgr::GetInputDeviceCount, &AVDeviceMgr::GetInputDevice);
}

std::vector<std::string> Devices::Outputs() const {
  return Ids(*mgr_, &AVDeviceMgr::GetOutputDeviceCount, &AVDeviceMgr::GetOutputDevice);
}

std::vector<std::string> Devices::Selected() const {
  auto ids = Ids(*mgr_, &AVDeviceMgr::GetSelectedInputDeviceCount, &AVDeviceMgr::GetSelectedInputDevice);
  for (auto& id : Ids(*mgr_, &AVDeviceMgr::GetSelectedOutputDeviceCount, &AVDeviceMgr::GetSelectedOutputDevice)) {
    ids.push_back(std::move(id));
  }
  return ids;
}

int Devices::Operate(const std::string& id, bool is_select) {
  const std::vector<std::string> outputs = Outputs();
  const bool is_output = std::ranges::find(outputs, id) != outputs.end();
  const int refusal = is_output ? mgr_->SelectOutputDevice(id, is_select) : mgr_->SelectInputDevice(id, is_select);
  if (refusal != AV_OK) return refusal;
  EXPECT_EQ(completions.size(), 0u) << "completed inside the call";

  const Completion completion = AwaitCompletion();
  EXPECT_EQ(completion.oper, is_select ? AVDeviceMgr::DEVICE_OPERATION_START : AVDeviceMgr::DEVICE_OPERATION_STOP);
  EXPECT_EQ(completion.id, id);
  return completion.result;
}

Completion Devices::AwaitCompletion() {
  EXPECT_TRUE(WaitUntil([&] { return completions.size() > 0; }));
  Settle();
  const std::vector<Completion> all = completions.Take();
  if (all.empty()) return {.result = AV_ERR_TIMEOUT};
  EXPECT_THAT(all, testing::Each(all.front()));
  return all.front();
}

// ---- Peer ----

Peer::Peer(TestHost& host, uint64_t uin) {
  EXPECT_TRUE(host.AddMember(uin, service::kVideoOn));
  rig_.on_block = [&host, uin](ByteSpan block) { host.server().SendMedia(kTestRoom, uin, block); };
  rig_->EnableNS(false);
  rig_->Start(AvoxSide::kVideoSend);
}

void Peer::Talk(int pitch) {
  ASSERT_TRUE(rig_->SelectDeviceByID(AudioDirection::kCapture, MicId(pitch).c_str()));
  ASSERT_TRUE(rig_->Start(AvoxSide::kAudioCapture));
}

void Peer::Show(int width, int height, uint8_t luma) {
  rig_->InputFrame(kAvoxColorI420, FlatPicture(width, height, luma), width, height, 0);
}

// ---- The host ----

Hardware::Hardware() {
  setenv(avox::kMicrophonesVariable, "tone:440,tone:700,tone:1200", 1);
  setenv(avox::kSpeakersVariable, "null:a,null:b", 1);
  avox::AudioDeviceTable::Instance().Refresh();
}

DeviceTest::DeviceTest() {
  receiver_->Start(AvoxSide::kVideoReceive);
  Enter();
}

void DeviceTest::Enter() {
  ASSERT_TRUE(host.Join());
  audio.Attach(host.context()->GetAudioDeviceMgr());
  video.Attach(host.context()->GetVideoDeviceMgr());
  host.context()->GetAudioCtrl()->EnableNS(false);  // it would take a steady tone for noise
}

void DeviceTest::Receive() {
  while (const auto packet = host.server().Await(service::cmd::kMediaUp, 0ms)) {
    receiver_->InputPacket(/*key=*/1, 0, packet->body, 1);
    if (packet->body.at(kBlockKindOffset) != kBlockAudio) continue;
    alignas(int16_t) std::array<uint8_t, kAvoxPullAudioBytes> buffer{};
    uint32_t bytes = 0;
    receiver_->PullAudio(buffer, bytes, heard_.rate, heard_.channels);
    heard_.Append({reinterpret_cast<const int16_t*>(buffer.data()), bytes / sizeof(int16_t)});
  }
}

Sound DeviceTest::Heard() {
  Receive();
  return heard_.Tail(200ms);
}

bool DeviceTest::IsHeard(double pitch) {
  return WaitUntil([&] { return ToneAmplitude(Heard(), pitch) > 6000; });
}

std::optional<ShownPicture> DeviceTest::Seen() {
  Receive();
  std::vector<ShownPicture> pictures = receiver_.pictures.Take();
  return pictures.empty() ? std::nullopt : std::optional(std::move(pictures.back()));
}

bool DeviceTest::IsAnnounced(bool with_video) {
  return WaitUntil([&] { return host.room()->GetEndpointById("me")->HasVideo() == with_video; });
}

}  // namespace veltro::test
