// The joint kinds in the published testbed scenes: bodies and joint rows (anchors, reactions at
// 60 Hz, the kind's value) for the first 120 steps, then the final poses and joints at step 600.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "baseline_scene.h"
#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/friction_motor_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/wheel_joint.h"

namespace joint_baseline_test {

namespace {

using namespace BaselineScene;

const char* const kTypeNames[e_jointTypeCount] = {"unknown", "revolute", "prismatic", "distance", "pulley", "mouse",
                                                  "gear",    "wheel",    "weld",      "friction", "rope",   "motor"};

// A revolute joint's angle or a prismatic joint's translation.
float32 Coordinate(b2Joint* j) {
  if (j->GetType() == e_revoluteJoint) return static_cast<b2RevoluteJoint*>(j)->GetJointAngle();
  return static_cast<b2PrismaticJoint*>(j)->GetJointTranslation();
}

// The value column of a joint row, as the baselines define it per kind.
float32 JointValue(b2Joint* j) {
  float32 turn = j->GetBodyB()->GetAngle() - j->GetBodyA()->GetAngle();
  switch (j->GetType()) {
    case e_revoluteJoint:
    case e_prismaticJoint:
      return Coordinate(j);
    case e_wheelJoint:
      return static_cast<b2WheelJoint*>(j)->GetJointTranslation();
    case e_pulleyJoint:
      return static_cast<b2PulleyJoint*>(j)->GetCurrentLengthA();
    case e_gearJoint: {
      auto* gear = static_cast<b2GearJoint*>(j);
      return Coordinate(gear->GetJoint1()) + gear->GetRatio() * Coordinate(gear->GetJoint2());
    }
    case e_weldJoint:
      return turn - static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
    case e_frictionJoint:
    case e_motorJoint:
      return turn;
    default:
      return (j->GetAnchorB() - j->GetAnchorA()).Length();
  }
}

struct JointTolerances {
  float32 anchor = 1e-3f;
  float32 value = 1e-3f;
  float32 reaction = 1e-3f;  // relative to the joint's largest reaction in the baseline
};

// The largest reaction force and torque of each joint over the baseline's rows (at least 1).
struct Scale {
  float32 force = 1.0f, torque = 1.0f;
};

std::vector<Scale> ReactionScales(const Baseline& b) {
  std::vector<Scale> scales;
  auto add = [&](const std::vector<JointRow>& rows) {
    if (scales.size() < rows.size()) scales.resize(rows.size());
    for (size_t j = 0; j < rows.size(); ++j) {
      scales[j].force = std::max(scales[j].force, std::hypot(rows[j].fx, rows[j].fy));
      scales[j].torque = std::max(scales[j].torque, std::fabs(rows[j].torque));
    }
  };
  for (const auto& [step, rows] : b.joints) add(rows);
  add(b.finalJoints);
  return scales;
}

// Counts a failure per mismatching joint; the message names the step and the joint.
int CompareJoints(const char* when, const std::vector<b2Joint*>& joints, const std::vector<JointRow>& want,
                  const std::vector<Scale>& scales, const JointTolerances& tol) {
  int failures = 0;
  EXPECT_EQ(joints.size(), want.size()) << when;
  for (size_t i = 0; i < joints.size() && i < want.size(); ++i) {
    b2Joint* j = joints[i];
    const JointRow& w = want[i];
    b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB(), f = j->GetReactionForce(60.0f);
    float32 t = j->GetReactionTorque(60.0f);
    bool ok = w.type == kTypeNames[j->GetType()] && std::fabs(a.x - w.ax) <= tol.anchor &&
              std::fabs(a.y - w.ay) <= tol.anchor && std::fabs(b.x - w.bx) <= tol.anchor &&
              std::fabs(b.y - w.by) <= tol.anchor && std::fabs(JointValue(j) - w.value) <= tol.value &&
              std::fabs(f.x - w.fx) <= tol.reaction * scales[i].force &&
              std::fabs(f.y - w.fy) <= tol.reaction * scales[i].force &&
              std::fabs(t - w.torque) <= tol.reaction * scales[i].torque;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << when << " joint " << i << " " << kTypeNames[j->GetType()] << ": got " << a.x << " " << a.y
                    << " " << b.x << " " << b.y << " " << f.x << " " << f.y << " " << t << " " << JointValue(j)
                    << ", want " << w.type << " " << w.ax << " " << w.ay << " " << w.bx << " " << w.by << " " << w.fx
                    << " " << w.fy << " " << w.torque << " " << w.value;
    }
  }
  return failures;
}

// A scene's joints in creation order (the world lists them newest first).
std::vector<b2Joint*> JointsInOrder(b2World& world) {
  std::vector<b2Joint*> joints;
  for (b2Joint* j = world.GetJointList(); j; j = j->GetNext()) joints.insert(joints.begin(), j);
  return joints;
}

struct SceneTolerances {
  float32 position = 1e-3f;
  float32 velocity = 1e-3f;
  bool relativeVelocity = false;
  JointTolerances joint;
  float32 finals = 1e-2f;
};

// Runs the scene over the baseline's 600 steps, checking bodies and joints for the first 120
// steps and the final poses and joints at the end.
RunResult RunJointScene(Scene* s, const Baseline& b, const SceneTolerances& tol, bool checkFinals = true) {
  std::vector<b2Joint*> joints = JointsInOrder(s->world);
  EXPECT_EQ(b.joints.size(), 120u);
  EXPECT_EQ(b.finalJoints.size(), joints.size());
  std::vector<Scale> scales = ReactionScales(b);
  int failures = 0;
  auto sceneAfter = s->afterStep;
  s->afterStep = [&](int step) {
    if (sceneAfter) sceneAfter(step);
    auto it = b.joints.find(step);
    if (it != b.joints.end() && failures <= 5) {
      failures += CompareJoints(("step " + std::to_string(step)).c_str(), joints, it->second, scales, tol.joint);
    }
    if (step == 600 && checkFinals) {
      JointTolerances finalTol{tol.finals, tol.finals, 1e-2f};
      CompareJoints("final", joints, b.finalJoints, scales, finalTol);
    }
  };
  RunResult r = RunScene(s, b, 600, tol.position, tol.velocity, tol.relativeVelocity, 1e9f);
  if (checkFinals) ExpectFinalsNear(r, b, tol.finals);
  return r;
}

b2Body* Make(Scene* s, b2BodyType type, b2Vec2 position, float32 angle = 0.0f) {
  b2BodyDef def;
  def.type = type;
  def.position = position;
  def.angle = angle;
  b2Body* body = s->world.CreateBody(&def);
  if (type == b2_dynamicBody) s->dynamics.push_back(body);
  return body;
}

b2Body* EdgeGround(Scene* s, float32 halfWidth = 40.0f) {
  b2Body* ground = s->Static();
  s->Edge(ground, b2Vec2(-halfWidth, 0), b2Vec2(halfWidth, 0));
  return ground;
}

void BuildRevolute(Scene* s) {
  b2Body* ground = EdgeGround(s);
  {
    b2CircleShape shape;
    shape.m_radius = 0.5f;
    b2Body* body = Make(s, b2_dynamicBody, b2Vec2(-10.0f, 20.0f));
    body->CreateFixture(&shape, 5.0f);
    const float32 w = 100.0f;
    body->SetAngularVelocity(w);
    body->SetLinearVelocity(b2Vec2(-8.0f * w, 0.0f));
    b2RevoluteJointDef rjd;
    rjd.Initialize(ground, body, b2Vec2(-10.0f, 12.0f));
    rjd.motorSpeed = 1.0f * b2_pi;
    rjd.maxMotorTorque = 10000.0f;
    rjd.enableMotor = false;
    rjd.lowerAngle = -0.25f * b2_pi;
    rjd.upperAngle = 0.5f * b2_pi;
    rjd.enableLimit = true;
    rjd.collideConnected = true;
    s->world.CreateJoint(&rjd);
  }
  {
    b2CircleShape circle;
    circle.m_radius = 3.0f;
    b2FixtureDef fd;
    fd.density = 5.0f;
    fd.filter.maskBits = 1;
    fd.shape = &circle;
    Make(s, b2_dynamicBody, b2Vec2(5.0f, 30.0f))->CreateFixture(&fd);

    b2PolygonShape plank;
    plank.SetAsBox(10.0f, 0.2f, b2Vec2(-10.0f, 0.0f), 0.0f);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(20.0f, 10.0f);
    bd.bullet = true;
    b2Body* body = s->world.CreateBody(&bd);
    s->dynamics.push_back(body);
    body->CreateFixture(&plank, 2.0f);
    b2RevoluteJointDef rjd;
    rjd.Initialize(ground, body, b2Vec2(20.0f, 10.0f));
    rjd.lowerAngle = -0.25f * b2_pi;
    rjd.upperAngle = 0.0f * b2_pi;
    rjd.enableLimit = true;
    s->world.CreateJoint(&rjd);
  }
  {
    b2Vec2 verts[3] = {b2Vec2(17.63f, 36.31f), b2Vec2(17.52f, 36.69f), b2Vec2(17.19f, 36.36f)};
    b2PolygonShape triangle;
    triangle.Set(verts, 3);
    Make(s, b2_dynamicBody, b2Vec2(0, 0))->CreateFixture(&triangle, 1.0f);
  }
}

void BuildPrismatic(Scene* s) {
  b2Body* ground = EdgeGround(s);
  b2PolygonShape shape;
  shape.SetAsBox(2.0f, 0.5f);
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  bd.position.Set(-10.0f, 10.0f);
  bd.angle = 0.5f * b2_pi;
  bd.allowSleep = false;
  b2Body* body = s->world.CreateBody(&bd);
  s->dynamics.push_back(body);
  body->CreateFixture(&shape, 5.0f);
  b2Vec2 axis(2.0f, 1.0f);
  axis.Normalize();
  b2PrismaticJointDef pjd;
  pjd.Initialize(ground, body, b2Vec2(0.0f, 0.0f), axis);
  pjd.motorSpeed = 10.0f;
  pjd.maxMotorForce = 10000.0f;
  pjd.enableMotor = true;
  pjd.lowerTranslation = 0.0f;
  pjd.upperTranslation = 20.0f;
  pjd.enableLimit = true;
  s->world.CreateJoint(&pjd);
}

void BuildCar(Scene* s) {
  b2Body* ground = s->Static();
  {
    b2EdgeShape shape;
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 0.0f;
    fd.friction = 0.6f;
    auto edge = [&](b2Vec2 a, b2Vec2 b) {
      shape.Set(a, b);
      ground->CreateFixture(&fd);
    };
    edge(b2Vec2(-20.0f, 0.0f), b2Vec2(20.0f, 0.0f));
    const float32 hs[10] = {0.25f, 1.0f, 4.0f, 0.0f, 0.0f, -1.0f, -2.0f, -2.0f, -1.25f, 0.0f};
    float32 x = 20.0f, y1 = 0.0f, dx = 5.0f;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32 i = 0; i < 10; ++i) {
        float32 y2 = hs[i];
        edge(b2Vec2(x, y1), b2Vec2(x + dx, y2));
        y1 = y2;
        x += dx;
      }
    }
    edge(b2Vec2(x, 0.0f), b2Vec2(x + 40.0f, 0.0f));
    x += 80.0f;
    edge(b2Vec2(x, 0.0f), b2Vec2(x + 40.0f, 0.0f));
    x += 40.0f;
    edge(b2Vec2(x, 0.0f), b2Vec2(x + 10.0f, 5.0f));
    x += 20.0f;
    edge(b2Vec2(x, 0.0f), b2Vec2(x + 40.0f, 0.0f));
    x += 40.0f;
    edge(b2Vec2(x, 0.0f), b2Vec2(x, 20.0f));
  }
  {
    b2Body* teeter = Make(s, b2_dynamicBody, b2Vec2(140.0f, 1.0f));
    b2PolygonShape box;
    box.SetAsBox(10.0f, 0.25f);
    teeter->CreateFixture(&box, 1.0f);
    b2RevoluteJointDef jd;
    jd.Initialize(ground, teeter, teeter->GetPosition());
    jd.lowerAngle = -8.0f * b2_pi / 180.0f;
    jd.upperAngle = 8.0f * b2_pi / 180.0f;
    jd.enableLimit = true;
    s->world.CreateJoint(&jd);
    teeter->ApplyAngularImpulse(100.0f);
  }
  {
    const int32 N = 20;
    b2PolygonShape shape;
    shape.SetAsBox(1.0f, 0.125f);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1.0f;
    fd.friction = 0.6f;
    b2RevoluteJointDef jd;
    b2Body* prev = ground;
    for (int32 i = 0; i < N; ++i) {
      b2Body* plank = Make(s, b2_dynamicBody, b2Vec2(161.0f + 2.0f * i, -0.125f));
      plank->CreateFixture(&fd);
      jd.Initialize(prev, plank, b2Vec2(160.0f + 2.0f * i, -0.125f));
      s->world.CreateJoint(&jd);
      prev = plank;
    }
    jd.Initialize(prev, ground, b2Vec2(160.0f + 2.0f * N, -0.125f));
    s->world.CreateJoint(&jd);
  }
  {
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    for (float32 y : {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}) Make(s, b2_dynamicBody, b2Vec2(230.0f, y))->CreateFixture(&box, 0.5f);
  }
  {
    b2Vec2 vertices[6] = {b2Vec2(-1.5f, -0.5f), b2Vec2(1.5f, -0.5f),  b2Vec2(1.5f, 0.0f),
                          b2Vec2(0.0f, 0.9f),   b2Vec2(-1.15f, 0.9f), b2Vec2(-1.5f, 0.2f)};
    b2PolygonShape chassis;
    chassis.Set(vertices, 6);
    b2Body* car = Make(s, b2_dynamicBody, b2Vec2(0.0f, 1.0f));
    car->CreateFixture(&chassis, 1.0f);
    b2CircleShape circle;
    circle.m_radius = 0.4f;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = 1.0f;
    fd.friction = 0.9f;
    b2Body* wheel1 = Make(s, b2_dynamicBody, b2Vec2(-1.0f, 0.35f));
    wheel1->CreateFixture(&fd);
    b2Body* wheel2 = Make(s, b2_dynamicBody, b2Vec2(1.0f, 0.4f));
    wheel2->CreateFixture(&fd);
    b2WheelJointDef jd;
    b2Vec2 axis(0.0f, 1.0f);
    jd.Initialize(car, wheel1, wheel1->GetPosition(), axis);
    jd.motorSpeed = 0.0f;
    jd.maxMotorTorque = 20.0f;
    jd.enableMotor = true;
    jd.frequencyHz = 4.0f;
    jd.dampingRatio = 0.7f;
    s->world.CreateJoint(&jd);
    jd.Initialize(car, wheel2, wheel2->GetPosition(), axis);
    jd.motorSpeed = 0.0f;
    jd.maxMotorTorque = 10.0f;
    jd.enableMotor = false;
    jd.frequencyHz = 4.0f;
    jd.dampingRatio = 0.7f;
    s->world.CreateJoint(&jd);
  }
}

