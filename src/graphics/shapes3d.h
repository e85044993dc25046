// Simple 3D shapes built from 3D primitives (primitive3d.h), so they follow an active
// recording. Every vertex takes the draw colour; texture coordinates run from 0 to the
// horizontal and vertical repeat counts, with texture repetition on while the shape is
// built (the previous setting comes back after). Round shapes take kShape3DMinSteps to
// kShape3DMaxSteps segments. Nothing calls this from scripts. Main thread only.
#pragma once

#include <cstdint>

constexpr int kShape3DMinSteps = 3;
constexpr int kShape3DMaxSteps = 128;

// The corners of the box a shape fills, and its texture repeats.
struct Shape3DBox {
  float x1, y1, z1, x2, y2, z2;
  float hrepeat, vrepeat;
};

// The six faces, two triangles each, normals along the axes.
void Shape3D_Block(int64_t texture, const Shape3DBox& box);
// Along z from z1 to z2 with an elliptic section filling the box in x and y; closed adds caps.
void Shape3D_Cylinder(int64_t texture, bool closed, int steps, const Shape3DBox& box);
// As the cylinder, narrowing to a point at the centre of the z2 end; closed adds the base.
void Shape3D_Cone(int64_t texture, bool closed, int steps, const Shape3DBox& box);
// steps around, (steps + 1) / 2 rings from pole to pole along z.
void Shape3D_Ellipsoid(int64_t texture, int steps, const Shape3DBox& box);
// An upright quad from (x1, y1) to (x2, y2) between heights z1 and z2; nothing when the two
// points meet.
void Shape3D_Wall(int64_t texture, const Shape3DBox& box);
// A quad over x1..x2 and y1..y2 whose z runs from z1 to z2 along x; nothing when it has no
// length in the x-z plane.
void Shape3D_Floor(int64_t texture, const Shape3DBox& box);

// Steps clamped to the segment range.
int Shape3D_ClampSteps(int steps);
