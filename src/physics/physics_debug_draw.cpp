// Physics debug drawing: the engine's debug interface over the renderer's 2D primitives, and
// an instance's own fixtures and joints. Metres become pixels with 1/scale of the world.
#include <algorithm>
#include <cmath>

#include "graphics/draw_colour.h"
#include "graphics/primitives.h"
#include "physics/engine/body.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/draw.h"
#include "physics/engine/particle.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/physics_world.h"

using namespace PhysicsEngine;

namespace {

void DrawOutline(float x1, float y1, float x2, float y2) { GR_DrawEllipse(true, x1, y1, x2, y2); }
void DrawFill(float x1, float y1, float x2, float y2) { GR_DrawEllipse(false, x1, y1, x2, y2); }
void DrawFilledTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
  GR_DrawTriangle(false, x1, y1, x2, y2, x3, y3);
}

// Filled by position, so the order must match the fields of PhysicsDrawSink. Outline and fill have
// the same signature, and swapping them would still compile.
const PhysicsDrawSink kRenderer = {GR_SetDrawColour, GR_DrawLine, DrawFilledTriangle, DrawOutline, DrawFill};
// Never null, because PhysicsDebugRender_SetSink replaces null with the renderer; the drawing code
// relies on that and calls through it unchecked.
const PhysicsDrawSink* g_sink = &kRenderer;

// Each channel int(c x 256) clamped to a byte, so a full channel draws full.
int Channel(float c) {
  float v = std::trunc(c * 256.0f);
  // Written as a negated comparison so that a NaN also ends here and never reaches the int cast.
  // For ordinary values, 0.5 gives 128, while 1.0 gives 256 and is cut to 255.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : (int)v;
}

uint32_t ToColour(const b2Color& c) { return MakeColour(Channel(c.r), Channel(c.g), Channel(c.b)); }

class CPhysicsDebugRender : public b2Draw {
 public:
  explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

