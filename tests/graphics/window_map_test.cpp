// The maps between window, application-surface and room coordinates: letterboxing, the view
// slots, the hit test over overlapping ports, turned views both ways, camera views, and the
// window settings kept beside them.
#include "graphics/window_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/window_map_support.h"
#include "input/input_start.h"
#include "input/input_state.h"
#include "runner/room.h"
#include "value/game_header.h"

namespace window_map_test {

namespace {

// Checks the window mapping functions against positions worked out by hand. The fixture installs
// window services of its own, which report s_ClientWidth and s_ClientHeight as the client area and
// log the position, size and title calls in s_Calls. Tests size the screen with Screen, fill slots
// with View, and compare the "x,y" strings that ToRoom, ToRoomAll and FromRoom return. The slots,
// sizes, device flag and current room are global, so SetUp starts from an unscaled 640x480 screen
// and TearDown undoes the changes.
int s_ClientWidth = 0, s_ClientHeight = 0;
std::vector<std::string> s_Calls;

class WindowMap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambdas capture nothing, so the sizes they report and the calls they log have to live at
    // namespace scope.
    WindowServices services;
    services.clientWidth = [] { return s_ClientWidth; };
    services.clientHeight = [] { return s_ClientHeight; };
    services.setPosition = [](int x, int y) { s_Calls.push_back("position " + Pair(x, y)); };
    services.setSize = [](int w, int h) { s_Calls.push_back("size " + Pair(w, h)); };
    services.setTitle = [](const char* text) { s_Calls.push_back(std::string("title ") + text); };
    Window_InstallServices(services);
    s_Calls.clear();
    Window_InitViews();
    g_GameHeader.newFormat = false;
    Screen(640, 480, 640, 480, false);
  }
  void TearDown() override {
    Window_InstallServices(WindowServices());
    ResetWindowMapState();
    g_GameHeader.newFormat = false;
    g_CameraManager.Clear();
    IO_Init();
  }
  static std::string Pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
  // A back buffer and client area of w x h showing a surface of aw x ah.
  static void Screen(int w, int h, int aw, int ah, bool keepAspect) {
    GR_SetWindowSize(w, h);
    s_ClientWidth = w;
    s_ClientHeight = h;
    g_AppSurfaceWidth = aw;
    g_AppSurfaceHeight = ah;
    g_GLDevice.keepAspectFlag = keepAspect;
  }
  // Slot and room view j show the view rectangle in the port, on the screen.
  void View(int j, std::vector<float> port, std::vector<float> view, float angle = 0, int surface = -1,
            int camera = -1) {
    // The slot carries the geometry and the room view the visible flag that the hit test needs, so
    // both are filled for the same j.
    Window_SetViewSlot(j, surface, camera, port[0], port[1], port[2], port[3], view[0], view[1], view[2], view[3],
                       angle);
    m_Room.views[j].visible = 1;
    m_Room.views[j].surfaceId = surface;
    g_RunRoom = &m_Room;
  }
  static std::string ToRoom(int slot, int wx, int wy) {
    // The odd start value shows up in the result when the mapping leaves its outputs alone, which
    // the test of unusable slots relies on.
    int x = -12345, y = -12345;
    Window_ToRoomCoords(slot, wx, wy, &x, &y);
    return Pair(x, y);
  }
  static std::string ToRoomAll(int wx, int wy) {
    int x = -12345, y = -12345;
    Window_ToRoomCoordsAll(wx, wy, &x, &y);
    return Pair(x, y);
  }
  static std::string FromRoom(int slot, float x, float y) {
    int wx, wy;
    Window_FromRoomCoords(slot, &wx, &wy, x, y);
    return Pair(wx, wy);
  }
  // View points g_RunRoom here; TearDown clears the pointer before the fixture, and this room with
  // it, is destroyed.
  CRoom m_Room;
};

