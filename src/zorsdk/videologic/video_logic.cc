/*
 * Joins the main camera stream, its encoder control, the renders and the second stream behind one
 * object. Starting and stopping the main stream and handling the 0x1B push are posted to the work
 * task and run later in the Asyn methods; the rest runs on the caller's thread. Code that needs
 * the media engine asks engine_.Get() anew and treats null as nothing to do. Server pushes and
 * hello figures go to encoder_ and then sub_video_, while the figures are gathered by walking the
 * member-to-index map of renders_.
 */
#include "zorsdk/videologic/video_logic.h"

#include <utility>
#include <vector>

#include "base/posted_call.h"
#include "zorsdk/videologic/video_log.h"
#include "zorsdk/videologic/video_statistics.h"

namespace veltro {
namespace {

// The mode is read once, at construction, so a later change of the session's mode does not swap
// the strategy. Without a host the video strategy is taken. The proxy itself is dereferenced
// unchecked and must not be null.
CScopePtr<IVideoQosStrategy> CreateStrategy(const WeakRef<ICoreSession>& weak_session, ScreenSize screen) {
  const auto session = weak_session->GetHost();
  const bool share = session && session->GetVideoMode() == kVideoModeShare;
  return share ? CreateShareQosStrategy(screen) : CreateVideoQosStrategy(screen);
}

}  // namespace

CScopePtr<ICoreVideoLogic> CreateVideoLogic(IAvox* engine, WeakRef<ICoreSession> session, IVideoSink* sink) {
  return MakeRef<CZorVideoLogic>(engine, std::move(session), sink, VideoPlatform{});
}

// A null session becomes an empty proxy, so later code can call session_->GetHost() and need only
// test its answer. The members are built in the order of their declaration in the class, not of
// this list.
CZorVideoLogic::CZorVideoLogic(IAvox* engine, WeakRef<ICoreSession> session, IVideoSink* sink, VideoPlatform platform)
    : session_(session ? std::move(session) : MakeRef<CRefObjectProxy<ICoreSession>>()),
      engine_(engine),
      hardware_(std::move(platform.hardware)),
      source_(MakeRef<MainVideoSource>(std::move(platform.create_camera))),
      encoder_(CreateStrategy(session_, platform.screen), engine_, *source_, hardware_),
      sub_video_(engine_, session_, sink, std::move(platform.create_sub_capture), platform.screen) {
  VIDEO_LOG("CZorVideoLogic::CZorVideoLogic");
  VIDEO_LOG("CZorVideoLogic::Create. pAvox = %p, pSessionProxy = %p, pSink = %p.", static_cast<void*>(engine),
            static_cast<void*>(session_.get()), static_cast<void*>(sink));
}

CZorVideoLogic::~CZorVideoLogic() { VIDEO_LOG("CZorVideoLogic::~CZorVideoLogic"); }

// The second stream goes first because it was built on engine_, and the engine is closed before
// the source. A start still waiting on the work task finds no engine afterwards and returns.
void CZorVideoLogic::Destroy() {
  VIDEO_LOG("*CZorVideoLogic::Destroy Start.");
  sub_video_.Destroy();
  if (engine_.Get()) VIDEO_LOG("*CZorVideoLogic::Destroy - StopStream");
  engine_.Close();
  source_->Close();
  encoder_.Reset();
  VIDEO_LOG("*CZorVideoLogic::Destroy End.");
}

// ---- Streams ----

void CZorVideoLogic::StartEncode() { RunOn(work_task_, weak_, &CZorVideoLogic::AsynStartStream, AvoxSide::kVideoSend); }
// Uses the same task as StartEncode, so a start followed by a stop is carried out in that order.
void CZorVideoLogic::StopEncode() { RunOn(work_task_, weak_, &CZorVideoLogic::AsynStopStream, AvoxSide::kVideoSend); }

void CZorVideoLogic::StartDecode() {
  RunOn(work_task_, weak_, &CZorVideoLogic::AsynStartStream, AvoxSide::kVideoReceive);
}

void CZorVideoLogic::StopDecode() {
  RunOn(work_task_, weak_, &CZorVideoLogic::AsynStopStream, AvoxSide::kVideoReceive);
}

void CZorVideoLogic::AsynStartStream(AvoxSide side) {
  VIDEO_LOG("CZorVideoLogic::AsynStartStream dwStreamFlags = %u", static_cast<uint32_t>(side));
  const auto engine = engine_.Get();
  if (!engine) return;
  // Asked at each start, so changed session options count from the next start on.
  const StreamOptions options = GetStreamOptions(session_);
  // Called with false as well, so that a setting from an earlier start does not linger.
  engine->EnableBitmaps(options.bitmaps);
  // AddImages only stores the pictures; the main stream gets them here, before the side starts.
  if (options.bitmaps) engine->SetBitmaps(images_.Get());
  // Sending starts through the encoder's control, which needs the flow control option; receiving
  // has no settings to apply and goes straight to the engine.
  if (side == AvoxSide::kVideoSend) {
    encoder_.StartEncoder(options.no_local_flow_ctrl);
  } else {
    engine_.Start(side);
  }
}

void CZorVideoLogic::AsynStopStream(AvoxSide side) {
  VIDEO_LOG("CZorVideoLogic::AsynStopStream dwStreamFlags = %u", static_cast<uint32_t>(side));
  engine_.Stop(side);
}

void CZorVideoLogic::StartSubEncode() {
  sub_video_.StartEncode();
  // Works on its own copy of the list, and an empty list is not passed on.
  if (const std::vector<tagBITMAP> images = images_.Get(); !images.empty()) sub_video_.SetSubBitmaps(images);
}

// ---- Pictures ----

void CZorVideoLogic::SetVideoRender(uint64_t uin, IAVVideoRender* render) {
  VIDEO_LOG("*CZorVideoLogic::SetVideoRender. uin = %" PRIu64 ", pVideoRender = %p.", uin, static_cast<void*>(render));
  renders_.SetRender(uin, render);
}

void CZorVideoLogic::ClearVideoRender() {
  VIDEO_LOG("*CZorVideoLogic::ClearVideoRender()");
  renders_.Clear();
}

bool CZorVideoLogic::OnRecvRemoteFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                                       uint8_t flag) {
  // The last argument is what this member itself captures, not what the remote member sends.
  return renders_.RenderDecoded(index, DecodedFrame(color, data, width, height), flag, GetVideoSrcType());
}

