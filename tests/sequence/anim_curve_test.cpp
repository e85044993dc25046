// Animation curves: tessellation (linear, Catmull-Rom, Bezier) against an independent oracle,
// evaluation at and past the ends, refresh after edits, stamps, and the curve table.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "sequence/anim_curve.h"
#include "sequence/track_key.h"
#include "sequence_test_support.h"
#include "support/console_capture.h"

namespace {

// Handles are not part of a point here, so Bezier channels built from this keep the handles a new
// CCurvePoint starts with. The oracle test sets handles itself.
struct PointXY {
  float x, y;
};

// Points are appended in the order given, so callers list them by ascending x. The channel comes
// back without a refresh; samples appear at the first Refresh or Evaluate.
CAnimCurveChannel* MakeChannel(int32_t type, int32_t iterations, std::initializer_list<PointXY> points) {
  auto* channel = new CAnimCurveChannel();
  channel->type = type;
  channel->iterations = iterations;
  for (PointXY p : points) {
    auto* point = new CCurvePoint();
    point->posx = p.x;
    point->value = p.y;
    AnimCurveChannel_AppendPoint(channel, point);
  }
  return channel;
}

using AnimCurveTest = SequenceObjectTest;

TEST_F(AnimCurveTest, NewObjectsHaveTheirDefaults) {
  auto* curve = new CAnimCurve();
  auto* channel = new CAnimCurveChannel();
  auto* point = new CCurvePoint();
  // -1 stands for "in no table slot": AnimCurveTable_Get(-1) finds nothing, and slots are numbered
  // from 0.
  EXPECT_EQ(curve->index, -1);
  EXPECT_EQ(curve->m_objectKind, 11);
  EXPECT_STREQ(curve->m_className, "AnimationCurve");
  EXPECT_STREQ(curve->m_prototype->m_className, "AnimationCurvePrototype");
  EXPECT_EQ(channel->m_objectKind, 12);
  EXPECT_STREQ(channel->m_className, "AnimationCurveChannel");
  EXPECT_EQ(channel->type, ANIMCURVE_LINEAR);
  EXPECT_EQ(channel->iterations, 16);
  EXPECT_EQ(channel->sampleCount, 0);
  EXPECT_EQ(point->m_objectKind, 13);
  EXPECT_STREQ(point->m_className, "CurvePoint");
  EXPECT_EQ(point->outHandleY, 0.0f);
  EXPECT_EQ((new CCurvePoint())->m_prototype, point->m_prototype);  // one shared prototype
}

struct EvalCase {
  const char* what;
  int32_t type;
  // Each list is a view of an array that lives as long as the cases table initialized with it. A
  // copy of a case that outlived the table would refer to dead storage.
  std::initializer_list<PointXY> points;
  float x;
  float expected;
};

TEST_F(AnimCurveTest, EvaluationTable) {
  // x is first clamped to 0..1, then bracketed by two samples, and a position outside the samples
  // continues the nearest segment's slope. For samples (0.2, 1) and (0.8, 4) the slope is 3 / 0.6
  // = 5, so x = 0 gives 1 - 0.2 * 5 = 0 and x = 1 gives 4 + 0.2 * 5 = 5. A bracket of zero width
  // has no slope, hence the rows with equal x. One point is enough for a linear channel but not
  // for Catmull-Rom, which gives 0.
  const EvalCase cases[] = {
      {"linear inside", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, 0.25f, 2.5f},
      {"x clamped below", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, -3.0f, 0.0f},
      {"x clamped above", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, 7.0f, 10.0f},
      {"extrapolated before the first sample", ANIMCURVE_LINEAR, {{0.2f, 1}, {0.8f, 4}}, 0.0f, 0.0f},
      {"extrapolated after the last sample", ANIMCURVE_LINEAR, {{0.2f, 1}, {0.8f, 4}}, 1.0f, 5.0f},
      {"equal x gives the lower sample", ANIMCURVE_LINEAR, {{0.5f, 1}, {0.5f, 3}}, 0.5f, 1.0f},
      {"equal x inside a longer run: the bracket starts at the last sample at x", ANIMCURVE_LINEAR,
       {{0, 0}, {0.5f, 1}, {0.5f, 3}, {1, 3}}, 0.5f, 3.0f},
      {"one sample gives its y", ANIMCURVE_LINEAR, {{0.3f, 7}}, 0.9f, 7.0f},
      {"no samples give 0", ANIMCURVE_LINEAR, {}, 0.5f, 0.0f},
      {"an unknown type is linear", 9, {{0, 0}, {1, 10}}, 0.5f, 5.0f},
      {"flat Catmull-Rom", ANIMCURVE_CATMULL_ROM, {{0, 5}, {0.5f, 5}, {1, 5}}, 0.3f, 5.0f},
      {"flat Catmull-Rom at the end", ANIMCURVE_CATMULL_ROM, {{0, 5}, {0.5f, 5}, {1, 5}}, 1.0f, 5.0f},
      {"Catmull-Rom with one point", ANIMCURVE_CATMULL_ROM, {{0.5f, 3}}, 0.5f, 0.0f},
  };
  // The one-point Catmull-Rom case logs a complaint. It is captured here and checked word for word
  // in TooFewPointsLogEveryAttempt.
  CaptureLog log;
  for (const EvalCase& c : cases) {
    CAnimCurveChannel* channel = MakeChannel(c.type, 16, c.points);
    EXPECT_NEAR(AnimCurveChannel_Evaluate(channel, c.x), c.expected, 1e-5f) << c.what;
  }
}

TEST_F(AnimCurveTest, SampleCountsAndEnds) {
  // One segment at 16 iterations gives 16 computed samples plus the copied last point, 17 in all.
  CAnimCurveChannel* cr = MakeChannel(ANIMCURVE_CATMULL_ROM, 16, {{0, 0}, {1, 10}});
  AnimCurveChannel_Refresh(cr);
  ASSERT_EQ(cr->sampleCount, 17);
  EXPECT_NEAR(cr->samples[0].x, 0.0f, 1e-6f);
  EXPECT_NEAR(cr->samples[0].y, 0.0f, 1e-5f);
  EXPECT_EQ(cr->samples[16].x, 1.0f);  // copied, not computed
  EXPECT_EQ(cr->samples[16].y, 10.0f);
  // Evaluation brackets x between neighbouring samples, so the sample positions must not run
  // backwards.
  for (int32_t i = 1; i < 17; ++i) EXPECT_GE(cr->samples[i].x, cr->samples[i - 1].x) << i;

  // straight Bezier segments: on the lines, spaced by the cubic's parameter
  CAnimCurveChannel* bz = MakeChannel(ANIMCURVE_BEZIER, 4, {{0, 0}, {0.5f, 1}, {1, 0}});
  AnimCurveChannel_Refresh(bz);
  // Two segments of 8 samples each plus the last point make 17; 4 iterations therefore mean 8
  // samples per Bezier segment, not 4.
  ASSERT_EQ(bz->sampleCount, 17);
  // The first segment rises from (0, 0) to (0.5, 1), so y = 2x; the second falls to (1, 0), so y =
  // 2 - 2x. Sample 8 is the joint and already belongs to the second segment, where 2 - 2 * 0.5 =
  // 1.
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(bz->samples[i].y, 2.0f * bz->samples[i].x, 1e-6f) << i;
  for (int32_t i = 8; i < 16; ++i) EXPECT_NEAR(bz->samples[i].y, 2.0f - 2.0f * bz->samples[i].x, 1e-6f) << i;
  // With both handles lying on their points the cubic reduces to this form. At u = 1/8 it is 3/64
  // - 2/512 = 0.04297, and over a segment 0.5 wide that puts x at about 0.0215.
  const float u = 1.0f / 8.0f;  // the second sample sits at the cubic 3u^2 - 2u^3 of the way
  EXPECT_NEAR(bz->samples[1].x, 0.5f * (3 * u * u - 2 * u * u * u), 1e-6f);
  // The same cubic starts slowly and is fastest in the middle of a segment: the step from sample 3
  // to 4 is about 0.092 against 0.021 for the first one.
  EXPECT_GT(bz->samples[4].x - bz->samples[3].x, bz->samples[1].x - bz->samples[0].x);

  // Zero iterations compute nothing, which leaves the copied last point as the one sample, and a
  // single sample gives its y at any x. Evaluate must come before the sampleCount check because it
  // is what builds the samples.
  for (int32_t type : {ANIMCURVE_CATMULL_ROM, ANIMCURVE_BEZIER}) {
    CAnimCurveChannel* none = MakeChannel(type, 0, {{0, 1}, {0.4f, 2}, {1, 3}});
    EXPECT_EQ(AnimCurveChannel_Evaluate(none, 0.2f), 3.0f) << type;  // the last point alone
    EXPECT_EQ(none->sampleCount, 1) << type;
  }
}

// A channel with fewer than two points says so at every attempt and evaluates to 0.
TEST_F(AnimCurveTest, TooFewPointsLogEveryAttempt) {
  CaptureLog log;
  CAnimCurveChannel* cr = MakeChannel(ANIMCURVE_CATMULL_ROM, 16, {{0.5f, 2}});
  CAnimCurveChannel* bz = MakeChannel(ANIMCURVE_BEZIER, 16, {});
  // The second pass shows that a failed tessellation is not remembered as done: with nothing
  // edited in between, both channels try again and log again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(AnimCurveChannel_Evaluate(cr, 0.5f), 0.0f);
    EXPECT_EQ(AnimCurveChannel_Evaluate(bz, 0.5f), 0.0f);
  }
  const std::string cat = "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n";
  const std::string bez = "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n";
  // Comparing the whole list also proves that nothing else was logged and that each evaluation
  // logs once, not once per missing point.
  EXPECT_EQ(log.lines, (std::vector<std::string>{cat, bez, cat, bez}));
}

