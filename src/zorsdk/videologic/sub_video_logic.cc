/*
 * Runs the second video stream between a capture object, a media engine and the renders. Captured
 * frames arrive in InputSubCaptureFrame, which feeds the encoder and the local preview; encoded
 * blocks leave through OnOXSendData to the sink. Received blocks enter at OnRecvSubVideoData and
 * come back decoded in OnOXVideoFrame, on their way to the member's render. The source type
 * decides which strategy sets the encoder up, so a source has to be selected before StartEncode or
 * StartDecode can start a side. Server pushes and local flow control then adjust the running
 * encoder with the help of that strategy.
 */
#include "zorsdk/videologic/sub_video_logic.h"

#include <utility>

#include "base/log_repeats.h"
#include "zorsdk/videologic/capture_event.h"
#include "zorsdk/videologic/video_statistics.h"

namespace veltro {
namespace {

constexpr uint32_t kSubCameraWidth = 480;
constexpr uint32_t kSubCameraHeight = 360;
constexpr uint32_t kSubStreamStarted = 2;  // for IAvox::NotifyStarted

// The engine speaks only of devices and codecs that failed.
void LogEngineLine(const std::string& line) { VELTRO_LOG(kLogError, "ZORSDK", "%s", line.c_str()); }

// Toward zero, and a value above INT32_MAX counts as negative.
uint32_t RoundDown(uint32_t value, int32_t step) {
  // 1283 with step 16 gives 80 * 16 = 1280; 0xFFFFFFFF is taken as -1 and gives 0.
  return static_cast<uint32_t>(static_cast<int32_t>(value) / step * step);
}

}  // namespace

CZorSubVideoLogic::CZorSubVideoLogic(const VideoEngine& main_engine, WeakRef<ICoreSession> session, IVideoSink* sink,
                                     SubVideoCapture::Factory create_capture, ScreenSize screen)
    : main_engine_(main_engine),
      session_(std::move(session)),
      sink_(sink),
      engine_(CreateMultiAvox(LogEngineLine)),
      screen_strategy_(CreateConferenceQosStrategy(screen)),
      media_strategy_(CreateMediaQosStrategy(screen)),
      source_({.strategy = screen_strategy_}),
      capture_(std::move(create_capture), *this) {
  const auto engine = engine_.Get();
  if (engine) engine->SetSink(this);
  // The source starts as kVideoSrcNone with this strategy, so that strategy() has one to return
  // from the beginning. The media strategy gets the engine in SelectSource, once it is chosen.
  screen_strategy_->SetAvox(engine);
}

bool CZorSubVideoLogic::Destroy() {
  // With the sink gone, blocks encoded during the shutdown are dropped. StopDecode has to precede
  // Close, which takes the engine away and would make its answer false.
  sink_.Set(nullptr);
  StopSubEncode();
  const bool stopped = StopDecode();
  Close();
  return stopped;
}

void CZorSubVideoLogic::Close() {
  // Capture ends first, so that it delivers no more frames while the engine is being closed. When
  // the destructor comes here after Destroy, there is no engine left to detach.
  capture_.Close();
  if (const auto engine = engine_.Close()) engine->SetSink(nullptr);
}

// ---- Source ----

void CZorSubVideoLogic::SetSubVideoSrcType(uint32_t type) {
  // The main engine is told only here; a change through SwitchCaptureTo or StopSide leaves its
  // setting alone.
  if (const auto engine = main_engine_.Get()) engine->EnableSubVideo(type != kVideoSrcNone);
  SelectSource(type);
}

void CZorSubVideoLogic::SelectSource(uint32_t type) {
  IVideoQosStrategy* const strategy = type == kVideoSrcScreen ? screen_strategy_ : media_strategy_;
  // Type and strategy change in one step, so that no reader of source_ gets the new type with the
  // old strategy. Of two threads that ask for the same new type, only one sees a change and goes
  // on.
  const uint32_t before = source_.With([&](Source& source) {
    if (source.type != type) source.strategy = strategy;
    return std::exchange(source.type, type);
  });
  if (before == type) return;
  ZOR_LOG("CZorSubVideoLogic::SetSubVideoSrcType newSrc[%u] oldSrc[%u]", type, before);
  capture_.SetScreenIsSource(type == kVideoSrcScreen);
  const auto engine = engine_.Get();
  if (engine && type != kVideoSrcScreen) engine->SetDoubleTrack(0);
  strategy->SetAvox(engine);
}

CScopePtr<IAVDCapture> CZorSubVideoLogic::SwitchCaptureTo(uint32_t type) {
  // A capture of another source is stopped before the object is switched over. If no object can be
  // had, the source type is left as it was.
  if (GetSubVideoSrcType() != type) StopSubCapture();
  CScopePtr<IAVDCapture> capture = capture_.GetOrCreate();
  if (!capture) return nullptr;
  SelectSource(type);
  capture->UseScreen(type == kVideoSrcScreen);
  return capture;
}

int32_t CZorSubVideoLogic::StartScreenShare(const tagRECT& region, uint32_t window, uint32_t flags) {
  const auto capture = SwitchCaptureTo(kVideoSrcScreen);
  if (!capture) return E_FAIL;
  capture_.SetScreen(region, window, flags);
  // Only a running capture is started, with the new region; callers start the first one themselves.
  const HRESULT capturing = capture->IsCapturing();
  return capturing == S_OK ? capture->Start() : capturing;
}

// Prepares the camera but does not start it, which is left to SubCaptureStart. The sound of the
// second stream is turned on in both the engine and the session.
bool CZorSubVideoLogic::StartSubCamera(const std::string& camera_name) {
  const auto capture = SwitchCaptureTo(kVideoSrcSecondCamera);
  if (!capture) return false;
  if (const auto engine = engine_.Get()) engine->SetOption(kAvoxOptionSubSourceAudio, 1);
  capture->SetCaptureSize(kSubCameraWidth, kSubCameraHeight);
  capture->SelectDeviceByName(camera_name);
  if (const auto session = session_->GetHost()) session->SetSubVideoAudio(true);
  return true;
}

// Takes back the session's audio setting made by StartSubCamera, which StopSubCapture leaves on.
// Without a capture object Call gives E_FAIL, and so the answer is false.
bool CZorSubVideoLogic::SubCaptureStop() {
  if (const auto session = session_->GetHost()) session->SetSubVideoAudio(false);
  return capture_.Call(&IAVDCapture::Stop) >= 0;
}

bool CZorSubVideoLogic::SetScreenCaptureOption(uint8_t option) {
  return GetSubVideoSrcType() == kVideoSrcScreen && capture_.Call(&IAVDCapture::SetScreenCaptureOption, option) >= 0;
}

HRESULT CZorSubVideoLogic::OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t) {
  if (const auto text = CaptureLogText(event, p1, p2, p3)) ZOR_LOG("SubAVDCapEvt_Log : %s", text->c_str());
  return S_OK;
}

