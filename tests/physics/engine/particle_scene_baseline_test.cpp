// The dam break against its published baseline, statistically, since the order of the
// contacts changes the exact Gauss-Seidel results: the count exactly, the centroid closely
// over the first 60 steps and loosely after, the bounding box over the first 60 steps only
// (single splashing particles move it later), and the summed momentum within a small part of
// the run's largest momentum (each step's own passes near zero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "physics/engine/baseline_data.h"
#include "physics/engine/test_world.h"

using namespace EngineTest;

namespace {

struct Row {
  int step = 0, count = 0;
  double cx, cy, minx, miny, maxx, maxy, px, py;
};

std::vector<Row> ReadRows(const char* name) {
  std::vector<Row> rows;
  std::ifstream file(PhysicsBaselinePath(name));
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    Row r;
    in >> r.step >> r.count >> r.cx >> r.cy >> r.minx >> r.miny >> r.maxx >> r.maxy >> r.px >> r.py;
    if (in) rows.push_back(r);
  }
  return rows;
}

TEST(PhysicsEngineParticleSceneBaseline, DamBreakFollowsTheBaselineStatistically) {
  const std::vector<Row> rows = ReadRows("dam_break.txt");
  ASSERT_EQ(rows.size(), 300u) << PhysicsBaselinePath("dam_break.txt");
  double largestMomentum = 0.0;
  for (const Row& r : rows) largestMomentum = std::max(largestMomentum, std::hypot(r.px, r.py));

  b2World world(b2Vec2(0.0f, -10.0f));
  b2BodyDef bd;
  world.CreateBody(&bd);  // the scenes' own empty ground body comes first
  b2Body* ground = world.CreateBody(&bd);
  const b2Vec2 tank[4] = {b2Vec2(-20, 0), b2Vec2(20, 0), b2Vec2(20, 40), b2Vec2(-20, 40)};
  b2ChainShape loop;
  loop.CreateLoop(tank, 4);
  ground->CreateFixture(&loop, 0.0f);
  world.SetParticleGravityScale(0.4f);
  world.SetParticleDensity(1.2f);
  world.SetParticleRadius(0.15f);
  world.SetParticleDamping(0.2f);
  b2PolygonShape block;
  block.SetAsBox(8.0f, 10.0f, b2Vec2(-12.0f, 10.1f), 0.0f);
  b2ParticleGroupDef def;
  def.shape = &block;
  world.CreateParticleGroup(def);
  const double mass = world.m_particleSystem.GetParticleMass();

  for (int s = 0; s < 300; ++s) {
    world.Step(1.0f / 60.0f, 8, 3);
    const Row& r = rows[(size_t)s];
    const int32 n = world.GetParticleCount();
    ASSERT_EQ(n, r.count) << "step " << r.step;
    const b2Vec2* x = world.GetParticlePositionBuffer();
    const b2Vec2* v = world.GetParticleVelocityBuffer();
    double cx = 0, cy = 0, px = 0, py = 0;
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    for (int32 i = 0; i < n; ++i) {
      cx += x[i].x;
      cy += x[i].y;
      px += v[i].x;
      py += v[i].y;
      minx = std::min(minx, (double)x[i].x);
      miny = std::min(miny, (double)x[i].y);
      maxx = std::max(maxx, (double)x[i].x);
      maxy = std::max(maxy, (double)x[i].y);
    }
    const double centroidTolerance = s < 60 ? 0.05 : 0.25;
    EXPECT_NEAR(cx / n, r.cx, centroidTolerance) << "step " << r.step;
    EXPECT_NEAR(cy / n, r.cy, centroidTolerance) << "step " << r.step;
    if (s < 60) {
      EXPECT_NEAR(minx, r.minx, 0.05) << "step " << r.step;
      EXPECT_NEAR(miny, r.miny, 0.05) << "step " << r.step;
      EXPECT_NEAR(maxx, r.maxx, 0.05) << "step " << r.step;
      EXPECT_NEAR(maxy, r.maxy, 0.05) << "step " << r.step;
    }
    EXPECT_LT(std::hypot(mass * px - r.px, mass * py - r.py), 0.05 * largestMomentum) << "step " << r.step;
  }
}

}  // namespace