TEST_F(WindowMap, KeepAspectLetterboxesTheSurfaceInTheBackBuffer) {
  const struct {
    int w, h, aw, ah;
    bool keep, inUse;
    // Left, top, right and bottom edges, not a size. For 1000x500 the height limits the scale: 640
    // * 500 / 480 is 666 wide, leaving 166 on the left and a right edge of 166 + 666 = 832.
    int rect[4];
  } cases[] = {
      {1000, 500, 640, 480, true, true, {166, 0, 832, 500}},   // bars left and right
      {640, 960, 640, 480, true, true, {0, 240, 640, 720}},    // bars above and below
      {1000, 500, 640, 480, false, true, {0, 0, 1000, 500}},   // stretched
      {1000, 500, 640, 480, true, false, {0, 0, 1000, 500}},   // no surface in use
      {1000, 500, 0, 480, true, true, {0, 0, 1000, 500}},      // a surface without size
  };
  for (const auto& c : cases) {
    Screen(c.w, c.h, c.aw, c.ah, c.keep);
    g_AppSurfaceInUse = c.inUse;
    int r[4];
    Window_GetAppSurfaceRect(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(c.rect, c.rect + 4)) << c.w << "x" << c.h;
  }
  // Neither Screen nor ResetWindowMapState touches this flag, and the last case is not the one
  // that clears it, so it is set back here for the tests that follow.
  g_AppSurfaceInUse = true;
}

TEST_F(WindowMap, APointInTheBarMapsLeftOfTheSurfaceButTruncatesTowardZero) {
  // The mapping divides by 1000 - 2 * 166 = 668, not by the 666 of the surface rectangle. So 833
  // gives 667 * 640 / 668 = 639.04, still the last column, where 666 would give 640.
  Screen(1000, 500, 640, 480, true);
  View(0, {0, 0, 640, 480}, {0, 0, 640, 480});
  // 640 surface pixels over the 668 window pixels between the bars of 166.
  EXPECT_EQ(ToRoom(0, 100, 250), "-63,240");
  EXPECT_EQ(Window_FindViewAtPoint(100, 250), -1);
  EXPECT_EQ(ToRoom(0, 165, 250), "0,240");  // -0.96 of a surface pixel
  EXPECT_EQ(Window_FindViewAtPoint(165, 250), 0);
  EXPECT_EQ(ToRoom(0, 833, 499), "639,479");
}

TEST_F(WindowMap, OverlappingPortsGiveTheHigherSlot) {
  View(0, {0, 0, 640, 480}, {0, 0, 640, 480});
  View(1, {0, 0, 640, 480}, {1000, 0, 640, 480});
  EXPECT_EQ(Window_FindViewAtPoint(10, 20), 1);
  EXPECT_EQ(ToRoomAll(10, 20), "1010,20");
  m_Room.views[1].visible = 0;  // only drawn views count
  EXPECT_EQ(Window_FindViewAtPoint(10, 20), 0);
  EXPECT_EQ(ToRoomAll(10, 20), "10,20");
  // This port covers the point too, so a search that went past the room's eight views would answer
  // 9.
  Window_SetViewSlot(9, -1, -1, 0, 0, 640, 480, 0, 0, 64, 48, 0);  // slots above 7 never take part
  EXPECT_EQ(Window_FindViewAtPoint(10, 20), 0);
}

TEST_F(WindowMap, NoHitKeepsTheMappingOfTheLowestView) {
  View(0, {0, 0, 320, 240}, {0, 0, 320, 240});
  View(3, {320, 0, 320, 240}, {500, 0, 320, 240});
  EXPECT_EQ(Window_FindViewAtPoint(100, 400), -1);
  // View 3 would have given 100 - 320 + 500 = 280 for x, so the result shows which view was used
  // last.
  EXPECT_EQ(ToRoomAll(100, 400), "100,400");  // through view 0, tried last
}

