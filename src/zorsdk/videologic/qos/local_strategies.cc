// The strategies that follow their local flow control from the start.
#include <mutex>
#include <utility>

#include "keel/clock.h"
#include "zorsdk/videologic/qos/encode_table.h"
#include "zorsdk/videologic/qos/qos_param.h"
#include "zorsdk/videologic/qos/qos_strategy.h"
#include "zorsdk/videologic/qos/share_flow_ctrl.h"
#include "zorsdk/videologic/qos/sub_flow_ctrl.h"

namespace veltro {
namespace {

constexpr uint32_t kGt = 5;
constexpr uint32_t kSubStreamValue = 200;

void SetUpEngine(IAvox* engine, bool is_screen, bool is_second_stream) {
  if (!engine) return;
  engine->ResetEncodeState();
  engine->SetSubStreamFlag(is_screen);
  if (is_second_stream) engine->SetSubStreamValue(kSubStreamValue);
  engine->SetSubStreamFlag2(is_screen);
}

// Steps the flow control with each report and decides anew when the step or the loss has changed.
template <class FlowCtrl>
class LocalStrategy : public IVideoQosStrategy {
 public:
  explicit LocalStrategy(ScreenSize screen) : flow_(screen) {}

  // The offer does not depend on the device: the codec limits and the flag are ignored, more H.264
  // sizes are offered for decoding than for encoding, and no masks are returned.
  std::optional<VideoEncodeMasks> FillVideoLimit(const VideoCodecLimits*, tagZorAbilityOption& option, bool) final {
    const CBIBuffer vp8 = MaskBytes(kRowsUpTo480x360, 2);
    OfferCodecs(option, vp8, vp8, MaskBytes(kRowsUpTo640x480), MaskBytes(kAllRows));
    return std::nullopt;
  }

  // Turns the local flow control on or off and answers with settings in both cases. Cap is not
  // applied here, just to the answers to loss reports.
  Decision InitQosParam(bool no_local_flow_ctrl) final {
    std::lock_guard lock(mutex_);
    use_local_flow_ctrl_ = !no_local_flow_ctrl;
    // Has to come before Step, which reads rtt_.
    loss_percent_ = rtt_ = 5;  // a guess, until the first hello
    // This step is made without StepListIndex, so the index is carried over by hand. Otherwise a
    // restart could change the list entry that the encoder follows.
    const uint32_t list_index = step_.list_index;
    step_ = Step(loss_percent_);
    step_.list_index = list_index;
    return Settings(loss_percent_);
  }

  Decision OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) final {
    std::lock_guard lock(mutex_);
    if (!use_local_flow_ctrl_) return std::nullopt;
    // Kept even if the step turns out unchanged, since steps taken outside a report use it too.
    rtt_ = rtt;
    // Whole percents from units of 0.01 %: 1200 to 1299 all become 12, so a move within that range
    // does not count as a change.
    const uint32_t loss_percent = loss / 100;
    tagMediaFlowCtrl step = Step(loss_percent);
    // Gets the loss as it was before the division, and is filled in before the comparison so that
    // a move along the list alone brings a new decision.
    step.list_index = StepListIndex(loss);
    if (step == step_ && loss_percent == loss_percent_) return std::nullopt;
    step_ = step;
    loss_percent_ = loss_percent;
    tagVideoQosParam param = Settings(loss_percent);
    Cap(param);
    return param;
  }

 protected:
  // These are called under the lock.
  virtual tagVideoQosParam Settings(uint32_t loss_percent) const = 0;
  virtual uint32_t StepListIndex(uint16_t /*loss*/) { return 0; }
  virtual void Cap(tagVideoQosParam& /*param*/) {}

  tagMediaFlowCtrl Step(uint32_t loss_percent) { return flow_.GetFlowCtrl(loss_percent, rtt_, kl_gettickcount()); }

  LogRepeats repeats_;  // of the lines on pushes, which a server may repeat without end
  std::mutex mutex_;    // guards all below, and the members of the derived classes
  FlowCtrl flow_;
  bool use_local_flow_ctrl_ = false;
  uint32_t loss_percent_ = 0;
  uint32_t rtt_ = 0;
  tagMediaFlowCtrl step_;  // the one that the encoder follows
};

// A local strategy whose size and frame rate the host may ask for.
template <class FlowCtrl>
class ScreenStrategy : public LocalStrategy<FlowCtrl> {
 public:
  using LocalStrategy<FlowCtrl>::LocalStrategy;

  // A request is answered at once, with the loss of the last report, instead of waiting for the
  // next one. It brings no decision if the flow control reports no update or if the step stays the
  // same.
  IVideoQosStrategy::Decision SetSubEncodeParam(const tagSubEncodeParam& request) final {
    std::lock_guard lock(this->mutex_);
    if (!this->flow_.UpdateEncodeParam(request)) return std::nullopt;
    const tagMediaFlowCtrl step = this->Step(this->loss_percent_);
    if (std::exchange(this->step_, step) == step) return std::nullopt;
    return this->Settings(this->loss_percent_);
  }

