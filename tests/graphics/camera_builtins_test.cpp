// The camera and view built-ins as scripts call them: the table, defaults, the -1 of an
// unknown camera, matrices in and out, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "lang/js_test_support.h"
#include "linux/builtin_var_modules.h"
#include "runner/room.h"
#include "value/builtin_call_support.h"
#include "value/builtin_rows_support.h"
#include "value/builtin_table.h"

namespace {

// Calls the camera and view routines by name through the built-in table, the way a script reaches
// them, and then checks either the returned value or the camera and room state behind it. The
// helpers turn C++ values into script arguments and script results back into numbers or vectors.
// The tests share the global camera manager, the default camera id and the function table. Setup
// fills the table before a test calls by name, and teardown empties the manager so that one test's
// cameras can't be found by the next.
class CameraBuiltins : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    int32_t id;
    // Registers the rows only if the first name can't be found yet, so a later test in the same
    // process doesn't add the whole set a second time.
    if (!FunctionId_FromName("camera_create", &id)) Camera_RegisterBuiltins();
  }
  void TearDown() override {
    g_CameraManager.Clear();
    g_DefaultCameraId = -1;
    JSTest::TearDown();
  }

  // Calls the built-in by name; the caller releases the result.
  static RValue Call(const char* name, std::vector<RValue> args) {
    return CallBuiltin(name, args.data(), (int32_t)args.size());
  }
  // Reads the real member without looking at the kind, so it suits built-ins that return a plain
  // number. The number is copied out before the result is released.
  static double Number(const char* name, std::vector<RValue> args) {
    RValue r = Call(name, std::move(args));
    double d = r.real;
    RValue_Release(&r);
    return d;
  }
  // Fills the array with consecutive values, so each entry tells its own index: Array(16, 1) holds
  // 1 to 16.
  static RValue Array(int32_t n, double start) {
    RefDynamicArrayOfRValue* a = RefArray_New();
    RefArray_SetLength(a, n);
    for (int32_t i = 0; i < n; ++i) RValue_SetReal(&a->m_items[i], start + i);
    RValue v;
    RValue_SetArray(&v, a);
    return v;
  }
  static std::vector<double> Items(const RValue& v) {
    std::vector<double> out;
    // Anything but an array gives an empty vector, so the size assertions in the tests stop there
    // instead of reading entries that don't exist.
    if (RValue_Kind(&v) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.arr->m_length; ++i) out.push_back(v.arr->m_items[i].real);
    return out;
  }
};

TEST_F(CameraBuiltins, TheTableHoldsEveryNameWithItsCountInOrder) {
  const std::pair<const char*, int32_t> expected[] = {
      {"camera_create", 0},           {"camera_create_view", 4},       {"camera_destroy", 1},
      {"camera_apply", 1},            {"camera_get_active", 0},        {"camera_get_default", 0},
      {"camera_set_default", 1},      {"camera_set_view_mat", 2},      {"camera_set_proj_mat", 2},
      {"camera_set_update_script", 2}, {"camera_set_begin_script", 2}, {"camera_set_end_script", 2},
      {"camera_set_view_pos", 3},     {"camera_set_view_size", 3},     {"camera_set_view_speed", 3},
      {"camera_set_view_border", 3},  {"camera_set_view_angle", 2},    {"camera_set_view_target", 2},
      {"camera_get_view_mat", 1},     {"camera_get_proj_mat", 1},      {"camera_get_update_script", 1},
      {"camera_get_begin_script", 1}, {"camera_get_end_script", 1},    {"camera_get_view_x", 1},
      {"camera_get_view_y", 1},       {"camera_get_view_width", 1},    {"camera_get_view_height", 1},
      {"camera_get_view_speed_x", 1}, {"camera_get_view_speed_y", 1},  {"camera_get_view_border_x", 1},
      {"camera_get_view_border_y", 1}, {"camera_get_view_angle", 1},   {"camera_get_view_target", 1},
      {"view_get_camera", 1},         {"view_get_visible", 1},         {"view_get_xport", 1},
      {"view_get_yport", 1},          {"view_get_wport", 1},           {"view_get_hport", 1},
      {"view_get_surface_id", 1},     {"view_set_camera", 2},          {"view_set_visible", 2},
      {"view_set_xport", 2},          {"view_set_yport", 2},           {"view_set_wport", 2},
      {"view_set_hport", 2},          {"view_set_surface_id", 2},
  };
  // Pins the length of the list itself: a row lost while editing stops the build instead of
  // quietly shrinking what is compared.
  static_assert(sizeof expected / sizeof expected[0] == 47);
  int32_t first = -1;
  // The id of camera_create is the anchor. The other names are compared from there on in list
  // order, so moving a row is as much a failure as changing its argument count.
  ASSERT_TRUE(FunctionId_FromName("camera_create", &first));
  ExpectRowsFrom(first, expected);
}

