// The matrix built-ins as scripts call them: building, combining and transforming arrays of
// 16, the renderer's view, projection and world matrices, the script matrix stack, and the
// family's rows for both formats of game data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "graphics/gpu3d_fixture.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "platform/debug_messages.h"

namespace {

using MatrixBuiltins = GPU3DBuiltinsTest;

// The items run row by row and points are multiplied as row vectors, so a translation sits in
// items 12 to 14.
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::vector<double> Translation(double x, double y, double z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Only whether the name is registered matters here; the id is thrown away.
bool Has(const char* name) {
  int32_t id;
  return FunctionId_FromName(name, &id);
}

// Ids are places in the table, so a row added, dropped or moved shifts the id of each row after
// it. The list pins the first rows with their argument counts, and draw_get_lighting pins the end.
TEST_F(MatrixBuiltins, TheFamilyEntersItsRowsInOrderAndTheNewerPartOnlyForNewFormatData) {
  const std::pair<const char*, int32_t> always[] = {
      {"matrix_get", 1},
      {"matrix_set", 2},
      {"matrix_build_identity", 0},
      {"matrix_build", 9},
      {"matrix_build_lookat", 9},
      {"matrix_build_projection_ortho", 4},
      {"matrix_build_projection_perspective", 4},
      {"matrix_build_projection_perspective_fov", 4},
      {"matrix_multiply", 2},
      {"matrix_transform_vertex", 4},
      {"draw_texture_flush", 0},
      {"draw_flush", 0},
      {"matrix_stack_push", 0},
      {"matrix_stack_pop", 0},
      {"matrix_stack_set", 1},
      {"matrix_stack_clear", 0},
      {"matrix_stack_top", 0},
      {"matrix_stack_is_empty", 0},
      {"gpu_set_blendenable", 1},
  };
  int32_t place = 0;
  for (const auto& [name, count] : always) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(name, &id)) << name;
    EXPECT_EQ(id, place++) << name;
    EXPECT_EQ(FunctionId_ArgCount(id), count) << name;
  }
  int32_t last = -1;
  ASSERT_TRUE(FunctionId_FromName("draw_get_lighting", &last));
  // Being last means its id is one less than the count, so a row entered after it would fail here.
  EXPECT_EQ(last, BuiltinTable_Count() - 1);
  EXPECT_EQ(GR_GetDrawColour(), 0xFFFFFFFFu) << "opaque white";

  Register(false);
  // Twelve is the number of rows in the list above from matrix_get to draw_flush. The stack, the
  // GPU states and the lights are left out for old-format data.
  EXPECT_EQ(BuiltinTable_Count(), 12);
  EXPECT_TRUE(Has("matrix_build") && Has("draw_flush"));
  for (const char* name : {"matrix_stack_push", "gpu_set_fog", "gpu_get_state", "draw_light_get", "draw_set_lighting"})
    EXPECT_FALSE(Has(name)) << name;
}

TEST_F(MatrixBuiltins, TheFlushesAnswerZeroAndTheTextureFlushTellsTheDebugger) {
  bool overflowed = false;
  // Takes away messages left from before, so that the single one counted below can only come from
  // this test.
  Debug_TakeMessages(&overflowed);
  const uint8_t debugByte = g_GameHeader.debugByte;
  // Here 0 means that the debugger is on and 1 that it is off. The header is global, so the old
  // value is put back at the end.
  g_GameHeader.debugByte = 0;
  EXPECT_EQ(Number("draw_flush"), 0);
  EXPECT_EQ(Number("draw_texture_flush"), 0);
  std::vector<DebugMessage> messages = Debug_TakeMessages(&overflowed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Flushed all textures");
  g_GameHeader.debugByte = 1;
  EXPECT_EQ(Number("draw_texture_flush"), 0);
  EXPECT_TRUE(Debug_TakeMessages(&overflowed).empty()) << "the debugger is off";
  g_GameHeader.debugByte = debugByte;
}

TEST_F(MatrixBuiltins, BuildingAndTransforming) {
  // The arguments are position, angles in degrees and scale, three of each. With z at 90, item 1
  // is -1, so the point (1, 0, 0) goes to (0, -1, 0).
  std::vector<double> turned = Items("matrix_build", Reals({0, 0, 0, 0, 0, 90, 1, 1, 1}));
  ASSERT_EQ(turned.size(), 16u);
  EXPECT_FLOAT_EQ(turned[4], 1) << "the z angle turns the other way";
  EXPECT_FLOAT_EQ(turned[1], -1);
  // The cosine of 90 degrees is not exactly zero once the angle is in floating-point radians,
  // hence the tolerance.
  EXPECT_NEAR(turned[0], 0, 1e-7);
  // The position stays 1, 2, 3 although the scale is 2, 3, 4: scaling comes before the move.
  EXPECT_EQ(Items("matrix_build", Reals({1, 2, 3, 0, 0, 0, 2, 3, 4})),
            (std::vector<double>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}));
  EXPECT_EQ(Call("matrix_build", Reals({1, 2, 3})), "Illegal argument count or type");

  EXPECT_EQ(Call("matrix_build", Reals({10, 20, 30, 0, 0, 0, 1, 1, 1})), "");
  RValue moved = m_Result;
  // moved now carries the matrix into the next call, so m_Result is set to a plain number and no
  // longer refers to the same array.
  RValue_SetReal(&m_Result, 0);
  EXPECT_EQ(Items("matrix_transform_vertex", {moved, Real(1), Real(2), Real(3)}), (std::vector<double>{11, 22, 33}));

  // A longer array is read to its 16th item; a shorter one is refused, not read past.
  std::vector<double> seventeen = Translation(5, 6, 7);
  seventeen.push_back(99);
  // The 17th item, 99, has no effect: 1 + 5, 1 + 6 and 1 + 7 give 6, 7 and 8.
  EXPECT_EQ(Items("matrix_transform_vertex", {Array(seventeen), Real(1), Real(1), Real(1)}),
            (std::vector<double>{6, 7, 8}));
  EXPECT_EQ(Call("matrix_transform_vertex", {Array(std::vector<double>(15, 1)), Real(1), Real(1), Real(1)}),
            "matrix_transform_vertex() - the matrix must have 16 elements");
  EXPECT_EQ(Call("matrix_transform_vertex", {Array({}), Real(1), Real(1), Real(1)}),
            "matrix_transform_vertex() - the matrix must have 16 elements");
  // A number in place of the array gives the type message, not the one about 16 elements, so the
  // type is tested first.
  EXPECT_EQ(Call("matrix_transform_vertex", Reals({1, 1, 1, 1})), "Illegal argument type");
  EXPECT_EQ(Items("matrix_build_identity"), kIdentity);
}

