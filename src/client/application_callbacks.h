// The client's ends of the application processor's callbacks, and what it takes from an application's reply.
#pragma once

#include "applogic/app_processor.h"
#include "keel/weak_ref.h"

namespace veltro::av {

using ApplyReply = FlintKit::AppMultiCmdCodec::Cs0x01_0x02::tagDataReply;

template <class Host, void (Host::*kHandler)(int, const ApplyReply*)>
struct CApplyCreateRoomCallback final : CKLRefSink<IApplyEnterRoomCallback, Host> {
  void OnApplyEnterRoomCallback(int result, const ApplyReply* reply) override {
    this->Forward(kHandler, result, reply);
  }
};

// Nobody is told how a promotion ends.
struct CPromoteAuthorityCallback final : IPromoteAuthorityCallback {
  void OnPromoteAuthorityCallback(int, const FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02::tagDataReply*) override {}
};

// Replaces the servers and the data to show them. `log_name` begins each server's log line; without `logged` there are
// none.
void TakeServers(const ApplyReply& reply, const char* log_name, tagInfoForEnterRoom& info, bool logged = true);

}  // namespace veltro::av
