#include "zorsdk/commands/member_fetch.h"

#include <algorithm>

#include "base/log.h"
#include "zorsdk/commands/member_entries.h"
#include "zorsdk/common/environment.h"

namespace veltro::Cs0x0B_0x0C {

bool CCmdCodec::EncodeBody(const tagDataSend& request, CBIPack& pack) const {
  pack.Adduint32(request.dwUserListSeq);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  reader.Getuint32(reply.dwFirstValue);
  reader.Getuint32(reply.dwUserListSeq);
  if (!ReadMemberList(reader, reply.userList)) return false;
  reader.Getuint32(reply.dwLastValue);
  return true;
}

void CCsCmdJob::HandleReplyData(EZORCALLBACK_RESULT& result, const Send&, const Reply* reply) {
  result = reply ? EZORCALLBACK_SUCCESS : EZORCALLBACK_FAIL;
  if (!reply || reply->nRetCode != 0 || reply->userList.empty()) return;
  if (std::ranges::find(reply->userList, ZORAPI_GetSDKEnvUin(), &tagUserInfo::uin) == reply->userList.end()) {
    ZOR_LOG("SelfUin is not found in Cs0x0B_0x0C ReplyData");
  }
}

void CCsCmdJob::OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) {
  if (callback) callback->OnFetchCallback(result, reply);
}

}  // namespace veltro::Cs0x0B_0x0C
