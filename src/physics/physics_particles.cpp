// The particle side of a room's physics world: the pending group and its shape, the group
// slots, the data records written into buffers, and the particles drawn as sprite quads.
//  - Every slot holds a group the engine still has, or null (CParticleGroupListener).
//  - The data records and the drawing read the engine's buffers as they are between steps;
//    marked particles are still there until the next step removes them.
#include <algorithm>
#include <cmath>

#include "buffer/buffer.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/polygon_shape.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

using namespace PhysicsEngine;

namespace {

// The label passed with the slot array's allocation.
constexpr const char* kGroupTag = "PhysicsWorld_Class";
// Two triangles of three vertices. Batch requests are whole multiples of this, so no quad is split
// between two of them.
constexpr int32_t kQuadVerts = 6;
constexpr float kPi = 3.1415927f;
// About 0.057 degrees.
constexpr float kSmallestTurn = 0.001f;  // radians below which draw_ext does not rotate

// The data record's fields, each present when its bit is set.
constexpr uint32_t kFieldFlags = 0x1;
// Adds two floats to the record, x and then y, as does the velocity bit. The other fields add one
// value each.
constexpr uint32_t kFieldPosition = 0x2;
constexpr uint32_t kFieldVelocity = 0x4;
constexpr uint32_t kFieldColour = 0x8;
// With all five bits set a record has seven values of four bytes: flags, x, y, velocity x,
// velocity y, colour and category, 28 bytes per particle.
constexpr uint32_t kFieldCategory = 0x10;

// Where DrawSelected gets its vertices. It can be swapped through
// PhysicsParticles_SetVertexSource, which keeps it from becoming null.
PhysicsVertexSource s_VertexSource = AllocBatchVerts;

// Truncated to an integer; NaN and values beyond 64 bits give 0.
int64_t Truncated(float v) {
  // The test is written as a negated range so that NaN, which fails both comparisons, also returns
  // 0. Converting such a value to an integer would be undefined behaviour.
  if (!(v > -9.2e18f && v < 9.2e18f)) return 0;
  return (int64_t)v;
}

// Values are limited after truncation: 127.5 gives 127, 300 gives 255 and -4 gives 0.
uint32_t ClampedByte(float v) {
  int64_t t = Truncated(v);
  return (uint32_t)std::clamp<int64_t>(t, 0, 255);
}

// Keeps the low 32 bits, which undoes PhysicsParticles_Category for negative numbers too: -1 is
// stored sign-extended and comes back as -1.
int32_t CategoryOf(const void* userData) { return (int32_t)(uint32_t)(uintptr_t)userData; }

// Clears the definition's pointer along with the owning one, so the pending group is not left with
// a freed shape. Calling it with no shape is harmless.
void DeleteShape(CPhysicsWorld* w) {
  delete w->pendingShape;
  w->pendingShape = nullptr;
  w->pendingGroup.shape = nullptr;
}

// The world takes ownership of the new shape and frees the one before. pendingShape owns it, and
// pendingGroup.shape is a second pointer to the same object.
void TakeShape(CPhysicsWorld* w, b2Shape* shape) {
  DeleteShape(w);
  w->pendingShape = shape;
  w->pendingGroup.shape = shape;
}

// Null when there is no pending shape or it is a circle. A box is a b2PolygonShape too, so it also
// passes.
b2PolygonShape* PendingPolygon(CPhysicsWorld* w) {
  b2Shape* s = w->pendingShape;
  return s && s->GetType() == b2Shape::e_polygon ? static_cast<b2PolygonShape*>(s) : nullptr;
}

// Goes through an RValue holding a double, which represents each 32-bit flag word, colour and
// category exactly.
void Write(IBuffer* buffer, int32_t type, double value) {
  RValue v;
  RValue_SetReal(&v, value);
  buffer->Write(type, &v);
}

// A sprite frame as the particle quads draw it.
struct Frame {
  CGLTexture* texture;
  const TexturePageEntry* entry;
  float originX, originY;
  float uL, vT, uR, vB;
};

// Leaves *out unset when it returns false, so callers must stop there. It fails for an unknown
// sprite, one without frames, or a frame without a texture.
bool FrameOf(int32_t spriteIndex, int32_t subimage, Frame* out) {
  const CSprite* sprite = SpriteTable_Get(spriteIndex);
  if (!sprite || sprite->frameCount < 1) return false;
  // The subimage wraps in both directions. With 4 frames, 5 gives frame 1, and -1 leaves a
  // remainder of -1, which the next line turns into 3.
  int32_t f = subimage % sprite->frameCount;
  if (f < 0) f += sprite->frameCount;
  TexturePageEntry* e = sprite->FrameEntry(f);
  if (!e) return false;
  // Changes the shared page entry itself, not a copy, so a zero size stays 1 for later users of
  // the same frame.
  if (e->targetWidth == 0) e->targetWidth = 1;
  if (e->targetHeight == 0) e->targetHeight = 1;
  const TextureSlot* slot = TexturePage_GetSlot(e);
  if (!slot || !slot->texture) return false;
  *out = {slot->texture,
          e,
          (float)sprite->originX,
          (float)sprite->originY,
          e->sourceX * slot->uScale,
          e->sourceY * slot->vScale,
          (e->sourceX + e->sourceWidth) * slot->uScale,
          (e->sourceY + e->sourceHeight) * slot->vScale};
  return true;
}

// The corners of one quad, in the order the six vertices take them.
constexpr int kCornerOrder[kQuadVerts] = {0, 1, 2, 2, 3, 0};  // top-left, top-right, bottom-right, bottom-left

// Corners run clockwise from the top left, in x and y as in the texture coordinates below, so
// index c picks matching values from all four arrays.
void PutQuad(VertexTexColourPos* v, const Frame& f, const float (&x)[4], const float (&y)[4], uint32_t colour, float z) {
  const float u[4] = {f.uL, f.uR, f.uR, f.uL}, w[4] = {f.vT, f.vT, f.vB, f.vB};
  for (int k = 0; k < kQuadVerts; ++k) {
    const int c = kCornerOrder[k];
    v[k] = {u[c], w[c], colour, x[c], y[c], z};
  }
}

// Draws every selected particle once through quad(i, vertices), asking the batch for at most
// its maximum rounded down to whole quads at a time.
template <typename Quad>
void DrawSelected(CPhysicsWorld* w, uint32_t typeMask, int32_t category, const Frame& frame, Quad quad) {
  // Works in two passes: the first counts the vertices needed, the second fills them. Both use the
  // same test on the same buffers, so the vertices requested are exactly the ones written.
  b2World* world = w->world;
  const int32_t count = world->GetParticleCount();
  if (count <= 0) return;
  const uint32_t* flags = world->GetParticleFlagsBuffer();
  void* const* user = world->GetParticleUserDataBuffer();
  auto selected = [&](int32_t i) { return PhysicsParticles_Selected(flags[i], user[i], typeMask, category); };
  // 64 bits wide, since six vertices per particle could exceed a 32-bit count.
  int64_t remaining = 0;
  for (int32_t i = 0; i < count; ++i) remaining += selected(i) ? kQuadVerts : 0;
  // With a batch limit of 100 this is 96. Twenty selected particles need 120 vertices, which
  // become one request for 96 and one for 24.
  const int32_t chunk = GetMaxBatchVerts() / kQuadVerts * kQuadVerts;
  // Lives outside the loop, so the next request carries on at the particle where the last one
  // stopped.
  int32_t next = 0;
  while (remaining > 0) {
    const int32_t n = (int32_t)std::min<int64_t>(remaining, chunk);
    auto* v = (VertexTexColourPos*)s_VertexSource(PRIM_TRIANGLE_LIST, frame.texture, kKeyTexColourPos, n);
    for (int32_t written = 0; written < n && next < count; ++next) {
      if (!selected(next)) continue;
      quad(next, v + written);
      written += kQuadVerts;
    }
    remaining -= n;
  }
}

}  // namespace

