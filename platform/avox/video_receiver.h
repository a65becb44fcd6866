#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "avox/block_tracker.h"
#include "avox/frame_assembler.h"
#include "avox/frame_worker.h"
#include "avox/outlet.h"
#include "avox/picture.h"
#include "avox/sender_table.h"

namespace veltro::avox {

struct DecodingState;

struct IncomingFrame {
  uint32_t index = 0;
  uint64_t sender = 0;  // the member's tiny id
  uint64_t serial = 0;  // within its stream; a gap tells that the queue overflowed
  AssembledFrame frame;
  std::shared_ptr<DecodingState> state;
};

// One run of the video receive side: it takes blocks on any thread, and decodes on its own. A member's stream that no
// decoder can be made for, or that fails to decode again and again, is no longer decoded until its sender starts over;
// one line names the member and the cause, once for each member and cause.
// Make it with std::make_shared, and stop it before letting it go. The lock guards the senders and their figures.
class VideoReceiver final : public FrameWorker<IncomingFrame> {
 public:
  static constexpr size_t kMaxSenders = 16;

  struct Report {
    tagVideoRecvStat stat;
    float recent_loss = 0;  // in 0.01 %

    tagVideoRecvQuality Quality() const;
  };

  explicit VideoReceiver(Outlet outlet);

  // `sender` is the member's tiny id, which the lines name.
  bool Input(uint32_t index, uint64_t sender, const Block& block, Millis now);

  // On the stream that is being shown.
  std::optional<Report> ReportOn(uint32_t index, Millis now);

 private:
  struct Stream {
    BlockTracker tracker;
    FrameAssembler assembler;
    uint64_t serial = 0;
    std::shared_ptr<DecodingState> state;  // null until the first block
  };

  // A server may pass on either of a member's streams, or both. The small one is shown while the big one is not.
  struct Member {
    Stream big;
    Stream small;

    bool ShowsBig(Millis now) const;
  };

  void Process(IncomingFrame& incoming) override;
  enum class StopCause { kUnmade, kUndecodable };
  void StopStream(const IncomingFrame& incoming, StopCause cause, const std::string& why);
  bool Record(IncomingFrame& incoming, const std::optional<PictureView>& picture);

  const Outlet outlet_;
  // The decoding thread's.
  Picture packed_;
  // The members and causes told of. Beyond the bound, which a room that churns members could reach, no more are told.
  static constexpr size_t kMaxToldStops = 4096;
  std::set<std::pair<uint64_t, StopCause>> told_stops_;

  std::mutex lock_;
  SenderTable<Member, kMaxSenders> members_;
};

}  // namespace veltro::avox
