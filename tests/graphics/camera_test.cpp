// Cameras: ids and lookup, following, hooks, matrices and Apply on the fake GL, the room
// cameras, the saved-game block and the hooks' lifetime under the collector.
#include "graphics/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "buffer/buffer.h"
#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "lang/js_call.h"
#include "lang/js_test_support.h"
#include "runner/room.h"
#include "runner/run.h"
#include "support/gl_fake.h"

namespace {

// Drives the camera class and its manager directly, without the script layer, and checks their
// fields, the view the graphics code ends up with and which objects survive a collection. A camera
// belongs to the manager that made it and is named by its slot number, so most tests create one,
// set fields, call Update, Rebuild or Apply and look at the effect. The global manager, the
// running room, the matrices and the device are shared state, which the fixture sets up and puts
// back around each test. The saved-camera tests add a buffer that is written, rewound and read
// again.
int32_t g_SeenEventObject = -2;
int32_t g_HookRuns = 0;
// Notes the event object as it stands during the call, because the runner puts the old value back
// afterwards and nothing could be seen then. The start value -2 differs from both a camera id and
// the -1 of no object.
void RecordingHook(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  g_SeenEventObject = g_CurrentEvent.object;
  ++g_HookRuns;
}

class CameraTest : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    g_GLDevice = GLDevice();
    g_GLDevice.deviceExists = true;
    // The matrices are global, so a view applied by an earlier test would otherwise show in
    // ViewRect.
    Matrix_Reset();
    // The following and perspective tests work out their expected numbers from this 1000 by 800
    // room.
    m_Room.width = 1000;
    m_Room.height = 800;
  }

  void TearDown() override {
    // The room is a member of this fixture, so the global pointer has to go before the fixture
    // does. The search start and the default id are reset as well, since the tests count on ids
    // being handed out from 0.
    g_RunRoom = nullptr;
    g_CameraManager.Clear();
    CInstance_FreeAll();  // the test's instances and the shared prototype
    g_CameraManager.searchStart = 0;
    g_DefaultCameraId = -1;
    Matrix_Reset();
    g_GLDevice = GLDevice();
    JSTest::TearDown();
  }

  CInstance* Instance(int32_t id, float x, float y) {
    CInstance* i = CInstance_New(id, -1, false, x, y);
    i->flags &= ~INSTFLAG_BBOX_DIRTY;
    // Cameras name their target by id, so the instance must be in the map to be found by Update.
    InstanceMap_Add(id, i);
    // The test holds just a raw pointer, which the collector doesn't see. The root keeps the
    // instance alive through a collection.
    GlobalRoots_Add(i);
    m_Instances.push_back(i);
    return i;
  }

  // Makes a new function object on each call, so tests can tell by its address whether a hook kept
  // the same one.
  static RValue Method() { return JS_ObjectValue(JS_NewBuiltinFunction(RecordingHook, 0, false), 0); }

  // Gives x, y, width, height and angle as the graphics code reports them after Apply, not as the
  // camera's own fields hold them.
  static std::vector<float> ViewRect() {
    float r[5];
    GR_GetViewRect(r);
    return {r[0], r[1], r[2], r[3], r[4]};
  }

  CRoom m_Room;
  std::vector<CInstance*> m_Instances;
  GLFakeScope m_Fake;
};

// --- ids ----------------------------------------------------------------------------------

TEST_F(CameraTest, IdsAreSlotsAndTheTableDoubles) {
  // A manager of its own, so the slots and the capacity start fresh whatever the global one holds.
  CCameraManager manager;
  EXPECT_EQ(manager.capacity, 1);
  // The capacity after each camera. The table grows when it is full: the second camera takes it
  // from 1 to 2, the third to 4, the fourth still fits and the fifth takes it to 8.
  const int32_t capacities[] = {1, 2, 4, 4, 8};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(manager.CreateCamera()->GetID(), i);
    EXPECT_EQ(manager.capacity, capacities[i]) << "after camera " << i;
  }
  EXPECT_EQ(manager.Validate(), 0);
}