  uint32_t GetEncodeMode() final {
    std::lock_guard lock(this->mutex_);
    return this->flow_.GetEncodeParam().eMode;
  }
};

class CShareQosStrategy final : public ScreenStrategy<CShareModeLocalFlowCtrl> {
 public:
  using ScreenStrategy::ScreenStrategy;

  void SetAvox(IAvox* engine) override { SetUpEngine(engine, /*is_screen=*/true, /*is_second_stream=*/false); }
  Decision OnRecv0x1BScPush(const tagZorAbilityOption&) override { return std::nullopt; }

  // Keeps the pushed rate and redundancy. Unlike the other operations it takes the loss in percent.
  void AdjustQosParam(tagVideoQosParam& param, uint32_t loss_percent) override {
    std::lock_guard lock(mutex_);
    step_ = Step(loss_percent);
    // Goes into step_ because Settings reads it from there. The next report's step is then
    // compared with the pushed rate, so a different rate from flow_ brings a new decision.
    step_.bitrate = param.oBigStream.dwBitrate;
    step_.fec = {param.uiIFecPrecent, param.uiPFecPercent, param.uiSPFecPercent};
    // Settings runs before `param` is overwritten, and the pushed record comes back for the three
    // fields below, which are to stay as pushed.
    const tagVideoQosParam pushed = std::exchange(param, Settings(loss_percent));
    param.oSmallStream = pushed.oSmallStream;
    param.uiUseRateTune = pushed.uiUseRateTune;
    param.uiFms = pushed.uiFms;
  }

 private:
  tagVideoQosParam Settings(uint32_t loss_percent) const override {
    // Works on a copy: step_ has to stay comparable with what flow_ returns, and adding 5 to it in
    // place would raise the redundancy with each call.
    tagMediaFlowCtrl step = step_;
    const bool is_large = IsLargePicture(step);
    step.gop = ScreenGop(step);
    // Up to 960x720 the quantiser may range from 25 to 42. Above that it is fixed, at 37 from a
    // width of 1600 on and at 36 below.
    SetScreenQP(step, is_large);
    // Smaller pictures get five points more, on pushed percentages as well: 20 becomes 25.
    if (!is_large) step.fec = {step.fec.i + 5, step.fec.p + 5, step.fec.sp + 5};
    tagVideoQosParam param = StepToQosParam(step, kGt, 1000);
    SetLossTier(param, kMotionTiers, loss_percent);
    param.uiEncMode = is_large;
    return param;
  }
};

class CConferenceQosStrategy final : public ScreenStrategy<CSubVideoLocalFlowCtrl> {
 public:
  using ScreenStrategy::ScreenStrategy;

  void SetAvox(IAvox* engine) override { SetUpEngine(engine, /*is_screen=*/true, /*is_second_stream=*/true); }

  // Feeds the flow control and decides nothing itself; new rules show in the answer to a later
  // report.
  Decision OnRecv0x1BScPush(const tagZorAbilityOption& push) override {
    if (push.bufSubVideoQosParam.empty()) return std::nullopt;
    ZOR_LOG_EACH(repeats_, "CConferenceQosStrategy::OnRecv0x1BScPush bufSubVideoQosParam");
    ZOR_LOG_EACH(repeats_, "CConferenceQosStrategy::Handle0x1BScPush_SubVideoQosParam ulen[%zu]",
                 push.bufSubVideoQosParam.size());
    // Starts empty, so a field that the buffer does not set is 0 and not left over from the last
    // push. Being local, it can be filled in outside the lock.
    tagLocalFlowCtrlParam param;
    ReadSubVideoQosParam(push.bufSubVideoQosParam, param);
    std::lock_guard lock(mutex_);
    if (use_local_flow_ctrl_) flow_.SetAdjustParam(param);
    return std::nullopt;
  }

  void AdjustQosParam(tagVideoQosParam& param, uint32_t) override {
    std::lock_guard lock(mutex_);
    const tagSubEncodeParam& request = flow_.GetEncodeParam();
    if (request.eMode != kSubEncodeFixedSize) return;
    param.oBigStream.dwWidth = request.nWidth;
    param.oBigStream.dwHeight = request.nHeight;
  }

 private:
  static constexpr LossTier kTiers[] = {
      {20, {4, 3, 2}, {500, 450, 400}},
      {10, {3, 2, 1}, {500, 450, 400}},
      {5, {2, 1, 1}, {500, 450, 400}},
      {0, {2, 1, 0}, {600, 550, 500}},
  };

  tagVideoQosParam Settings(uint32_t loss_percent) const override {
    tagVideoQosParam param = StepToQosParam(step_, kGt, 1350);
    SetLossTier(param, kTiers, loss_percent);
    param.uiIMtu = 1300;
    param.uiEncMode = IsLargePicture(step_);
    return param;
  }

  void Cap(tagVideoQosParam& param) override {
    // The cap changes the settings but not step_, so the next step is compared with the uncapped
    // rate.
    if (const auto cap = flow_.GetCappedBitrate(step_.width, step_.height, step_.bitrate, kl_gettickcount())) {
      param.oBigStream.dwBitrate = cap->bitrate;
      param.uiFms = cap->fms;
    }
  }
};

class CMediaQosStrategy final : public LocalStrategy<CSubMediaLocalFlowCtrl> {
 public:
  using LocalStrategy::LocalStrategy;

