// The matrix maths against glm (whose column-major memory for column vectors is the same
// memory as ours for row vectors), and the five transform slots on the fake GL.
#include "graphics/matrix.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/vertex_batch.h"

namespace matrix_test {

namespace {

// Builds each transform twice, once with the matrix functions and once with glm, and compares the
// sixteen floats in memory order, with a tolerance that grows with the expected element once it
// passes 1. Sample supplies repeatable full matrices, and Transform applies a matrix to a row
// vector where the mapped point matters more than the elements. The slot tests work on global
// state, the slots and their stamp, so their fixture resets it before and after each test. They
// must set deviceExists before SetMatrix stores anything.
void ExpectSame(const Matrix44& ours, const glm::mat4& theirs, float tolerance = 1e-5f) {
  const float* t = glm::value_ptr(theirs);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours.m[i], t[i], tolerance * std::max(1.0f, fabsf(t[i]))) << "element " << i;
}

struct Row {
  float x, y, z, w;
};

// Each result component is the dot product of v with elements four apart, so x uses 0, 4, 8 and
// 12. Translation therefore sits in elements 12 to 14 and is added in full when w is 1. The result
// is not divided by w.
Row Transform(const Row& v, const Matrix44& m) {
  const float* a = m.m;
  return {v.x * a[0] + v.y * a[4] + v.z * a[8] + v.w * a[12], v.x * a[1] + v.y * a[5] + v.z * a[9] + v.w * a[13],
          v.x * a[2] + v.y * a[6] + v.z * a[10] + v.w * a[14], v.x * a[3] + v.y * a[7] + v.z * a[11] + v.w * a[15]};
}

// Indices 0, 5, 10 and 15 are the diagonal. They get an extra 4 and so lie between 1 and 7, while
// the others lie between -3 and 3. With no regular pattern in the elements, swapped factors or a
// transposed index change the product.
Matrix44 Sample(float seed) {
  Matrix44 m;
  for (int i = 0; i < 16; ++i) m.m[i] = sinf(seed + (float)i * 1.7f) * 3.0f + (i % 5 == 0 ? 4.0f : 0.0f);
  return m;
}

TEST(Matrix, ProductsMatchGlmAndMultiplyToMayWriteOverItsInputs) {
  Matrix44 a = Sample(0.3f), b = Sample(1.9f), product;
  Matrix_Multiply(&product, a, b);
  // A x B applies A first: for column vectors that is B x A.
  ExpectSame(product, glm::make_mat4(b.m) * glm::make_mat4(a.m));
  // Here the destination is also the left factor, and below it is the right one. A product written
  // element by element straight into the destination would read elements it had already replaced.
  Matrix44 inPlace = a;
  Matrix_MultiplyTo(&inPlace, inPlace, b);
  ExpectSame(inPlace, glm::make_mat4(b.m) * glm::make_mat4(a.m));
  inPlace = b;
  Matrix_MultiplyTo(&inPlace, a, inPlace);
  ExpectSame(inPlace, glm::make_mat4(b.m) * glm::make_mat4(a.m));
}

TEST(Matrix, RotationsMatchGlm) {
  const glm::mat4 one(1.0f);
  for (float degrees : {0.0f, 30.0f, 90.0f, -135.0f, 400.0f}) {
    SCOPED_TRACE(degrees);
    // Degrees to radians, the factor being pi / 180. The list includes a negative angle and one
    // beyond a full turn, 400 degrees.
    float r = degrees * 0.017453292f;
    Matrix44 m;
    // The axis rotations turn the other way round from glm's.
    Matrix_RotationX(&m, degrees);
    ExpectSame(m, glm::rotate(one, -r, glm::vec3(1, 0, 0)));
    Matrix_RotationY(&m, degrees);
    ExpectSame(m, glm::rotate(one, -r, glm::vec3(0, 1, 0)));
    Matrix_RotationZ(&m, degrees);
    ExpectSame(m, glm::rotate(one, -r, glm::vec3(0, 0, 1)));
    // The axis is not of unit length, and it is declared inside the loop because the call
    // normalises it in place. The expected matrix uses +r, unlike the three axis rotations above.
    Vector3 axis = {1, -2, 0.5f};
    Matrix_RotationAxis(&m, &axis, degrees);
    ExpectSame(m, glm::rotate(one, r, glm::vec3(1, -2, 0.5f)));
  }
}

TEST(Matrix, RotationZTurnsXOntoMinusYAndRotationAxisNormalisesTheCallersAxis) {
  Matrix44 m;
  Matrix_RotationZ(&m, 90);
  // A quarter turn takes (1, 0, 0) to (0, -1, 0), which pins down the direction of the turn
  // without relying on glm.
  Row v = Transform({1, 0, 0, 1}, m);
  EXPECT_NEAR(v.x, 0.0f, 1e-6);
  EXPECT_NEAR(v.y, -1.0f, 1e-6);
  EXPECT_NEAR(v.z, 0.0f, 1e-6);
  EXPECT_NEAR(v.w, 1.0f, 1e-6);

  // A length of 2 shows that the unit axis is written back: z goes from 2 to 1.
  Vector3 axis = {0, 0, 2};
  Matrix_RotationAxis(&m, &axis, 90);
  EXPECT_EQ(axis.x, 0.0f);
  EXPECT_EQ(axis.y, 0.0f);
  EXPECT_EQ(axis.z, 1.0f);

  // No direction: no turn, and no NaN.
  Vector3 none = {0, 0, 0};
  Matrix_RotationAxis(&m, &none, 90);
  ExpectSame(m, glm::mat4(1.0f));
  EXPECT_EQ(none.z, 0.0f);
}

TEST(Matrix, LookAtAndTheProjectionsMatchGlmsLeftHandedZeroToOneForms) {
  Matrix44 m;
  // The up vector is neither of unit length nor at right angles to the view direction, so the
  // function has to build its own orthogonal axes.
  Matrix_LookAt(&m, {3, -4, -50}, {10, 20, 30}, {0.2f, 3, 0});
  ExpectSame(m, glm::lookAtLH(glm::vec3(3, -4, -50), glm::vec3(10, 20, 30), glm::vec3(0.2f, 3, 0)));
  Matrix_PerspectiveFov(&m, 1.1f, 4.0f / 3.0f, 0.5f, 2000.0f);
  ExpectSame(m, glm::perspectiveLH_ZO(1.1f, 4.0f / 3.0f, 0.5f, 2000.0f));
  // Width and height are the size of the view at the near plane, centred on the axis, so 640 by
  // 480 becomes -320 to 320 and -240 to 240.
  Matrix_Perspective(&m, 640, 480, 1, 32000);
  ExpectSame(m, glm::frustumLH_ZO(-320.0f, 320.0f, -240.0f, 240.0f, 1.0f, 32000.0f));
  Matrix_Ortho(&m, 640, 480, 1, 32000);
  ExpectSame(m, glm::orthoLH_ZO(-320.0f, 320.0f, -240.0f, 240.0f, 1.0f, 32000.0f));

  // Nothing to divide by: the identity.
  for (Matrix44* dst : {&m}) {
    // Near and far are equal, so the depth range is zero. The calls below do the same with a zero
    // field of view, a zero height, and equal near and far in the orthographic form.
    Matrix_PerspectiveFov(dst, 1.1f, 1.0f, 10.0f, 10.0f);
    ExpectSame(*dst, glm::mat4(1.0f));
    Matrix_PerspectiveFov(dst, 0.0f, 1.0f, 1.0f, 10.0f);
    ExpectSame(*dst, glm::mat4(1.0f));
    Matrix_Perspective(dst, 640, 0, 1, 10);
    ExpectSame(*dst, glm::mat4(1.0f));
    Matrix_Ortho(dst, 640, 480, 5, 5);
    ExpectSame(*dst, glm::mat4(1.0f));
  }
}

TEST(Matrix, ANegativeHeightOrthoMapsTheTopOfA2DViewToPlusOne) {
  Matrix44 view, projection, both;
  Matrix_LookAt(&view, {320, 240, -16000}, {320, 240, 0}, {0, 1, 0});
  // The camera looks at (320, 240), so y = 0 lies at -240 in view space, and -240 * 2 / -480 gives
  // +1. The width stays positive, so x = 0 gives -320 * 2 / 640 = -1.
  Matrix_Ortho(&projection, 640, -480, 1, 32000);
  Matrix_Multiply(&both, view, projection);
  EXPECT_NEAR(Transform({0, 0, 0, 1}, both).y, 1.0f, 1e-6);
  EXPECT_NEAR(Transform({0, 480, 0, 1}, both).y, -1.0f, 1e-6);
  EXPECT_NEAR(Transform({0, 0, 0, 1}, both).x, -1.0f, 1e-6);
  EXPECT_NEAR(Transform({640, 0, 0, 1}, both).x, 1.0f, 1e-6);
}

TEST(Matrix, InverseMatchesGlmAndASingularMatrixIsKept) {
  Matrix44 m;
  Vector3 axis = {1, 1, 0};
  Matrix_RotationAxis(&m, &axis, 33);
  m.m[12] = 5;
  m.m[13] = -7;
  // With the translation and this scaled element the matrix is no longer a pure rotation, so
  // transposing it would not give the inverse.
  m.m[0] *= 3;
  Matrix44 inverse = m;
  ASSERT_TRUE(Matrix_Inverse(&inverse));
  ExpectSame(inverse, glm::inverse(glm::make_mat4(m.m)));
  Matrix44 back;
  Matrix_Multiply(&back, m, inverse);
  ExpectSame(back, glm::mat4(1.0f));

  Matrix44 flat = kIdentityMatrix;
  flat.m[5] = 0;  // a zero y scale
  flat.m[12] = 9;
  Matrix44 kept = flat;
  EXPECT_FALSE(Matrix_Inverse(&kept));
  // Compared byte for byte: a failed inverse must not leave partial results in the caller's
  // matrix.
  EXPECT_EQ(memcmp(&kept, &flat, sizeof kept), 0);
}

class MatrixSlots : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Matrix_Reset();
  }
  // The batch and programs are released before the base teardown. The built-in ids and the program
  // in use are then reset, so the next test does not start from programs that have been freed.
  void TearDown() override {
    Batch_Free();
    Programs_FreeAll();
    ResetBuiltinProgramIds();
    Program_ResetInUse();
    Matrix_Reset();
    FakeGLTest::TearDown();
  }
  static Matrix44 Slot(int slot) {
    Matrix44 m;
    GetMatrix(slot, &m);
    return m;
  }
};