TEST_F(MatrixBuiltins, MultiplyingAppliesTheFirstMatrixFirst) {
  const std::vector<double> scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // Moved by (1, 0, 0), then doubled: the move is doubled too.
  EXPECT_EQ(Items("matrix_multiply", {Array(Translation(1, 0, 0)), Array(scale)}),
            (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1}));
  // Count, type and length each have their own message.
  EXPECT_EQ(Call("matrix_multiply", {Array(kIdentity)}), "Illegal argument count expected 2 got 1");
  EXPECT_EQ(Call("matrix_multiply", {Array(kIdentity), Real(3)}), "Illegal argument type expected array");
  EXPECT_EQ(Call("matrix_multiply", {Array(kIdentity), Array({1, 2})}), "Illegal matrix expected array with 16 elements");
}

TEST_F(MatrixBuiltins, Projections) {
  EXPECT_EQ(Call("matrix_build_projection_perspective", Reals({0, 100, 1, 1000})),
            "matrix_build_projection_perspective() - can't have width or height of zero");
  EXPECT_EQ(Call("matrix_build_projection_perspective_fov", Reals({60, 0, 1, 1000})),
            "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
  // The ortho builder does not refuse a zero size as the perspective ones do; it answers the
  // identity.
  EXPECT_EQ(Items("matrix_build_projection_ortho", Reals({0, 0, 1, 1000})), kIdentity);
  std::vector<double> ortho = Items("matrix_build_projection_ortho", Reals({200, 100, 0, 10}));
  ASSERT_EQ(ortho.size(), 16u);
  // The x and y scales are 2 / width and 2 / height: 2 / 200 = 0.01 and 2 / 100 = 0.02.
  EXPECT_FLOAT_EQ(ortho[0], 0.01f);
  EXPECT_FLOAT_EQ(ortho[5], 0.02f);
  std::vector<double> fov = Items("matrix_build_projection_perspective_fov", Reals({90, 2, 1, 100}));
  ASSERT_EQ(fov.size(), 16u);
  EXPECT_NEAR(fov[5], 1, 1e-6) << "90 degrees: cot(45) = 1";
  // The x scale is the y scale divided by the aspect: 1 / 2 = 0.5.
  EXPECT_NEAR(fov[0], 0.5, 1e-6);
  // Item 11 copies the view-space z into w, which gives the perspective divide for a view looking
  // along positive z.
  EXPECT_EQ(fov[11], 1);
  std::vector<double> look = Items("matrix_build_lookat", Reals({0, 0, -10, 0, 0, 0, 0, 1, 0}));
  ASSERT_EQ(look.size(), 16u);
  EXPECT_FLOAT_EQ(look[14], 10) << "the eye moves to the origin";
}

TEST_F(MatrixBuiltins, TheRenderersMatricesAreReadAndReplaced) {
  g_GLDevice.deviceExists = true;
  // Brings the cull rectangle up to date first, so that a stale mark seen later must come from
  // matrix_set.
  GR_UpdateCullRect();
  ASSERT_FALSE(GR_IsCullRectStale());
  // Matrix 0 is the view, 1 the projection and 2 the world; other numbers are refused.
  EXPECT_EQ(Call("matrix_set", {Real(0), Array(kIdentity)}), "");
  EXPECT_FALSE(GR_IsCullRectStale()) << "only the world matrix moves the cull rectangle here";
  EXPECT_EQ(Call("matrix_set", {Real(2), Array(Translation(4, 5, 6))}), "");
  EXPECT_TRUE(GR_IsCullRectStale());
  EXPECT_EQ(Items("matrix_get", Reals({2})), Translation(4, 5, 6));
  EXPECT_EQ(Call("matrix_set", {Real(0), Array(Translation(1, 0, 0))}), "");
  EXPECT_EQ(Items("matrix_get", Reals({0})), Translation(1, 0, 0));
  Matrix44 worldView;
  GetMatrix(MATRIX_WORLD_VIEW, &worldView);
  // The world moves x by 4 and the view by 1 more, so the combined matrix must hold 5 without a
  // separate call to rebuild it.
  EXPECT_EQ(worldView.m[12], 5) << "the products follow";

  EXPECT_EQ(Call("matrix_get", Reals({3})), "Illegal matrix type");
  EXPECT_EQ(Call("matrix_get", Reals({-1})), "Illegal matrix type");
  EXPECT_EQ(Call("matrix_set", {Real(3), Array(kIdentity)}), "Illegal matrix type");
  EXPECT_EQ(Call("matrix_set", {Real(1), Array({1, 2, 3})}), "Illegal matrix");
  EXPECT_EQ(Call("matrix_set", Reals({1, 0})), "Illegal matrix");
  // The refused calls above must not have touched the world matrix.
  EXPECT_EQ(Items("matrix_get", Reals({2})), Translation(4, 5, 6));
}

TEST_F(MatrixBuiltins, TheStackHoldsFiftyPushesAndRefusesWithoutChanging) {
  EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
  // An empty stack still has a bottom matrix, so asking for the top works and gives the identity.
  EXPECT_EQ(Items("matrix_stack_top"), kIdentity);
  EXPECT_EQ(Call("matrix_stack_push", {Array(Translation(1, 2, 3))}), "");
  EXPECT_EQ(Call("matrix_stack_push", {Array(Translation(1, 2, 3))}), "");
  EXPECT_EQ(Items("matrix_stack_top"), Translation(2, 4, 6)) << "each push multiplies onto the top";
  EXPECT_EQ(Number("matrix_stack_is_empty"), 0);

  EXPECT_EQ(Call("matrix_stack_push", {Array(std::vector<double>(15, 0))}), "matrix_stack_push() - matrix not valid");
  EXPECT_EQ(Call("matrix_stack_push", Reals({7})), "matrix_stack_push() - argument must be matrix");
  // Neither refused push may add an entry or alter the top.
  EXPECT_EQ(Items("matrix_stack_top"), Translation(2, 4, 6));
  EXPECT_EQ(Call("matrix_stack_set", Reals({7})), "matrix_stack_set() - expects matrix");
  EXPECT_EQ(Call("matrix_stack_set", {Array({1})}), "matrix_stack_set() - Illegal matrix");
  // Too many arguments give the same message as an argument of the wrong type.
  EXPECT_EQ(Call("matrix_stack_set", {Array(kIdentity), Array(kIdentity)}), "matrix_stack_set() - expects matrix");

  // Two pushes were made above, so this loop makes 48 more and reaches the limit of 50. The bottom
  // matrix is not counted as a push.
  for (int pushes = 2; pushes < 50; ++pushes) ASSERT_EQ(Call("matrix_stack_push"), "") << pushes;
  EXPECT_EQ(Call("matrix_stack_push"), "matrix_stack_push() - stack is full");
  // Being full is refused with an argument as well as without one, and the top stays as it was.
  EXPECT_EQ(Call("matrix_stack_push", {Array(kIdentity)}), "matrix_stack_push() - stack is full");
  EXPECT_EQ(Items("matrix_stack_top"), Translation(2, 4, 6)) << "a plain push copies the top";
  EXPECT_EQ(Call("matrix_stack_clear"), "");
  EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
  EXPECT_EQ(Items("matrix_stack_top"), kIdentity);
}

TEST_F(MatrixBuiltins, PoppingAnEmptyStackResetsTheBottomToTheIdentity) {
  // Set replaces the top in place. On an empty stack that is the bottom matrix, which the push
  // then copies and the first pop uncovers again.
  EXPECT_EQ(Call("matrix_stack_set", {Array(Translation(9, 9, 9))}), "");
  EXPECT_EQ(Call("matrix_stack_push"), "");
  EXPECT_EQ(Call("matrix_stack_pop"), "");
  EXPECT_EQ(Items("matrix_stack_top"), Translation(9, 9, 9));
  // There is no push left to undo. The call succeeds without an error, but the (9, 9, 9) set at
  // the bottom is lost.
  EXPECT_EQ(Call("matrix_stack_pop"), "");
  EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
  EXPECT_EQ(Items("matrix_stack_top"), kIdentity);
}

}  // namespace