void BuildSliderCrank(Scene* s) {
  b2Body* ground = EdgeGround(s);
  b2PolygonShape shape;
  b2RevoluteJointDef rjd;

  shape.SetAsBox(0.5f, 2.0f);
  b2Body* crank = Make(s, b2_dynamicBody, b2Vec2(0.0f, 7.0f));
  crank->CreateFixture(&shape, 2.0f);
  rjd.Initialize(ground, crank, b2Vec2(0.0f, 5.0f));
  rjd.motorSpeed = 1.0f * b2_pi;
  rjd.maxMotorTorque = 10000.0f;
  rjd.enableMotor = true;
  s->world.CreateJoint(&rjd);

  shape.SetAsBox(0.5f, 4.0f);
  b2Body* follower = Make(s, b2_dynamicBody, b2Vec2(0.0f, 13.0f));
  follower->CreateFixture(&shape, 2.0f);
  rjd.Initialize(crank, follower, b2Vec2(0.0f, 9.0f));
  rjd.enableMotor = false;
  s->world.CreateJoint(&rjd);

  shape.SetAsBox(1.5f, 1.5f);
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  bd.fixedRotation = true;
  bd.position.Set(0.0f, 17.0f);
  b2Body* piston = s->world.CreateBody(&bd);
  s->dynamics.push_back(piston);
  piston->CreateFixture(&shape, 2.0f);
  rjd.Initialize(follower, piston, b2Vec2(0.0f, 17.0f));
  s->world.CreateJoint(&rjd);
  b2PrismaticJointDef pjd;
  pjd.Initialize(ground, piston, b2Vec2(0.0f, 17.0f), b2Vec2(0.0f, 1.0f));
  pjd.maxMotorForce = 1000.0f;
  pjd.enableMotor = true;
  s->world.CreateJoint(&pjd);

  Make(s, b2_dynamicBody, b2Vec2(0.0f, 23.0f))->CreateFixture(&shape, 2.0f);
}

