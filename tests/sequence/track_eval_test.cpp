// Track evaluation: the image a sprite-frames track shows along its time line; sample rows of
// real and colour tracks, their look-ups and colour packing; the parameter walk that fills an
// evaluation node (which sub-track wins, applied-once parameters, links, missing curves).
#include "sequence/track_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <type_traits>
#include <vector>

#include "sequence/anim_curve.h"
#include "sequence/track.h"
#include "sequence_test_support.h"
#include "support/console_capture.h"

namespace track_eval_test {

namespace {

using TrackEvalTest = SequenceObjectTest;

void AddFrame(CSequenceBaseTrack* track, float frame, float length, int32_t image) {
  auto* key = new CSpriteFramesTrackKey();
  key->channel = 0;
  key->imageIndex = image;
  auto* map = new KeyChannelMap<CSpriteFramesTrackKey*>(1);
  map->Insert(0, key);
  ASSERT_TRUE(static_cast<CSequenceSpriteFramesTrack*>(track)->store->AddKeyframe(false, false, map, frame, length));
}

TEST_F(TrackEvalTest, SpriteFramesBlendTowardsTheNextImageOrAcrossTheSpan) {
  CSequenceBaseTrack* track = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(track, 0), -1.0f);  // no keyframes
  AddFrame(track, 0, 10, 2);
  AddFrame(track, 10, 4, 7);
  const struct {
    float position, image;
  } rows[] = {{0, 2}, {5, 4.5f}, {10, 7}, {12, 7.5f}, {14, -1}, {20, -1}, {-1, -1}};
  for (const auto& row : rows) EXPECT_FLOAT_EQ(SpriteFramesTrack_EvalFrame(track, row.position), row.image) << row.position;

  CSequenceBaseTrack* zero = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  AddFrame(zero, 3, 0, 4);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(zero, 3), -1.0f);  // a span of no length holds nothing

  // A linked track plays its target's frames; a target of another kind lends nothing.
  CSequenceBaseTrack* linked = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  Track_AddTag(linked, new TagLink(track->id));
  EXPECT_FLOAT_EQ(SpriteFramesTrack_EvalFrame(linked, 5), 4.5f);
  Track_AddTag(linked, new TagLink(Track_New(TRACK_TYPE_REAL)->id));
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(linked, 5), -1.0f);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(Track_New(TRACK_TYPE_GROUP), 5), -1.0f);
}


// --- parameter tracks -------------------------------------------------------------------------

struct KeySpec {
  float frame, length;
  std::vector<double> values;  // one per channel; colour tracks: the colour word
  bool stretch = false;
  int32_t curve = -1;  // a slot of the curve table
};

template <typename Track, typename Key>
Track* MakeTrack(uint32_t type, int32_t param, std::initializer_list<KeySpec> keys, int32_t interpolation = 1) {
  auto* t = static_cast<Track*>(Track_New(type));
  t->subType = param;
  t->interpolation = interpolation;
  for (const KeySpec& k : keys) {
    auto* map = new KeyChannelMap<Key*>(1);
    for (size_t c = 0; c < k.values.size(); ++c) {
      auto* key = new Key();
      key->channel = (int32_t)c;
      key->curveIndex = k.curve;
      if constexpr (std::is_same_v<Key, CRealTrackKey>)
        key->value = (float)k.values[c];
      else
        key->colour = (uint32_t)k.values[c];
      map->Insert((int32_t)c, key);
    }
    EXPECT_TRUE(t->store->AddKeyframe(k.stretch, false, map, k.frame, k.length));
  }
  return t;
}

CSequenceRealTrack* Real(int32_t param, std::initializer_list<KeySpec> keys, int32_t interpolation = 1) {
  return MakeTrack<CSequenceRealTrack, CRealTrackKey>(TRACK_TYPE_REAL, param, keys, interpolation);
}
CSequenceColorTrack* Colour(int32_t param, std::initializer_list<KeySpec> keys, int32_t interpolation = 1) {
  return MakeTrack<CSequenceColorTrack, CColorTrackKey>(TRACK_TYPE_COLOUR, param, keys, interpolation);
}

