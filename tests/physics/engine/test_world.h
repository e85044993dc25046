// A world for the engine's tests, with short-hand for bodies of one fixture and a contact
// listener that records every event as a line naming the step and the fixtures.
#pragma once

#include <string>
#include <vector>

#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/contact.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace EngineTest {

using namespace PhysicsEngine;

// A fixture's name is its user data, a C string.
inline std::string NameOf(b2Fixture* f) { return f->GetUserData() ? (const char*)f->GetUserData() : "?"; }

// Lines such as "1 begin a b"; `step` is set by the test before each world step.
class RecordingListener : public b2ContactListener {
 public:
  void BeginContact(b2Contact* c) override { Add("begin", c); }
  void EndContact(b2Contact* c) override { Add("end", c); }
  void PreSolve(b2Contact* c, const b2Manifold*) override { Add("presolve", c); }
  void PostSolve(b2Contact* c, const b2ContactImpulse*) override { Add("postsolve", c); }

  std::vector<std::string> lines;
  int step = 0;

 private:
  void Add(const char* what, b2Contact* c) {
    lines.push_back(std::to_string(step) + " " + what + " " + NameOf(c->GetFixtureA()) + " " +
                    NameOf(c->GetFixtureB()));
  }
};

struct TestWorld {
  b2World world{b2Vec2(0.0f, -10.0f)};
  RecordingListener listener;

  TestWorld() { world.SetContactListener(&listener); }

  b2Body* Body(b2BodyType type, float32 x, float32 y) {
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    return world.CreateBody(&def);
  }
  b2Fixture* Attach(b2Body* body, const b2Shape& shape, const char* name, float32 density = 1.0f) {
    b2FixtureDef def;
    def.shape = &shape;
    def.density = density;
    def.userData = (void*)name;
    return body->CreateFixture(&def);
  }
  b2Fixture* Box(b2Body* body, const char* name, float32 half = 0.5f) {
    b2PolygonShape box;
    box.SetAsBox(half, half);
    return Attach(body, box, name);
  }
  b2Fixture* Circle(b2Body* body, const char* name, float32 radius = 0.5f) {
    b2CircleShape circle;
    circle.m_radius = radius;
    return Attach(body, circle, name);
  }
  b2Fixture* Edge(b2Body* body, const char* name) {
    b2EdgeShape edge;
    edge.Set(b2Vec2(-1.0f, 0.0f), b2Vec2(1.0f, 0.0f));
    return Attach(body, edge, name, 0.0f);
  }
  b2Fixture* Chain(b2Body* body, const char* name) {
    b2Vec2 vs[3] = {b2Vec2(-1.0f, 0.0f), b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f)};
    b2ChainShape chain;
    chain.CreateChain(vs, 3);
    return Attach(body, chain, name, 0.0f);
  }

  // A static box "g" and a dynamic box "a" resting on it, touching after one collide step
  // whose events are dropped; answers the dynamic body.
  b2Body* RestingPair() {
    Box(Body(b2_staticBody, 0, 0), "g");
    b2Body* body = Body(b2_dynamicBody, 0, 0.5f);
    Box(body, "a");
    Collide();
    Events();
    return body;
  }

  // A step that collides but moves nothing.
  void Collide() {
    ++listener.step;
    world.Step(0.0f, 8, 3);
  }
  void Step() {
    ++listener.step;
    world.Step(1.0f / 60.0f, 8, 3);
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    out.swap(listener.lines);
    return out;
  }
};

using Lines = std::vector<std::string>;

}  // namespace EngineTest