HRESULT CZorSubVideoLogic::OnCaptureFrame(uint32_t format, ByteSpan frame, tagSIZE size, ByteSpan, uint8_t flag) {
  InputSubCaptureFrame(format, frame, size, flag);
  return S_OK;
}

// ---- Sending ----

void CZorSubVideoLogic::StartEncode() {
  const Source source = source_.Get();
  ZOR_LOG("StartSubVideo SubVideoSrcType:%u", source.type);
  const auto engine = engine_.Get();
  if (!engine) return;
  const StreamOptions options = GetStreamOptions(session_);
  engine->EnableBitmaps(options.bitmaps);
  if (source.type == kVideoSrcNone || engine->IsStarted(AvoxSide::kVideoSend)) return;
  if (const auto param = source.strategy->InitQosParam(options.no_local_flow_ctrl)) engine->SetEncodeParam(*param);
  if (engine_.Start(AvoxSide::kVideoSend)) engine->NotifyStarted(kSubStreamStarted);
}

bool CZorSubVideoLogic::StopSide(AvoxSide side) {
  ZOR_LOG("StartSubVideo");
  // Stopping either side clears the source for both: after StopDecode, StartEncode starts nothing
  // until a source is selected again.
  SelectSource(kVideoSrcNone);
  return engine_.Stop(side);
}

