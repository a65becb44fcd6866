// Members that come and go without any video list between: what the list keeps of them.
#include <gtest/gtest.h>

#include "client/endpoint_list.h"

namespace veltro::av {
namespace {

// A room of at most one member at a time: what the list holds, and so what the next video list goes through, does not
// grow with the number of visitors who have left.
TEST(EndpointChurn, VisitorsWhoLeftAreNotKeptForTheNextVideoList) {
  EndpointList list{WeakRef<AVRoomMultiImpl>()};
  list.OnUserVideoStateChanged({});
  for (uint64_t uin = 5'000'000'000; uin < 5'000'010'000; ++uin) {
    list.OnUserJoin({{.uin = uin}});
    list.OnUserDelete({{.uin = uin}});
  }
  EXPECT_EQ(list.all().size(), 0u);
  EXPECT_LE(list.Held(), 1u) << "more than the look-up out";
  list.OnLookUpEnded(false);
  EXPECT_EQ(list.Held(), 0u) << "the list keeps what the visitors who left touched";
  list.OnUserVideoStateChanged({});
  EXPECT_EQ(list.Held(), 0u);
}

}  // namespace
}  // namespace veltro::av
