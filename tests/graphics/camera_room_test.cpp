// Room cameras in a game loaded and played by the real loader and frame loop: the default
// camera and one per view at load, a live room's temporary copies, their release when the
// room ends unless it is persistent, and the outside-view events the cameras' areas give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_loop.h"
#include "graphics/camera.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"

namespace {

using game_run_test::GameRun;

const char kGame[] = R"(.game name=cams format=2 speed=0
.object a
.event step
.room r0 width=320 height=240
.instance a x=0 y=0 id=100001
.room r1 width=640 height=480
)";

class RoomCameras : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    Camera_InstallRoomHooks();
  }
  void TearDown() override {
    GameRun::TearDown();
    Room_SetCameraHooks(RoomCameraHooks());
    g_CameraManager.Clear();
    g_CameraManager.searchStart = 0;
    g_DefaultCameraId = -1;
  }

  static std::vector<int32_t> ViewCameras(const CRoom* room) {
    std::vector<int32_t> ids;
    for (const RoomView& v : room->views) ids.push_back(v.cameraId);
    return ids;
  }
  static int32_t CameraCount() {
    int32_t n = 0;
    for (int32_t i = 0; i < g_CameraManager.capacity; ++i) n += g_CameraManager.slots[i] != nullptr;
    return n;
  }
  // Leaves the first room for the second in the first frame's step.
  void GoToSecondRoom() {
    On("Object_a_Step_0", [](CInstance*) { Command_RoomGoto(1); });
    Frames(1);
    ASSERT_EQ(g_RoomIndex, 1);
  }
};

TEST_F(RoomCameras, LoadingMakesTheDefaultThenOnePerViewAndLaterCamerasGoAbove) {
  ASSERT_TRUE(Load(kGame));
  EXPECT_EQ(g_DefaultCameraId, 0);
  EXPECT_EQ(ViewCameras(Room_GetTemplate(0)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ViewCameras(Room_GetTemplate(1)), (std::vector<int32_t>{9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(g_CameraManager.searchStart, 16);
  CCamera* view = g_CameraManager.FindCamera(1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetViewSpeedX(), -1.0f);  // the builder's views have speed -1
  EXPECT_EQ(view->GetViewAngle(), 0.0f);
  EXPECT_EQ(view->GetViewWidth(), 320.0f);
  EXPECT_FALSE(view->temporary);
  EXPECT_EQ(g_CameraManager.Validate(), 0);
}

TEST_F(RoomCameras, ALiveRoomMovesTemporaryCopiesThatGoWithIt) {
  ASSERT_TRUE(Load(kGame));
  Run_Start();
  std::vector<int32_t> live = ViewCameras(g_RunRoom);
  for (int32_t v = 0; v < kRoomViews; ++v) {
    CCamera* copy = g_CameraManager.FindCamera(live[v]);
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(live[v], 16);
    EXPECT_TRUE(copy->temporary);
    EXPECT_EQ(g_CameraManager.quickList[1 + v], copy);
  }
  EXPECT_EQ(g_CameraManager.quickList[0], g_CameraManager.FindCamera(g_DefaultCameraId));
  EXPECT_NE(g_CameraManager.scriptInstance, nullptr);

  GoToSecondRoom();
  // The first room's copies went, and the second room's took their slots.
  EXPECT_EQ(CameraCount(), 1 + 2 * kRoomViews + kRoomViews);
  EXPECT_EQ(ViewCameras(g_RunRoom), live);
  for (int32_t id : live) EXPECT_EQ(g_CameraManager.FindCamera(id)->GetViewWidth(), 640.0f) << id;
  for (int32_t id = 0; id <= 16; ++id) EXPECT_FALSE(g_CameraManager.FindCamera(id)->temporary) << id;
  EXPECT_NE(g_CameraManager.scriptInstance, nullptr);
  EXPECT_EQ(g_CameraManager.Validate(), 0);
}

TEST_F(RoomCameras, APersistentRoomKeepsItsCopies) {
  std::string source = kGame;
  source.replace(source.find(".room r0 "), 9, ".room r0 persistent=1 ");
  ASSERT_TRUE(Load(source));
  Run_Start();
  std::vector<int32_t> live = ViewCameras(g_RunRoom);
  GoToSecondRoom();
  EXPECT_EQ(CameraCount(), 1 + 2 * kRoomViews + 2 * kRoomViews);
  for (int32_t id : live) {
    CCamera* kept = g_CameraManager.FindCamera(id);
    ASSERT_NE(kept, nullptr) << id;
    EXPECT_TRUE(kept->persistentRoom);
    EXPECT_EQ(kept->GetViewWidth(), 320.0f);
  }
}

// A view's outside event follows what its camera shows, turned cameras with the precise test.
TEST_F(RoomCameras, OutsideViewEventsUseTheViewsCamera) {
  ASSERT_TRUE(Load(R"(.game name=cams format=2 speed=0
.object a
.event other 40
.room r0 width=640 height=480
.instance a x=50 y=50 id=100001
.instance a x=5 y=5 id=100002
)"));
  Run_Start();
  g_RunRoom->viewsEnabled = true;
  g_RunRoom->views[0].visible = 1;
  CCamera* camera = g_CameraManager.FindCamera(g_RunRoom->views[0].cameraId);
  ASSERT_NE(camera, nullptr);
  struct Row {
    float x, y, w, h, angle;
    std::vector<std::string> outside;
  };
  const Row rows[] = {
      {0, 0, 640, 480, 0, {}},
      {200, 0, 100, 100, 0, {"Object_a_Other_40 100001", "Object_a_Other_40 100002"}},
      {0, 0, 100, 100, 0, {}},
      {0, 0, 100, 100, 45, {"Object_a_Other_40 100002"}},  // (5, 5) is in the box but not the turned square
      {-40, 0, 200, 100, 30, {}},  // turned the other way (5, 5) would be outside
      {-40, 0, 200, 100, -30, {"Object_a_Other_40 100002"}},
  };
  for (const Row& r : rows) {
    camera->SetViewX(r.x), camera->SetViewY(r.y), camera->SetViewWidth(r.w), camera->SetViewHeight(r.h);
    camera->SetViewAngle(r.angle);
    camera->MarkViewDirty();
    ClearTrace();
    Frames(1);
    EXPECT_EQ(Trace(), r.outside) << r.x << " " << r.angle;
  }
  // A view whose camera is gone shows nothing: every instance is outside it.
  g_RunRoom->views[0].cameraId = -1;
  ClearTrace();
  Frames(1);
  EXPECT_EQ(Trace().size(), 2u);
}

TEST(CameraRoomRect, ACameraShowsItsRectangleWithTheRoomTurnedAgainstItsAngle) {
  for (float angle : {0.0f, 30.0f, 300.0f}) {
    CCamera camera;
    camera.Init();
    camera.SetViewX(10), camera.SetViewY(20), camera.SetViewWidth(200), camera.SetViewHeight(100);
    camera.SetViewAngle(angle);
    camera.Rebuild();
    float r[5];
    camera.GetRoomRect(r);
    EXPECT_NEAR(r[0], 10, 1e-3) << angle;
    EXPECT_NEAR(r[1], 20, 1e-3) << angle;
    EXPECT_NEAR(r[2], 200, 1e-3) << angle;
    EXPECT_NEAR(r[3], 100, 1e-3) << angle;
    EXPECT_NEAR(r[4], angle == 0.0f ? 0.0f : 360.0f - angle, 1e-3) << angle;
    camera.Destroy();
  }
}

}  // namespace
