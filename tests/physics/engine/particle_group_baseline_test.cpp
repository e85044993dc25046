// Group creation and joining against the published groups baseline: every particle, pair and
// triad count and every index range must be equal, the mean positions close.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "physics/engine/baseline_data.h"
#include "physics/engine/test_world.h"

namespace particle_group_baseline_test {

using namespace EngineTest;

namespace {

// Replays a text baseline of particle group scenes through the engine and compares what comes out.
// Each "group" line is parsed into a shape, a definition and the expected numbers, then built and
// checked. Until the first "join" line each group gets a world of its own; after it, groups gather
// in a shared world, which "joined" lines merge by index and "range" lines then inspect. The order
// of the lines in the file therefore decides which world a group lands in.
struct GroupLine {
  std::string name;
  std::unique_ptr<b2Shape> shape;
  b2ParticleGroupDef def;
  float32 radius = 0.0f;
  int32 count = 0, pairs = 0, triads = 0, first = 0, last = 0;
  b2Vec2 mean;
};

// "group name <shape> flags ... -> count N pairs P triads T first i0 last i1 cx cy".
bool ReadGroup(std::istringstream& in, GroupLine* g) {
  // The labels between the values are read into word and dropped without a look at their text, so
  // fields are found by position alone.
  std::string word, kind;
  in >> g->name >> kind;
  if (kind == "box") {
    float32 hx, hy, cx, cy;
    in >> hx >> hy >> cx >> cy;
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(hx, hy, b2Vec2(cx, cy), 0.0f);
    g->shape = std::move(box);
  } else if (kind == "circle") {
    auto circle = std::make_unique<b2CircleShape>();
    in >> circle->m_p.x >> circle->m_p.y >> circle->m_radius;
    g->shape = std::move(circle);
  } else if (kind == "triangle") {
    b2Vec2 v[3];
    for (b2Vec2& p : v) in >> p.x >> p.y;
    auto triangle = std::make_unique<b2PolygonShape>();
    triangle->Set(v, 3);
    g->shape = std::move(triangle);
  } else if (kind == "edge") {
    b2Vec2 a, b;
    in >> a.x >> a.y >> b.x >> b.y;
    auto edge = std::make_unique<b2EdgeShape>();
    edge->Set(a, b);
    g->shape = std::move(edge);
  } else {
    // An unknown shape kind fails the caller's assertion instead of building a group without a
    // shape.
    return false;
  }
  // The definition only borrows the shape; g owns it, so g has to live until the group has been
  // created.
  g->def.shape = g->shape.get();
  in >> word >> g->def.flags >> word >> g->def.groupFlags >> word >> g->radius >> word >> g->def.position.x >>
      g->def.position.y >> word >> g->def.angle >> word >> g->def.linearVelocity.x >> g->def.linearVelocity.y >>
      word >> g->def.angularVelocity >> word;
  in >> word >> g->count >> word >> g->pairs >> word >> g->triads >> word >> g->first >> word >> g->last >>
      g->mean.x >> g->mean.y;
  // A stream stays failed after the first bad field, so this one test covers all the reads above.
  return static_cast<bool>(in);
}

// As the scenes were set up: gravity scale 0.4 and density 1.2.
void Prepare(b2World& world, float32 radius) {
  // These settings must precede CreateParticleGroup, because the radius decides the spacing of the
  // lattice that is filled.
  world.SetParticleGravityScale(0.4f);
  world.SetParticleDensity(1.2f);
  world.SetParticleRadius(radius);
}

// Pairs and triads are counted over the whole system, so in a shared world the expected numbers
// include the earlier groups. The index range is half open: last is one past the final particle.
void Check(b2World& world, b2ParticleGroup* group, const GroupLine& g) {
  EXPECT_EQ(group->GetParticleCount(), g.count) << g.name;
  EXPECT_EQ(world.m_particleSystem.m_pairCount, g.pairs) << g.name;
  EXPECT_EQ(world.m_particleSystem.m_triadCount, g.triads) << g.name;
  EXPECT_EQ(group->GetBufferIndex(), g.first) << g.name;
  EXPECT_EQ(group->GetBufferIndex() + group->GetParticleCount(), g.last) << g.name;
  b2Vec2 mean;
  const b2Vec2* x = world.GetParticlePositionBuffer();
  // The second bound keeps the loop inside the live particles when the counts differ, since the
  // expectations above do not stop the test.
  for (int32 i = g.first; i < g.last && i < world.GetParticleCount(); ++i) mean += x[i];
  // An empty group skips the division and keeps the starting mean.
  if (g.count > 0) mean *= 1.0f / (float32)g.count;
  EXPECT_NEAR(mean.x, g.mean.x, 1e-3f) << g.name;
  EXPECT_NEAR(mean.y, g.mean.y, 1e-3f) << g.name;
}

TEST(PhysicsEngineParticleGroupBaseline, GroupsAndJoinsMatchTheBaseline) {
  std::ifstream file(PhysicsBaselinePath("groups.txt"));
  ASSERT_TRUE(file) << PhysicsBaselinePath("groups.txt");
  std::unique_ptr<TestWorld> joinWorld;
  std::vector<b2ParticleGroup*> joinGroups;
  int singles = 0, joins = 0, ranges = 0;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "join") {
      joinWorld = std::make_unique<TestWorld>();
      // The old groups went away with the world just replaced, so their pointers must go too.
      joinGroups.clear();
      ++joins;
    } else if (tag == "group") {
      auto g = std::make_unique<GroupLine>();
      ASSERT_TRUE(ReadGroup(in, g.get())) << line;
      if (joinWorld) {
        Prepare(joinWorld->world, g->radius);
        b2ParticleGroup* group = joinWorld->world.CreateParticleGroup(g->def);
        Check(joinWorld->world, group, *g);
        // The position in this vector is the number by which later "joined" and "range" lines name
        // the group.
        joinGroups.push_back(group);
      } else {
        TestWorld t;
        Prepare(t.world, g->radius);
        Check(t.world, t.world.CreateParticleGroup(g->def), *g);
        ++singles;
      }
    } else if (tag == "joined") {
      ASSERT_TRUE(joinWorld);
      size_t a, b;
      std::string word;
      int32 count, pairs, triads, groups;
      in >> a >> b >> word >> word >> count >> word >> pairs >> word >> triads >> word >> groups;
      ASSERT_TRUE(in && a < joinGroups.size() && b < joinGroups.size()) << line;
      b2World& world = joinWorld->world;
      world.JoinParticleGroups(joinGroups[a], joinGroups[b]);
      // Joining merges b into a and ends b's life as a group. The slot is emptied rather than
      // erased so that later groups keep their numbers.
      joinGroups[b] = nullptr;
      EXPECT_EQ(world.GetParticleCount(), count) << line;
      EXPECT_EQ(world.m_particleSystem.m_pairCount, pairs) << line;
      EXPECT_EQ(world.m_particleSystem.m_triadCount, triads) << line;
      EXPECT_EQ(world.GetParticleGroupCount(), groups) << line;
    } else if (tag == "range") {
      size_t g;
      int32 first, last;
      in >> g >> first >> last;
      // The null test rejects a range line that names a group already merged into another.
      ASSERT_TRUE(in && g < joinGroups.size() && joinGroups[g]) << line;
      EXPECT_EQ(joinGroups[g]->GetBufferIndex(), first) << line;
      EXPECT_EQ(joinGroups[g]->GetBufferIndex() + joinGroups[g]->GetParticleCount(), last) << line;
      ++ranges;
    }
  }
  // Lines with an unknown tag are skipped silently, so these totals catch a baseline that is cut
  // short or misspelt.
  EXPECT_EQ(singles, 22);
  EXPECT_EQ(joins, 3);
  EXPECT_EQ(ranges, 5);
}

}  // namespace

}  // namespace particle_group_baseline_test