float At(CSequenceBaseTrack* t, float head, float length = 20, int32_t channel = 0) {
  float v = -999;
  RealTrack_EvaluateChannel(t, channel, &v, head, length);
  return v;
}

std::vector<TrackSample> Row(CSequenceBaseTrack* track, int32_t row, float length = 20) {
  float unused;
  ParameterTrack_Lookup(track, row, &unused, 0, length);
  const int32_t* counts = track->type == TRACK_TYPE_REAL ? static_cast<CSequenceRealTrack*>(track)->sampleCounts
                                                         : static_cast<CSequenceColorTrack*>(track)->sampleCounts;
  TrackSample** samples = track->type == TRACK_TYPE_REAL ? static_cast<CSequenceRealTrack*>(track)->samples
                                                         : static_cast<CSequenceColorTrack*>(track)->samples;
  return std::vector<TrackSample>(samples[row], samples[row] + (counts[row] > 0 ? counts[row] : 0));
}

// A curve of one linear channel through (0, 0) and (1, 1), entered in the curve table.
int32_t RampCurve() {
  auto* curve = new CAnimCurve();
  auto* channel = new CAnimCurveChannel();
  for (float x : {0.0f, 1.0f}) {
    auto* p = new CCurvePoint();
    p->posx = p->value = x;
    AnimCurveChannel_AppendPoint(channel, p);
  }
  AnimCurve_AppendChannel(curve, channel);
  return AnimCurveTable_Add(curve);
}

TEST_F(TrackEvalTest, RowsAndLookUps) {
  // Keys (0: 0) and (10: 100) of length 1: a blend between, the ends held outside.
  CSequenceRealTrack* linear = Real(14, {{0, 1, {0}}, {10, 1, {100}}});
  CSequenceRealTrack* stepped = Real(14, {{0, 1, {0}}, {10, 1, {100}}}, 0);
  const struct {
    CSequenceBaseTrack* track;
    float head, value;
  } lookups[] = {{linear, 5, 50}, {linear, -3, 0}, {linear, 12, 100}, {stepped, 5, 0}, {stepped, 10, 100}};
  for (const auto& row : lookups) EXPECT_FLOAT_EQ(At(row.track, row.head), row.value) << row.head;

  // A key of length 5 holds to the next key's frame; a colour key one frame short of it.
  const auto real = Row(Real(14, {{0, 5, {1}}, {5, 1, {2}}}), 0);
  ASSERT_EQ(real.size(), 3u);
  EXPECT_EQ(real[1].x, 5.0f);
  EXPECT_EQ(real[1].value, 1.0f);
  EXPECT_EQ(real[2].x, 5.0f);
  EXPECT_EQ(real[2].value, 2.0f);
  CSequenceColorTrack* colour = Colour(20, {{0, 5, {(double)0xFF0000FFu}}, {5, 1, {(double)0xFF000000u}}});
  const auto red = Row(colour, 1);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_EQ(red[1].x, 4.0f);
  EXPECT_EQ(red[1].value, 1.0f);
  EXPECT_EQ(red[2].value, 0.0f);
  uint32_t word = 0;
  ASSERT_TRUE(ColorTrack_EvaluateChannel(colour, &word, 4.5f, 20));
  EXPECT_EQ(word & 0xFFu, 127u);  // half-way from red 255 to 0 across frames 4 to 5
  EXPECT_EQ(word >> 24, 255u);

  // A stretched last key at 8 in a sequence of length 10 holds through 11.
  const auto stretched = Row(Real(14, {{8, 1, {3}, true}}), 0, 10);
  ASSERT_EQ(stretched.size(), 2u);
  EXPECT_EQ(stretched[1].x, 11.0f);

  // A curve key of length 2.7 maps its curve onto 2 frames.
  const int32_t ramp = RampCurve();
  CSequenceRealTrack* curved = Real(14, {{0, 2.7f, {0}, false, ramp}});
  EXPECT_FLOAT_EQ(At(curved, 1), 0.5f);
  EXPECT_FLOAT_EQ(At(curved, 2), 1.0f);
}