bool CZorVideoLogic::InputCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) {
  // Any other format is refused before the engine is touched.
  return (format == kFrameI420 || format == kFrameNV12) && engine_.InputFrame({data, size, format}, flag);
}

bool CZorVideoLogic::InputExternalFrame(uint32_t color, ByteSpan data, tagSIZE size, uint8_t flag) {
  const tagVideoFrame frame{data, size, kFrameI420};
  // The engine's colour code is checked here and replaced by kFrameI420 in the frame. An
  // incomplete picture is refused even when it would be dropped anyway.
  if (color != kAvoxColorI420 || !frame.IsComplete()) return false;
  // The result of InputFrame is not passed on: a complete picture answers true whether it was sent
  // or dropped.
  if (source_->IsExternal()) engine_.InputFrame(frame, flag);
  return true;
}

bool CZorVideoLogic::AddImages(std::span<const tagBITMAP> images) {
  const auto session = session_->GetHost();
  // With no host the pictures are accepted; with one, its GetExtFlag decides. A refusal leaves
  // images_ untouched.
  return (!session || session->GetExtFlag()) && images_.Add(images);
}

CScopePtr<CCameraCtrller> CZorVideoLogic::ChooseCamera() {
  VIDEO_LOG("CZorVideoLogic::SetCameraDeviceID");
  // Both SetCameraDeviceID overloads come through here and use the result unchecked, so it must
  // not be null.
  return source_->SelectCameraSource();
}

// ---- Encoder settings ----

bool CZorVideoLogic::GetValuePair(uint32_t& h264_mask, uint32_t& vp8_mask) {
  // One copy serves both masks, so they belong to the same offer. They are written even when the
  // answer is false.
  const VideoEncodeMasks masks = encoder_.offered_masks();
  h264_mask = masks.h264;
  vp8_mask = masks.vp8;
  return masks != VideoEncodeMasks{};
}

bool CZorVideoLogic::InitHwVideo(bool enable) {
  // Comes before the settings are read, and takes effect even without an engine: the answer is
  // then false, but later EnableCamera calls still use the new settings.
  hardware_.Init(enable);
  const HwVideoSettings settings = hardware_.settings();
  const auto engine = engine_.Get();
  return engine && engine->SetHwAccel(settings.decode, settings.decode_mode);
}

