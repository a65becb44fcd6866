/*
 * Passes the audio logic's device and speaker events on to the sink. Each report first takes its
 * own counted reference out of the guard, so a Disconnect on another thread cannot free the sink
 * during the call, and a report made after it is dropped.
 */
#include "zorsdk/audiologic/audio_ports.h"

#include "base/log.h"

namespace veltro {

void AudioPorts::Disconnect() {
  engine_.Set(nullptr);
  sink_.Set(nullptr);
}

void AudioPorts::ReportStart(const std::string& device_id, bool started) const {
  const CScopePtr<IAudioSink> sink = sink_.Get();
  if (!sink) return;
  const int32_t result = started ? kAudioDeviceOk : kAudioDeviceFailed;
  ZOR_LOG("OnDeviceStart. device id = %s, ret code = %d.", device_id.c_str(), result);
  sink->AudioLogic_OnDeviceStart(device_id, result);
}

void AudioPorts::ReportStop(const std::string& device_id) const {
  const CScopePtr<IAudioSink> sink = sink_.Get();
  if (!sink) return;
  ZOR_LOG("OnDeviceStop. device id = %s, ret code = %d.", device_id.c_str(), kAudioDeviceOk);
  sink->AudioLogic_OnDeviceStop(device_id, kAudioDeviceOk);
}

void AudioPorts::ReportSwitch(const tagUserSwitch& change) const {
  if (change == tagUserSwitch{}) return;
  if (const CScopePtr<IAudioSink> sink = sink_.Get()) sink->AudioLogic_OnUserSwitch(change);
}

}  // namespace veltro