TEST_F(AnimCurveTest, AnEditedPointIsSeenAtTheNextEvaluation) {
  CAnimCurveChannel* channel = MakeChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 10}});
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 5.0f);
  // right after a refresh: the point's stamp must come out newer than the channel's
  channel->points[1]->value = 20;
  // Writing value does not move the stamp by itself; Touch does, and the next evaluation rebuilds
  // because of it. Halfway between 0 and 20 is then 10.
  channel->points[1]->Touch();
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 10.0f);
  new CCurvePoint();  // something else changes: the points are looked at, nothing is rebuilt
  // Taken after the new object exists but before the evaluation, so an equal stamp afterwards
  // means that the evaluation itself did not restamp the channel.
  const int32_t stamp = channel->changeStamp;
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 10.0f);
  EXPECT_EQ(channel->changeStamp, stamp);
  channel->points[0]->value = 10;
  channel->points[0]->Touch();
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 15.0f);
}

TEST_F(AnimCurveTest, ACurveSeesAnEditedPointThroughItsChannel) {
  auto* curve = new CAnimCurve();
  CAnimCurveChannel* channel = MakeChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 10}});
  AnimCurve_AppendChannel(curve, channel);
  // The samples are built before the edit, so finding 4 in samples[1] at the end can only come
  // from a second tessellation.
  AnimCurveChannel_Refresh(channel);
  // Called for its side effect: the curve gathers its channels' stamps and keeps the result in its
  // own changeStamp. Read before this, seen could be older than the channel and the check below
  // would fail.
  curve->IsChangedSince(0);
  const int32_t seen = curve->changeStamp;
  EXPECT_FALSE(curve->IsChangedSince(seen));
  channel->points[1]->value = 4;
  channel->points[1]->Touch();
  EXPECT_TRUE(curve->IsChangedSince(seen));
  // The point's stamp is passed up unchanged through channel and curve; neither draws a new one
  // for the rebuild.
  EXPECT_EQ(curve->changeStamp, channel->points[1]->changeStamp);
  // the channel re-tessellated while its curve gathered
  EXPECT_EQ(channel->samples[1].y, 4.0f);
}

