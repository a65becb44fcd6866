/*
 * Copies the servers and the data of an application's reply into the info for entering a room, and
 * can list the servers in the log.
 */
#include "client/application_callbacks.h"

#include "client/common/client_log.h"
#include "keel/net.h"

namespace veltro::av {

void TakeServers(const ApplyReply& reply, const char* log_name, tagInfoForEnterRoom& info, bool logged) {
  info.int_server_list = reply.pServers;
  info.reply_data = reply.bufData1;
  if (!logged) return;

  CLIENT_LOG("int_server_count = %zu", reply.pServers.size());
  // Numbers the servers from 1, for the log only.
  for (int number = 1; const tagNetworkAddr& server : reply.pServers) {
    CLIENT_LOG("%s. i = %d, ip = %s, port = %d, is tcp = %d", log_name, number, klnet_iptostr(server.dwIp).c_str(),
               server.wPort, server.bTcp);
    ++number;
  }
}

}  // namespace veltro::av
