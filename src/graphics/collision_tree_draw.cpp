/*
 * Draws the collision tree's boxes as line outlines in window coordinates. RTree_DebugDraw gives
 * the tree the window's rectangle and a callback, which sets g_DrawColour for each box before
 * Outline draws its four edges.
 */
#include "graphics/collision_tree_draw.h"

#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "instance/collision_tree.h"

namespace {

// Colour words of the inner levels, level 0 first.
constexpr uint32_t kLevelColours[] = {0xff0000ff, 0xff00ff00, 0xffff0000, 0xffffff00, 0xff00ffff, 0xffff00ff,
                                      0xff000088, 0xff008800, 0xff880000, 0xff888800, 0xff008888, 0xff880088};
constexpr int32_t kLevelColourCount = (int32_t)(sizeof kLevelColours / sizeof kLevelColours[0]);
constexpr uint32_t kEntryColour = 0xFFFFFFFF;

// The draw colour comes back however the walk ends.
struct DrawColourGuard {
  uint32_t saved = g_DrawColour;
  ~DrawColourGuard() { g_DrawColour = saved; }
};

void Outline(float left, float top, float right, float bottom) {
  GR_DrawLine(left, top, right, top);
  GR_DrawLine(right, top, right, bottom);
  GR_DrawLine(right, bottom, left, bottom);
  GR_DrawLine(left, bottom, left, top);
}

}  // namespace

void RTree_DebugDraw() {
  const CollisionRTree* tree = RTree_Get();
  if (!tree) return;
  DrawColourGuard guard;
  const CollisionRTree::Rect window{0, 0, GR_GetWindowWidth(), GR_GetWindowHeight()};
  tree->VisitNodes(window, [](const CollisionRTree::Rect& box, int32_t level, bool entry) {
    // Inner boxes that share edges stay apart this way: one at level 2 is drawn 2 units further
    // out on every side.
    const float grow = entry ? 0.0f : (float)level;
    // The twelve colours repeat, so level 13 looks like level 1.
    g_DrawColour = entry ? kEntryColour : kLevelColours[level % kLevelColourCount];
    Outline((float)box.minx - grow, (float)box.miny - grow, (float)box.maxx + grow, (float)box.maxy + grow);
  });
}