// The arrays are sized for the largest case, 6 points and 81 samples, and the two counts say how
// much of them is in use. A generated case that needs more will not compile until they are
// enlarged.
struct OracleCase {
  int32_t type;
  int32_t iterations;
  int32_t pointCount;
  float points[6][6];  // posx, value, in x, in y, out x, out y
  int32_t sampleCount;
  float samples[81][2];
};

// The included text supplies bare initializers, so the field order of OracleCase and the
// generator's output have to change together.
const OracleCase kOracle[] = {
#include "data/curve_oracle.inc"
};

// The samples of random channels match a double-precision evaluation of the published
// formulas (tests/sequence/data/gen_curve_oracle.py) within single-precision rounding.
TEST_F(AnimCurveTest, TessellationMatchesTheOracle) {
  for (size_t c = 0; c < sizeof kOracle / sizeof kOracle[0]; ++c) {
    const OracleCase& o = kOracle[c];
    auto* channel = new CAnimCurveChannel();
    channel->type = o.type;
    channel->iterations = o.iterations;
    for (int32_t i = 0; i < o.pointCount; ++i) {
      auto* p = new CCurvePoint();
      p->posx = o.points[i][0];
      p->value = o.points[i][1];
      p->inHandleX = o.points[i][2];
      p->inHandleY = o.points[i][3];
      p->outHandleX = o.points[i][4];
      p->outHandleY = o.points[i][5];
      AnimCurveChannel_AppendPoint(channel, p);
    }
    AnimCurveChannel_Refresh(channel);
    // This has to be an ASSERT: the loop below indexes the channel's samples by the oracle's count
    // and would read past them if the channel had fewer.
    ASSERT_EQ(channel->sampleCount, o.sampleCount) << "case " << c;
    for (int32_t i = 0; i < o.sampleCount; ++i) {
      // Rounding error grows with the size of the value, so the allowance does too: 2e-5 near y =
      // 0, 2e-4 at y = 9.
      const float tolerance = 2e-5f * (1.0f + fabsf(o.samples[i][1]));
      EXPECT_NEAR(channel->samples[i].x, o.samples[i][0], 2e-5f) << "case " << c << " sample " << i;
      EXPECT_NEAR(channel->samples[i].y, o.samples[i][1], tolerance) << "case " << c << " sample " << i;
    }
  }
}