TEST_F(CameraTest, AFreedIdIsReusedOnlyAtOrAboveSearchStart) {
  CCameraManager manager;
  for (int i = 0; i < 4; ++i) manager.CreateCamera();
  // Slots 0 to 3 are full. Freeing 1 leaves a hole below the start, so the next camera gets the
  // new slot 4, while freeing 3 leaves a hole that is taken again.
  manager.searchStart = 2;
  manager.DestroyCamera(1);
  EXPECT_EQ(manager.CreateCamera()->GetID(), 4);
  manager.DestroyCamera(3);
  EXPECT_EQ(manager.CreateCamera()->GetID(), 3);
  EXPECT_EQ(manager.Validate(), 0);
}

TEST_F(CameraTest, MinusOneAndDestroyedIdsFindNothingEvenFromTheQuickList) {
  g_RunRoom = &m_Room;
  CCameraManager& manager = g_CameraManager;
  g_DefaultCameraId = manager.CreateCamera()->GetID();
  CCamera* view = manager.CreateCamera();
  m_Room.views[0].cameraId = view->GetID();
  // The quick list holds the default camera first and then one entry per view, view v at 1 + v. It
  // is a copy, so it has to be refreshed after a view is given its camera.
  manager.RefreshQuickList();
  EXPECT_EQ(manager.quickList[0]->GetID(), g_DefaultCameraId);
  EXPECT_EQ(manager.quickList[1], view);
  EXPECT_EQ(manager.FindCamera(-1), nullptr);
  // Destroying must also empty the quick list entry, or a lookup could return a pointer to a
  // camera that is gone.
  manager.DestroyCamera(view->GetID());
  EXPECT_EQ(manager.quickList[1], nullptr);
  EXPECT_EQ(manager.FindCamera(1), nullptr);
  EXPECT_EQ(manager.FindIndex(1), -1);
  EXPECT_EQ(manager.FindIndex(0), 0);
  EXPECT_EQ(manager.Validate(), 0);
}

// --- following ----------------------------------------------------------------------------

TEST_F(CameraTest, FollowingKeepsTheTargetInsideItsBorders) {
  struct Case {
    const char* what;
    float oldX, width, border, speed, targetX;
    float expectedX;
  };
  // The target is held between viewX + border and viewX + width - border. For a target at 500,
  // width 200 and border 32 the view goes to 500 + 32 - 200 = 332. In the band case 400 lies
  // between 332 and 468, so nothing moves. With a view of 1200 in a room of 1000 the right-hand
  // limit wins over zero and gives -200.
  const Case cases[] = {
      {"border twice the width centres", 0, 200, 100, -1, 500, 400},
      {"speed -1 jumps to the border", 0, 200, 32, -1, 500, 332},
      {"speed 0 never moves", 0, 200, 32, 0, 500, 0},
      {"speed 10 moves 10", 0, 200, 32, 10, 500, 10},
      {"moving left stops at the border", 300, 200, 32, -1, 310, 278},
      {"inside the band stays", 300, 200, 32, -1, 400, 300},
      {"a view wider than the room ends at room - width", 0, 1200, 32, -1, 100, -200},
      {"the position is floored", 0, 200, 32, -1, 500.9f, 332},
  };
  g_RunRoom = &m_Room;
  Instance(100001, 0, 0);
  for (const Case& c : cases) {
    // A new camera for each row, so the position reached in one row isn't the start of the next.
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = c.oldX, camera->viewWidth = c.width, camera->borderX = c.border, camera->speedX = c.speed;
    camera->viewHeight = 100;
    camera->target = 100001;
    m_Instances[0]->x = c.targetX;
    camera->Update();
    EXPECT_EQ(camera->viewX, c.expectedX) << c.what;
    // The target stays at y 0 and the vertical speed at its default, so a change here would mean
    // the axes are mixed up.
    EXPECT_EQ(camera->viewY, 0.0f) << c.what;
    EXPECT_FALSE(camera->IsViewDirty());
  }
}

