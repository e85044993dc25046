/*
 * Builds blocks, cylinders, cones, ellipsoids, walls and sloped floors as triangles and sends them
 * vertex by vertex between Prim3D_Begin and Prim3D_End. The public shapes leave the emitting to
 * shared helpers, except the ellipsoid, which sends its own strips. A RepeatOn object held while a
 * shape is built switches texture repetition on and puts the old setting back on every way out.
 * Round shapes clamp their step count first, since their angles are divided by it.
 */
#include "graphics/shapes3d.h"

#include <algorithm>
#include <cmath>

#include "graphics/primitive3d.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;

// Texture repetition on for the life of the shape.
struct RepeatOn {
  // This initialiser runs before the constructor body, so it reads the setting from before the
  // shape.
  bool was = GR_GetTextureRepeat();
  RepeatOn() {
    // Vertices queued earlier must be drawn under the old setting.
    FlushBatch();
    GR_SetTextureRepeat(true);
  }
  ~RepeatOn() { GR_SetTextureRepeat(was); }
};

struct Corner {
  float x, y, z, u, v;
};

// A quad as two triangles of a list, corners in order around it.
void Quad(const Corner (&c)[4], float nx, float ny, float nz) {
  // Both triangles share the diagonal from corner 0 to corner 2, so corners given out of order
  // would fold the quad.
  for (int k : {0, 1, 2, 0, 2, 3}) Prim3D_Vertex(c[k].x, c[k].y, c[k].z, nx, ny, nz, c[k].u, c[k].v);
}

// A quad as a fan whose normal is (nx, ny, nz) / length, length being how far its first
// edge runs; nothing when that is 0.
void FlatQuad(int64_t texture, const Shape3DBox& b, float length, const float (&corners)[4][3], float nx, float ny,
              float nz) {
  // This comes before RepeatOn and the divisions by length, so an empty shape causes no flush and
  // no division by 0.
  if (length == 0.0f) return;
  RepeatOn repeat;
  const float uv[4][2] = {{0, 0}, {b.hrepeat, 0}, {b.hrepeat, b.vrepeat}, {0, b.vrepeat}};
  Prim3D_Begin(PRIM_TRIANGLE_FAN, texture);
  for (int k = 0; k < 4; ++k)
    Prim3D_Vertex(corners[k][0], corners[k][1], corners[k][2], nx / length, ny / length, nz / length, uv[k][0],
                  uv[k][1]);
  Prim3D_End();
}

// The ellipse of the box's x and y extents at height z, as a fan around its centre.
void Cap(const Shape3DBox& b, int steps, float z, float nz, int64_t texture) {
  const float cx = (b.x1 + b.x2) / 2, cy = (b.y1 + b.y2) / 2, rx = (b.x2 - b.x1) / 2, ry = (b.y2 - b.y1) / 2;
  Prim3D_Begin(PRIM_TRIANGLE_FAN, texture);
  Prim3D_Vertex(cx, cy, z, 0, 0, nz, b.hrepeat / 2, b.vrepeat / 2);
  // i runs to steps inclusive, so the rim's first point is repeated to close the fan: 4 steps send
  // the centre and 5 rim points for 4 triangles.
  for (int i = 0; i <= steps; ++i) {
    const float a = (float)i * kTwoPi / (float)steps, c = cosf(a), s = sinf(a);
    Prim3D_Vertex(cx + c * rx, cy + s * ry, z, 0, 0, nz, b.hrepeat * (0.5f + c / 2), b.vrepeat * (0.5f + s / 2));
  }
  Prim3D_End();
}

// The side of a cylinder, or with apex a cone narrowing to the centre of the z2 end.
void RoundSide(const Shape3DBox& b, int steps, bool apex, int64_t texture) {
  const float cx = (b.x1 + b.x2) / 2, cy = (b.y1 + b.y2) / 2, rx = (b.x2 - b.x1) / 2, ry = (b.y2 - b.y1) / 2;
  Prim3D_Begin(PRIM_TRIANGLE_STRIP, texture);
  // Each step sends one vertex at z1 and one at the z2 end. The last pair lies where the first
  // does but carries u = hrepeat, so the texture ends there instead of running back to 0.
  for (int i = 0; i <= steps; ++i) {
    const float a = (float)i * kTwoPi / (float)steps, c = cosf(a), s = sinf(a);
    const float u = b.hrepeat * (float)i / (float)steps;
    Prim3D_Vertex(cx + c * rx, cy + s * ry, b.z1, c, s, 0, u, 0);
    // The tip is sent once per step so that each copy has the normal and u of its own angle.
    if (apex)
      Prim3D_Vertex(cx, cy, b.z2, c, s, 0, u, b.vrepeat);
    else
      Prim3D_Vertex(cx + c * rx, cy + s * ry, b.z2, c, s, 0, u, b.vrepeat);
  }
  Prim3D_End();
}

}  // namespace

int Shape3D_ClampSteps(int steps) { return std::clamp(steps, kShape3DMinSteps, kShape3DMaxSteps); }