TEST_F(CameraBuiltins, NewCamerasTakeTheirDefaultsAndAGoneCameraReadsMinusOne) {
  // With four arguments the speeds and the target stay at -1 and the borders at 0. A camera from
  // camera_create differs in its speed, which is 0, so the two kinds of new camera don't follow a
  // target alike.
  int32_t view = (int32_t)Number("camera_create_view", {Real(0), Real(0), Real(640), Real(480)});
  const char* const minusOne[] = {"camera_get_view_speed_x", "camera_get_view_speed_y", "camera_get_view_target"};
  for (const char* name : minusOne) EXPECT_EQ(Number(name, {Real(view)}), -1) << name;
  EXPECT_EQ(Number("camera_get_view_border_x", {Real(view)}), 0);
  EXPECT_EQ(Number("camera_get_view_width", {Real(view)}), 640);
  int32_t plain = (int32_t)Number("camera_create", {});
  EXPECT_EQ(Number("camera_get_view_speed_x", {Real(plain)}), 0);
  EXPECT_EQ(Number("camera_get_view_target", {Real(plain)}), -1);
  // The numbers differ from each other so that a swapped argument shows. Angle is the fifth
  // argument, target the sixth and the vertical border the tenth, hence 5, 100007 and 9.
  int32_t full = (int32_t)Number("camera_create_view", {Real(1), Real(2), Real(3), Real(4), Real(5), Real(100007), Real(6),
                                                          Real(7), Real(8), Real(9), Real(10)});
  EXPECT_EQ(Number("camera_get_view_angle", {Real(full)}), 5);
  EXPECT_EQ(Number("camera_get_view_target", {Real(full)}), 100007);
  EXPECT_EQ(Number("camera_get_view_border_y", {Real(full)}), 9);

  // From here the id is stale. The getters answer -1 for it rather than raising an error, even for
  // a width, which was 640 a moment ago.
  Number("camera_destroy", {Real(view)});
  EXPECT_EQ(Number("camera_get_view_x", {Real(view)}), -1);
  EXPECT_EQ(Number("camera_get_view_width", {Real(view)}), -1);
  // The matrix getter also gives the plain number -1 here, not an array, so a caller has to check
  // what it got before indexing it.
  RValue mat = Call("camera_get_view_mat", {Real(view)});
  EXPECT_EQ(mat.real, -1);
}

TEST_F(CameraBuiltins, TheViewMatrixFollowsThePositionButASpeedMarksNothing) {
  int32_t id = (int32_t)Number("camera_create_view", {Real(0), Real(0), Real(640), Real(480)});
  // Speeds play no part in the view matrix, so setting them leaves the flag clear. A position
  // does, and the next call has to raise it.
  Number("camera_set_view_speed", {Real(id), Real(3), Real(4)});
  EXPECT_FALSE(g_CameraManager.FindCamera(id)->IsViewDirty());
  Number("camera_set_view_pos", {Real(id), Real(100), Real(50)});
  EXPECT_TRUE(g_CameraManager.FindCamera(id)->IsViewDirty());
  // Reading the matrix is what brings it up to date: the move above left it dirty, and the getter
  // rebuilds it and clears the flag, as the last check shows. The centre is 100 + 640 / 2 = 420
  // and 50 + 480 / 2 = 290.
  RValue mat = Call("camera_get_view_mat", {Real(id)});
  std::vector<double> m = Items(mat);
  ASSERT_EQ(m.size(), 16u);
  // The eye over the centre (420, 290): the translation takes it to the origin.
  EXPECT_NEAR(m[12], -420, 1e-3);
  EXPECT_NEAR(m[13], -290, 1e-3);
  EXPECT_FALSE(g_CameraManager.FindCamera(id)->IsViewDirty());
}

TEST_F(CameraBuiltins, AProjectionComesBackWithItsYColumnNegated) {
  int32_t id = (int32_t)Number("camera_create", {});
  RValue in = Array(16, 1);
  Number("camera_set_proj_mat", {Real(id), in});
  RValue out = Call("camera_get_proj_mat", {Real(id)});
  std::vector<double> m = Items(out);
  ASSERT_EQ(m.size(), 16u);
  // Entries 1, 5, 9 and 13 come back with the other sign, so the input 2, 6, 10, 14 reads -2, -6,
  // -10, -14, while the other twelve are unchanged.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 4 == 1 ? -1 : 1) * (1.0 + i)) << i;
  EXPECT_EQ(g_CameraManager.FindCamera(id)->projection.m[1], 2.0f);  // stored as given
}

