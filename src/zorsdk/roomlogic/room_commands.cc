// The room logic's side of the commands. A job refuses a command while its last one is out.
#include <utility>

#include "base/log.h"
#include "base/log_repeats.h"
#include "zorsdk/commands/av_ability.h"
#include "zorsdk/commands/av_state.h"
#include "zorsdk/commands/ban.h"
#include "zorsdk/commands/generic_command.h"
#include "zorsdk/commands/group_admin.h"
#include "zorsdk/commands/modify_option.h"
#include "zorsdk/commands/request_view.h"
#include "zorsdk/commands/share_right.h"
#include "zorsdk/commands/speed_test.h"
#include "zorsdk/commands/work_mode.h"
#include "zorsdk/common/unique_id.h"
#include "zorsdk/roomlogic/room_logic.h"

namespace veltro {

struct CZorRoomLogic::Jobs {
  template <class Job, class... Args>
  CScopePtr<Job> Make(Args... args) const {
    auto job = MakeRef<Job>(args...);
    job->SetCsProcessor(processor);
    return job;
  }

  WeakRef<IZorCsProcessor> processor;
  CScopePtr<tagRoomInfo> room_info;

  CScopePtr<Cs0x13_0x14::CCsCmdJob> view = Make<Cs0x13_0x14::CCsCmdJob>();
  CScopePtr<Cs0x25_0x26::CCsCmdJob> av_state = Make<Cs0x25_0x26::CCsCmdJob>(room_info);
  CScopePtr<Cs0x27_0x28::CCsCmdJob> ban = Make<Cs0x27_0x28::CCsCmdJob>();
  CScopePtr<Cs0x2B_0x2C::CCsCmdJob> option = Make<Cs0x2B_0x2C::CCsCmdJob>();
  CScopePtr<Cs0x6B_0x6C::CCsCmdJob> work_mode = Make<Cs0x6B_0x6C::CCsCmdJob>();
  CScopePtr<Cs0x71_0x72::CCsCmdJob> admin = Make<Cs0x71_0x72::CCsCmdJob>();
  CScopePtr<Cs0x7B_0x7C::CCsCmdJob> request_share = Make<Cs0x7B_0x7C::CCsCmdJob>();
  CScopePtr<Cs0x7D_0x7E::CCsCmdJob> release_share = Make<Cs0x7D_0x7E::CCsCmdJob>();
  CScopePtr<Cs0xB9_0xBA::CCsCmdJob> ability = Make<Cs0xB9_0xBA::CCsCmdJob>();
};

std::shared_ptr<const CZorRoomLogic::Jobs> CZorRoomLogic::MakeJobs(const WeakRef<IZorCsProcessor>& processor,
                                                                   tagRoomInfo* room_info,
                                                                   std::shared_ptr<LogRepeats> lines) {
  auto jobs = std::make_shared<Jobs>(Jobs{processor, room_info});
  jobs->view->CountLinesIn(std::move(lines));
  return jobs;
}

// These two are remembered for a redirect. Once the first has gone out, so is one that finds the connection down: the
// new room is where it can still come true.

bool CZorRoomLogic::RequestView(std::span<const tagZorView> views, uint32_t flags, IZorRequestViewCallback* callback) {
  if (views.size() > Cs0x13_0x14::kMaxViews || jobs_->view->IsPending()) return false;
  const bool sent = jobs_->view->RequestView(views, flags, callback);
  if (!sent && GetSavedViews().empty()) return false;

  ZOR_LOG_EACH(*lines_, "Room Redirect SaveRequestViewInfo dwFlags[%u] dwCount[%zu]", flags, views.size());
  saved_views_.With([&](SavedViews& saved) { saved[flags].assign(views.begin(), views.end()); });
  return sent;
}

bool CZorRoomLogic::ChangeAVState(uint32_t state, IZorChangeAVStateCallback* callback) {
  if (last_av_state_is_replay_.exchange(false)) jobs_->av_state->Cancel();
  if (jobs_->av_state->IsPending()) return false;
  const bool sent = jobs_->av_state->ChangeAVState(state, callback);
  if (sent || last_av_state_.Get()) last_av_state_.Set(state);
  return sent;
}

bool CZorRoomLogic::ReplayAVState(uint32_t state, IZorChangeAVStateCallback* callback) {
  if (!ChangeAVState(state, callback)) return false;
  last_av_state_is_replay_ = true;
  return true;
}

bool CZorRoomLogic::ChangeAVAbility(tagZorAbilityOption option, IZorChangeAVAbilityCallback* callback) {
  return events_.Raise(&IZorRoomSink::RoomLogic_OnFillAbilityOption, option) &&
         jobs_->ability->ChangeAVAbility(std::move(option), callback);
}

bool CZorRoomLogic::RequestShareRight(uint32_t value, IZorRequestShareRightCallback* callback) {
  return jobs_->request_share->RequestShareRight(value, callback);
}

bool CZorRoomLogic::ReleaseShareRight(uint32_t value, IZorReleaseShareRightCallback* callback) {
  return jobs_->release_share->ReleaseShareRight(value, callback);
}

bool CZorRoomLogic::Ban(uint64_t uin, uint8_t operation, IZorBanCallback* callback) {
  return jobs_->ban->Ban(uin, operation, callback);
}

bool CZorRoomLogic::ModifyOption(uint8_t option1, uint8_t option2, uint8_t option3,
                                 IZorModifyOptionCallback* callback) {
  return jobs_->option->ModifyOption(option1, option2, option3, callback);
}

bool CZorRoomLogic::ChangeWorkMode(uint16_t value1, uint16_t value2, IZorChangeWorkModeCallback* callback) {
  return jobs_->work_mode->ChangeWorkMode(value1, value2, callback);
}

bool CZorRoomLogic::ModifyGAdmin(uint64_t uin, uint8_t operation, IZorModifyGAdminCallback* callback) {
  return jobs_->admin->ModifyGAdmin(uin, operation, callback);
}

bool CZorRoomLogic::GetMicData(const std::array<bool, 5>& items, IAVMicGetDataCallback* callback) {
  return mic_data_.GetMicData(items, callback);
}

bool CZorRoomLogic::ChangeMicData(uint32_t flags, const tagMicSetDataInfo& info, IAVMicChangeDataCallback* callback) {
  return mic_data_.ChangeMicData(flags, info, callback);
}

bool CZorRoomLogic::SendEmbedCmd(uint16_t id, ByteSpan payload, IAVEmbedCmdCallback* callback) {
  return embed_cmd_.SendEmbedCmd(id, payload, callback);
}

bool CZorRoomLogic::SendCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) {
  return SendPacked(CsFraming::kBinary, std::move(request), callback);
}