void BuildWeb(Scene* s) {
  b2Body* ground = EdgeGround(s);
  b2PolygonShape shape;
  shape.SetAsBox(0.5f, 0.5f);
  b2Body* bodies[4];
  const b2Vec2 at[4] = {b2Vec2(-5.0f, 5.0f), b2Vec2(5.0f, 5.0f), b2Vec2(5.0f, 15.0f), b2Vec2(-5.0f, 15.0f)};
  for (int i = 0; i < 4; ++i) {
    bodies[i] = Make(s, b2_dynamicBody, at[i]);
    bodies[i]->CreateFixture(&shape, 5.0f);
  }
  struct Link {
    b2Body* a;
    b2Body* b;
    b2Vec2 localA, localB;
  };
  const Link links[8] = {
      {ground, bodies[0], b2Vec2(-10.0f, 0.0f), b2Vec2(-0.5f, -0.5f)},
      {ground, bodies[1], b2Vec2(10.0f, 0.0f), b2Vec2(0.5f, -0.5f)},
      {ground, bodies[2], b2Vec2(10.0f, 20.0f), b2Vec2(0.5f, 0.5f)},
      {ground, bodies[3], b2Vec2(-10.0f, 20.0f), b2Vec2(-0.5f, 0.5f)},
      {bodies[0], bodies[1], b2Vec2(0.5f, 0.0f), b2Vec2(-0.5f, 0.0f)},
      {bodies[1], bodies[2], b2Vec2(0.0f, 0.5f), b2Vec2(0.0f, -0.5f)},
      {bodies[2], bodies[3], b2Vec2(-0.5f, 0.0f), b2Vec2(0.5f, 0.0f)},
      {bodies[3], bodies[0], b2Vec2(0.0f, -0.5f), b2Vec2(0.0f, 0.5f)},
  };
  b2DistanceJointDef jd;
  jd.frequencyHz = 2.0f;
  jd.dampingRatio = 0.0f;
  for (const Link& l : links) {
    jd.bodyA = l.a;
    jd.bodyB = l.b;
    jd.localAnchorA = l.localA;
    jd.localAnchorB = l.localB;
    jd.length = (l.b->GetWorldPoint(l.localB) - l.a->GetWorldPoint(l.localA)).Length();
    s->world.CreateJoint(&jd);
  }
}