TEST_F(MatrixSlots, NothingIsStoredWithoutADeviceAndTheProductsFollowTheSetSlots) {
  uint32_t stamp = Matrix_GetStamp();
  SetMatrix(MATRIX_WORLD, Sample(1));
  EXPECT_EQ(Matrix_GetStamp(), stamp);
  // Sample(1) has about 6.5 in this element, so 0 shows that the store was dropped. It also shows
  // that a reset slot holds zeros and not the identity.
  EXPECT_EQ(Slot(MATRIX_WORLD).m[0], 0.0f);

  g_GLDevice.deviceExists = true;
  Matrix44 world = Sample(1), view = Sample(2), projection = Sample(3), wv, wvp;
  SetMatrices(&world, &view, &projection);
  // The stamp rises by one for each matrix stored, three here. Setting a product slot below raises
  // it too, although the value is replaced.
  EXPECT_EQ(Matrix_GetStamp(), stamp + 3);
  Matrix_Multiply(&wv, world, view);
  Matrix_Multiply(&wvp, wv, projection);
  ExpectSame(Slot(MATRIX_WORLD_VIEW), glm::make_mat4(wv.m));
  ExpectSame(Slot(MATRIX_WORLD_VIEW_PROJECTION), glm::make_mat4(wvp.m));

  // A value stored into a product slot is overwritten at once.
  SetMatrix(MATRIX_WORLD_VIEW, Sample(7));
  ExpectSame(Slot(MATRIX_WORLD_VIEW), glm::make_mat4(wv.m));
  ExpectSame(Slot(MATRIX_WORLD_VIEW_PROJECTION), glm::make_mat4(wvp.m));
  EXPECT_EQ(Matrix_GetStamp(), stamp + 4);

  // A null leaves its slot alone.
  SetMatrices(nullptr, &world, nullptr);
  ExpectSame(Slot(MATRIX_VIEW), glm::make_mat4(world.m));
  ExpectSame(Slot(MATRIX_PROJECTION), glm::make_mat4(projection.m));
}

