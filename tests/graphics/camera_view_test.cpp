// The 2D camera cache, cameras set to a rectangle, and the per-frame view update: legacy
// following, window-view slots and port scales.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "lang/js_test_support.h"
#include "runner/room.h"
#include "runner/run.h"
#include "support/gl_fake.h"
#include "value/game_header.h"
#include "vm/compare.h"

namespace {

// Drives Camera_SetViewFromRect and View_UpdateFollowing on a room held by the fixture, then reads
// the results back from cache slots, cameras, room views and window slots. All of these depend on
// globals: the frame counter stamps cache slots, and the surface size and ports give the port
// scales. SetUp therefore gives each test a 640 x 480 room, a 1280 x 480 surface and an empty
// cache, and TearDown puts the globals back. Tests of the per-frame update must point g_RunRoom at
// m_Room before calling it.
class CameraViewTest : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    g_GLDevice = GLDevice();
    g_GLDevice.deviceExists = true;
    Matrix_Reset();
    CameraCache_Reset();
    g_FrameCounter = 1;
    m_Room.width = 640;
    m_Room.height = 480;
    m_Room.viewsEnabled = 1;
    g_GameHeader.newFormat = false;
    g_PortScaleX = g_PortScaleY = 1.0f;
    g_AppSurfaceWidth = 1280, g_AppSurfaceHeight = 480;
  }

  void TearDown() override {
    // m_Room dies with the fixture, so the global pointer to it has to go first.
    g_RunRoom = nullptr;
    g_CameraManager.Clear();
    CInstance_FreeAll();
    g_DefaultCameraId = -1;
    CameraCache_Reset();
    g_FrameCounter = 0;
    Window_ClearAllViewSlots();
    g_GameHeader = GameHeaderValues();
    g_AppSurfaceWidth = 640, g_AppSurfaceHeight = 480;
    g_PortScaleX = g_PortScaleY = 1.0f;
    Matrix_Reset();
    g_GLDevice = GLDevice();
    JSTest::TearDown();
  }

  // A lastUsed of -1 marks an empty slot, so the count shows whether a call hit the cache or
  // stored a new rectangle.
  static int32_t FilledSlots() {
    int32_t n = 0;
    for (int32_t k = 0; k < kCameraCacheSlots; ++k) n += CameraCache_GetSlot(k)->lastUsed != -1;
    return n;
  }

  // Registering the instance in the id map is what lets a view or camera find its target by a
  // number such as 100001.
  CInstance* Instance(int32_t id, float x, float y) {
    CInstance* i = CInstance_New(id, -1, false, x, y);
    i->flags &= ~INSTFLAG_BBOX_DIRTY;
    InstanceMap_Add(id, i);
    GlobalRoots_Add(i);
    return i;
  }

  // Sets up a view with no speed limit (-1), no surface and no camera. Position, port and followed
  // object keep their earlier values, so a test that reuses a view must set those it depends on.
  RoomView& View(int32_t k, float w, float h) {
    RoomView& v = m_Room.views[k];
    v.visible = 1;
    v.wview = w, v.hview = h;
    v.hspeed = v.vspeed = -1;
    v.hborder = v.vborder = 32;
    v.surfaceId = v.cameraId = -1;
    return v;
  }

  CRoom m_Room;
  GLFakeScope m_Fake;
};

TEST_F(CameraViewTest, OneRectangleSetTwiceIsBuiltOnceAndNearlyEqualOnesShareIt) {
  CCamera* camera = g_CameraManager.CreateCamera();
  Camera_SetViewFromRect(camera, 10, 20, 320, 240, 0);
  EXPECT_EQ(FilledSlots(), 1);
  Matrix44 built;
  camera->GetViewMatrix(built);
  camera->view = Matrix44{};  // a rebuild would put the matrix back; a cache hit copies it
  Camera_SetViewFromRect(camera, 10, 20, 320, 240, 0);
  EXPECT_EQ(FilledSlots(), 1);
  EXPECT_EQ(camera->view.m[0], built.m[0]);
  const double e = MathEpsilon;
  // Half an epsilon on two values at once still counts as the same rectangle, so the comparison is
  // made per value and not exactly.
  Camera_SetViewFromRect(camera, 10 + (float)(e / 2), 20, 320, 240, (float)(e / 2));
  EXPECT_EQ(FilledSlots(), 1) << "within the epsilon";
  Camera_SetViewFromRect(camera, 10, 20, 320 + (float)(e * 4), 240, 0);
  EXPECT_EQ(FilledSlots(), 2) << "beyond the epsilon";
  // A miss builds from the values passed in, so the camera gets the new width and not the 320 of
  // its near neighbour.
  EXPECT_EQ(camera->viewWidth, 320 + (float)(e * 4));
}

