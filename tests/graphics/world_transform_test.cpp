// The world-matrix helpers of the 3D model code: set and "add" forms, the point transform,
// the 51-entry stack, and the perspective view of a region.
#include "graphics/world_transform.h"

#include <gtest/gtest.h>

#include "graphics/batch_fixture.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"

namespace {

// Exercises the world matrix and its stack through their effects: a point sent through the matrix,
// or the matrix read back with GetMatrix. Both are global state, so SetUp clears the stack and
// sets the identity once the base fixture is up, and TearDown clears the stack before the base
// goes down. The last test leaves the world matrix aside and compares view and projection matrices
// instead.
class WorldTransform : public BatchProgramsTest {
 protected:
  void SetUp() override {
    BatchProgramsTest::SetUp();
    WorldTransform_StackClear();
    WorldTransform_SetIdentity();
  }
  void TearDown() override {
    WorldTransform_StackClear();
    BatchProgramsTest::TearDown();
  }

  static Matrix44 World() {
    Matrix44 m;
    GetMatrix(MATRIX_WORLD, &m);
    return m;
  }
  // The point arrives by value because WorldTransform_Point overwrites its arguments; the caller's
  // numbers stay as they were.
  static void ExpectPoint(float x, float y, float z, float ex, float ey, float ez) {
    WorldTransform_Point(&x, &y, &z);
    EXPECT_NEAR(x, ex, 1e-4f);
    EXPECT_NEAR(y, ey, 1e-4f);
    EXPECT_NEAR(z, ez, 1e-4f);
  }
};

TEST_F(WorldTransform, AddFormsApplyAfterWhatIsThereAndSetFormsReplaceIt) {
  WorldTransform_Translate(WORLD_SET, 10, 0, 0);
  WorldTransform_Scale(WORLD_ADD, 2, 3, 4);
  // x is (1 + 10) * 2 = 22; scaling before moving would give 12.
  ExpectPoint(1, 1, 1, 22, 3, 4);  // moved first, then scaled
  WorldTransform_RotateZ(WORLD_ADD, 90);
  // The origin goes to 10, then to 20 by the scale, and the quarter turn carries it to -20 on the
  // y axis.
  ExpectPoint(0, 0, 0, 0, -20, 0);
  WorldTransform_Scale(WORLD_SET, 2, 2, 2);
  ExpectPoint(1, 1, 1, 2, 2, 2);
  WorldTransform_Translate(WORLD_ADD, 1, 2, 3);
  ExpectPoint(1, 1, 1, 3, 4, 5);
  // About an axis the turn is by minus the angle.
  WorldTransform_RotateAxis(WORLD_SET, 0, 0, 1, 90);
  Matrix44 expected;
  Vector3 axis = {0, 0, 1};
  Matrix_RotationAxis(&expected, &axis, -90);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(World().m[i], expected.m[i], 1e-6f) << i;
  // Refreshes the cull rectangle first, so that the stale flag checked below comes from the turn.
  GR_UpdateCullRect();
  WorldTransform_RotateX(WORLD_ADD, 30);
  EXPECT_TRUE(GR_IsCullRectStale());
}

TEST_F(WorldTransform, FiftyOnePushesFitAndAnEmptyPopKeepsTheWorldMatrix) {
  EXPECT_TRUE(WorldTransform_StackIsEmpty());
  EXPECT_FALSE(WorldTransform_StackPop());
  EXPECT_FALSE(WorldTransform_StackTop());
  EXPECT_FALSE(WorldTransform_StackDiscard());
  WorldTransform_Translate(WORLD_SET, 5, 6, 7);
  EXPECT_FALSE(WorldTransform_StackPop());
  EXPECT_EQ(World().m[12], 5.0f);

  // Each push stores its own number as the x translation, m[12], so later checks can tell which
  // entry came back.
  for (int i = 0; i < kWorldStackSize; ++i) {
    WorldTransform_Translate(WORLD_SET, (float)i, 0, 0);
    EXPECT_TRUE(WorldTransform_StackPush()) << i;
  }
  EXPECT_FALSE(WorldTransform_StackPush());
  EXPECT_FALSE(WorldTransform_StackIsEmpty());

  // The identity wipes the last translation, so the 50 read next must come from the stack.
  WorldTransform_SetIdentity();
  EXPECT_TRUE(WorldTransform_StackTop());  // stays
  EXPECT_EQ(World().m[12], 50.0f);
  // Drops entry 50 without a check of the matrix; the pop below then has to yield 49. That leaves
  // 49 entries, and exactly two more pushes fit.
  EXPECT_TRUE(WorldTransform_StackDiscard());
  WorldTransform_SetIdentity();
  EXPECT_TRUE(WorldTransform_StackPop());
  EXPECT_EQ(World().m[12], 49.0f);
  EXPECT_TRUE(WorldTransform_StackPush());
  EXPECT_TRUE(WorldTransform_StackPush());  // room again
  WorldTransform_StackClear();
  EXPECT_TRUE(WorldTransform_StackIsEmpty());
}

TEST_F(WorldTransform, ThePerspectiveRegionIsThe3DViewOfTheRectangle) {
  GR_Set3DMode(true);
  GR_SetViewMatrices(10, 20, 640, 480, 30);
  Matrix44 view3D, projection3D;
  GetMatrix(MATRIX_VIEW, &view3D);
  GetMatrix(MATRIX_PROJECTION, &projection3D);
  GR_Set3DMode(false);
  // Replaces the matrices and turns the ortho flag on, so the reference values cannot simply be
  // left over when the region call is compared with them.
  GR_SetOrthoView(0, 0, 100, 100, 0);
  ASSERT_TRUE(GR_GetOrtho2D());

  GR_SetPerspectiveRegion(10, 20, 640, 480, 30);
  Matrix44 view, projection;
  GetMatrix(MATRIX_VIEW, &view);
  GetMatrix(MATRIX_PROJECTION, &projection);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(view.m[i], view3D.m[i]) << i;
    EXPECT_EQ(projection.m[i], projection3D.m[i]) << i;
  }
  EXPECT_FALSE(GR_GetOrtho2D());
}

}  // namespace
