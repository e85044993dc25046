// The published physics baselines as records (body rows, joint rows, finals, sleep steps)
// and the testbed scene runner that checks a world against them step by step.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "baseline_data.h"
#include "test_world.h"

namespace BaselineScene {

using namespace PhysicsEngine;

// Loads recorded physics results from a text file and replays a scene against them. LoadBaseline
// sorts the lines into rows by step and body, joint rows, final states and sleep steps. A test
// builds a Scene, whose dynamic bodies must be created in the order the file numbers them, because
// RunScene pairs row i with dynamics[i]. RunScene steps the world, compares where the file has
// rows and returns a RunResult, whose final states ExpectFinalsNear can then check.
struct Row {
  float x = 0, y = 0, angle = 0, vx = 0, vy = 0, w = 0;
};

struct Final {
  float x = 0, y = 0, angle = 0;
  bool awake = false;
};

// "type ax ay bx by fx fy torque value" of a joint row.
struct JointRow {
  std::string type;
  float ax = 0, ay = 0, bx = 0, by = 0, fx = 0, fy = 0, torque = 0, value = 0;
};

inline bool ReadJointRow(std::istringstream& in, JointRow* r) {
  in >> r->type >> r->ax >> r->ay >> r->bx >> r->by >> r->fx >> r->fy >> r->torque >> r->value;
  return static_cast<bool>(in);
}

struct Baseline {
  std::map<int, std::vector<Row>> steps;  // step -> rows by body
  std::map<int, std::vector<JointRow>> joints;  // step -> rows by joint
  std::vector<Final> finals;
  std::vector<JointRow> finalJoints;
  int allAsleepStep = -1;
  int asleepToEndFromStep = -1;
  std::vector<std::pair<int, float>> launches;  // BulletTest: step, x
};

// The first word of a line decides its kind, and a line that starts with none of the known words
// must start with a step number, or std::stoi throws. A missing file is reported as a failure and
// gives an empty baseline.
inline Baseline LoadBaseline(const char* name) {
  Baseline b;
  std::ifstream file(PhysicsBaselinePath(name));
  EXPECT_TRUE(file.good()) << name;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string head;
    in >> head;
    if (head == "#") {
      std::string what;
      in >> what;
      if (what == "launch") {
        int step;
        float x;
        in >> step >> x;
        b.launches.push_back({step, x});
      }
    } else if (head == "final") {
      int body;
      Final f;
      int awake;
      in >> body >> f.x >> f.y >> f.angle >> awake;
      f.awake = awake != 0;
      // Grows the list to the body's index, so lines may come in any order; an index without a
      // line keeps its default values.
      if ((int)b.finals.size() <= body) b.finals.resize(body + 1);
      b.finals[body] = f;
    } else if (head == "joint" || head == "final_joint") {
      int step = 0, j = 0;
      // A joint line carries a step before the joint's index, a final_joint line does not.
      if (head == "joint") in >> step;
      in >> j;
      JointRow r;
      EXPECT_TRUE(ReadJointRow(in, &r) && j >= 0) << line;
      // A negative index has been reported above and must not reach rows[j].
      if (j < 0) continue;
      auto& rows = head == "joint" ? b.joints[step] : b.finalJoints;
      if ((int)rows.size() <= j) rows.resize(j + 1);
      rows[j] = r;
    } else if (head == "all_asleep_step") {
      in >> b.allAsleepStep;
    } else if (head == "asleep_to_end_from_step") {
      in >> b.asleepToEndFromStep;
    } else if (!head.empty()) {
      int step = std::stoi(head), body;
      Row r;
      in >> body >> r.x >> r.y >> r.angle >> r.vx >> r.vy >> r.w;
      auto& rows = b.steps[step];
      if ((int)rows.size() <= body) rows.resize(body + 1);
      rows[body] = r;
    }
  }
  return b;
}

// A testbed scene: the world as the testbed makes it, the dynamic bodies in creation order and
// what the scene does after each step.
struct Scene {
  b2World world{b2Vec2(0.0f, -10.0f)};
  std::vector<b2Body*> dynamics;
  std::function<void(int step)> beforeStep;
  std::function<void(int step)> afterStep;

  // The ground body stays out of dynamics, so it does not shift the body numbers used by the
  // baseline.
  Scene() {
    b2BodyDef def;
    world.CreateBody(&def);  // the testbed's own ground body
  }
  b2Body* Static(b2Vec2 position = b2Vec2(0, 0), float32 angle = 0.0f) {
    b2BodyDef def;
    def.position = position;
    def.angle = angle;
    return world.CreateBody(&def);
  }
  b2Body* Dynamic(b2Vec2 position, bool bullet = false) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = position;
    def.bullet = bullet;
    b2Body* body = world.CreateBody(&def);
    dynamics.push_back(body);
    return body;
  }
  void Edge(b2Body* body, b2Vec2 a, b2Vec2 b) {
    b2EdgeShape edge;
    edge.Set(a, b);
    body->CreateFixture(&edge, 0.0f);
  }
  // The solver's results depend on the time step and on the 8 velocity and 3 position iterations,
  // so recorded rows match just for the same values.
  void Step() { world.Step(1.0f / 60.0f, 8, 3); }
};

// A scene without dynamic bodies counts as asleep.
inline bool AllAsleep(const Scene& s) {
  for (b2Body* b : s.dynamics)
    if (b->IsAwake()) return false;
  return true;
}