TEST_F(CameraViewTest, ASeventeenthRectangleReplacesTheSlotUsedLongestAgoTiesToTheLowest) {
  CCamera* camera = g_CameraManager.CreateCamera();
  struct Case {
    const char* what;
    // The frame in which each slot is filled, by slot index; the array length ties the cases to a
    // cache of sixteen.
    int32_t stamps[kCameraCacheSlots];
    int32_t frame;
    int32_t replaced;  // -1: nothing stored
  };
  const Case cases[] = {
      {"all of one frame: the lowest", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 5, 0},
      {"the oldest", {9, 9, 9, 3, 9, 9, 9, 9, 9, 2, 9, 9, 9, 9, 9, 9}, 9, 9},
      {"two oldest: the lower", {9, 4, 9, 9, 9, 9, 9, 4, 9, 9, 9, 9, 9, 9, 9, 9}, 9, 1},
      {"slots of later frames do not qualify", {9, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}, 10, 0},
      {"none qualifies", {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}, 10, -1},
  };
  for (const Case& c : cases) {
    CameraCache_Reset();
    for (int32_t k = 0; k < kCameraCacheSlots; ++k) {
      // The counter is set before each call because the call stamps the slot with it. Using k as x
      // keeps the rectangles distinct and later identifies what each slot holds.
      g_FrameCounter = c.stamps[k];
      Camera_SetViewFromRect(camera, (float)k, 0, 100, 100, 0);
    }
    ASSERT_EQ(FilledSlots(), kCameraCacheSlots) << c.what;
    g_FrameCounter = c.frame;
    // An x of 500 matches none of the stored 0 to 15, so this must be a miss on a full cache. In
    // the second case the stamps 3 and 2 are the oldest, and slot 9 with 2 gives way.
    Camera_SetViewFromRect(camera, 500, 0, 100, 100, 0);
    for (int32_t k = 0; k < kCameraCacheSlots; ++k) {
      const CameraCacheSlot* slot = CameraCache_GetSlot(k);
      // With -1 no index matches, so every slot has to keep its rectangle and stamp. A stamp equal
      // to the current frame still qualifies, as the first case shows.
      const bool replaced = k == c.replaced;
      EXPECT_EQ(slot->camera.viewX, replaced ? 500.0f : (float)k) << c.what << ", slot " << k;
      EXPECT_EQ(slot->lastUsed, replaced ? c.frame : c.stamps[k]) << c.what << ", slot " << k;
    }
  }
}

TEST_F(CameraViewTest, ATiltedCameraKeepsItsRectangleAndIsNotCached) {
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewX = 7;
  Matrix44 tilted = kIdentityMatrix;
  // This one element outside the 2D plane is enough to make Is2D false, which the assertion below
  // confirms before the rectangle is set.
  tilted.m[2] = 0.5f;
  camera->SetViewMatrix(tilted);
  ASSERT_FALSE(camera->Is2D());
  Camera_SetViewFromRect(camera, 10, 20, 320, 240, 0);
  EXPECT_EQ(camera->viewX, 7.0f);
  EXPECT_EQ(FilledSlots(), 0);
  float rect[5];
  // The rectangle still reaches the graphics state although the camera refuses it: x is at index 0
  // and the width at index 2.
  GR_GetViewRect(rect);
  EXPECT_EQ(rect[0], 10.0f);
  EXPECT_EQ(rect[2], 320.0f);
}

TEST_F(CameraViewTest, LegacyViewsFollowTheirObjectInsideTheRoom) {
  struct Case {
    const char* what;
    float viewWidth, oldX;
    int32_t border, speed;
    float targetX;
    std::vector<float> xs;  // xview after each frame
  };
  // Worked for the 200-wide views: centring on 300 gives 300 - 100 = 200. With a border of 32 the
  // goal is 300 + 32 - 200 = 132, approached 4 a frame. A target at 10 asks for 10 - 32 = -22,
  // held to 0. The 800-wide view ends at 640 - 800 = -160, so the right-edge limit wins over the
  // left.
  const Case cases[] = {
      {"a border of half the width centres", 200, 0, 100, -1, 300, {200}},
      {"a border over half the width centres", 200, 0, 150, -1, 300.5f, {200}},
      {"800 wide in a 640 room", 800, 0, 32, -1, 300, {-160}},
      {"speed 4 after a 100-pixel jump", 200, 0, 32, 4, 300, {4, 8, 12}},
      {"clamped at the left edge", 200, 100, 32, -1, 10, {0}},
  };
  g_RunRoom = &m_Room;
  CInstance* target = Instance(100001, 0, 100);
  for (const Case& c : cases) {
    RoomView& v = View(0, c.viewWidth, 200);
    v.xview = c.oldX;
    v.hborder = c.border;
    v.hspeed = c.speed;
    v.object = 100001;
    target->x = c.targetX;
    // The view's position carries over from frame to frame, which is how the speed-limited case
    // adds up.
    for (size_t f = 0; f < c.xs.size(); ++f) {
      View_UpdateFollowing();
      EXPECT_EQ(v.xview, c.xs[f]) << c.what << ", frame " << f;
    }
  }
}

