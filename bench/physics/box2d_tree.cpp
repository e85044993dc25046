// The library's side of the tree benchmark; the only benchmark file that includes its headers.
#include "physics/box2d_tree.h"

#include <box2d/box2d.h>
#include <box2d/b2_dynamic_tree.h>

namespace Box2DTree {

struct Tree {
  b2DynamicTree tree;
};

namespace {

b2AABB ToB2(const Box& b) {
  b2AABB a;
  a.lowerBound.Set(b.lx, b.ly);
  a.upperBound.Set(b.ux, b.uy);
  return a;
}

// Neither callback ends a traversal early: true keeps a query going, and returning the ray's own
// maxFraction leaves it unclipped. The count is therefore of the leaves the tree reports, not of
// exact shape hits.
struct Counter {
  int count = 0;
  bool QueryCallback(int) {
    ++count;
    return true;
  }
  float RayCastCallback(const b2RayCastInput& input, int) {
    ++count;
    return input.maxFraction;
  }
};

}  // namespace

Tree* New() { return new Tree; }
void Delete(Tree* tree) { delete tree; }
// The returned proxy id is what Move takes later; the null user data is fine because Counter
// ignores which proxy it is given.
int Create(Tree* tree, const Box& box) { return tree->tree.CreateProxy(ToB2(box), nullptr); }
bool Move(Tree* tree, int id, const Box& box, float dx, float dy) {
  return tree->tree.MoveProxy(id, ToB2(box), b2Vec2(dx, dy));
}
int Query(const Tree* tree, const Box& box) {
  Counter c;
  tree->tree.Query(&c, ToB2(box));
  return c.count;
}
int RayCast(const Tree* tree, float x1, float y1, float x2, float y2) {
  Counter c;
  b2RayCastInput in;
  in.p1.Set(x1, y1);
  in.p2.Set(x2, y2);
  // A fraction of 1 ends the ray at p2, so it is a segment.
  in.maxFraction = 1.0f;
  tree->tree.RayCast(&c, in);
  return c.count;
}
float AreaRatio(const Tree* tree) { return tree->tree.GetAreaRatio(); }

}  // namespace Box2DTree