TEST_F(WindowMap, TurnedViewsMapIntoTheRoomAndBack) {
  View(0, {0, 0, 640, 480}, {0, 0, 640, 480}, 90);
  EXPECT_EQ(ToRoom(0, 320, 240), "320,240");  // the centre stays
  // At 90 degrees, 100 pixels right of the centre in the window become 100 units down in the room.
  EXPECT_EQ(ToRoom(0, 420, 240), "320,340");
  EXPECT_EQ(FromRoom(0, 320, 340), "420,240");
  View(1, {0, 0, 640, 480}, {100, 50, 640, 480}, 30);
  for (int wx : {0, 17, 320, 601})
    for (int wy : {0, 99, 479}) {
      // Room positions come back as whole numbers, so the way back starts from a slightly shifted
      // point and may miss by a pixel.
      int x = 0, y = 0, bx = 0, by = 0;
      Window_ToRoomCoords(1, wx, wy, &x, &y);
      Window_FromRoomCoords(1, &bx, &by, (float)x, (float)y);
      EXPECT_NEAR(bx, wx, 1) << wx << "," << wy;
      EXPECT_NEAR(by, wy, 1) << wx << "," << wy;
    }
}

TEST_F(WindowMap, CameraViewsMapThroughTheCameraBothWays) {
  g_GameHeader.newFormat = true;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->SetViewX(100);
  camera->SetViewY(50);
  camera->SetViewWidth(320);
  camera->SetViewHeight(240);
  camera->SetViewAngle(20);
  camera->MarkViewDirty();
  View(0, {0, 0, 640, 480}, {100, 50, 320, 240}, 0, -1, camera->GetID());
  // The view centre is 100 + 320 / 2 and 50 + 240 / 2; the camera's turn of 20 degrees leaves it
  // in place.
  EXPECT_EQ(ToRoom(0, 320, 240), "260,170");  // port centre, view centre
  // The mapping itself brings a dirty camera up to date, so callers need not do it first.
  EXPECT_FALSE(camera->IsViewDirty());
  for (int wx : {5, 320, 600})
    for (int wy : {7, 400}) {
      int x = 0, y = 0, bx = 0, by = 0;
      Window_ToRoomCoords(0, wx, wy, &x, &y);
      Window_FromRoomCoords(0, &bx, &by, (float)x, (float)y);
      // Losing up to one room unit on each axis costs, after the turn, about 2 * (0.94 + 0.34) =
      // 2.6 window pixels.
      EXPECT_NEAR(bx, wx, 3) << wx << "," << wy;  // the room is twice as coarse as the port
      EXPECT_NEAR(by, wy, 3) << wx << "," << wy;
    }
}

TEST_F(WindowMap, ASlotWhoseCameraIsGoneGivesThePortRelativePosition) {
  g_GameHeader.newFormat = true;
  View(2, {100, 50, 200, 100}, {0, 0, 400, 200}, 0, -1, 42);
  // Only the port's corner is taken off: 150 - 100 and 70 - 50. The view's scale of 2 is not
  // applied, or this would be 100,40.
  EXPECT_EQ(ToRoom(2, 150, 70), "50,20");
  EXPECT_EQ(FromRoom(2, 12.4f, 7.6f), "12,8");  // no camera: the rounded point
}

TEST_F(WindowMap, ViewsDrawnToSurfacesMapWithTheRoomScale) {
  m_Room.width = 1280;
  m_Room.height = 960;
  View(0, {0, 0, 640, 480}, {0, 0, 640, 480}, 0, 3);
  EXPECT_EQ(Window_FindViewAtPoint(100, 50), -1);
  // With no view hit on the screen, the room is stretched over the whole surface: 1280 / 640
  // doubles both coordinates.
  EXPECT_EQ(ToRoomAll(100, 50), "200,100");
  Screen(1000, 500, 640, 480, true);  // and between the bars
  // Bars come off before scaling: (500 - 166) * 1280 / 668 = 640 and 250 * 960 / 500 = 480.
  EXPECT_EQ(ToRoomAll(500, 250), "640,480");
  g_RunRoom = nullptr;
  EXPECT_EQ(ToRoomAll(500, 250), "334,250");  // no room: only the bars come off
}