TEST_F(AnimCurveTest, TheTableEntersAndLeaves) {
  auto* a = new CAnimCurve();
  auto* b = new CAnimCurve();
  EXPECT_EQ(AnimCurveTable_Add(a), 0);
  EXPECT_EQ(AnimCurveTable_Add(b), 1);
  EXPECT_EQ(AnimCurveTable_Get(1), b);
  EXPECT_EQ(AnimCurveTable_Get(2), nullptr);
  EXPECT_EQ(AnimCurveTable_Get(-1), nullptr);
  EXPECT_EQ(AnimCurveTable_LiveCount(), 2);
  a->DetachWeakRefs();  // the pre-free leaves the table
  EXPECT_EQ(AnimCurveTable_Get(0), nullptr);
  EXPECT_EQ(AnimCurveTable_LiveCount(), 1);
  AnimCurveTable_Remove(a);  // not there: nothing changes
  EXPECT_EQ(AnimCurveTable_LiveCount(), 1);
  auto* c = new CAnimCurve();
  EXPECT_EQ(AnimCurveTable_Add(c), 0);  // the freed slot is reused
  // Puts back an index that now belongs to c. Remove must therefore compare the slot's curve with
  // its argument and not trust the index alone.
  a->index = 0;
  AnimCurveTable_Remove(a);  // a stale index does not take another curve's slot
  EXPECT_EQ(AnimCurveTable_Get(0), c);
  EXPECT_FALSE(AnimCurves_HasCurve(a));
  EXPECT_TRUE(AnimCurves_HasCurve(c));
}

// At a game's end the table forgets its curves: they leave the global roots with it, so the
// collector frees the ones nothing else holds and keeps the others.
TEST_F(AnimCurveTest, ClearingTheTableHandsItsCurvesToTheCollector) {
  auto* dropped = new CAnimCurve();
  auto* held = new CAnimCurve();
  AnimCurveTable_Add(dropped);
  AnimCurveTable_Add(held);
  // A property of the global object is a root, which makes it the one thing still holding this
  // curve once the table is cleared. The local pointers do not count as references for the
  // collector.
  Store(GlobalObject, "curve", held);
  AnimCurveTable_Clear();
  EXPECT_EQ(AnimCurveTable_LiveCount(), 0);
  Full();
  EXPECT_FALSE(Alive(dropped));
  EXPECT_TRUE(Alive(held));
  Store(GlobalObject, "curve", nullptr);
  Full();
  EXPECT_FALSE(Alive(held));
}

TEST_F(AnimCurveTest, NamesFindTheLowestSlot) {
  CAnimCurve* curves[3];
  // The loop variable is a reference, so the array is filled while the curves enter slots 0, 1 and
  // 2. Slot 0 stays unnamed for the checks below.
  for (CAnimCurve*& c : curves) AnimCurveTable_Add(c = new CAnimCurve());
  TrackKey_SetText(&curves[1]->name, "bounce");
  TrackKey_SetText(&curves[2]->name, "bounce");
  EXPECT_EQ(AnimCurve_FindIndex("bounce"), 1);
  EXPECT_EQ(AnimCurve_FindByName("bounce"), curves[1]);
  EXPECT_EQ(AnimCurve_FindIndex("Bounce"), -1);
  // A null name matches nothing, not even the unnamed curve in slot 0.
  EXPECT_EQ(AnimCurve_FindIndex(nullptr), -1);
  EXPECT_STREQ(AnimCurve_GetName(2), "bounce");
  EXPECT_EQ(AnimCurve_GetName(0), nullptr);  // unnamed
  EXPECT_EQ(AnimCurve_GetName(3), nullptr);
  EXPECT_TRUE(AnimCurve_Exists(0));
  EXPECT_FALSE(AnimCurve_Exists(-1));
}

}  // namespace