// Called by the engine when it is about to free a group. Clearing the slot here is what keeps
// later lookups from returning a dead pointer.
void CParticleGroupListener::SayGoodbye(b2ParticleGroup* group) {
  for (int32_t i = 0; i < m_world->groupCapacity; ++i)
    if (m_world->groups[i] == group) m_world->groups[i] = nullptr;
}

void PhysicsParticles_Install(CPhysicsWorld* w) {
  // The engine only borrows the listener. The world object owns it and PhysicsParticles_Release
  // deletes it.
  w->groupListener = new CParticleGroupListener(w);
  w->world->SetDestructionListener(w->groupListener);
}

// The order matters: the listener walks the slot array, so it is detached from the engine before
// the array is freed, and deleted last.
void PhysicsParticles_Release(CPhysicsWorld* w) {
  for (int32_t i = 0; i < w->groupCapacity; ++i) {
    if (w->groups[i]) w->world->DestroyParticlesInGroup(w->groups[i]);
    w->groups[i] = nullptr;
  }
  w->world->SetDestructionListener(nullptr);
  MemoryManager::Free(w->groups);
  w->groups = nullptr;
  w->groupCapacity = 0;
  DeleteShape(w);
  delete w->groupListener;
  w->groupListener = nullptr;
}

// The bounds check lets the built-ins pass slot numbers straight from game code. The pointer holds
// only while the engine keeps the group, so it should not be stored.
b2ParticleGroup* PhysicsParticles_Group(const CPhysicsWorld* w, int32_t slot) {
  if (slot < 0 || slot >= w->groupCapacity) return nullptr;
  return w->groups[slot];
}