void Shape3D_Block(int64_t texture, const Shape3DBox& b) {
  RepeatOn repeat;
  const float h = b.hrepeat, v = b.vrepeat;
  const float x1 = b.x1, y1 = b.y1, z1 = b.z1, x2 = b.x2, y2 = b.y2, z2 = b.z2;
  Prim3D_Begin(PRIM_TRIANGLE_LIST, texture);
  Quad({{x1, y1, z1, 0, 0}, {x2, y1, z1, h, 0}, {x2, y2, z1, h, v}, {x1, y2, z1, 0, v}}, 0, 0, -1);
  Quad({{x2, y1, z2, 0, 0}, {x1, y1, z2, h, 0}, {x1, y2, z2, h, v}, {x2, y2, z2, 0, v}}, 0, 0, 1);
  Quad({{x1, y1, z2, 0, 0}, {x1, y1, z1, h, 0}, {x1, y2, z1, h, v}, {x1, y2, z2, 0, v}}, -1, 0, 0);
  Quad({{x2, y1, z1, 0, 0}, {x2, y1, z2, h, 0}, {x2, y2, z2, h, v}, {x2, y2, z1, 0, v}}, 1, 0, 0);
  Quad({{x1, y1, z2, 0, 0}, {x2, y1, z2, h, 0}, {x2, y1, z1, h, v}, {x1, y1, z1, 0, v}}, 0, -1, 0);
  Quad({{x1, y2, z1, 0, 0}, {x2, y2, z1, h, 0}, {x2, y2, z2, h, v}, {x1, y2, z2, 0, v}}, 0, 1, 0);
  Prim3D_End();
}

void Shape3D_Cylinder(int64_t texture, bool closed, int steps, const Shape3DBox& b) {
  RepeatOn repeat;
  // Clamped once here, so that the side and the caps use the same points and their rims meet.
  steps = Shape3D_ClampSteps(steps);
  RoundSide(b, steps, false, texture);
  if (!closed) return;
  Cap(b, steps, b.z1, -1, texture);
  Cap(b, steps, b.z2, 1, texture);
}

void Shape3D_Cone(int64_t texture, bool closed, int steps, const Shape3DBox& b) {
  RepeatOn repeat;
  steps = Shape3D_ClampSteps(steps);
  RoundSide(b, steps, true, texture);
  if (closed) Cap(b, steps, b.z1, -1, texture);
}

void Shape3D_Ellipsoid(int64_t texture, int steps, const Shape3DBox& b) {
  RepeatOn repeat;
  steps = Shape3D_ClampSteps(steps);
  // 3 steps give 2 rings, 8 give 4 and 128 give 64.
  const int rings = (steps + 1) / 2;
  const float cx = (b.x1 + b.x2) / 2, cy = (b.y1 + b.y2) / 2, cz = (b.z1 + b.z2) / 2;
  const float rx = (b.x2 - b.x1) / 2, ry = (b.y2 - b.y1) / 2, rz = (b.z2 - b.z1) / 2;
  for (int j = 0; j < rings; ++j) {
    Prim3D_Begin(PRIM_TRIANGLE_STRIP, texture);
    for (int i = 0; i <= steps; ++i) {
      const float a = (float)i * kTwoPi / (float)steps, c = cosf(a), s = sinf(a);
      // Rings j and j + 1 alternate along the strip. t goes from 0 at the z1 pole to pi at the z2
      // pole, and neighbouring strips compute their shared ring by the same formula, so they meet.
      for (int ring : {j, j + 1}) {
        const float t = (float)ring * kPi / (float)rings, st = sinf(t), ct = cosf(t);
        Prim3D_Vertex(cx + rx * st * c, cy + ry * st * s, cz - rz * ct, st * c, st * s, -ct,
                      b.hrepeat * (float)i / (float)steps, b.vrepeat * (float)ring / (float)rings);
      }
    }
    Prim3D_End();
  }
}

void Shape3D_Wall(int64_t texture, const Shape3DBox& b) {
  const float dx = b.x2 - b.x1, dy = b.y2 - b.y1;
  // (dy, -dx) is the run turned by a right angle: from (0, 0) to (3, 4) the length is 5 and the
  // normal (0.8, -0.6, 0).
  FlatQuad(texture, b, sqrtf(dx * dx + dy * dy),
           {{b.x1, b.y1, b.z1}, {b.x2, b.y2, b.z1}, {b.x2, b.y2, b.z2}, {b.x1, b.y1, b.z2}}, dy, -dx, 0);
}

void Shape3D_Floor(int64_t texture, const Shape3DBox& b) {
  const float dx = b.x2 - b.x1, dz = b.z2 - b.z1;
  // With dx = 3 and dz = 4 the normal is (-0.8, 0, 0.6); a level floor with x2 above x1 gets (0,
  // 0, 1).
  FlatQuad(texture, b, sqrtf(dx * dx + dz * dz),
           {{b.x1, b.y1, b.z1}, {b.x2, b.y1, b.z2}, {b.x2, b.y2, b.z2}, {b.x1, b.y2, b.z1}}, -dz, 0, dx);
}
