/*
 * Turns what the device can encode into the masks offered to the server, and turns the server's
 * pushes and the loss reports into settings for the camera's encoder. Until a push carries rules
 * for the local flow control, the selections in the pushes decide and loss reports are answered
 * with nothing. From then on pushes just feed the flow control, and its steps, matched against the
 * server's encode list, decide. One mutex covers both paths, so a push and a report cannot mix
 * their state.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "keel/clock.h"
#include "zorsdk/videologic/qos/camera_flow_ctrl.h"
#include "zorsdk/videologic/qos/encode_table.h"
#include "zorsdk/videologic/qos/qos_param.h"
#include "zorsdk/videologic/qos/qos_strategy.h"

namespace veltro {
namespace {

struct CodecAbility {
  uint16_t cpu_level;  // from this one on
  VideoEncodeMasks encode;
  uint32_t h264_decode;
  uint32_t vp8_decode;
};

constexpr CodecAbility kHardwareAbility{0, {kAllRows, kRowsUpTo480x360}, kAllRows, kRowsUpTo480x360};
constexpr CodecAbility kProcessorAbilities[] = {
    {40, {kRowsUpTo640x480, kRowsUpTo480x360}, kAllRows, kRowsUpTo480x360},
    {25, {kRowsUpTo480x360, kRowsUpTo480x360}, kRowsUpTo960x540, kRowsUpTo480x360},
    {12, {kRowsUpTo320x240, kRowsUpTo320x240}, kRowsUpTo480x360, kRowsUpTo480x360},
    {0, {kRowsOf160x120And192x144, kRowsOf160x120And192x144}, kRowsUpTo320x240, kRowsUpTo320x240},
};

// Takes the first entry whose level is not above the given one: for 30, the 40 is skipped and the
// 25 is taken. The table must stay in falling order and end with level 0, which is what stops the
// loop.
const CodecAbility& ProcessorAbility(uint16_t level) {
  const CodecAbility* ability = kProcessorAbilities;
  while (level < ability->cpu_level) ++ability;
  return *ability;
}

// The two differ at level 3, which is offered to the server as 640x480 but may be sent larger from an encode list.
uint32_t OfferedCameraRows(uint16_t level) {
  return level == 2 ? kAllRows : level == 1 || level == 3 ? kRowsUpTo640x480 : kRowsUpTo480x360;
}

uint32_t UsableCameraRows(uint16_t level) {
  return level > 1 ? kAllRows : level == 1 ? kRowsUpTo640x480 : kRowsUpTo480x360;
}

tagVideoQosParam PushDefaults() {
  tagVideoQosParam param{.oBigStream = {.dwMinQp = 0, .dwMaxQp = 40},
                         .oSmallStream = {.dwMinQp = 26, .dwMaxQp = 40},
                         .uiFecType = 1,
                         .uiIFecPrecent = 20,
                         .uiSPFecPercent = 20,
                         .uiGop = 15};
  SetLossTier(param, kMotionTiers, 0);
  return param;
}

void Handle0x1BScPush_QosParam(ByteSpan buffer, tagVideoQosParam& param, LogRepeats& repeats) {
  param.uiIMtu = 100;  // in tens of bytes, as on the wire
  uint32_t* const fields[] = {&param.uiGop, &param.uiFecType, &param.uiIFecPrecent, &param.uiSPFecPercent,
                              &param.uiIMtu};
  // The bytes come in the order of `fields`. A short buffer leaves the remaining defaults in
  // place, and bytes past the fifth are ignored.
  for (size_t i = 0; i < std::min(buffer.size(), std::size(fields)); ++i) *fields[i] = buffer[i];
  // The multiplication runs first and its result goes to all three: a byte of 130 gives 1300, and
  // the default of 100 gives 1000.
  param.uiSPMtu = param.uiPMtu = param.uiIMtu *= 10;
  QOS_LOG_EACH(
      repeats,
      "Handle0x1BScPush_QosParam uiGop[%d] uiFecType[%d] uiIFecPrecent[%d] uiSPFecPercent[%d] uiIMtu[%d] uiSPMtu[%d] "
      "uiPMtu[%d]",
      param.uiGop, param.uiFecType, param.uiIFecPrecent, param.uiSPFecPercent, param.uiIMtu, param.uiSPMtu,
      param.uiPMtu);
}

// Later sources win: H.264 is applied after VP8, so a stream that both name ends up as H.264, and
// bufQosParam comes last. A selection that names no row is logged and leaves the settings as they
// were.
tagVideoQosParam SelectedSettings(const tagZorAbilityOption& push, LogRepeats& repeats) {
  tagVideoQosParam param = PushDefaults();
  if (push.Has(EAOF_VP8ENC)) {
    QOS_LOG_EACH(repeats, "CVideoQosStrategy::OnRecv0x1BScPush EAOF_VP8ENC");
    if (!ApplySelection(push.bufVP8Enc, kVideoCodecVP8, param, repeats)) {
      QOS_LOG_EACH(repeats, "CVideoQosStrategy::OnRecv0x1BScPush() - VP8Enc Error!");
    }
  }
  if (push.Has(EAOF_H264ENC)) {
    QOS_LOG_EACH(repeats, "CVideoQosStrategy::OnRecv0x1BScPush EAOF_H264ENC");
    if (!ApplySelection(push.bufH264Enc, kVideoCodecH264, param, repeats)) {
      QOS_LOG_EACH(repeats, "CVideoQosStrategy::OnRecv0x1BScPush() - H264Enc Error!");
    }
  }
  if (!push.bufQosParam.empty()) {
    QOS_LOG_EACH(repeats, "CVideoQosStrategy::OnRecv0x1BScPush bufQosParam");
    Handle0x1BScPush_QosParam(push.bufQosParam, param, repeats);
  }
  return param;
}

class CVideoQosStrategy final : public IVideoQosStrategy {
 public:
  explicit CVideoQosStrategy(ScreenSize screen) : screen_(screen) {}

  void SetCameraAbility(uint16_t level) override { camera_level_ = level; }
  void SetCPUVideoAbility(uint16_t level) override { cpu_level_ = level; }
  void SetAvox(IAvox* engine) override { has_engine_ = engine != nullptr; }

  // Takes effect with the next pushed encode list; the one already held is not filtered again.
  void SetMaxEncodeSize(uint16_t width, uint16_t height) override {
    std::lock_guard lock(mutex_);
    max_size_ = {width, height};
  }

  // The server is offered what processor and camera can both do, while the returned masks are
  // those of the processor or hardware alone, not narrowed by the camera.
  std::optional<VideoEncodeMasks> FillVideoLimit(const VideoCodecLimits* codec_limits, tagZorAbilityOption& option,
                                                 bool hw_post_process) override {
    const CodecAbility& ability = hw_post_process ? kHardwareAbility : ProcessorAbility(cpu_level_);
    const uint32_t h264 = ability.encode.h264 & OfferedCameraRows(camera_level_);
    const uint32_t vp8 = ability.encode.vp8 & OfferedCameraRows(camera_level_);
    QOS_LOG_EACH(
        repeats_,
        "m_nVideoAbilityH264:0x%08x m_nVideoAbilityVP8:0x%08x nVideoAbilityH264Dec:0x%08x nVideoAbilityVP8Dec:0x%08x "
        "wCPUVideoAbility:%u wCameraAbility:%u",
        h264, vp8, ability.h264_decode, ability.vp8_decode, cpu_level_.load(), camera_level_.load());
    OfferCodecs(option, MaskBytes(vp8), MaskBytes(ability.vp8_decode), MaskBytes(h264), MaskBytes(ability.h264_decode));

    tagVideoLimit& limit = option.stVideoLimit;
    if (codec_limits && has_engine_) {
      limit.dwScreenWidth = screen_.width;
      limit.dwScreenHeight = screen_.height;
      limit.value4 = limit.value5 = limit.value6 = limit.value7 = 0;
      limit.arCodecLimits = *codec_limits;
      limit.vecPACs.clear();
    }
    limit.bufVP8EncAbility = option.bufVP8Enc;
    limit.bufVP8DecAbility = option.bufVP8Dec;
    limit.bufH264EncAbility = option.bufH264Enc;
    limit.bufH264DecAbility = option.bufH264Dec;
    return ability.encode;
  }

  Decision InitQosParam(bool) override {
    std::lock_guard lock(mutex_);
    return last_decision_;
  }

  Decision OnRecv0x1BScPush(const tagZorAbilityOption& push) override {
    std::lock_guard lock(mutex_);
    if (const auto udt = ReadUdtSwitch(push.bufUDTParam)) {
      flow_.SetUDTParam(*udt);
      QOS_LOG_EACH(repeats_, "CVideoQosStrategy::OnRecv0x1BScPush UDTParam = [%d]", *udt);
    }
    if (!push.bufUDTQosParam.empty()) {
      Handle0x1BScPush_UdtQosParam(push.bufUDTQosParam);
      use_local_flow_ctrl_ = true;
      QOS_LOG_EACH(
          repeats_,
          "CVideoQosStrategy::OnRecv0x1BScPush OnRecv0x1BScPush bufUDTQosParam len[%zu], m_bUseLocalFlowCtrl[%d]",
          push.bufUDTQosParam.size(), use_local_flow_ctrl_);
    }
    // Once the local flow control has taken over, the selections in a push are not read, not even
    // those in the very push that switched it on.
    if (use_local_flow_ctrl_) return std::nullopt;
    return last_decision_ = SelectedSettings(push, repeats_);
  }

  // `loss` is in units of 0.01 %, as flow_ expects. The tier is chosen by whole percents, so 1250
  // becomes 12.
  Decision OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) override {
    std::lock_guard lock(mutex_);
    if (!use_local_flow_ctrl_) return std::nullopt;
    tagMediaFlowCtrl step = flow_.GetMediaFlowCtrl(loss, rtt, kl_gettickcount());
    // The loss is compared as well because it picks the tier below, and so can matter while the
    // step stays the same.
    if (step == last_step_ && loss == last_loss_) return std::nullopt;
    // Stored before the size is filled in, because the next comparison must be with a step as
    // flow_ returned it. With the 320x240 from below in it, equal steps could look different.
    last_step_ = step;
    last_loss_ = loss;

    step.width = 320;  // unless the encode list says otherwise
    step.height = 240;
    step.min_qp = 0;
    tagVideoQosParam param = StepToQosParam(step, 1, 1300);
    SetLossTier(param, kMotionTiers, loss / 100);
    SetVideoParam(step.bitrate, param);
    return last_decision_ = param;
  }

 private:
  void Handle0x1BScPush_UdtQosParam(ByteSpan buffer) {
    if (const auto pushed = ReadUdtQosParam(buffer, flow_param_)) {
      const VideoEncList previous = std::exchange(list_, WithinMaxSize(*pushed));
      // Entries were dropped, so the rate should not climb to what they called for. With a maximum
      // of 640x480, a list ending in 640x480 at 500 and 1280x720 at 1000 loses its last entry, and
      // wHighRate becomes 500. This relies on the highest rate being last.
      if (!list_.empty() && list_.size() < pushed->size()) {
        QOS_LOG_EACH(repeats_, "Handle0x1BScPush_UdtQosParam: origin high rate[%u] set high rate[%u]",
                     flow_param_.wHighRate, list_.back().wBitrate);
        flow_param_.wHighRate = list_.back().wBitrate;
      }
      // Comes after the high rate is lowered, so that flow_ gets the lowered one. The lists are
      // compared as filtered, hence a new maximum size can turn a repeated push into a new list.
      flow_.SetAdjustParam(flow_param_, list_ == previous);
    }

    QOS_LOG_EACH(repeats_, "VideoEncList: size[%zu] videoinfocnt[%u]", list_.size(), flow_param_.count);
    for (size_t i = 0; const auto& [width, height, bitrate, fps] : list_) {
      QOS_LOG_EACH(repeats_, "enclist index:[%zu] width[%u] height[%u] kps[%u] fps[%u]", i++, width, height, bitrate,
                   fps);
    }
    QOS_LOG_EACH(repeats_, "Handle0x1BScPush_QosParam ulen[%zu] codetype[%u] bitDef[%u] count[%u]", buffer.size(),
                 flow_param_.codetype, flow_param_.bitDef, flow_param_.count);
    QOS_LOG_EACH(repeats_, "Handle0x1BScPush_QosParam:");
    LogFlowCtrlParam(repeats_, "CVideoQosStrategy", "", flow_param_, UdtLosses::kShown, FlowCtrlLines::kPushed);
  }

  VideoEncList WithinMaxSize(VideoEncList list) const {
    QOS_LOG_EACH(repeats_, "svr push enclist:");
    for (size_t i = 0; const auto& [width, height, bitrate, fps] : list) {
      QOS_LOG_EACH(repeats_, "list index:[%zu] width[%u] height[%u] bitrate[%u] fps[%u]", i++, width, height, bitrate,
                   fps);
    }
    if (max_size_.width > 0 && max_size_.height > 0) {
      // An entry goes if it is too large both ways: with a maximum of 480x360, 640x360 stays and
      // 640x480 goes.
      std::erase_if(list, [this](const tagVideoEncInfo& entry) {
        return entry.wWidth > max_size_.width && entry.wHeight > max_size_.height;
      });
    }
    return list;
  }

  // The last entry that the rate bears and the camera can deliver, or else the first.
  int ChooseLevel(uint32_t bitrate, uint32_t usable_rows) const {
    // Runs from the end, so that with rising rates the highest one that fits is met first: at 300,
    // a list of 100, 250 and 500 yields index 1 if the camera can deliver it. The signed index
    // lets the loop end below 0.
    for (int level = std::ssize(list_) - 1; level >= 0; --level) {
      if (list_[level].wBitrate > bitrate) continue;
      if (RowsOfSize(list_[level]) & usable_rows) return level;
      QOS_LOG("SetVideoParam:nAbility[%u]", 0u);
    }
    QOS_LOG("SetVideoParam::iLevel[%u]", -1);
    // Index 0 must exist, so the caller has to rule out an empty list.
    return 0;
  }

  void SetVideoParam(uint32_t bitrate, tagVideoQosParam& param) const {
    const uint32_t usable_rows = UsableCameraRows(camera_level_);
    QOS_LOG("SetVideoParam:: nVideoAbility 0x%08x enclist size[%zu]", usable_rows, list_.size());
    const int level = list_.empty() ? -1 : ChooseLevel(bitrate, usable_rows);
    if (level >= 0) {
      const tagVideoEncInfo& entry = list_[level];
      // Up to 192x144 the picture goes into the small stream, and the big one is left without a
      // codec.
      const bool is_small = entry.wWidth <= 192 && entry.wHeight <= 144;
      if (is_small) {
        SetPicture(param.oBigStream, kVideoCodecNone, {});
        param.oSmallStream.dwMaxQp = 42;
      }
      tagVideoStreamQos& stream = is_small ? param.oSmallStream : param.oBigStream;
      // A codetype other than kCodeTypeVP8 counts as H.264, the initial 0 included.
      SetPicture(stream, flow_param_.codetype == kCodeTypeVP8 ? kVideoCodecVP8 : kVideoCodecH264, entry);
      // This is the step's rate and not the entry's: an entry of 250 chosen at 300 is encoded at
      // 300.
      stream.dwBitrate = bitrate;
    }
    QOS_LOG("SetVideoParam::MajorVideo:%s\nMiniVideo:%s\n Level[%d] srcnBitRate[%u] ",
            DescribeStream(param.oBigStream).c_str(), DescribeStream(param.oSmallStream).c_str(), level, bitrate);
  }

  const ScreenSize screen_;
  std::atomic<uint16_t> camera_level_ = 0;
  // 12 selects the rows up to 320x240 until SetCPUVideoAbility is called.
  std::atomic<uint16_t> cpu_level_ = 12;
  std::atomic<bool> has_engine_ = false;

  std::mutex mutex_;                  // guards all below
  bool use_local_flow_ctrl_ = false;  // once set, it stays
  ScreenSize max_size_;
  CVideoLocalFlowCtrl flow_;
  tagLocalFlowCtrlParam flow_param_;
  VideoEncList list_;
  tagMediaFlowCtrl last_step_;
  uint16_t last_loss_ = 0;
  Decision last_decision_;
  mutable LogRepeats repeats_;  // of the lines on pushes, which a server may repeat without end
};

}  // namespace

CScopePtr<IVideoQosStrategy> CreateVideoQosStrategy(ScreenSize screen) { return MakeRef<CVideoQosStrategy>(screen); }

}  // namespace veltro