// Uses the lowest free slot, so numbers are reused after a group goes. The array grows only when
// no slot is free.
int32_t PhysicsParticles_AddGroup(CPhysicsWorld* w, b2ParticleGroup* group) {
  int32_t slot = 0;
  while (slot < w->groupCapacity && w->groups[slot]) ++slot;
  if (slot == w->groupCapacity) {
    // Grows by about half, and the added 3 lets it start from nothing: 0, 1, 3, 6, 10.
    const int32_t capacity = (w->groupCapacity * 3 + 3) / 2;
    w->groups = (b2ParticleGroup**)MemoryManager::Realloc(w->groups, sizeof(b2ParticleGroup*) * (uint64_t)capacity,
                                                          kGroupTag, __LINE__);
    // The new slots must be null, because the search above and the listener read them.
    std::fill(w->groups + w->groupCapacity, w->groups + capacity, nullptr);
    w->groupCapacity = capacity;
  }
  w->groups[slot] = group;
  return slot;
}

b2ParticleColor PhysicsParticles_Colour(int32_t colour, float alpha) {
  return b2ParticleColor((uint8)(colour & 0xFF), (uint8)((colour >> 8) & 0xFF), (uint8)((colour >> 16) & 0xFF),
                         (uint8)(Truncated(alpha * 255.0f) & 0xFF));
}

void* PhysicsParticles_Category(int32_t category) { return (void*)(intptr_t)category; }

bool PhysicsParticles_InCategory(const void* userData, int32_t category) {
  // Category 0 works as a wildcard, so particles created with category 0 cannot be picked out
  // alone.
  return category == 0 || CategoryOf(userData) == category;
}

void PhysicsParticles_SetCircle(CPhysicsWorld* w, float radius) {
  auto* circle = new b2CircleShape();
  // A negative radius is used as its size.
  circle->m_radius = std::fabs(radius);
  TakeShape(w, circle);
}

void PhysicsParticles_SetBox(CPhysicsWorld* w, float halfWidth, float halfHeight) {
  auto* box = new b2PolygonShape();
  box->SetAsBox(halfWidth, halfHeight);
  // The world owns the box before a pending assertion is raised, so it is not lost if raising
  // leaves this function.
  TakeShape(w, box);
  PhysicsAssert_RaisePending();
}

void PhysicsParticles_SetPolygon(CPhysicsWorld* w) { TakeShape(w, new b2PolygonShape()); }

