#pragma once

#include <atomic>

#include "base/log.h"
#include "keel/channel.h"
#include "keel/sync.h"
#include "zorsdk/transport/cs_processor.h"
#include "zorsdk/transport/packet_coder.h"

#define CS_PROCESSOR_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "CZorCsProcessor", __VA_ARGS__)

namespace veltro {

// What became of a received packet.
enum class Received : uint8_t {
  kTaken,    // handed on, or known as a repetition
  kDropped,  // unreadable
  kForeign,  // for another member or room
};

// The connection as the parts of one command processor share it. Any thread. Destroy empties the channel and the sink,
// so users take a reference and test it.
struct CsLink {
  bool IsConnected() const { return state == kCsConnected; }

  // Sends a packet once.
  bool Send(ByteSpan packet) const {
    const CScopePtr<CBIIChannel> current = channel.Get();
    return current && current->Send(packet);
  }

  kl::Guarded<CScopePtr<CBIIChannel>> channel;
  kl::Guarded<CScopePtr<CPacketCoder>> coder;
  kl::Guarded<CScopePtr<IZorCsSink>> sink;
  kl::Guarded<tagCsServerAddr> server;
  std::atomic<CsState> state = kCsClosed;  // written on the work thread only
  std::atomic<UdtWidth> udt_width = UdtWidth::k64;
};

}  // namespace veltro
