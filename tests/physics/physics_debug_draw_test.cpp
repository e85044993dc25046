// Debug drawing of a room's physics world and of one instance's body, read from a log of the
// primitives it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "physics/engine/circle_shape.h"
#include "physics/physics_world.h"
#include "physics/two_boxes_support.h"

namespace physics_debug_draw_test {

namespace {

using namespace PhysicsEngine;
using PhysicsDebugDraw = physics_test::TwoBoxes;

std::vector<std::string> g_log;
uint32_t g_flagsSeen = 0;  // the renderer's engine flags while it drew

CPhysicsWorld* World() { return g_RunRoom->physicsWorld; }

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_log.push_back(text);
  g_flagsSeen |= PhysicsDebugRender_GetFlags(World());
}

const PhysicsDrawSink kRecorder = {
    [](uint32_t c) { Log("colour %06x", c & 0xffffff); },
    [](float x1, float y1, float x2, float y2) { Log("line %g %g %g %g", x1, y1, x2, y2); },
    [](float x1, float y1, float x2, float y2, float x3, float y3) {
      Log("triangle %g %g %g %g %g %g", x1, y1, x2, y2, x3, y3);
    },
    [](float x1, float y1, float x2, float y2) { Log("ellipse %g %g %g %g", x1, y1, x2, y2); },
    [](float x1, float y1, float x2, float y2) { Log("disc %g %g %g %g", x1, y1, x2, y2); },
};

class Recording {
 public:
  Recording() {
    g_log.clear();
    PhysicsDebugRender_SetSink(&kRecorder);
  }
  ~Recording() { PhysicsDebugRender_SetSink(nullptr); }
};

int CountPrefix(const std::string& prefix) {
  int n = 0;
  for (const std::string& l : g_log) n += l.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(PhysicsDebugDraw, ScriptFlagsMapToTheEngineFlagsOnlyWhileDrawing) {
  Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0});
  Recording rec;
  // Each flag drawn with the shapes (1), which always draw, so that the renderer is asked
  // at least once and its flags can be seen.
  struct Case {
    uint32_t script;
    uint32_t engine;
  };
  const Case cases[] = {
      {1, b2Draw::e_shapeBit},         {2, b2Draw::e_jointBit}, {4, b2Draw::e_centerOfMassBit},
      {8, b2Draw::e_aabbBit},          {16, 0},                 {32, 0},
      {64, b2Draw::e_pairBit},         {127, 0x1f},
  };
  for (const Case& c : cases) {
    g_flagsSeen = 0;
    Call("physics_world_draw_debug", {(double)(c.script | 1)});
    EXPECT_EQ(g_flagsSeen, c.engine | b2Draw::e_shapeBit) << c.script;
    EXPECT_EQ(PhysicsDebugRender_GetFlags(World()), 0u) << c.script;
  }
  struct Alone {
    uint32_t script;
    size_t count;                    // entries of the whole drawing
    std::vector<std::string> start;  // its first entries
  };
  // The revolute joint: body A's origin to the anchor, anchor A to anchor B, body B's origin
  // to the anchor, in the engine's joint colour; the axes and the fat boxes of both bodies.
  const Alone alone[] = {
      {2, 6, {"colour cccc80", "line 100 100 150 110", "colour cccc80", "line 150 110 150 110", "colour cccc80",
              "line 200 100 150 110"}},
      {4, 8, {"colour 0000ff"}},
      {8, 10, {"colour e64ce6"}},
      {16, 0, {}},
      {32, 0, {}},
      {64, 0, {}},
  };
  for (const Alone& a : alone) {
    g_log.clear();
    Call("physics_world_draw_debug", {(double)a.script});
    ASSERT_EQ(g_log.size(), a.count) << a.script;
    EXPECT_TRUE(std::equal(a.start.begin(), a.start.end(), g_log.begin())) << a.script << ": " << g_log[0];
  }
}

TEST_F(PhysicsDebugDraw, TheComAxesAreRedThenBlueAndFourTenthsOfAMetreLong) {
  Recording rec;
  b2Body* body = InstanceMap_Find(100001)->physicsObject->body;
  body->SetTransform(b2Vec2(10, 20), 0);
  b2Vec2 c = body->GetWorldCenter();
  Call("physics_world_draw_debug", {4});
  char x[64], y[64];
  snprintf(x, sizeof x, "line %g %g %g %g", c.x * 10, c.y * 10, (c.x + 0.4f) * 10, c.y * 10);
  snprintf(y, sizeof y, "line %g %g %g %g", c.x * 10, c.y * 10, c.x * 10, (c.y + 0.4f) * 10);
  const std::vector<std::string> axes = {"colour 0000ff", x, "colour ff0000", y};
  EXPECT_NE(std::search(g_log.begin(), g_log.end(), axes.begin(), axes.end()), g_log.end());
  EXPECT_EQ(g_log.size(), 8u);  // two bodies
}

TEST_F(PhysicsDebugDraw, AFullChannelDrawsFull) {
  Recording rec;
  b2Draw* render = World()->debugRender;
  b2Vec2 v[2] = {b2Vec2(0, 0), b2Vec2(1, 0)};
  render->DrawSegment(v[0], v[1], b2Color(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(g_log[0], "colour 0080ff");
  EXPECT_EQ(g_log[1], "line 0 0 10 0");
  g_log.clear();
  render->DrawSolidPolygon(v, 2, b2Color(0, 0, 1));
  EXPECT_EQ(g_log, std::vector<std::string>{"colour ff0000"});  // too few for a triangle
}

TEST_F(PhysicsDebugDraw, ARevoluteCrossIsFourPixelsWideAtAnyScale) {
  Recording rec;
  Call("physics_joint_revolute_create", {100001, 100002, 150, 110, 0, 0, 0, 0, 0, 0, 0});
  for (float scale : {0.1f, 0.5f}) {
    g_log.clear();
    World()->scale = scale;
    // The anchor stays 15 x 11 metres in the engine; only the pixels change.
    Call("physics_draw_debug", {});
    char a[64], b[64];
    float ax = 15 / scale, ay = 11 / scale;
    snprintf(a, sizeof a, "line %g %g %g %g", ax - 2, ay - 2, ax + 2, ay + 2);
    snprintf(b, sizeof b, "line %g %g %g %g", ax - 2, ay + 2, ax + 2, ay - 2);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[g_log.size() - 2], a) << scale;
    EXPECT_EQ(g_log.back(), b) << scale;
  }
}

TEST_F(PhysicsDebugDraw, AnOffsetCircleIsAtTheOriginForTheInstanceAndAtItsCentreForTheWorld) {
  b2Body* body = InstanceMap_Find(100001)->physicsObject->body;
  while (b2Fixture* f = body->GetFixtureList()) body->DestroyFixture(f);
  InstanceMap_Find(100001)->physicsObject->fixtureCount = 0;
  b2CircleShape circle;
  circle.m_radius = 1;
  circle.m_p = b2Vec2(2, 0);
  body->CreateFixture(&circle, 1);
  Recording rec;
  Call("physics_draw_debug", {});
  EXPECT_EQ(g_log, std::vector<std::string>{"ellipse 90 90 110 110"});
  g_log.clear();
  Call("physics_world_draw_debug", {1});
  EXPECT_EQ(CountPrefix("disc 110 90 130 110"), 1);
}

}  // namespace

}  // namespace physics_debug_draw_test