// Writes the raw vertex without building the outline. Points past the engine's limit, and calls
// without a pending polygon, are ignored.
void PhysicsParticles_AddPoint(CPhysicsWorld* w, float x, float y) {
  b2PolygonShape* polygon = PendingPolygon(w);
  if (!polygon || polygon->m_count >= b2_maxPolygonVertices) return;
  polygon->m_vertices[polygon->m_count++] = b2Vec2(x, y);
}

int32_t PhysicsParticles_EndGroup(CPhysicsWorld* w) {
  if (b2PolygonShape* polygon = PendingPolygon(w)) {
    // Set rewrites the polygon's own vertices, so its input is copied out first. This is the step
    // that turns the collected points into a finished hull with normals.
    b2Vec2 points[b2_maxPolygonVertices];
    const int32_t n = std::clamp<int32_t>(polygon->m_count, 0, b2_maxPolygonVertices);
    std::copy(polygon->m_vertices, polygon->m_vertices + n, points);
    polygon->Set(points, n);
    PhysicsAssert_RaisePending();
  }
  // The definition and shape stay pending afterwards, so ending again without a new begin creates
  // another group from the same values.
  b2ParticleGroup* group = w->world->CreateParticleGroup(w->pendingGroup);
  PhysicsAssert_RaisePending();
  return PhysicsParticles_AddGroup(w, group);
}

void PhysicsParticles_Join(CPhysicsWorld* w, int32_t target, int32_t source) {
  b2ParticleGroup* a = PhysicsParticles_Group(w, target);
  b2ParticleGroup* b = PhysicsParticles_Group(w, source);
  // The engine frees the source: one group in both slots would be freed while joined.
  if (!a || !b || a == b) return;
  w->world->JoinParticleGroups(a, b);  // the listener empties the source's slot
  PhysicsAssert_RaisePending();
}

// The slot is emptied at once, though the particles are only marked and the engine keeps the group
// until a later step.
void PhysicsParticles_DeleteGroup(CPhysicsWorld* w, int32_t slot) {
  b2ParticleGroup* group = PhysicsParticles_Group(w, slot);
  if (!group) return;
  w->world->DestroyParticlesInGroup(group);
  w->groups[slot] = nullptr;
}

void PhysicsParticles_WriteData(CPhysicsWorld* w, IBuffer* buffer, int32_t first, int32_t last, uint32_t fields) {
  b2World* world = w->world;
  const int32_t count = world->GetParticleCount();
  // The range is half open, and one that does not fit is refused whole instead of being shortened.
  if (first < 0 || first >= count || last > count || last < first) return;
  const uint32_t* flags = world->GetParticleFlagsBuffer();
  const b2Vec2* position = world->GetParticlePositionBuffer();
  const b2Vec2* velocity = world->GetParticleVelocityBuffer();
  const b2ParticleColor* colour = world->GetParticleColorBuffer();
  void* const* user = world->GetParticleUserDataBuffer();
  const float scale = w->scale;
  // The position is restored at the end, so the caller finds the buffer positioned at the first
  // record it was given.
  const int32_t start = buffer->m_position;
  for (int32_t i = first; i < last; ++i) {
    if (fields & kFieldFlags) Write(buffer, BUFFER_U32, flags[i]);
    if (fields & kFieldPosition) {
      Write(buffer, BUFFER_F32, position[i].x / scale);
      Write(buffer, BUFFER_F32, position[i].y / scale);
    }
    if (fields & kFieldVelocity) {
      Write(buffer, BUFFER_F32, velocity[i].x / scale);
      Write(buffer, BUFFER_F32, velocity[i].y / scale);
    }
    if (fields & kFieldColour) {
      const b2ParticleColor& c = colour[i];
      // Blue is in the low byte here, while the vertices and game colours have red there. Opaque
      // red is written as 0xFFFF0000.
      Write(buffer, BUFFER_U32, (uint32_t)c.a << 24 | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b);
    }
    if (fields & kFieldCategory) Write(buffer, BUFFER_S32, CategoryOf(user[i]));
  }
  buffer->Seek(BUFFER_SEEK_START, start);
}