void BuildRopeJoint(Scene* s) {
  b2Body* ground = EdgeGround(s);
  b2PolygonShape shape;
  shape.SetAsBox(0.5f, 0.125f);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = 20.0f;
  fd.friction = 0.2f;
  fd.filter.categoryBits = 0x0001;
  fd.filter.maskBits = 0xFFFF & ~0x0002;
  b2RevoluteJointDef jd;
  const int32 N = 10;
  const float32 y = 15.0f;
  b2RopeJointDef rope;
  rope.localAnchorA.Set(0.0f, y);
  b2Body* prev = ground;
  for (int32 i = 0; i < N; ++i) {
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(0.5f + 1.0f * i, y);
    if (i == N - 1) {
      shape.SetAsBox(1.5f, 1.5f);
      fd.density = 100.0f;
      fd.filter.categoryBits = 0x0002;
      bd.position.Set(1.0f * i, y);
      bd.angularDamping = 0.4f;
    }
    b2Body* body = s->world.CreateBody(&bd);
    s->dynamics.push_back(body);
    body->CreateFixture(&fd);
    jd.Initialize(prev, body, b2Vec2(float32(i), y));
    s->world.CreateJoint(&jd);
    prev = body;
  }
  rope.localAnchorB.SetZero();
  rope.maxLength = N - 1.0f + 0.01f;
  rope.bodyA = ground;
  rope.bodyB = prev;
  s->world.CreateJoint(&rope);
}