void CZorVideoLogic::OnRecv0x1BScPush(const tagZorAbilityOption& push) {
  RunOn(work_task_, weak_, &CZorVideoLogic::AsynHandle0x1BScPush, push);
}

void CZorVideoLogic::AsynHandle0x1BScPush(const tagZorAbilityOption& push) {
  // One push serves both streams, the main one first.
  encoder_.OnRecv0x1BScPush(push);
  sub_video_.OnRecv0x1BScPush(push);
}

void CZorVideoLogic::OnRecvVidQosPush(const tagVideoQosPush& push) {
  // Already on the work thread, so it is not posted again as the 0x1B push is.
  encoder_.OnRecvVidQosPush(push);
  sub_video_.OnRecvVidQosPush(push);
}

void CZorVideoLogic::OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) {
  // Kept for the figures, which other threads may ask for between two hellos. A loss of 250 means
  // 2.5 %.
  rtt_ = rtt;
  uplink_loss_ = loss;
  encoder_.OnLocalFlowCtrl(rtt, loss);
  sub_video_.OnLocalFlowCtrl(rtt, loss);
}

// ---- Figures ----

void CZorVideoLogic::GetVideoSendQuality(tagVideoSendQuality& quality, tagSIZE* capture_size) {
  // The loss comes from the last hello, not from the engine, and is written only when the engine
  // filled in the rest.
  if (const auto engine = engine_.Get(); engine && engine->GetSendStat(quality)) quality.dwLoss = uplink_loss_;
  if (const auto size = source_->GetFrameSize(); size && capture_size) *capture_size = *size;
}

std::optional<tagVideoRecvQuality> CZorVideoLogic::GetVideoRecvQuality(uint64_t uin) {
  const auto engine = engine_.Get();
  const uint32_t index = GetStreamIndex(uin);
  tagVideoRecvQuality quality;
  // Index 0 means that the member's video is not wanted, so the engine is not asked.
  if (!engine || index == 0 || !engine->GetRecvStat(index, quality)) return std::nullopt;
  return quality;
}

tagVideoQualityTotals CZorVideoLogic::GetVideoQualityTotals() {
  std::vector<tagVideoRecvQuality> members;
  // Walks a copy, so renders may change meanwhile. A member removed in between gets index 0 from
  // the second lookup and is left out, as is one without figures, instead of pulling the averages
  // down.
  for (const auto& [uin, index] : renders_.indexes().CopyMap()) {
    if (const auto quality = GetVideoRecvQuality(uin)) members.push_back(*quality);
  }
  const std::vector<tagVideoRecvStat> second_streams = sub_video_.GetRecvStatistics();
  // Of the second streams only the last one in the list counts. The pointer leads into the local
  // vector and is good for this call only.
  return AverageQuality(members, second_streams.empty() ? nullptr : &second_streams.back());
}

void CZorVideoLogic::FillVideoStatistics(tagVideoReportState& report) {
  // The caller may reuse a report, so old entries go first. Without an engine both lists stay
  // empty, yet the sums, round trip and loss are still written.
  report.vecEncStates.clear();
  report.vecDecStates.clear();
  if (const auto engine = engine_.Get()) {
    // Each entry is filled in place before the next is added, since growing the vector may move
    // the entries. The order is big, small, second stream.
    engine->GetSendStatistics(report.vecEncStates.emplace_back(), /*bigStream=*/true);
    engine->GetSendStatistics(report.vecEncStates.emplace_back(), /*bigStream=*/false);
    report.vecEncStates.push_back(sub_video_.GetSendStatistics());
    for (const auto& [uin, index] : renders_.indexes().CopyMap()) {
      report.vecDecStates.push_back(RecvStatisticsOf(*engine, uin, index, VideoKind::kCamera));
    }
    for (const tagVideoRecvStat& stat : sub_video_.GetRecvStatistics()) report.vecDecStates.push_back(stat);
  }
  // Must follow the filling of both lists, from which it takes its sums.
  SumUpReport(report);
  report.value5 = rtt_;
  report.value8 = uplink_loss_;
}

}  // namespace veltro