  void DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
    g_sink->colour(ToColour(colour));
    float k = K();
    for (int32 i = 1; i <= count; ++i) {
      const b2Vec2& a = v[i - 1];
      // The last edge returns to the first corner: with four corners, it runs from v[3] to v[0].
      const b2Vec2& b = v[i == count ? 0 : i];
      g_sink->line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
  }
  void DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
    g_sink->colour(ToColour(colour));
    float k = K();
    // Fans out from corner 0, which fills convex outlines only. Five corners give the triangles
    // 0-1-2, 0-2-3 and 0-3-4; fewer than three give nothing.
    for (int32 i = 2; i < count; ++i)
      g_sink->triangle(v[0].x * k, v[0].y * k, v[i - 1].x * k, v[i - 1].y * k, v[i].x * k, v[i].y * k);
  }
  void DrawCircle(const b2Vec2& c, float32 r, const b2Color& colour) override {
    g_sink->colour(ToColour(colour));
    float k = K();
    // The sink takes a bounding box: centre (2, 3) with radius 1 at 10 pixels per metre gives 10,
    // 20, 30, 40.
    g_sink->ellipseOutline((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k);
  }
  void DrawSolidCircle(const b2Vec2& c, float32 r, const b2Vec2&, const b2Color& colour) override {
    g_sink->colour(ToColour(colour));
    float k = K();
    g_sink->ellipseFill((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k);
  }
  void DrawParticles(const b2Vec2* centres, float32 r, const b2ParticleColor* colours, int32 count) override {
    float k = K();
    for (int32 i = 0; i < count; ++i) {
      // Without a colour array, the particles use whatever colour was set last.
      if (colours) {
        const b2ParticleColor& p = colours[i];
        // Packed with red in the lowest byte and alpha in the highest.
        g_sink->colour((uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16 | (uint32_t)p.a << 24);
      }
      const b2Vec2& c = centres[i];
      g_sink->ellipseOutline((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k);
    }
  }
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override {
    g_sink->colour(ToColour(colour));
    float k = K();
    g_sink->line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
  }
  void DrawTransform(const b2Transform& xf) override {
    constexpr float kAxis = 0.4f;
    float k = K();
    b2Vec2 p = xf.p, x = xf.q.GetXAxis(), y = xf.q.GetYAxis();
    g_sink->colour(0x0000ff);
    // The axes are 0.4 metres long, so their length on screen follows the scale.
    g_sink->line(p.x * k, p.y * k, (p.x + kAxis * x.x) * k, (p.y + kAxis * x.y) * k);
    g_sink->colour(0xff0000);
    g_sink->line(p.x * k, p.y * k, (p.x + kAxis * y.x) * k, (p.y + kAxis * y.y) * k);
  }

 private:
  // Worked out anew on each draw call, so a scale changed by F_WorldCreate takes effect at once.
  float K() const { return 1.0f / m_world->scale; }
  CPhysicsWorld* m_world;
};

// Flags of the scripts' constants 1, 2, 4, 8 and 64; the rest draw nothing.
uint32_t EngineFlags(uint32_t script) {
  uint32_t flags = 0;
  if (script & 1) flags |= b2Draw::e_shapeBit;
  if (script & 2) flags |= b2Draw::e_jointBit;
  if (script & 4) flags |= b2Draw::e_centerOfMassBit;
  if (script & 8) flags |= b2Draw::e_aabbBit;
  if (script & 64) flags |= b2Draw::e_pairBit;
  return flags;
}

void DrawFixtures(b2Body* body, float k) {
  const b2Transform& xf = body->GetTransform();
  // Corners are rotated first, then moved. With c = 0, s = 1 and the body at (10, 5), the local
  // corner (2, 1) lands at (9, 7).
  float c = xf.q.c, s = xf.q.s, x = xf.p.x, y = xf.p.y;
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_polygon) {
      auto* poly = static_cast<const b2PolygonShape*>(shape);
      int32 n = std::min(poly->m_count, (int32)b2_maxPolygonVertices);
      for (int32 i = 0; i < n; ++i) {
        const b2Vec2& a = poly->m_vertices[i];
        // The modulo closes the outline; with no corners the loop body never runs, so there is no
        // division by zero.
        const b2Vec2& b = poly->m_vertices[(i + 1) % n];
        g_sink->line((c * a.x - s * a.y + x) * k, (s * a.x + c * a.y + y) * k, (c * b.x - s * b.y + x) * k,
                     (s * b.x + c * b.y + y) * k);
      }
    } else if (shape->GetType() == b2Shape::e_circle) {
      // At the body's origin: the circle's own offset is not applied here.
      float r = shape->m_radius;
      g_sink->ellipseOutline((x - r) * k, (y - r) * k, (x + r) * k, (y + r) * k);
    }
  }
}

void DrawJoints(b2Body* body, float k) {
  for (b2JointEdge* e = body->GetJointList(); e; e = e->next) {
    b2Joint* j = e->joint;
    b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
    switch (j->GetType()) {
      case e_revoluteJoint: {
        float ax = a.x * k, ay = a.y * k;
        // The 2 is added after scaling, so the cross keeps its size in pixels at any world scale.
        g_sink->line(ax - 2, ay - 2, ax + 2, ay + 2);
        g_sink->line(ax - 2, ay + 2, ax + 2, ay - 2);
        break;
      }
      case e_prismaticJoint:
        g_sink->line(a.x * k, a.y * k, body->GetPosition().x * k, body->GetPosition().y * k);
        break;
      case e_distanceJoint:
        g_sink->line(a.x * k, a.y * k, b.x * k, b.y * k);
        break;
      case e_pulleyJoint: {
        auto* p = static_cast<b2PulleyJoint*>(j);
        b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
        // Each body draws the rope on its own side only, plus the line between the ground anchors.
        if (j->GetBodyA() == body)
          g_sink->line(a.x * k, a.y * k, ga.x * k, ga.y * k);
        else
          g_sink->line(b.x * k, b.y * k, gb.x * k, gb.y * k);
        g_sink->line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

void PhysicsDebugRender_Install(CPhysicsWorld* world) {
  auto* render = new CPhysicsDebugRender(world);
  // The world keeps the pointer for PhysicsDebugRender_Destroy, which deletes it.
  world->debugRender = render;
  world->world->SetDebugDraw(render);
}

void PhysicsDebugRender_Destroy(CPhysicsWorld* world) {
  // Detached before the delete, so the engine is not left with a dangling pointer; the engine's
  // world may already be gone.
  if (world->world) world->world->SetDebugDraw(nullptr);
  delete world->debugRender;
  world->debugRender = nullptr;
}

uint32_t PhysicsDebugRender_GetFlags(const CPhysicsWorld* world) {
  return world->debugRender ? world->debugRender->GetFlags() : 0;
}

void PhysicsWorld_DrawDebug(CPhysicsWorld* world, uint32_t scriptFlags) {
  if (!world->debugRender || !world->world) return;
  world->debugRender->SetFlags(EngineFlags(scriptFlags));
  world->world->DrawDebugData();
  // Flags are set only for the length of one draw, so they read 0 between calls.
  world->debugRender->SetFlags(0);
}

void PhysicsObject_DrawDebug(CPhysicsObject* object, float k) {
  if (!object || !object->body) return;
  DrawFixtures(object->body, k);
  DrawJoints(object->body, k);
}

// Returns the previous sink so the caller can put it back. Only the pointer is kept, so the sink
// must live as long as it is installed.
const PhysicsDrawSink* PhysicsDebugRender_SetSink(const PhysicsDrawSink* sink) {
  const PhysicsDrawSink* before = g_sink;
  g_sink = sink ? sink : &kRenderer;
  return before;
}