TEST_F(TrackEvalTest, ColourPacking) {
  const struct {
    float alpha, red, green, blue;
    uint32_t word;
  } rows[] = {{1, 1, 0.5f, 0, 0xFF007FFFu}, {-0.2f, 1.3f, 0, 0, 0x000000FFu}, {0, 0, 0, 1, 0x00FF0000u}};
  for (const auto& row : rows) {
    const float fractions[4] = {row.alpha, row.red, row.green, row.blue};
    EXPECT_EQ(TrackColour_Pack(fractions), row.word);
  }
}

TrackEvalNode* Evaluate(CSequenceBaseTrack* parent, float head, TrackEvalNode* node = nullptr, uint32_t mask = ~0u) {
  if (!node) node = new TrackEvalNode();
  Track_EvaluateParameters(parent, node, mask, head, 20);
  return node;
}

// Sub-tracks are listed in the order given.
CSequenceBaseTrack* Parent(std::initializer_list<CSequenceBaseTrack*> subs) {
  CSequenceBaseTrack* parent = Track_New(TRACK_TYPE_GRAPHIC);
  for (auto it = std::rbegin(subs); it != std::rend(subs); ++it) Track_InsertSubTrack(parent, *it);
  return parent;
}

TEST_F(TrackEvalTest, TheParameterWalk) {
  // A colour multiply without keys resets the colour and still marks both of its bits.
  TrackEvalNode* node = new TrackEvalNode();
  node->colormultiply[0] = 0.25f;
  Evaluate(Parent({Colour(TRACK_PARAM_IMAGE_BLEND, {})}), 3, node);
  for (float f : node->colormultiply) EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(node->writtenMask, (1u << 10) | (1u << 20));

  // Of two position sub-tracks the later wins, unless it is applied once.
  CSequenceBaseTrack* first = Real(TRACK_PARAM_POSITION, {{0, 1, {1, 2}}});
  CSequenceRealTrack* second = Real(TRACK_PARAM_POSITION, {{0, 1, {7, 8}}});
  node = Evaluate(Parent({first, second}), 0);
  EXPECT_EQ(node->posx, 7.0f);
  EXPECT_EQ(node->posy, 8.0f);
  second->applyOnce = 1;
  node = Evaluate(Parent({Real(TRACK_PARAM_POSITION, {{0, 1, {1, 2}}}), second}), 0);
  EXPECT_EQ(node->posx, 1.0f);

  // Applied once without a parent node: written at the first evaluation only. An applied-once
  // origin applies every time.
  CSequenceRealTrack* once = Real(TRACK_PARAM_POSITION, {{0, 1, {0}}, {10, 1, {100}}});
  once->applyOnce = 1;
  CSequenceRealTrack* origin = Real(TRACK_PARAM_ORIGIN, {{0, 1, {0}}, {10, 1, {10}}});
  origin->applyOnce = 1;
  CSequenceBaseTrack* parent = Parent({once, origin});
  node = Evaluate(parent, 5);
  EXPECT_EQ(node->posx, 50.0f);
  EXPECT_EQ(node->xorigin, 5.0f);
  Evaluate(parent, 10, node);
  EXPECT_EQ(node->posx, 50.0f);
  EXPECT_EQ(node->xorigin, 10.0f);
  EXPECT_EQ(node->persistentMask, 1u << TRACK_PARAM_POSITION);

  // A linked sub-track plays its target's keys with its interpolation; a disabled target
  // yields nothing and the field keeps its value.
  CSequenceRealTrack* target = Real(TRACK_PARAM_ROTATION, {{0, 1, {0}}, {10, 1, {90}}}, 0);
  CSequenceRealTrack* linked = Real(TRACK_PARAM_ROTATION, {{0, 1, {5}}});
  Track_AddTag(linked, new TagLink(target->id));
  node = Evaluate(Parent({linked}), 5);
  EXPECT_EQ(node->rotation, 0.0f);
  Evaluate(Parent({linked}), 10, node);
  EXPECT_EQ(node->rotation, 90.0f);
  Track_SetEnabled(target, false);
  Evaluate(Parent({linked}), 0, node);
  EXPECT_EQ(node->rotation, 90.0f);
  EXPECT_EQ(node->writtenMask, (1u << 8) | (1u << 19));

  // Real tracks do not animate colours, nor colour tracks scalars; bool sub-tracks nothing.
  CSequenceBaseTrack* boolean = Track_New(TRACK_TYPE_BOOL);
  boolean->subType = TRACK_PARAM_ROTATION;
  node = Evaluate(Parent({Real(TRACK_PARAM_BLEND_ADD, {{0, 1, {1}}}), Colour(TRACK_PARAM_GAIN, {}), boolean}), 0);
  EXPECT_EQ(node->writtenMask, 0u);

  // A key naming a curve that does not exist is reported and adds nothing.
  CaptureLog log;
  EXPECT_FLOAT_EQ(At(Real(14, {{0, 1, {4}, false, 77}, {5, 1, {9}}}), 0), 9.0f);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "Could not find anim curve.\n");
}

