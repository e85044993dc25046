// Drawing particle systems: sprites, embedded shape images and the fallback quads written
// straight into the vertex batch; the by-depth entries of the room drawing without layers.
#include <cmath>

#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "particle/particle.h"
#include "particle/particle_shapes.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "sprite/sprite.h"
#include "texture/texture_quad.h"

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

void FallbackQuad(CGLTexture* texture, float x, float y, float hx, float hy, float angle, uint32_t colour) {
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, kQuadVerts);
  const float cx = std::trunc(x), cy = std::trunc(y), z = GR_GetDrawDepth();
  static constexpr float kCorner[kQuadVerts][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
  const bool turned = std::fabs(angle) >= kAngleThreshold;
  const float a = angle * kDegToRad, c = turned ? std::cos(a) : 1.0f, s = turned ? std::sin(a) : 0.0f;
  for (int32_t k = 0; k < kQuadVerts; ++k) {
    const float dx = kCorner[k][0] * hx, dy = kCorner[k][1] * hy;
    v[k].u = kCorner[k][0] > 0 ? 1.0f : 0.0f;
    v[k].v = kCorner[k][1] > 0 ? 1.0f : 0.0f;
    v[k].colour = colour;
    v[k].x = turned ? cx + dx * c + dy * s : cx + dx;
    v[k].y = turned ? cy - dx * s + dy * c : cy + dy;
    v[k].z = z;
  }
}

// False when the drawing of the system stops at this particle.
bool DrawParticle(const CParticleSystem* system, const CParticle& p, bool* additive) {
  if (p.life < 1) return false;
  const CParticleType* t = ParticleType_Get(p.type);
  if (!t) return true;
  const CSprite* sprite = SpriteTable_Get(t->sprite);
  int32_t frame = 0;
  TexturePageEntry* embedded = nullptr;
  CGLTexture* fallback = nullptr;
  if (sprite) {
    if (sprite->frameCount < 1) return false;
    frame = p.frameOffset;
    if (t->animate) frame += t->stretch ? sprite->frameCount * p.age / p.life : p.age;
  } else {
    if (t->shape < 0 || t->shape >= kParticleShapeCount) return false;
    embedded = ParticleShape_Embedded(t->shape);
    if (!embedded) fallback = ParticleShape_Fallback(t->shape);
  }
  const float s = p.size + Particle_Wiggle(p.age + p.wigglePhase, kDrawWigglePeriod) * t->size.wiggle;
  float angle = p.angle;
  if (t->angRelative) angle += p.direction;
  angle += Particle_Wiggle(p.age + 2 * p.wigglePhase, kDrawWigglePeriod) * t->orientation.wiggle;
  if (t->additive != *additive) {
    GR_SetBlendMode(t->additive ? kBlendAdditive : kBlendNormal);
    *additive = t->additive;
  }
  const float x = p.x + system->x, y = p.y + system->y;
  const float xs = t->xscale * s, ys = t->yscale * s;
  if (sprite) {
    sprite->Draw((uint32_t)p.colour, (float)frame, x, y, xs, ys, angle, p.alpha);
  } else if (embedded) {
    PageQuad_DrawExt(embedded, (uint32_t)p.colour, kParticleShapeOrigin, kParticleShapeOrigin, x, y, xs, ys,
                     angle * kDegToRad, p.alpha);
  } else if (fallback) {
    FallbackQuad(fallback, x, y, kParticleShapeHalf * xs, kParticleShapeHalf * ys, angle,
                 ColourWord(p.colour, p.alpha));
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
  bool additive = false;
  for (int32_t i = from; i != to; i += step)
    if (!DrawParticle(system, system->particles[i], &additive)) break;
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
