// The room logic's side of the member list, which the manager keeps.
#include <type_traits>

#include "zorsdk/roomlogic/room_logic.h"

namespace veltro {
namespace {

// Without a manager the answer is 0, false or empty.
template <class Method, class... Args>
auto Ask(CZorUserInfoMgr* members, Method method, Args... args) {
  using Answer = std::invoke_result_t<Method, CZorUserInfoMgr*, Args...>;
  // `Answer()` is also valid when the method returns void, so the same line serves methods with
  // and without a result.
  return members ? (members->*method)(args...) : Answer();
}

}  // namespace

bool CZorRoomLogic::SetUserInfoFetch(uint32_t interval_ms, uint32_t max_failures) {
  const auto members = members_.Get();
  if (!members) return false;
  // A stop is not recorded: after {5000, 3} and then {0, 0}, `last_fetch_` still holds {5000, 3},
  // and that is what TakeOverMembers reads from an origin.
  if (interval_ms != 0) last_fetch_.Set({interval_ms, max_failures});
  members->SetMaxFetchFail(max_failures);
  members->SetFetchInterval(interval_ms);
  return true;
}

// CRoomRedirect::Start stopped the fetch here with {0, 0}, so the second call is what starts it
// again. It also records the settings in this room, from where a later redirect can carry them on.
// If the origin never had an interval, both values are 0 and the fetch stays stopped.
void CZorRoomLogic::TakeOverMembers(const CZorRoomLogic& origin) {
  Ask(members_.Get(), &CZorUserInfoMgr::SeedUserList, origin.GetUserList());
  const auto [interval_ms, max_failures] = origin.last_fetch_.Get();
  SetUserInfoFetch(interval_ms, max_failures);
}

// The pointer that `members_.Get()` returns lives until the end of the full expression, so the
// manager outlasts the call even if Destroy empties `members_` meanwhile. The queries below rely
// on the same.
bool CZorRoomLogic::FetchUserInfo() { return Ask(members_.Get(), &CZorUserInfoMgr::FetchUserInfo); }

void CZorRoomLogic::ResetUserList(std::span<const tagUserInfo> users) {
  Ask(members_.Get(), &CZorUserInfoMgr::ResetUserList, users);
}

uint32_t CZorRoomLogic::GetUserCount() const { return Ask(members_.Get(), &CZorUserInfoMgr::GetUserCount); }

uint32_t CZorRoomLogic::GetVideoUserCount() const { return Ask(members_.Get(), &CZorUserInfoMgr::GetVideoUserCount); }

UserList CZorRoomLogic::GetUserList() const { return Ask(members_.Get(), &CZorUserInfoMgr::GetUserList); }

UserList CZorRoomLogic::GetVideoUserList() const { return Ask(members_.Get(), &CZorUserInfoMgr::GetVideoUserList); }

std::optional<tagZorUserInfo> CZorRoomLogic::GetUserInfo(uint64_t uin) const {
  return Ask(members_.Get(), &CZorUserInfoMgr::GetUserInfo, uin);
}

// This and the four hooks below only raise the sink's event; they change nothing in the room
// logic.
void CZorRoomLogic::OnServerRefused(uint16_t reply_command, int32_t result) const {
  events_.Raise(&IZorRoomSink::RoomLogic_OnServerRefused, reply_command, result);
}

void CZorRoomLogic::OnUserDelete(const UserList& users) const {
  events_.Raise(&IZorRoomSink::RoomLogic_OnUserDelete, users);
}

void CZorRoomLogic::OnUserInfoUpdate(const UserList& users) const {
  events_.Raise(&IZorRoomSink::RoomLogic_OnUserInfoUpdate, users);
}

void CZorRoomLogic::OnUserJoin(const UserList& users) const {
  events_.Raise(&IZorRoomSink::RoomLogic_OnUserJoin, users);
}

void CZorRoomLogic::OnUserPosChanged(const UserList& users) const {
  events_.Raise(&IZorRoomSink::RoomLogic_OnUserPosChanged, users);
}

}  // namespace veltro