void BuildCantilever(Scene* s) {
  b2Body* ground = EdgeGround(s);
  b2PolygonShape shape;
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = 20.0f;
  // A chain of `count` planks of half length `half` from x0 at height y; the first welded to
  // the ground only when `toGround`.
  auto chain = [&](int count, float32 half, float32 x0, float32 y, bool toGround, float32 hz) {
    shape.SetAsBox(half, 0.125f);
    b2WeldJointDef jd;
    jd.frequencyHz = hz;
    jd.dampingRatio = hz > 0.0f ? 0.7f : 0.0f;
    b2Body* prev = ground;
    for (int i = 0; i < count; ++i) {
      b2Body* body = Make(s, b2_dynamicBody, b2Vec2(x0 + half + 2.0f * half * i, y));
      body->CreateFixture(&fd);
      if (i > 0 || toGround) {
        jd.Initialize(prev, body, b2Vec2(x0 + 2.0f * half * i, y));
        s->world.CreateJoint(&jd);
      }
      prev = body;
    }
  };
  chain(8, 0.5f, -15.0f, 5.0f, true, 0.0f);
  chain(3, 1.0f, -15.0f, 15.0f, true, 5.0f);
  chain(8, 0.5f, -5.0f, 5.0f, false, 0.0f);
  chain(8, 0.5f, 5.0f, 10.0f, false, 8.0f);

  b2Vec2 vertices[3] = {b2Vec2(-0.5f, 0.0f), b2Vec2(0.5f, 0.0f), b2Vec2(0.0f, 1.5f)};
  b2PolygonShape triangle;
  triangle.Set(vertices, 3);
  for (int i = 0; i < 2; ++i) Make(s, b2_dynamicBody, b2Vec2(-8.0f + 8.0f * i, 12.0f))->CreateFixture(&triangle, 1.0f);
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  for (int i = 0; i < 2; ++i) Make(s, b2_dynamicBody, b2Vec2(-6.0f + 6.0f * i, 10.0f))->CreateFixture(&circle, 1.0f);
}