TEST_F(WindowMap, SlotsTheMappingCannotUseLeaveTheOutputs) {
  View(1, {0, 0, 0, 480}, {0, 0, 640, 480});       // zero port
  View(2, {0, 0, 640, 480}, {0, 0, 0, 480});       // zero view
  Window_SetViewSlot(3, -1, -1, 0, 0, 640, 480, 0, 0, 640, 480, 0);
  Window_ClearViewSlot(3);
  for (int slot : {-1, 1, 3, 32, 1000}) EXPECT_EQ(ToRoom(slot, 10, 10), "-12345,-12345") << slot;
  // Towards the window an unusable slot still writes the rounded point. Halves go to the even
  // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  for (int slot : {-1, 2, 3, 32}) EXPECT_EQ(FromRoom(slot, 2.5f, 3.5f), "2,4") << slot;
  Window_SetViewSlot(40, -1, -1, 0, 0, 1, 1, 0, 0, 1, 1, 0);  // ignored
  EXPECT_EQ(Window_GetViewSlot(40), nullptr);
}

TEST_F(WindowMap, AClientAreaWithoutSizeMapsAtScaleOne) {
  View(0, {0, 0, 640, 480}, {0, 0, 640, 480});
  // The back buffer keeps its 640x480; only the client area, a divisor of the mapping, drops to
  // zero.
  s_ClientWidth = s_ClientHeight = 0;
  EXPECT_EQ(ToRoom(0, 30, 40), "30,40");
}

TEST_F(WindowMap, DeviceMousePositionsGoThroughTheViews) {
  g_InputState.deviceX[0] = 30;
  g_InputState.deviceY[0] = 40;
  EXPECT_EQ(Pair(Window_GetDeviceMouseX(0), Window_GetDeviceMouseY(0)), "30,40");  // no room: raw
  View(0, {0, 0, 640, 480}, {200, 100, 320, 240});
  // Port pixels are halved into the view and its corner added: 200 + 30 / 2 and 100 + 40 / 2. The
  // plain mouse getters below stay at the window position.
  EXPECT_EQ(Pair(Window_GetDeviceMouseX(0), Window_GetDeviceMouseY(0)), "215,120");
  EXPECT_EQ(Pair(Window_GetMouseX(), Window_GetMouseY()), "30,40");
  for (int device : {-1, 10}) EXPECT_EQ(Pair(Window_GetDeviceMouseX(device), Window_GetDeviceMouseY(device)), "0,0");
}

TEST_F(WindowMap, ColourCaptionAndRectangle) {
  Window_SetColour(0x00ABCDEF);
  EXPECT_EQ(Window_GetColour(), 0xABCDEFu);
  Window_SetColour(0x12345678);
  // The top byte is dropped; only the low 24 bits are kept.
  EXPECT_EQ(Window_GetColour(), 0x345678u);
  Window_SetCaption("");
  ASSERT_NE(Window_GetCaption(), nullptr);
  EXPECT_STREQ(Window_GetCaption(), "");
  // A null caption is kept as an empty string and still sent to the title service, hence two empty
  // titles in the log. Only Window_FreeCaption makes the getter return null.
  Window_SetCaption(nullptr);
  EXPECT_STREQ(Window_GetCaption(), "");
  Window_SetCaption("Mapped");
  EXPECT_STREQ(Window_GetCaption(), "Mapped");
  Window_SetRectangle(5, 6, 70, 80);
  EXPECT_EQ(s_Calls, (std::vector<std::string>{"title ", "title ", "title Mapped", "position 5,6", "size 70,80"}));
  Window_FreeCaption();
  EXPECT_EQ(Window_GetCaption(), nullptr);
}

}  // namespace

}  // namespace window_map_test