TEST_F(CameraBuiltins, BadArgumentsRaiseTheirMessagesAndChangeNothing) {
  int32_t id = (int32_t)Number("camera_create_view", {Real(0), Real(0), Real(64), Real(48)});
  // A copy of the whole matrix, compared byte by byte after the refused call, so that even a
  // partly written matrix would show.
  Matrix44 before = g_CameraManager.FindCamera(id)->view;
  // One entry short of a matrix. An argument that is no array at all, as in the projection call
  // below, takes a different message.
  RValue fifteen = Array(15, 0);
  EXPECT_EQ(RaisedMessage([&] { Call("camera_set_view_mat", {Real(id), fifteen}); }),
            "camera_set_view_mat() - must be 16 entries in array");
  EXPECT_EQ(memcmp(&before, &g_CameraManager.FindCamera(id)->view, sizeof before), 0);
  EXPECT_EQ(RaisedMessage([&] { Call("camera_set_proj_mat", {Real(id), Real(3)}); }),
            "camera_set_proj_mat() - array invalid (has it been created properly?)");
  // The routines check the argument count themselves, and the wording depends on the rule broken:
  // an exact count, no arguments at all, or a minimum of four.
  EXPECT_EQ(RaisedMessage([&] { Call("camera_destroy", {}); }), "camera_destroy() - wrong number of arguments");
  EXPECT_EQ(RaisedMessage([&] { Call("camera_create", {Real(1)}); }), "camera_create() - doesn't take any arguments");
  EXPECT_EQ(RaisedMessage([&] { Call("camera_create_view", {Real(1), Real(2), Real(3)}); }),
            "camera_create_view() - must have at least 4 arguments");
  RValue text = Str("not a script");
  EXPECT_EQ(RaisedMessage([&] { Call("camera_set_end_script", {Real(id), text}); }),
            "camera_set_end_script :: invalid script reference");
  RValue_Release(&text);
  // The refused string didn't replace the hook, which still holds -1, the value for no script.
  EXPECT_EQ(g_CameraManager.FindCamera(id)->GetEndScript()->real, -1);
}

TEST_F(CameraBuiltins, TheDefaultAndTheActiveCamera) {
  int32_t a = (int32_t)Number("camera_create", {});
  EXPECT_EQ(Number("camera_get_default", {}), -1);
  Number("camera_set_default", {Real(a)});
  EXPECT_EQ(Number("camera_get_default", {}), a);
  // No camera has this id, as the test makes just one. The call is ignored without an error and
  // the earlier default stays.
  Number("camera_set_default", {Real(a + 50)});
  EXPECT_EQ(Number("camera_get_default", {}), a);
  EXPECT_EQ(Number("camera_get_active", {}), -1);
  g_CameraManager.SetActiveCamera(a);
  EXPECT_EQ(Number("camera_get_active", {}), a);
  // Destroying the camera has to clear both roles. Otherwise the default and active ids would go
  // on naming a slot that a later camera may take over.
  Number("camera_destroy", {Real(a)});
  EXPECT_EQ(Number("camera_get_active", {}), -1);
  EXPECT_EQ(Number("camera_get_default", {}), -1);
}

TEST_F(CameraBuiltins, AScriptHookComesBackAsItWasSet) {
  int32_t id = (int32_t)Number("camera_create", {});
  // Nothing here defines a script 12: the setter stores the number without running it or looking
  // for it. The update hook stays at -1, so the hooks are separate fields.
  Number("camera_set_begin_script", {Real(id), Real(12)});
  EXPECT_EQ(Number("camera_get_begin_script", {Real(id)}), 12);
  EXPECT_EQ(Number("camera_get_update_script", {Real(id)}), -1);
}

TEST_F(CameraBuiltins, ViewRoutinesGoThroughTheViewVariables) {
  // The view routines work through the built-in view variables, so those have to be set up, and a
  // running room has to be in place, before the first call.
  BuiltinVarModules_Init();
  CRoom room;
  g_RunRoom = &room;
  // Each call names a different view, so a routine that ignored its index would fail. Camera 7
  // doesn't exist, and the view takes the id all the same.
  Call("view_set_camera", {Real(2), Real(7)});
  // The port width is a whole number: 320.4 is stored as 320 and read back as 320.
  Call("view_set_wport", {Real(1), Real(320.4)});
  Call("view_set_visible", {Real(3), Real(1)});
  EXPECT_EQ(room.views[2].cameraId, 7);
  EXPECT_EQ(room.views[1].wport, 320);
  EXPECT_EQ(room.views[3].visible, 1);
  EXPECT_EQ(Number("view_get_camera", {Real(2)}), 7);
  EXPECT_EQ(Number("view_get_wport", {Real(1)}), 320);
  EXPECT_EQ(Number("view_get_surface_id", {Real(0)}), -1);
  // The room lives on this test's stack, so the global pointer must be dropped before the function
  // returns.
  g_RunRoom = nullptr;
}

}  // namespace