TEST_F(CameraTest, AnObjectTargetOrAGoneInstanceIsNotFollowedWhenAbsentOrDestroyed) {
  g_RunRoom = &m_Room;
  CInstance* target = Instance(100002, 700, 0);
  // The instance is still in the map, so the lookup alone would find it; the flag has to stop the
  // following. Followed, the view would go to 700 - 200 = 500.
  target->flags |= INSTFLAG_DESTROYED;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewWidth = 200, camera->viewHeight = 100, camera->speedX = -1;
  camera->target = 100002;
  camera->Update();
  EXPECT_EQ(camera->viewX, 0.0f);
  camera->target = 5;  // an object index no object has
  camera->Update();
  EXPECT_EQ(camera->viewX, 0.0f);
}

TEST_F(CameraTest, AnUpdateHookReplacesFollowingEvenWhenItDoesNothing) {
  g_RunRoom = &m_Room;
  Instance(100001, 700, 0);
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewWidth = 200, camera->viewHeight = 100, camera->speedX = -1, camera->target = 100001;
  // Having a hook is enough to switch the built-in following off, even if the script can't be
  // found. Setting -1 brings it back, and the view then goes to 500.
  camera->SetUpdateScript(Real(7));  // no such script
  camera->Update();
  EXPECT_EQ(camera->viewX, 0.0f);
  camera->SetUpdateScript(Real(-1));
  camera->Update();
  EXPECT_EQ(camera->viewX, 500.0f);
}

TEST_F(CameraTest, AHookSeesTheCameraAsEventObjectAndTheOldValueComesBack) {
  g_RunRoom = &m_Room;
  g_CameraManager.CreateScriptInstance();
  CCamera* camera = g_CameraManager.CreateCamera();
  // The second camera is the one tested, so its id is 1 and can't be mistaken for a zero left in
  // the event object.
  camera = g_CameraManager.CreateCamera();
  RValue method = Method();
  camera->SetBeginScript(method);
  // A value that is no camera id here, so the check after the call can tell that the old event
  // object was restored.
  g_CurrentEvent.object = 42;
  g_HookRuns = 0;
  EXPECT_TRUE(camera->RunBeginScript());
  EXPECT_EQ(g_HookRuns, 1);
  EXPECT_EQ(g_SeenEventObject, camera->GetID());
  EXPECT_EQ(g_CurrentEvent.object, 42);
  EXPECT_FALSE(camera->RunEndScript());  // hook -1
  EXPECT_EQ(g_CurrentEvent.object, 42);
  g_CurrentEvent.object = -1;
}

TEST_F(CameraTest, AHookOfAnotherKindIsRefused) {
  CCamera* camera = g_CameraManager.CreateCamera();
  RValue text = Str("script");
  EXPECT_EQ(RaisedMessage([&] { camera->SetBeginScript(text); }), "camera_set_begin_script :: invalid script reference");
  EXPECT_EQ(RaisedMessage([&] { camera->SetUpdateScript(Kind(VALUE_UNDEFINED)); }),
            "camera_set_update_script :: invalid script reference");
  RValue_Release(&text);
  // An integer is a valid script reference as well as a real. It is kept as an integer, which is
  // why the next check reads v64 and not real.
  EXPECT_EQ(RaisedMessage([&] { camera->SetEndScript(Kind(VALUE_INT64, 3)); }), "");
  EXPECT_EQ(camera->GetEndScript()->v64, 3);
}

// --- matrices and Apply -------------------------------------------------------------------

TEST_F(CameraTest, ApplyMovesTheViewOnlyOnceTheCameraIsMarkedDirty) {
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewWidth = 640, camera->viewHeight = 480;
  camera->Rebuild();
  camera->Apply();
  std::vector<float> r = ViewRect();
  EXPECT_NEAR(r[0], 0, 1e-3);
  EXPECT_NEAR(r[2], 640, 1e-2);
  EXPECT_NEAR(r[3], 480, 1e-2);
  // The setter changes the field but not the matrices, so the next Apply still shows x = 0. After
  // MarkViewDirty, Apply rebuilds them first and the view moves to 100. Code that moves a camera
  // through the setter has to mark it too.
  camera->SetViewX(100);
  camera->Apply();
  EXPECT_NEAR(ViewRect()[0], 0, 1e-3);
  camera->MarkViewDirty();
  camera->Apply();
  EXPECT_NEAR(ViewRect()[0], 100, 1e-2);
  // The flip is made in the matrix that is sent, and the camera's own projection keeps its sign.
  Matrix44 sent;
  GetMatrix(MATRIX_PROJECTION, &sent);
  EXPECT_EQ(sent.m[5], -camera->projection.m[5]);  // y flipped for the back buffer
}

