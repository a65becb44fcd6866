#pragma once

#include "base/log_repeats.h"
#include "keel/timer.h"
#include "zorsdk/commands/embed_cmd.h"
#include "zorsdk/commands/mic_data.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/members/user_info_mgr.h"
#include "zorsdk/roomlogic/hello_loop.h"
#include "zorsdk/roomlogic/push_merger.h"
#include "zorsdk/roomlogic/room_events.h"
#include "zorsdk/roomlogic/room_log_counts.h"
#include "zorsdk/roomlogic/server_link.h"
#include "zorsdk/roomlogic/udt_settings.h"

namespace veltro {

// Turns the server's pushes into events and answers, or hands them to the part of the room that they concern. Work
// thread.
class CPushDispatcher {
 public:
  struct Receivers {
    const CRoomEvents& events;
    const kl::Guarded<CScopePtr<CZorUserInfoMgr>>& members;
    CHelloLoop& hello;
    const CUdtSettings& udt;
    CEmbedCmdHandler& embed_cmd;
    CMicDataHandler& mic_data;
  };

  CPushDispatcher(const CServerLink& link, const Receivers& receivers, RoomLogCounts& counts);

  void Dispatch(const tagScPushPacketRecv& packet);
  void Dispatch(const tagPBCmdPacket& packet);

 private:
  // Decodes the packet as a `Recv`, has OnPush act on it, and answers.
  template <class Recv, class Packet>
  void Handle(const Packet& packet);

  template <class Recv>
  void OnPush(const Recv& push, typename Recv::Answer& answer);

  void OnRedirectOrder(const tagScPushPacketRecv& packet);
  void OnMergeTick();

  const CServerLink& link_;
  const Receivers to_;
  LogRepeats& repeats_;  // of the lines on pushes, by sub-command, which a server may send without end
  CPushMerger merger_;
  const CZorWorkTaskHelper work_task_;
  CKLTimer merge_timer_;
};

}  // namespace veltro