// Answers the pushed body.
b2Body* BuildApplyForce(Scene* s) {
  s->world.SetGravity(b2Vec2(0.0f, 0.0f));
  b2Body* ground = s->Static(b2Vec2(0.0f, 20.0f));
  {
    b2EdgeShape shape;
    b2FixtureDef sd;
    sd.shape = &shape;
    sd.density = 0.0f;
    sd.restitution = 0.4f;
    const b2Vec2 ends[4][2] = {{b2Vec2(-20.0f, -20.0f), b2Vec2(-20.0f, 20.0f)},
                               {b2Vec2(20.0f, -20.0f), b2Vec2(20.0f, 20.0f)},
                               {b2Vec2(-20.0f, 20.0f), b2Vec2(20.0f, 20.0f)},
                               {b2Vec2(-20.0f, -20.0f), b2Vec2(20.0f, -20.0f)}};
    for (const auto& e : ends) {
      shape.Set(e[0], e[1]);
      ground->CreateFixture(&sd);
    }
  }
  b2Body* pushed;
  {
    auto triangle = [](float32 angle, float32 side, b2PolygonShape* poly) {
      b2Transform xf;
      xf.q.Set(angle);
      xf.p = side * xf.q.GetXAxis();
      b2Vec2 vertices[3] = {b2Mul(xf, b2Vec2(-1.0f, 0.0f)), b2Mul(xf, b2Vec2(1.0f, 0.0f)),
                            b2Mul(xf, b2Vec2(0.0f, 0.5f))};
      poly->Set(vertices, 3);
    };
    b2PolygonShape poly1, poly2;
    triangle(0.3524f * b2_pi, 1.0f, &poly1);
    triangle(-0.3524f * b2_pi, -1.0f, &poly2);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.angularDamping = 5.0f;
    bd.linearDamping = 0.1f;
    bd.position.Set(0.0f, 2.0f);
    bd.angle = b2_pi;
    bd.allowSleep = false;
    pushed = s->world.CreateBody(&bd);
    s->dynamics.push_back(pushed);
    pushed->CreateFixture(&poly1, 4.0f);
    pushed->CreateFixture(&poly2, 2.0f);
  }
  {
    b2PolygonShape shape;
    shape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1.0f;
    fd.friction = 0.3f;
    for (int i = 0; i < 10; ++i) {
      b2Body* body = Make(s, b2_dynamicBody, b2Vec2(0.0f, 5.0f + 1.54f * i));
      body->CreateFixture(&fd);
      const float32 gravity = 10.0f;
      float32 I = body->GetInertia();
      float32 mass = body->GetMass();
      float32 radius = std::sqrt(2.0f * I / mass);
      b2FrictionJointDef jd;
      jd.bodyA = ground;
      jd.bodyB = body;
      jd.collideConnected = true;
      jd.maxForce = mass * gravity;
      jd.maxTorque = mass * radius * gravity;
      s->world.CreateJoint(&jd);
    }
  }
  return pushed;
}

void BuildPulleys(Scene* s) {
  const float32 y = 16.0f, L = 12.0f, a = 1.0f, b = 2.0f;
  b2Body* ground = s->Static();
  b2CircleShape circle;
  circle.m_radius = 2.0f;
  circle.m_p.Set(-10.0f, y + b + L);
  ground->CreateFixture(&circle, 0.0f);
  circle.m_p.Set(10.0f, y + b + L);
  ground->CreateFixture(&circle, 0.0f);

  b2PolygonShape shape;
  shape.SetAsBox(a, b);
  b2Body* body1 = Make(s, b2_dynamicBody, b2Vec2(-10.0f, y));
  body1->CreateFixture(&shape, 5.0f);
  b2Body* body2 = Make(s, b2_dynamicBody, b2Vec2(10.0f, y));
  body2->CreateFixture(&shape, 5.0f);
  b2PulleyJointDef pulleyDef;
  pulleyDef.Initialize(body1, body2, b2Vec2(-10.0f, y + b + L), b2Vec2(10.0f, y + b + L), b2Vec2(-10.0f, y + b),
                       b2Vec2(10.0f, y + b), 1.5f);
  s->world.CreateJoint(&pulleyDef);
}