TEST_F(CameraTest, ARotatedCameraStays2DAndReportsItsAngle) {
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewWidth = 640, camera->viewHeight = 480, camera->angle = 30;
  camera->Rebuild();
  EXPECT_TRUE(camera->Is2D());
  camera->Apply();
  std::vector<float> r = ViewRect();
  EXPECT_NEAR(r[2], 640, 0.05);
  EXPECT_NEAR(r[3], 480, 0.05);
  // Read back from the clip square's vertical span, which turns the other way round.
  EXPECT_NEAR(r[4], 330, 0.01);
  // The camera turns about the middle of its rectangle, so the eye is still over 640 / 2 and 480 /
  // 2 after a turn of 30 degrees.
  Vector3 eye = camera->GetPosition();
  EXPECT_NEAR(eye.x, 320, 0.01);
  EXPECT_NEAR(eye.y, 240, 0.01);
  EXPECT_NEAR(eye.z, -16000, 0.5);
}

TEST_F(CameraTest, APerspectiveCameraIsNever2DAndViewsTheWholeRoom) {
  g_RunRoom = &m_Room;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewWidth = 640, camera->viewHeight = 480;
  Matrix44 perspective;
  Matrix_Perspective(&perspective, 1, 1, 1, 100);
  camera->SetProjMatrix(perspective);
  EXPECT_FALSE(camera->IsOrthographic());
  EXPECT_FALSE(camera->Is2D());
  // Forces a rebuild inside Apply, which must make a perspective matrix again instead of falling
  // back to a flat one.
  camera->MarkViewDirty();
  camera->Apply();  // rebuilds as a perspective camera
  EXPECT_FALSE(camera->Is2D());
  EXPECT_EQ(camera->projection.m[11], 1.0f);
  // A perspective view has no plain rectangle, so the whole room is reported, and a 1 by 1
  // rectangle when no room is running.
  EXPECT_EQ(ViewRect(), (std::vector<float>{0, 0, 1000, 800, 0}));
  g_RunRoom = nullptr;
  camera->Apply();
  EXPECT_EQ(ViewRect(), (std::vector<float>{0, 0, 1, 1, 0}));
}

TEST_F(CameraTest, SettingAMatrixRecomputesTheProductsAndInverses) {
  CCamera* camera = g_CameraManager.CreateCamera();
  Matrix44 view = kIdentityMatrix;
  // A pure translation has an exact inverse, the same numbers with the sign turned, so these
  // checks need no tolerance.
  view.m[12] = -10, view.m[13] = -20;
  camera->SetViewMatrix(view);
  EXPECT_EQ(camera->inverseView.m[12], 10);
  EXPECT_EQ(camera->GetPosition().y, 20);
  EXPECT_EQ(camera->viewProjection.m[13], -20);
  EXPECT_EQ(camera->inverseViewProjection.m[13], 20);
  Matrix44 skew = kIdentityMatrix;
  // Comparisons with NaN come out false, so a test that merely looks for entries that are too
  // large would let this matrix pass as 2D.
  skew.m[4] = NAN;
  camera->SetProjMatrix(skew);
  EXPECT_FALSE(camera->Is2D());
}

// --- room cameras -------------------------------------------------------------------------

TEST_F(CameraTest, ARoomViewGivesItsSpeedsAndBordersAndNoAngle) {
  // The angle of 45 is set so that the check for 0 means something: the camera doesn't take it
  // over. The eye is over the middle, at 10 + 320 / 2 = 170.
  RoomView view{};
  view.xview = 10, view.yview = 20, view.wview = 320, view.hview = 240;
  view.hspeed = -1, view.vspeed = 4, view.hborder = 32, view.vborder = 16, view.object = 3, view.angle = 45;
  CCamera* camera = g_CameraManager.CreateFromRoomView(&view);
  EXPECT_EQ(camera->speedX, -1.0f);
  EXPECT_EQ(camera->speedY, 4.0f);
  EXPECT_EQ(camera->borderX, 32.0f);
  EXPECT_EQ(camera->borderY, 16.0f);
  EXPECT_EQ(camera->angle, 0.0f);
  EXPECT_EQ(camera->target, 3);
  EXPECT_NEAR(camera->GetPosition().x, 170, 1e-3);
  EXPECT_EQ(g_CameraManager.CreateFromRoomView(nullptr), nullptr);
}

