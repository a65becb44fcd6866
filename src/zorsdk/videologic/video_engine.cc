/*
 * Guards a media engine that one thread may close while others use it. Each operation takes its
 * own reference first and works on that, so the engine cannot vanish in the middle of a call.
 */
#include "zorsdk/videologic/video_engine.h"

namespace veltro {

StreamOptions GetStreamOptions(const WeakRef<ICoreSession>& session) {
  const auto host = session->GetHost();
  return host ? StreamOptions{host->IsPBMode(), host->GetExtFlag()} : StreamOptions{};
}

CScopePtr<IAvox> VideoEngine::Close() {
  // The reference is cleared before the sides are stopped: from then on Get gives null, and a
  // Start already under way notices that and undoes itself.
  CScopePtr<IAvox> engine = engine_.Exchange(nullptr);
  if (engine) {
    engine->Stop(AvoxSide::kVideoSend);
    engine->Stop(AvoxSide::kVideoReceive);
  }
  return engine;
}

bool VideoEngine::Start(AvoxSide side) {
  const auto engine = Get();
  if (!engine || !engine->Start(side)) return false;
  if (Get()) return true;
  engine->Stop(side);  // Close came in between, and may have stopped the side before it started
  return false;
}

bool VideoEngine::Stop(AvoxSide side) {
  const auto engine = Get();
  return engine && engine->IsStarted(side) && engine->Stop(side);
}

bool VideoEngine::IsStarted(AvoxSide side) const {
  const auto engine = Get();
  return engine && engine->IsStarted(side);
}

bool VideoEngine::InputFrame(const tagVideoFrame& frame, uint8_t flag) {
  const auto color = EngineColorOf(frame.format);
  if (!color || !frame.IsComplete()) return false;
  const auto engine = Get();
  return engine && engine->InputFrame(*color, frame.data, static_cast<uint32_t>(frame.size.cx),
                                      static_cast<uint32_t>(frame.size.cy), flag);
}

bool VideoEngine::ApplyWhileSending(const std::optional<tagVideoQosParam>& param) {
  const auto engine = Get();
  // The checks run from left to right, so param is read only when it holds settings; an empty one
  // gives false.
  return param && engine && engine->IsStarted(AvoxSide::kVideoSend) && engine->SetEncodeParam(*param);
}

}  // namespace veltro