void BuildGears(Scene* s) {
  b2Body* ground = s->Static();
  s->Edge(ground, b2Vec2(50.0f, 0.0f), b2Vec2(-50.0f, 0.0f));
  b2CircleShape circle1, circle2;
  circle1.m_radius = 1.0f;
  circle2.m_radius = 2.0f;
  b2PolygonShape box;
  box.SetAsBox(0.5f, 5.0f);
  {
    b2Body* body1 = Make(s, b2_staticBody, b2Vec2(10.0f, 9.0f));
    body1->CreateFixture(&circle1, 5.0f);
    b2Body* body2 = Make(s, b2_dynamicBody, b2Vec2(10.0f, 8.0f));
    body2->CreateFixture(&box, 5.0f);
    b2Body* body3 = Make(s, b2_dynamicBody, b2Vec2(10.0f, 6.0f));
    body3->CreateFixture(&circle2, 5.0f);
    b2RevoluteJointDef jd1;
    jd1.Initialize(body2, body1, b2Vec2(10.0f, 9.0f));
    b2Joint* joint1 = s->world.CreateJoint(&jd1);
    b2RevoluteJointDef jd2;
    jd2.Initialize(body2, body3, b2Vec2(10.0f, 6.0f));
    b2Joint* joint2 = s->world.CreateJoint(&jd2);
    b2GearJointDef jd4;
    jd4.bodyA = body1;
    jd4.bodyB = body3;
    jd4.joint1 = joint1;
    jd4.joint2 = joint2;
    jd4.ratio = circle2.m_radius / circle1.m_radius;
    s->world.CreateJoint(&jd4);
  }
  {
    b2Body* body1 = Make(s, b2_dynamicBody, b2Vec2(-3.0f, 12.0f));
    body1->CreateFixture(&circle1, 5.0f);
    b2RevoluteJointDef jd1;
    jd1.bodyA = ground;
    jd1.bodyB = body1;
    jd1.localAnchorA = ground->GetLocalPoint(b2Vec2(-3.0f, 12.0f));
    jd1.localAnchorB = body1->GetLocalPoint(b2Vec2(-3.0f, 12.0f));
    jd1.referenceAngle = body1->GetAngle() - ground->GetAngle();
    b2Joint* joint1 = s->world.CreateJoint(&jd1);

    b2Body* body2 = Make(s, b2_dynamicBody, b2Vec2(0.0f, 12.0f));
    body2->CreateFixture(&circle2, 5.0f);
    b2RevoluteJointDef jd2;
    jd2.Initialize(ground, body2, b2Vec2(0.0f, 12.0f));
    b2Joint* joint2 = s->world.CreateJoint(&jd2);

    b2Body* body3 = Make(s, b2_dynamicBody, b2Vec2(2.5f, 12.0f));
    body3->CreateFixture(&box, 5.0f);
    b2PrismaticJointDef jd3;
    jd3.Initialize(ground, body3, b2Vec2(2.5f, 12.0f), b2Vec2(0.0f, 1.0f));
    jd3.lowerTranslation = -5.0f;
    jd3.upperTranslation = 5.0f;
    jd3.enableLimit = true;
    b2Joint* joint3 = s->world.CreateJoint(&jd3);

    b2GearJointDef jd4;
    jd4.bodyA = body1;
    jd4.bodyB = body2;
    jd4.joint1 = joint1;
    jd4.joint2 = joint2;
    jd4.ratio = circle2.m_radius / circle1.m_radius;
    s->world.CreateJoint(&jd4);

    b2GearJointDef jd5;
    jd5.bodyA = body2;
    jd5.bodyB = body3;
    jd5.joint1 = joint2;
    jd5.joint2 = joint3;
    jd5.ratio = -1.0f / circle2.m_radius;
    s->world.CreateJoint(&jd5);
  }
}

// Answers the joint the scene drives before every step.
b2MotorJoint* BuildMotorJoint(Scene* s) {
  b2Body* ground = EdgeGround(s, 20.0f);
  b2Body* body = Make(s, b2_dynamicBody, b2Vec2(0.0f, 8.0f));
  b2PolygonShape shape;
  shape.SetAsBox(2.0f, 0.5f);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.friction = 0.6f;
  fd.density = 2.0f;
  body->CreateFixture(&fd);
  b2MotorJointDef mjd;
  mjd.Initialize(ground, body);
  mjd.maxForce = 1000.0f;
  mjd.maxTorque = 1000.0f;
  return static_cast<b2MotorJoint*>(s->world.CreateJoint(&mjd));
}

void BuildMouseJoint(Scene* s) {
  b2Body* testbedGround = s->world.GetBodyList();
  while (testbedGround->GetNext()) testbedGround = testbedGround->GetNext();  // the first made
  EdgeGround(s);
  b2Body* box = Make(s, b2_dynamicBody, b2Vec2(0.0f, 0.5f));
  b2PolygonShape shape;
  shape.SetAsBox(0.5f, 0.5f);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = 1.0f;
  fd.friction = 0.3f;
  box->CreateFixture(&fd);
  b2MouseJointDef md;
  md.bodyA = testbedGround;
  md.bodyB = box;
  md.target.Set(0.25f, 0.75f);
  md.maxForce = 1000.0f * box->GetMass();
  md.frequencyHz = 5.0f;
  md.dampingRatio = 0.7f;
  auto* mouse = static_cast<b2MouseJoint*>(s->world.CreateJoint(&md));
  box->SetAwake(true);
  mouse->SetTarget(b2Vec2(6.0f, 8.0f));
}

