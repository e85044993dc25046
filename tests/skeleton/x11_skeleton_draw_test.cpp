// A skeleton on Mesa's software GL: a region cut by a clipping attachment and a half-transparent
// mesh, against a golden.
#include <gtest/gtest.h>

#include "graphics/gl_backend.h"
#include "graphics/x11_device_fixture.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"

namespace x11_skeleton_draw_test {

namespace {

// The view set up in the test spans this same side, so one world unit covers one pixel, and the
// pose at (32, 32) puts the skeleton's origin at the centre.
constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;

class X11SkeletonDraw : public X11DeviceTest {
 protected:
  X11SkeletonDraw() : X11DeviceTest(kSide) {}
  // The y direction of the bones is a global setting that outlives the test; it goes back to y-up
  // so that later tests start from the usual mode.
  void TearDown() override {
    X11DeviceTest::TearDown();
    spBone_setYDown(false);
  }
};

TEST_F(X11SkeletonDraw, ARegionCutByAClipAndAHalfTransparentMesh) {
  REQUIRE_GL();
  WalkerData scene(SpineTestText("scene.json"), SpineTestText("drawing.atlas"),
                   {{"walker_red.png", 8, 8}, {"not_an_image.bin", 4, 4}});
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
  GR_SetViewMatrices(0, 0, kSide, kSide, 0);
  CSpineInstance k;
  k.Init(&scene.data);
  k.Pose(nullptr, nullptr, 0, 32, 32, 1, 1, 0);
  k.Draw(&scene.data, k.skeleton, 0xffffff, 1);
  EXPECT_TRUE(Golden("skeleton_region_mesh_clip", TestSupport::kGoldenBlended));
  // Freed while scene, whose data the instance was set up from, is still in scope.
  k.Free();
}

}  // namespace

}  // namespace x11_skeleton_draw_test