bool PhysicsParticles_Selected(uint32_t flags, const void* userData, uint32_t typeMask, int32_t category) {
  // A particle without flags passes for any mask, including 0. One with flags needs at least one
  // bit in common with the mask.
  return (flags == 0 || (flags & typeMask) != 0) && PhysicsParticles_InCategory(userData, category);
}

// Returns the previous source so that a caller can put it back. Passing null restores the normal
// batch.
PhysicsVertexSource PhysicsParticles_SetVertexSource(PhysicsVertexSource source) {
  PhysicsVertexSource previous = s_VertexSource;
  s_VertexSource = source ? source : AllocBatchVerts;
  return previous;
}

void PhysicsParticles_Draw(CPhysicsWorld* w, uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage) {
  Frame f;
  if (!FrameOf(sprite, subimage, &f)) return;
  const b2Vec2* position = w->world->GetParticlePositionBuffer();
  const b2ParticleColor* colour = w->world->GetParticleColorBuffer();
  const float scale = w->scale, z = GR_GetDrawDepth();
  const float offsetX = f.entry->targetX, offsetY = f.entry->targetY;
  const float width = f.entry->targetWidth, height = f.entry->targetHeight;
  DrawSelected(w, typeMask, category, f, [&](int32_t i, VertexTexColourPos* v) {
    // The trimmed frame's offset is added and the sprite's origin taken off. A particle at 3.2
    // with scale 0.1 is at 32; with offset 2 and origin 16 its left edge is 18.
    const float left = position[i].x / scale + offsetX - f.originX;
    const float top = position[i].y / scale + offsetY - f.originY;
    const float right = left + width, bottom = top + height;
    const b2ParticleColor& c = colour[i];
    const uint32_t alpha = ClampedByte((float)c.a / 255.0f * 255.0f);
    // The particle's own colour, with red in the low byte as the vertices hold it.
    const uint32_t word = alpha << 24 | (uint32_t)c.b << 16 | (uint32_t)c.g << 8 | c.r;
    PutQuad(v, f, {left, right, right, left}, {top, top, bottom, bottom}, word, z);
  });
}

void PhysicsParticles_DrawExt(CPhysicsWorld* w, uint32_t typeMask, int32_t category, int32_t sprite,
                              int32_t subimage, const PhysicsParticleLook& look) {
  Frame f;
  if (!FrameOf(sprite, subimage, &f)) return;
  const b2Vec2* position = w->world->GetParticlePositionBuffer();
  const float scale = w->scale, z = GR_GetDrawDepth();
  // One colour serves the whole call and the particles' own colours are not used. Bits above the
  // low 24 are dropped so they cannot leak into the alpha.
  const uint32_t word = ((uint32_t)look.colour & 0xFFFFFFu) | ClampedByte(look.alpha * 255.0f) << 24;
  // The corners are worked out once, relative to a particle's position. With origin 16, offset 2,
  // width 28 and xscale 2, l is -28 and r is 28.
  const float l = -(f.originX - f.entry->targetX) * look.xscale, r = f.entry->targetWidth * look.xscale + l;
  const float t = -(f.originY - f.entry->targetY) * look.yscale, b = f.entry->targetHeight * look.yscale + t;
  float ox[4] = {l, r, r, l}, oy[4] = {t, t, b, b};
  const float theta = look.angle * kPi / 180.0f;
  if (std::fabs(theta) >= kSmallestTurn) {
    const float c = std::cos(theta), s = std::sin(theta);
    for (int k = 0; k < 4; ++k) {
      const float x = ox[k], y = oy[k];
      // At 90 degrees the corner (1, 0) moves to (0, -1), towards smaller y. x and y are saved
      // first because both results need the old pair.
      ox[k] = x * c + y * s;
      oy[k] = -x * s + y * c;
    }
  }
  DrawSelected(w, typeMask, category, f, [&](int32_t i, VertexTexColourPos* v) {
    const float px = position[i].x / scale, py = position[i].y / scale;
    // Since scale and rotation are already in the offsets, a particle costs only additions here.
    PutQuad(v, f, {px + ox[0], px + ox[1], px + ox[2], px + ox[3]}, {py + oy[0], py + oy[1], py + oy[2], py + oy[3]},
            word, z);
  });
}
