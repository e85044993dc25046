// Box2D's dynamic tree behind plain calls, for the tree benchmark: this header names neither
// engine, so the benchmark that includes ours never sees the library's headers.
#pragma once

namespace Box2DTree {

struct Box {
  float lx, ly, ux, uy;
};

struct Tree;

Tree* New();
void Delete(Tree* tree);
int Create(Tree* tree, const Box& box);
// True when the proxy was re-inserted.
bool Move(Tree* tree, int id, const Box& box, float dx, float dy);
// The number of leaves reported.
int Query(const Tree* tree, const Box& box);
int RayCast(const Tree* tree, float x1, float y1, float x2, float y2);
float AreaRatio(const Tree* tree);

}  // namespace Box2DTree