bool CZorRoomLogic::SendUdtCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) {
  return SendPacked(CsFraming::kDatagram, std::move(request), callback);
}

bool CZorRoomLogic::SendPacked(CsFraming framing, std::shared_ptr<tagCsCmdDataSend> request,
                               IZorCsCmdCallback* callback) const {
  const auto processor = link_.processor();
  return request && processor &&
         processor->SendCsCmd({std::move(request), std::make_shared<Cs0xXX_0xXX::CCmdCodec>(), framing,
                               CsDelivery::kMainThread, callback});
}

std::optional<int32_t> CZorRoomLogic::TestSpeed(ByteSpan data, uint32_t timeout_ms, IZorTestSpeedCallback* callback) {
  if (const RoomState state = state_; state != kRoomNone && state != kRoomTestingSpeed) return std::nullopt;
  if (!link_.processor() && !ConnectNextServer()) return std::nullopt;

  // Listed before it starts, or it could miss the connection coming up.
  const auto key = static_cast<int32_t>(GenerateUniqueId());
  const auto test = MakeRef<Cs0xD5_0xD6::CCsCmdJob>(weak_core_.ref(), link_.proxy(), key, kl::Milliseconds(timeout_ms));
  speed_tests_.With([&](auto& tests) { tests[key] = test; });
  if (!test->TestSpeed(data, callback)) {
    ZOR_LOG("TestSpeed Error");
    speed_tests_.With([&](auto& tests) { tests.erase(key); });
    return std::nullopt;
  }
  ChangeRoomState(kRoomNone, kRoomTestingSpeed);
  return key;
}

// The test holds itself while it calls.
void CZorRoomLogic::TestSpeed_OnCallback(int32_t key) {
  const bool last = speed_tests_.With([&](auto& tests) { return tests.erase(key) > 0 && tests.empty(); });
  if (last) ChangeRoomState(kRoomTestingSpeed, kRoomNone);
}

void CZorRoomLogic::TellSpeedTests(CsState old_state, CsState new_state) const {
  for (const auto& [key, test] : speed_tests_.Get()) test->OnCsStateChanged(old_state, new_state);
}

}  // namespace veltro
