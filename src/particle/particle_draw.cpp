// Drawing particle systems: sprites, embedded shape images and the fallback quads written
// straight into the vertex batch; the by-depth entries of the room drawing without layers.
#include <cmath>

#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/texture_quad.h"
#include "graphics/vertex_batch.h"
#include "particle/particle.h"
#include "particle/particle_shapes.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "sprite/sprite.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kAngleThreshold = 0.0001f;
constexpr int32_t kDrawWigglePeriod = 16;
constexpr int32_t kQuadVerts = 6;
constexpr float kDepthMatch = 0.01f;
constexpr int kBlendNormal = 0;
constexpr int kBlendAdditive = 1;

uint32_t ColourWord(int32_t colour, float alpha) {
  int32_t a = (int32_t)(alpha * 255.0f);
  a = a < 0 ? 0 : a > 255 ? 255 : a;
  return ((uint32_t)colour & 0xFFFFFFu) + ((uint32_t)a << 24);
}

// What a particle of one type is drawn with, found once for a run of particles of the type:
// nothing in a draw creates or destroys a type, a sprite or a shape's image.
struct DrawType {
  enum Kind { SKIP, STOP, SPRITE, EMBEDDED, FALLBACK, NOTHING };
  int32_t index = -1;
  Kind kind = SKIP;  // ParticleType_Get(-1) is null: skipped
  const CParticleType* t = nullptr;
  const CSprite* sprite = nullptr;
  TexturePageEntry* embedded = nullptr;
  CGLTexture* fallback = nullptr;

  void Find(int32_t i) {
    index = i;
    t = ParticleType_Get(i);
    sprite = nullptr;
    embedded = nullptr;
    fallback = nullptr;
    if (!t) {
      kind = SKIP;
    } else if ((sprite = SpriteTable_Get(t->sprite))) {
      kind = sprite->frameCount < 1 ? STOP : SPRITE;
    } else if (t->shape < 0 || t->shape >= kParticleShapeCount) {
      kind = STOP;
    } else if ((embedded = ParticleShape_Embedded(t->shape))) {
      kind = EMBEDDED;
    } else {
      fallback = ParticleShape_Fallback(t->shape);
      kind = fallback ? FALLBACK : NOTHING;
    }
  }
};

// Six vertices, two triangles, centred on the position truncated to whole pixels and turned
// about it.
void FallbackQuad(CGLTexture* texture, float z, float x, float y, float hx, float hy, float angle, uint32_t colour) {
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, kQuadVerts);
  const float cx = std::trunc(x), cy = std::trunc(y);
  // Corners (-, -), (+, -), (+, +), (-, +).
  const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
  float px[4], py[4];
  if (std::fabs(angle) >= kAngleThreshold) {
    const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
    for (int k = 0; k < 4; ++k) {
      px[k] = cx + dx[k] * c + dy[k] * s;
      py[k] = cy - dx[k] * s + dy[k] * c;
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      px[k] = cx + dx[k];
      py[k] = cy + dy[k];
    }
  }
  // Each vertex from the values, never copied from one just written: a copy would read the
  // stores back before they land.
  v[0] = {0, 0, colour, px[0], py[0], z};
  v[1] = {1, 0, colour, px[1], py[1], z};
  v[2] = {1, 1, colour, px[2], py[2], z};
  v[3] = {1, 1, colour, px[2], py[2], z};
  v[4] = {0, 1, colour, px[3], py[3], z};
  v[5] = {0, 0, colour, px[0], py[0], z};
}

// The state one system's drawing carries from particle to particle.
struct DrawPass {
  const CParticleSystem* system = nullptr;
  float z = GR_GetDrawDepth();  // no particle changes it
  bool additive = false;
  DrawType type;
};

// False when the drawing of the system stops at this particle.
bool DrawParticle(DrawPass* pass, const CParticle& p) {
  if (p.life < 1) return false;
  if (p.type != pass->type.index) pass->type.Find(p.type);
  const DrawType& d = pass->type;
  if (d.kind == DrawType::SKIP) return true;
  if (d.kind == DrawType::STOP) return false;
  const CParticleType* t = d.t;
  const float s = p.size + Particle_Wiggle<kDrawWigglePeriod>(p.age + p.wigglePhase) * t->size.wiggle;
  float angle = p.angle;
  if (t->angRelative) angle += p.direction;
  angle += Particle_Wiggle<kDrawWigglePeriod>(p.age + 2 * p.wigglePhase) * t->orientation.wiggle;
  if (t->additive != pass->additive) {
    GR_SetBlendMode(t->additive ? kBlendAdditive : kBlendNormal);
    pass->additive = t->additive;
  }
  const float x = p.x + pass->system->x, y = p.y + pass->system->y;
  const float xs = t->xscale * s, ys = t->yscale * s;
  switch (d.kind) {
    case DrawType::FALLBACK:
      FallbackQuad(d.fallback, pass->z, x, y, kParticleShapeHalf * xs, kParticleShapeHalf * ys, angle,
                   ColourWord(p.colour, p.alpha));
      break;
    case DrawType::EMBEDDED:
      PageQuad_DrawExt(d.embedded, (uint32_t)p.colour, kParticleShapeOrigin, kParticleShapeOrigin, x, y, xs, ys,
                       angle * kDegToRad, p.alpha);
      break;
    case DrawType::SPRITE: {
      int32_t frame = p.frameOffset;
      if (t->animate) frame += t->stretch ? d.sprite->frameCount * p.age / p.life : p.age;
      d.sprite->Draw((uint32_t)p.colour, (float)frame, x, y, xs, ys, angle, p.alpha);
      break;
    }
    default: break;
  }
  return true;
}

void DrawInOrder(CParticleSystem* s) {
  if (s->oldToNew)
    ParticleSystem_DrawRange(s, 0, s->count, 1);
  else
    ParticleSystem_DrawRange(s, s->count - 1, -1, -1);
}

bool DrawnByDepth(const CParticleSystem* s) { return s && s->autoDraw; }

}  // namespace

void ParticleSystem_DrawRange(CParticleSystem* system, int32_t from, int32_t to, int32_t step) {
  DrawPass pass;
  pass.system = system;
  for (int32_t i = from; i != to; i += step)
    if (!DrawParticle(&pass, system->particles[i])) break;
  GR_SetBlendMode(kBlendNormal);
}

void ParticleSystem_Draw(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  if (s && s->autoDraw) DrawInOrder(s);
}

void ParticleSystem_DrawIt(int32_t index) {
  if (CParticleSystem* s = ParticleSystem_Get(index)) DrawInOrder(s);
}

double ParticleSystems_MaxDepth() {
  double best = kParticleDepthNone;
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (DrawnByDepth(s) && s->depth > best) best = s->depth;
  }
  return best;
}

double ParticleSystems_NextDepthBelow(double depth) {
  double best = kParticleDepthNone;
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (DrawnByDepth(s) && s->depth < depth && s->depth > best) best = s->depth;
  }
  return best;
}

void ParticleSystems_DrawAtDepth(double depth) {
  for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
    CParticleSystem* s = ParticleSystem_Get(i);
    if (DrawnByDepth(s) && std::fabs(s->depth - depth) < kDepthMatch) DrawInOrder(s);
  }
}
