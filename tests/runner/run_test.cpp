// The run state: which pending room codes are a room change.
#include "runner/run.h"

#include <gtest/gtest.h>

namespace {

TEST(RunState, PendingRoomCodes) {
  struct {
    int code;
    bool pending;
  } cases[] = {{-1, false}, {0, true}, {3, true}, {-100, true}, {-200, true}, {-400, true}, {-300, false}, {-2, false}};
  for (auto& c : cases) {
    g_PendingRoom = c.code;
    EXPECT_EQ(Run_RoomChangePending(), c.pending) << c.code;
  }
  g_PendingRoom = -1;
}

}  // namespace