TEST_F(MatrixSlots, AProjectionChangeSendsTheCullModeAgainAndTheGameShaderGetsTheSlots) {
  g_GLDevice.deviceExists = true;
  g_RenderStateManager.SetRenderState(8, 2);  // cull one winding
  Settle();
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  // A world change leaves the winding alone. Only the projection change that follows has to send
  // it again.
  EXPECT_TRUE(GLFake_Calls("glFrontFace").empty());
  SetMatrix(MATRIX_PROJECTION, kIdentityMatrix);
  EXPECT_FALSE(GLFake_Calls("glFrontFace").empty());

  const char* vertex = "attribute vec3 in_Position; uniform mat4 vl_Matrices[5];";
  int game = Programs_Add(vertex, "void main() {}", nullptr, nullptr, 0, nullptr);
  Program_SetPending(game);
  // Flushing puts the pending program to use, and clearing the log afterwards leaves only what the
  // next SetMatrix causes.
  FlushBatch();
  GLFake_Clear();
  SetMatrix(MATRIX_VIEW, Sample(4));
  GLLog uploads = GLFake_Calls("glUniformMatrix4fv");
  ASSERT_EQ(uploads.size(), 1u);
  // Searching backwards from position 0 makes this a prefix test: location and count are checked,
  // the remaining arguments are not. One call carries all five matrices although only the view was
  // set.
  EXPECT_EQ(uploads[0].rfind("glUniformMatrix4fv(" + std::to_string(Programs_Get(game)->matricesLoc) + ", 5, ", 0), 0u)
      << uploads[0];
}

}  // namespace

}  // namespace matrix_test