TEST_F(TrackEvalTest, TheMatrixComposesOriginScaleRotationAndPosition) {
  TrackEvalNode* node = new TrackEvalNode();
  node->matrix = kIdentityMatrix;
  node->xorigin = 1;
  node->scalex = 2;
  node->rotation = 90;
  node->posx = 10;
  EvalNode_ComposeMatrix(node);
  // (1, 0) goes to the origin, so it lands on the position; (2, 0) to (2, 0), turned a quarter.
  const float* m = node->matrix.m;
  EXPECT_NEAR(1 * m[0] + m[12], 10, 1e-4);
  EXPECT_NEAR(1 * m[1] + m[13], 0, 1e-4);
  EXPECT_NEAR(2 * m[0] + m[12], 10, 1e-4);
  EXPECT_NEAR(std::abs(2 * m[1] + m[13]), 2, 1e-4);
}

// The node's own transform is written out entry by entry: for any values it must hold the very
// floats the four general products give, composed onto a parent's matrix.
TEST_F(TrackEvalTest, TheComposedMatrixEqualsTheGeneralProducts) {
  struct Pose {
    float xorigin, yorigin, scalex, scaley, rotation, posx, posy;
  };
  const Pose poses[] = {{0, 0, 1, 1, 0, 0, 0}, {1.5f, -2.25f, 2, 0.5f, 33.3f, 10.1f, -7.7f},
                        {-3.7f, 8.1f, -1, 3, -145, 0.3f, 1e4f}, {100, 50, 0.1f, 0.1f, 720.5f, -99, 42}};
  Matrix44 parent = kIdentityMatrix;
  Matrix_RotationZ(&parent, 12.5f);
  parent.m[12] = 3, parent.m[13] = -4;
  for (const Pose& p : poses) {
    TrackEvalNode* node = new TrackEvalNode();
    node->matrix = parent;
    node->xorigin = p.xorigin, node->yorigin = p.yorigin, node->scalex = p.scalex, node->scaley = p.scaley;
    node->rotation = p.rotation, node->posx = p.posx, node->posy = p.posy;
    EvalNode_ComposeMatrix(node);
    Matrix44 origin = kIdentityMatrix, scale = kIdentityMatrix, rotation, move = kIdentityMatrix, a, b, c, want;
    origin.m[12] = -p.xorigin, origin.m[13] = -p.yorigin;
    scale.m[0] = p.scalex, scale.m[5] = p.scaley;
    Matrix_RotationZ(&rotation, p.rotation);
    move.m[12] = p.posx, move.m[13] = p.posy;
    Matrix_Multiply(&a, origin, scale);
    Matrix_Multiply(&b, a, rotation);
    Matrix_Multiply(&c, b, move);
    Matrix_Multiply(&want, parent, c);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(node->matrix.m[i], want.m[i]) << "entry " << i << " at rotation " << p.rotation;
  }
}

}  // namespace

}  // namespace track_eval_test