TEST_F(CameraTest, ACloneIsTemporaryWithItsOwnProxyAndTheRoomEndReleasesIt) {
  CCamera* source = g_CameraManager.CreateCamera();
  source->viewWidth = 300, source->target = 7;
  RValue method = Method();
  source->SetBeginScript(method);
  g_CameraManager.searchStart = g_CameraManager.lastIndex;
  CCamera* copy = g_CameraManager.CloneCamera(source->GetID());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->temporary);
  EXPECT_FALSE(source->temporary);
  EXPECT_EQ(copy->viewWidth, 300);
  EXPECT_EQ(copy->target, 7);
  ASSERT_NE(copy->gcProxy, nullptr);
  // Each camera needs its own proxy to keep its hooks alive. With a shared one, destroying the
  // copy could take the source's method with it.
  EXPECT_NE(copy->gcProxy, source->gcProxy);
  EXPECT_EQ(copy->GetBeginScript()->obj, method.obj);
  EXPECT_EQ(g_CameraManager.CloneCamera(99), nullptr);

  CCamera* kept = g_CameraManager.CloneCamera(source->GetID());
  kept->persistentRoom = true;
  // The ids are read before the release, because the pointer to the first copy is no longer valid
  // after it.
  int32_t copyId = copy->GetID(), keptId = kept->GetID();
  // Takes the temporary cameras that aren't marked for a persistent room: the first copy goes,
  // while the marked copy and the source, which isn't temporary, stay.
  g_CameraManager.ReleaseRoomCameras();
  EXPECT_EQ(g_CameraManager.FindCamera(copyId), nullptr);
  EXPECT_EQ(g_CameraManager.FindCamera(keptId), kept);
  EXPECT_EQ(g_CameraManager.FindCamera(source->GetID()), source);
  EXPECT_EQ(g_CameraManager.Validate(), 0);
}

TEST_F(CameraTest, AMethodHookLivesWithItsCameraAndGoesAfterIt) {
  CCamera* camera = g_CameraManager.CreateCamera();
  RValue method = Method();
  KXObjectBase* function = method.obj;
  camera->SetUpdateScript(method);
  // Drops the test's own reference. From here the camera's hook is what keeps the function alive,
  // since the raw pointer doesn't count for the collector.
  RValue_SetUndefined(&method);
  Full();
  Full();
  EXPECT_TRUE(Alive(function));
  EXPECT_EQ(camera->GetUpdateScript()->obj, function);
  g_CameraManager.DestroyCamera(camera->GetID());
  Full();
  Full();
  EXPECT_FALSE(Alive(function));
}

// --- the saved-game block -----------------------------------------------------------------

class SavedCameras : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    // Starts smaller than a single camera record, so writing has to make the buffer grow.
    m_Buffer = new IBuffer(64, BUFFER_GROW, 1);
  }
  void TearDown() override {
    delete m_Buffer;
    CameraTest::TearDown();
  }
  void Rewind() { m_Buffer->Seek(BUFFER_SEEK_START, 0); }
  IBuffer* m_Buffer = nullptr;
};

// The size of one saved camera. The block is a count of slots, then four bytes for each slot,
// followed by a record where the slot holds a camera.
constexpr int32_t kRecordBytes = 448;