// The deepest overlap among the touching contacts, from their manifolds as the position
// solver measures it.
inline float32 DeepestPenetration(b2World& world) {
  // Starts at 0, so touching contacts with a positive separation do not count. Two circles of
  // radius 1 with centres 1.9 apart have separation 1.9 - 2 = -0.1 and give 0.1.
  float32 deepest = 0.0f;
  for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
    if (!c->IsTouching()) continue;
    const b2Manifold* m = c->GetManifold();
    const b2Transform& xfA = c->GetFixtureA()->GetBody()->GetTransform();
    const b2Transform& xfB = c->GetFixtureB()->GetBody()->GetTransform();
    float32 radii = c->GetFixtureA()->GetShape()->m_radius + c->GetFixtureB()->GetShape()->m_radius;
    for (int32 j = 0; j < m->pointCount; ++j) {
      float32 separation = 0.0f;
      if (m->type == b2Manifold::e_circles) {
        separation = b2Distance(b2Mul(xfA, m->localPoint), b2Mul(xfB, m->points[0].localPoint)) - radii;
      } else if (m->type == b2Manifold::e_faceA) {
        b2Vec2 n = b2Mul(xfA.q, m->localNormal);
        // The reference face lies on A, and B's point is measured along its normal; the last
        // branch does the same with the bodies swapped.
        separation = b2Dot(b2Mul(xfB, m->points[j].localPoint) - b2Mul(xfA, m->localPoint), n) - radii;
      } else {
        b2Vec2 n = b2Mul(xfB.q, m->localNormal);
        separation = b2Dot(b2Mul(xfA, m->points[j].localPoint) - b2Mul(xfB, m->localPoint), n) - radii;
      }
      deepest = std::max(deepest, -separation);
    }
  }
  return deepest;
}

struct RunResult {
  int allAsleepStep = -1;
  std::vector<Final> finals;
  float32 finalPenetration = 0.0f;
  float32 lowestY = 1e9f;  // the lowest origin any dynamic body reached above the floor
};

// Steps the scene to `steps` (and on to `sleepSearchSteps` for the first all-asleep step),
// checking the first 120 steps against the baseline's rows.
// The floor spans x in [-floorHalfWidth, floorHalfWidth]; a body off its ends may fall freely.
inline RunResult RunScene(Scene* s, const Baseline& b, int steps, float32 posTol, float32 velTol, bool relativeVel,
                   float32 floorHalfWidth, int sleepSearchSteps = 0) {
  RunResult r;
  int failures = 0;
  // The loop runs to the larger of the two limits, but finals and penetration are taken at
  // `steps`, so a longer search for sleep does not change them.
  for (int step = 1; step <= std::max(steps, sleepSearchSteps); ++step) {
    if (s->beforeStep) s->beforeStep(step);
    s->Step();
    // Runs before the state is read, so what a scene changes here is part of the comparison for
    // this step.
    if (s->afterStep) s->afterStep(step);
    for (b2Body* body : s->dynamics)
      if (std::fabs(body->GetPosition().x) < floorHalfWidth) r.lowestY = std::min(r.lowestY, body->GetPosition().y);
    if (r.allAsleepStep < 0 && AllAsleep(*s)) r.allAsleepStep = step;
    if (step == steps) {
      for (b2Body* body : s->dynamics)
        r.finals.push_back({body->GetPosition().x, body->GetPosition().y, body->GetAngle(), body->IsAwake()});
      r.finalPenetration = DeepestPenetration(s->world);
    }
    auto it = b.steps.find(step);
    // After more than five mismatches the comparison stops, but the stepping goes on so that the
    // result is still complete.
    if (it == b.steps.end() || failures > 5) continue;
    for (size_t i = 0; i < it->second.size() && i < s->dynamics.size(); ++i) {
      const Row& want = it->second[i];
      b2Body* body = s->dynamics[i];
      b2Vec2 p = body->GetPosition(), v = body->GetLinearVelocity();
      float32 w = body->GetAngularVelocity();
      // The relative form scales with the expected value but not below 1: with velTol 0.01, a
      // reference of 20 allows 0.2 and one of 0.5 allows 0.01.
      auto vtol = [&](float32 ref) { return relativeVel ? velTol * std::max(1.0f, std::fabs(ref)) : velTol; };
      bool ok = std::fabs(p.x - want.x) <= posTol && std::fabs(p.y - want.y) <= posTol &&
                std::fabs(body->GetAngle() - want.angle) <= posTol && std::fabs(v.x - want.vx) <= vtol(want.vx) &&
                std::fabs(v.y - want.vy) <= vtol(want.vy) && std::fabs(w - want.w) <= vtol(want.w);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "step " << step << " body " << i << ": got " << p.x << " " << p.y << " " << body->GetAngle()
                      << " " << v.x << " " << v.y << " " << w << ", want " << want.x << " " << want.y << " "
                      << want.angle << " " << want.vx << " " << want.vy << " " << want.w;
      }
    }
  }
  return r;
}

inline void ExpectFinalsNear(const RunResult& r, const Baseline& b, float32 tol) {
  // ASSERT_EQ leaves this function on a mismatch, which keeps the loop from indexing past the
  // shorter list; the caller continues.
  ASSERT_EQ(r.finals.size(), b.finals.size());
  for (size_t i = 0; i < r.finals.size(); ++i) {
    EXPECT_NEAR(r.finals[i].x, b.finals[i].x, tol) << "body " << i;
    EXPECT_NEAR(r.finals[i].y, b.finals[i].y, tol) << "body " << i;
    EXPECT_NEAR(r.finals[i].angle, b.finals[i].angle, tol) << "body " << i;
    EXPECT_EQ(r.finals[i].awake, b.finals[i].awake) << "body " << i;
  }
}

}  // namespace BaselineScene