TEST_F(CameraViewTest, AFollowedObjectWithoutALiveInstanceLeavesTheViewWhereItIs) {
  g_RunRoom = &m_Room;
  // At (600, 400) the target lies well outside the view, so following it by mistake would move the
  // view and fail the checks.
  CInstance* target = Instance(100003, 600, 400);
  target->flags |= INSTFLAG_DEACTIVATED;
  RoomView& v = View(0, 200, 200);
  v.xview = 50, v.yview = 60;
  // In turn: an instance that exists but is deactivated, an instance id nobody registered, and a
  // small object number with no instances.
  for (int32_t object : {100003, 100099, 3}) {
    v.object = object;
    View_UpdateFollowing();
    EXPECT_EQ(v.xview, 50.0f) << object;
    EXPECT_EQ(v.yview, 60.0f) << object;
  }
}

TEST_F(CameraViewTest, VisibleViewsTakeTheirSlotsAndThePortsTheirScale) {
  g_RunRoom = &m_Room;
  RoomView& left = View(0, 320, 240);
  left.xport = 100, left.yport = 0, left.wport = 320, left.hport = 240;
  // Index 2 leaves a gap on purpose: window slots go by view index and are not packed together.
  RoomView& right = View(2, 320, 240);
  right.xview = 320;
  right.xport = 420, right.yport = 0, right.wport = 320, right.hport = 240;
  View_UpdateFollowing();
  // the ports span 100..740: 640 wide onto a 1280-wide surface
  EXPECT_EQ(g_PortScaleX, 2.0f);
  // Vertically the ports span 240 onto a surface height of 480.
  EXPECT_EQ(g_PortScaleY, 2.0f);
  EXPECT_TRUE(Window_GetViewSlot(0)->used);
  EXPECT_FALSE(Window_GetViewSlot(1)->used);
  EXPECT_TRUE(Window_GetViewSlot(2)->used);
  EXPECT_EQ(Window_GetViewSlot(2)->viewX, 320.0f);
  EXPECT_EQ(Window_GetViewSlot(2)->portX, 420.0f);

  // With no visible view there is no port span to divide by, so the previous scale has to survive
  // while the slots are emptied.
  right.visible = 0;
  left.visible = 0;
  View_UpdateFollowing();
  EXPECT_FALSE(Window_GetViewSlot(0)->used);
  EXPECT_EQ(g_PortScaleX, 2.0f) << "no port, no new scale";

  // Making the view visible again separates the two switches: the room's own setting alone must
  // keep the slot empty.
  left.visible = 1;
  m_Room.viewsEnabled = 0;
  View_UpdateFollowing();
  EXPECT_FALSE(Window_GetViewSlot(0)->used) << "views off clear the slots";
}

TEST_F(CameraViewTest, NewFormatViewsUpdateTheirCamerasAsTheCurrentView) {
  g_GameHeader.newFormat = true;
  g_RunRoom = &m_Room;
  CInstance* target = Instance(100001, 500, 100);
  (void)target;
  CCamera* camera = g_CameraManager.CreateCamera();
  // A border of 100 is half the width of 200, so the camera centres on the target: 500 - 100 =
  // 400, inside the room's limit of 640 - 200 = 440.
  camera->viewWidth = 200, camera->viewHeight = 100, camera->speedX = -1, camera->borderX = 100;
  camera->target = 100001;
  RoomView& v = View(1, 200, 100);
  // The view names its camera by id; this link is what brings the camera into the update.
  v.cameraId = camera->GetID();
  View_UpdateFollowing();
  EXPECT_EQ(camera->viewX, 400.0f);
  EXPECT_EQ(v.xview, 0.0f) << "the view's own fields are the camera's business";
}

}  // namespace