  void SetAvox(IAvox* engine) override { SetUpEngine(engine, /*is_screen=*/false, /*is_second_stream=*/true); }

  Decision OnRecv0x1BScPush(const tagZorAbilityOption& push) override {
    ZOR_LOG_EACH(repeats_, "CMediaQosStrategy::OnRecv0x1BScPush bufSubVideoQosParam len[%zu]",
                 push.bufSubMediaQosParam.size());
    std::lock_guard lock(mutex_);
    if (!push.bufSubMediaQosParam.empty()) Handle0x1BScPush_SubMediaQosParam(push.bufSubMediaQosParam);
    if (const auto udt = ReadUdtSwitch(push.bufUDTParam)) flow_.SetUDTParam(*udt);
    return std::nullopt;
  }

 private:
  void Handle0x1BScPush_SubMediaQosParam(ByteSpan buffer) {
    // An unreadable buffer leaves the former list in place. Rules and list are held even while the
    // local flow control is off, because Settings reads them.
    if (auto list = ReadSubMediaQosParam(buffer, flow_param_)) list_ = std::move(*list);
    if (use_local_flow_ctrl_) flow_.SetAdjustParam(flow_param_);
    // Starts over at the server's index with each such push, while step_.list_index keeps the old
    // one until the next report.
    list_index_ = flow_param_.bitDef;

    const tagLocalFlowCtrlParam& p = flow_param_;
    ZOR_LOG_EACH(repeats_,
                 "CMediaQosStrategy::Handle0x1BScPush_SubVideoQosParam wop[%u] wfecI[%u] wfecP[%u] wfecSp[%u] wQp[%u]",
                 p.wGop, p.wFecI, p.wFecP, p.wFecSP, p.wQP);
    ZOR_LOG_EACH(repeats_,
                 "CMediaQosStrategy::Handle0x1BScPush_SubVideoQosParam ulen[%zu] uplossU[%u] downlossU[%u] uploss[%u] "
                 "downloss[%u] adjustPri[%u] codetype[%u] bitDef[%u] count[%u]",
                 buffer.size(), p.wUdtUpLoss, p.wUdtDownLoss, p.wAscendLostRate, p.wDescendLostRate, p.wAdjustPeriod,
                 p.codetype, p.bitDef, p.count);
    ZOR_LOG_EACH(repeats_, "CMediaQosStrategy VideoEncList: size[%zu]", list_.size());
    for (const auto& [width, height, bitrate, fps] : list_) {
      ZOR_LOG_EACH(repeats_, "CMediaQosStrategy enclist width[%u] height[%u] kps[%u] fps[%u]", width, height, bitrate,
                   fps);
    }
  }

  uint32_t StepListIndex(uint16_t loss) override {
    // The index goes in and comes back, so each report moves on from where the last one left it.
    return list_index_ = flow_.GetMediaFlowCtrl(list_index_, list_.size(), loss);
  }

  tagVideoQosParam Settings(uint32_t loss_percent) const override {
    tagVideoQosParam param = StepToQosParam(step_, kGt, 1300);
    SetLossTier(param, kMotionTiers, loss_percent);
    // This size stands if the list gives none. Before the first push codetype is 0, and after a
    // push with a shorter list step_.list_index may lie past the end until the next report, which
    // is why the index is checked below.
    param.oBigStream.dwWidth = 320;
    param.oBigStream.dwHeight = 240;
    if (flow_param_.codetype != kCodeTypeVP8 && flow_param_.codetype != kCodeTypeH264) return param;

    // The second stream is H.264 whichever of the two the server names.
    if (step_.list_index < list_.size()) SetPicture(param.oBigStream, kVideoCodecH264, list_[step_.list_index]);
    const char* const named = flow_param_.codetype == kCodeTypeVP8 ? "Vp8" : "H264";
    ZOR_LOG("SetSubVideoQosParam%s table pos[%u]", named, step_.list_index);
    ZOR_LOG("SetSubVideoQosParam%s MajorVideo:%s", named, DescribeStream(param.oBigStream).c_str());
    return param;
  }

  tagLocalFlowCtrlParam flow_param_;
  VideoEncList list_;
  // Where the flow control stands in list_; step_.list_index is the entry that the encoder
  // follows.
  uint32_t list_index_ = 0;
};

}  // namespace

CScopePtr<IVideoQosStrategy> CreateShareQosStrategy(ScreenSize screen) { return MakeRef<CShareQosStrategy>(screen); }

CScopePtr<IVideoQosStrategy> CreateConferenceQosStrategy(ScreenSize screen) {
  return MakeRef<CConferenceQosStrategy>(screen);
}

CScopePtr<IVideoQosStrategy> CreateMediaQosStrategy(ScreenSize screen) { return MakeRef<CMediaQosStrategy>(screen); }

}  // namespace veltro