void CZorSubVideoLogic::SetSubBitmaps(std::span<const tagBITMAP> bitmaps) {
  const auto engine = engine_.Get();
  if (engine && GetStreamOptions(session_).bitmaps) engine->SetBitmaps(bitmaps);
}

bool CZorSubVideoLogic::InputSubCaptureFrame(uint32_t format, ByteSpan data, tagSIZE size, uint8_t flag) {
  const tagVideoFrame frame{data, size, format};
  if (!frame.IsComplete()) return false;
  // Complete frames of other formats can reach the preview alone. The result tells only that the
  // frame was complete, not that the encoder took it.
  if (format == kFrameI420 || format == kFrameRGB32) engine_.InputFrame(frame, flag);
  capture_size_.Set(size);
  const uint32_t type = GetSubVideoSrcType();
  if (type != kVideoSrcScreen || screen_preview_) renders_.Render(kPreviewUin, frame, flag, type);
  return true;
}

bool CZorSubVideoLogic::OnOXSendData(ByteSpan block) {
  if (const auto sink = sink_.Get(); sink && !block.empty()) sink->VideoLogic_OnSubVideoData(block);
  return true;
}

bool CZorSubVideoLogic::OnOXQueryValue(uint32_t* out, uint32_t, uint32_t) {
  if (out) *out = 0;
  return out != nullptr;
}

// ---- Receiving ----

void CZorSubVideoLogic::SetSubVideoRender(uint64_t uin, IAVVideoRender* render) {
  ZOR_LOG("SetSubVideoRender u64Uin[%" PRIu64 "] pVideoRender[0x%016" PRIXPTR "]", uin,
          reinterpret_cast<uintptr_t>(render));
  renders_.SetRender(uin, render);
}

bool CZorSubVideoLogic::StartDecode() {
  const uint32_t type = GetSubVideoSrcType();
  ZOR_LOG("StartSubVideo SubVideoSrcType:%u", type);
  const auto engine = engine_.Get();
  if (type == kVideoSrcNone || !engine) return false;
  // NotifyStarted goes out only for a start made here, not for a side that incoming blocks have
  // already started.
  if (engine->IsStarted(AvoxSide::kVideoReceive)) return true;
  if (!engine_.Start(AvoxSide::kVideoReceive)) return false;
  engine->NotifyStarted(kSubStreamStarted);
  return true;
}

bool CZorSubVideoLogic::OnRecvSubVideoData(uint64_t uin, uint32_t word, ByteSpan block) {
  const auto engine = engine_.Get();
  // Start is asked for on each block, so receiving resumes with the next one after StopDecode.
  // User id 0 is refused because AdmitSender must not be given it.
  if (uin == 0 || !engine || !engine_.Start(AvoxSide::kVideoReceive)) return false;
  return engine->InputPacket(renders_.AdmitSender(uin), word, block, uin);
}

bool CZorSubVideoLogic::OnOXVideoFrame(uint32_t index, uint32_t color, ByteSpan data, uint32_t width, uint32_t height,
                                       uint8_t flag) {
  return renders_.RenderDecoded(index, DecodedFrame(color, data, width, height), flag, GetSubVideoSrcType());
}

// ---- Encoder settings ----

bool CZorSubVideoLogic::SetSubEncodeParam(tagSubEncodeParam& request) {
  ZOR_LOG("CZorSubVideoLogic::SetSubEncodeParam(nWidth = %d,nHeight = %d,nFPS = %d, eMode = %d)", request.nWidth,
          request.nHeight, request.nFPS, request.eMode);
  // The caller gets the rounded size back: 854 x 481 becomes 848 x 480.
  request.nWidth = RoundDown(request.nWidth, 16);
  request.nHeight = RoundDown(request.nHeight, 2);
  // The strategy receives the request even while nothing is being sent; the answer is then false,
  // as no encoder took the settings.
  return engine_.ApplyWhileSending(strategy().SetSubEncodeParam(request));
}

