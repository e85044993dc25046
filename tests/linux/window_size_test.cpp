// Window size requests without a window: the last request wins at the display reset.
#include <gtest/gtest.h>

#include "linux/window.h"

TEST(WindowSize, ARequestForTheCurrentSizeCancelsAnEarlierPendingOne) {
  const int w = g_WindowWidth, h = g_WindowHeight;
  g_WindowWidth = 200, g_WindowHeight = 100;
  Window_SetSize(100, 100);
  EXPECT_EQ(g_NewWindowWidth, 100);
  EXPECT_EQ(g_NewWindowHeight, 100);
  Window_SetSize(200, 100);
  EXPECT_EQ(g_NewWindowWidth, -1) << "the older request would resize the window at the reset";
  EXPECT_EQ(g_NewWindowHeight, -1);
  g_WindowWidth = w, g_WindowHeight = h;
}
