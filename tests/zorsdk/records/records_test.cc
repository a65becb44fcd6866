/*
 * Checks the plain records without a room or server: how one flag byte is read as several states,
 * which fields count when members are compared or sorted, and which fields of a view are copied
 * into the video parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zorsdk/records/control.h"
#include "zorsdk/records/user_info.h"

namespace veltro {
namespace {

// Each half of the byte is read as a number, not bit by bit: 0x09 has the lowest bit set and still
// means no video. The top bit plays no part in screen sharing, so 0x94 counts as sharing while
// 0x54 does not.
TEST(UserInfo, ReadsBothVideoStatesFromTheFlag) {
  struct Case {
    uint8_t flag;
    bool video, screen, any_video, leave;
  };
  constexpr Case kCases[] = {
      {0x00, false, false, false, true},  {0x01, true, false, true, false},   {0x02, false, false, true, false},
      {0x03, false, false, true, false},  {0x04, false, false, false, false}, {0x05, false, false, false, true},
      {0x09, false, false, false, false}, {0x10, false, true, true, false},   {0x11, true, true, true, false},
      {0x20, false, false, false, false}, {0x35, false, false, true, true},   {0x54, false, false, false, false},
      {0x80, false, false, false, false}, {0x94, false, true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "flag 0x" << std::hex << int{c.flag});
    const tagZorUserInfo user{.cFlag = c.flag};
    EXPECT_EQ(user.HasVideo(), c.video);
    EXPECT_EQ(user.HasScreenShare(), c.screen);
    EXPECT_EQ(user.HasAnyVideo(), c.any_video);
    EXPECT_EQ(user.IsLeave(), c.leave);
  }
}

TEST(UserInfo, ThePositionOrdersMembersButIsNoChangeOfThem) {
  constexpr tagZorUserInfo kUser{7, 1, 2, 30};
  EXPECT_TRUE(kUser.IsEqual({7, 1, 2, 31}));
  EXPECT_FALSE(kUser.IsEqual({8, 1, 2, 30}));
  EXPECT_FALSE(kUser.IsEqual({7, 4, 2, 30}));
  EXPECT_FALSE(kUser.IsEqual({7, 1, 3, 30}));

  // By uin, 7 would come first; position 10 against 30 puts 9 in front.
  std::vector<tagZorUserInfo> users{kUser, {.uin = 9, .dwOrder = 10}};
  std::ranges::sort(users, tagZorUserInfo::SortKeyLess);
  EXPECT_EQ(users.front().uin, 9u);
}

TEST(StreamQosToParam, TakesTheSharedSettingsAndLeavesTheStreams) {
  // Each field holds its own ordinal, so a value in the expected result names the field it came
  // from.
  constexpr tagViewStruct kView{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  // The width 640 and the 77 must survive the call, while the 5 must be overwritten: it is nowhere
  // in the expected result.
  tagVideoQosParam param{.oBigStream = {.dwWidth = 640}, .uiReserved1 = 77, .uiFms = 5};
  StreamQosToParam(kView, param);

  constexpr tagVideoStreamQos kBig{1, 640, 0, 0, 0, 1, 0, 0};
  constexpr tagVideoStreamQos kSmall{1, 0, 0, 0, 0, 1, 0, 0};
  constexpr tagVideoQosParam kExpected{kBig, kSmall, 9,  12, 18, 19, 10, 11, 17, 20, 21, 22,
                                       23,   24,     25, 8,  77, 0,  15, 16, 26, 0,  0,  0};
  EXPECT_EQ(param, kExpected);
}

}  // namespace
}  // namespace veltro