bool CZorSubVideoLogic::EnableSubHDMode(bool hd) {
  ZOR_LOG("CZorSubVideoLogic::EnableSubHDMode(bHDMode = %d)", hd);
  return engine_.ApplyWhileSending(strategy().SetSubEncodeParam(hd ? kHDEncodeRequest : kStandardEncodeRequest));
}

// The strategy only takes note: the encoder follows after the next hello.
void CZorSubVideoLogic::OnRecv0x1BScPush(const tagZorAbilityOption& push) {
  const Source source = source_.Get();
  source.strategy->OnRecv0x1BScPush(push);
  const auto engine = engine_.Get();
  if (!engine || !push.Has(EAOF_UDTQOSPARAM) || source.type != kVideoSrcScreen) return;
  engine->SetDoubleTrack(push.byFlag22);
  VELTRO_LOG_REPEATED(pushes_, 0, kLogTrace, "ZORSDK", "CZorVideoLogic::OnRecv0x1BScPush : open DoubleTrack encode.");
}

void CZorSubVideoLogic::OnRecvVidQosPush(const tagVideoQosPush& push) {
  const auto engine = engine_.Get();
  if (!push.subStream || !engine || !engine->IsStarted(AvoxSide::kVideoSend)) return;
  tagVideoQosParam param{.oBigStream = StreamQosOf(*push.subStream)};
  StreamQosToParam(*push.subStream, param);
  strategy().AdjustQosParam(param, last_loss_);
  engine->SetDoubleTrack(push.subStream->dwDoubleTrack);
  engine->SetEncodeParam(param);
}

void CZorSubVideoLogic::OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) {
  // An empty result changes nothing. The frame rate goes on to the capture object even when the
  // encoder is not running, and SetScreenFrameRate ignores it unless the screen is the source.
  if (const auto param = strategy().OnLocalFlowCtrl(rtt, loss)) {
    engine_.ApplyWhileSending(param);
    capture_.SetScreenFrameRate(param->oBigStream.dwFps);
  }
  // Kept for AdjustQosParam on the next server push, and for GetSubVideoStat, which reports it as
  // the send loss.
  last_loss_ = loss;
}

// ---- Figures ----

bool CZorSubVideoLogic::GetSubVideoStat(uint64_t uin, tagVideoSendQuality* send, tagVideoRecvQuality* recv,
                                        tagSIZE* capture_size) {
  const auto engine = engine_.Get();
  if (!engine) return false;
  if (send) {
    engine->GetSendStat(*send);
    send->dwLoss = last_loss_;
  }
  // For a member without an index recv stays untouched, and the answer is still true.
  if (const uint32_t index = renders_.indexes().Find(uin); recv && index != 0) engine->GetRecvStat(index, *recv);
  if (capture_size) *capture_size = capture_size_.Get();
  return true;
}

tagVideoSendStat CZorSubVideoLogic::GetSendStatistics() {
  tagVideoSendStat stat;
  if (const auto engine = engine_.Get()) engine->GetSendStatistics(stat, /*bigStream=*/true);
  return stat;
}

std::vector<tagVideoRecvStat> CZorSubVideoLogic::GetRecvStatistics() {
  const CStreamIndexTable::Map members = renders_.indexes().CopyMap();
  std::vector<tagVideoRecvStat> stats(members.size());
  if (const auto engine = engine_.Get(); engine && !members.empty()) {
    // The map is ordered by user id, so its last entry has the highest. Members 5, 9 and 12 give
    // three records, of which only the one for 12 is filled.
    const auto& [uin, index] = *members.rbegin();
    stats.back() = RecvStatisticsOf(*engine, uin, index, VideoKind::kSecondStream);
  }
  return stats;
}

}  // namespace veltro