TEST_F(SavedCameras, ARoundTripKeepsIdsAndScriptsAndDropsMethods) {
  CCameraManager& m = g_CameraManager;
  for (int i = 0; i < 4; ++i) m.CreateCamera();
  // Leaves a hole, so the block must record an empty slot and the ids after it must not move down.
  m.DestroyCamera(1);
  CCamera* a = m.FindCamera(2);
  a->viewX = 12.5f, a->speedY = -1, a->angle = 90, a->target = 100004;
  a->SetBeginScript(Real(3));
  RValue method = Method();
  a->SetEndScript(method);
  a->MarkViewDirty();
  ASSERT_TRUE(m.WriteToBuffer(*m_Buffer));
  // With four slots and three cameras this is 4 + 16 + 3 * 448 = 1364 bytes: an empty slot costs
  // just its four bytes.
  EXPECT_EQ(m_Buffer->m_position, 4 + 4 * m.capacity + 3 * kRecordBytes);

  m.DestroyCamera(0);
  m.CreateCamera();
  CCamera* extra = m.CreateCamera();  // a slot the save holds empty
  ASSERT_EQ(extra->GetID(), 1);
  Rewind();
  ASSERT_TRUE(m.ReadFromBuffer(*m_Buffer));
  EXPECT_EQ(m.FindCamera(1), nullptr);
  for (int32_t id : {0, 2, 3}) EXPECT_EQ(m.FindCamera(id)->GetID(), id);
  CCamera* b = m.FindCamera(2);
  EXPECT_EQ(b->viewX, 12.5f);
  EXPECT_EQ(b->speedY, -1.0f);
  EXPECT_EQ(b->angle, 90.0f);
  EXPECT_EQ(b->target, 100004);
  EXPECT_EQ(b->GetBeginScript()->real, 3.0);
  // The method in the end hook can't be saved and comes back as -1, while the script number in the
  // begin hook survives. With no method left, the loaded camera needs no proxy.
  EXPECT_EQ(b->GetEndScript()->real, -1.0);
  EXPECT_EQ(b->gcProxy, nullptr);
  EXPECT_TRUE(b->IsViewDirty());
  EXPECT_FALSE(b->temporary);
  EXPECT_EQ(m.Validate(), 0);
}

TEST_F(SavedCameras, ABadBlockFailsTheLoadAndChangesNothing) {
  CCameraManager& m = g_CameraManager;
  m.CreateCamera();
  m.CreateCamera();
  ASSERT_TRUE(m.WriteToBuffer(*m_Buffer));  // count 2, then two present cameras
  // A record begins with the camera's id. The first id is at 8, after the count and the slot's
  // four bytes, and the second at 4 + 4 + 448 + 4 = 460.
  const int32_t whole = m_Buffer->m_position, secondId = 4 + 4 + kRecordBytes + 4;
  struct Case {
    const char* what;
    int32_t offset, value;  // offset -1: no change
    int32_t size;
  };
  // The bad second id and the cut last record come after a good first record, so a load that
  // replaced cameras while reading would be caught here.
  const Case cases[] = {
      {"a count past the bytes left", 0, 0x7FFFFFFF, whole},
      {"a negative count", 0, -1, whole},
      {"a count of one slot more than written", 0, m.capacity + 1, whole},
      {"an id at the bound", 8, kCameraSavedIdLimit, whole},
      {"a negative id", secondId, -5, whole},
      {"a cut last record", -1, 0, whole - 10},
  };
  for (const Case& c : cases) {
    // A new copy of the good block for each row, so one row's damage doesn't carry over to the
    // next.
    std::vector<uint8_t> bytes(m_Buffer->m_data, m_Buffer->m_data + whole);
    if (c.offset >= 0) memcpy(bytes.data() + c.offset, &c.value, 4);
    IBuffer saved;
    saved.InitFromMemory(bytes.data(), c.size, BUFFER_FIXED, 1, false);
    CCamera* before = m.FindCamera(1);
    EXPECT_FALSE(m.ReadFromBuffer(saved)) << c.what;
    // The same pointer, not just the same id: a failed load must leave the existing camera objects
    // in place.
    EXPECT_EQ(m.FindCamera(1), before) << c.what;
    EXPECT_EQ(m.Validate(), 0) << c.what;
  }
  std::vector<uint8_t> bytes(m_Buffer->m_data, m_Buffer->m_data + whole);
  IBuffer saved;
  saved.InitFromMemory(bytes.data(), whole, BUFFER_FIXED, 1, false);
  // The unedited bytes load, so the failures above come from the changes made to them and not from
  // the way the buffer is set up.
  EXPECT_TRUE(m.ReadFromBuffer(saved));
}

}  // namespace