TEST(PhysicsEngineJointBaseline, RevoluteLimitsAndSpinFollowTheBaseline) {
  Baseline b = LoadBaseline("revolute.txt");
  Scene s;
  BuildRevolute(&s);
  SceneTolerances tol;
  tol.relativeVelocity = true;  // speeds up to 800 m/s
  RunResult r = RunJointScene(&s, b, tol);
  EXPECT_LE(r.finalPenetration, 3.0f * b2_linearSlop);
}

// Scenes that need no events and end at rest or in a pose the baseline pins to 1e-2.
TEST(PhysicsEngineJointBaseline, SceneFollowsTheBaselineAndEndsInItsPose) {
  struct Case {
    const char* file;
    void (*build)(Scene*);
  };
  // slider_crank.txt: the reference itself moves up to 2e-3 at steps 17-18 between its
  // rounding builds; this engine stays within the common 1e-3 there as well.
  const Case cases[] = {{"prismatic.txt", BuildPrismatic}, {"car.txt", BuildCar},
                        {"slider_crank.txt", BuildSliderCrank}, {"web.txt", BuildWeb},
                        {"rope_joint.txt", BuildRopeJoint}, {"cantilever.txt", BuildCantilever},
                        {"gears.txt", BuildGears}, {"mouse_joint.txt", BuildMouseJoint}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Baseline b = LoadBaseline(c.file);
    Scene s;
    c.build(&s);
    RunJointScene(&s, b, SceneTolerances{});
  }
}

TEST(PhysicsEngineJointBaseline, ApplyForceFrictionJointsBringThePushedBodyToRest) {
  Baseline b = LoadBaseline("apply_force.txt");
  Scene s;
  b2Body* pushed = BuildApplyForce(&s);
  s.beforeStep = [pushed](int step) {
    if (step <= 40) {
      b2Vec2 f = b2Mul(pushed->GetTransform().q, b2Vec2(0.0f, -200.0f));
      pushed->ApplyForce(f, pushed->GetWorldPoint(b2Vec2(0.0f, 2.0f)));
    } else if (step <= 80) {
      pushed->ApplyTorque(50.0f);
    }
  };
  // After the wall hits only the outcome is compared: the boxes held at rest by their
  // friction joints, the pushed body (never sleeping) inside the walls, nothing overlapping.
  RunResult r = RunJointScene(&s, b, SceneTolerances{}, false);
  EXPECT_LE(r.finalPenetration, 3.0f * b2_linearSlop);
  for (size_t i = 1; i < s.dynamics.size(); ++i) {
    EXPECT_LT(s.dynamics[i]->GetLinearVelocity().Length(), 0.01f) << "box " << i;
    EXPECT_LT(std::fabs(s.dynamics[i]->GetAngularVelocity()), 0.01f) << "box " << i;
  }
  b2Vec2 p = pushed->GetPosition();
  EXPECT_LT(std::fabs(p.x), 20.0f);
  EXPECT_LT(std::fabs(p.y - 20.0f), 20.0f);
}

TEST(PhysicsEngineJointBaseline, PulleysBalanceAndSleepWithTheBaseline) {
  Baseline b = LoadBaseline("pulleys.txt");
  Scene s;
  BuildPulleys(&s);
  RunResult r = RunJointScene(&s, b, SceneTolerances{});
  ASSERT_GT(b.allAsleepStep, 0);
  EXPECT_NEAR(r.allAsleepStep, b.allAsleepStep, 0.15 * b.allAsleepStep);
}

TEST(PhysicsEngineJointBaseline, MotorJointFollowsItsMovingTarget) {
  Baseline b = LoadBaseline("motor_joint.txt");
  Scene s;
  b2MotorJoint* motor = BuildMotorJoint(&s);
  float32 time = 0.0f;
  s.beforeStep = [&](int) {
    time += 1.0f / 60.0f;
    motor->SetLinearOffset(b2Vec2(6.0f * std::sin(2.0f * time), 8.0f + 4.0f * std::sin(1.0f * time)));
    motor->SetAngularOffset(4.0f * time);
  };
  RunJointScene(&s, b, SceneTolerances{});
}

}  // namespace

}  // namespace joint_baseline_test
