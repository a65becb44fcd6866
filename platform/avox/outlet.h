#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avox/avox.h"
#include "avox/block.h"
#include "keel/random.h"
#include "keel/weak_ref.h"

namespace veltro::avox {

// An engine's ways out. Its parts keep copies, since their threads may outlive it. Any thread, with no lock held.
struct Outlet {
  void Event(uint32_t event, uint32_t param0 = 0, const void* param1 = nullptr) const {
    if (auto host = sink->GetHost()) host->OnOXEvent(0, event, param0, param1);
  }

  void Log(const std::string& line) const {
    if (log) log(line);
  }

  WeakRef<IAvoxSink> sink;
  AvoxLog log;
};

// Numbers and sends the blocks of one outgoing stream. One thread.
class BlockSender {
 public:
  explicit BlockSender(const Outlet& outlet) : sink_(outlet.sink) {}

  // Fills in the source and the sequence.
  void Send(Block block) {
    block.header.source = source_;
    block.header.sequence = sequence_++;
    WriteBlock(block, bytes_);
    if (auto host = sink_->GetHost()) host->OnOXSendData(bytes_);
  }

 private:
  WeakRef<IAvoxSink> sink_;
  uint32_t source_ = kl_rand();
  uint16_t sequence_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace veltro::avox
