// Animation curves: a curve holds channels, a channel holds control points and a type (linear,
// Catmull-Rom, Bezier) and is tessellated into samples ascending in x; evaluation is a
// bisection over the samples with a linear blend.
//
// Invariants:
// - sampleCount 0 means untessellated; samples are rebuilt only when that is so or when a
//   point's stamp is newer than the channel's;
// - the sample array and the Catmull-Rom work array keep their capacity and are reused;
// - a curve is in the animation-curve table (and a global root) exactly while the table's
//   slot at its index holds it.
#pragma once

#include <cstdint>

#include "sequence/sequence_object.h"

enum AnimCurveType : int32_t {
  ANIMCURVE_LINEAR = 0,
  ANIMCURVE_CATMULL_ROM = 1,
  ANIMCURVE_BEZIER = 2,  // any other value tessellates as linear
};

constexpr int32_t kAnimCurveDefaultIterations = 16;

class CCurvePoint : public CSequenceBaseClass {
 public:
  CCurvePoint();

  float posx = 0.0f;
  float value = 0.0f;
  float inHandleX = 0.0f, inHandleY = 0.0f;    // Bezier control point before, relative
  float outHandleX = 0.0f, outHandleY = 0.0f;  // Bezier control point after, relative
};

struct CurveSample {
  float x;
  float y;
};

class CAnimCurveChannel : public CSequenceBaseClass {
 public:
  CAnimCurveChannel();
  ~CAnimCurveChannel() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  void GatherChildStamps() override;

  char* name = nullptr;  // owned
  int32_t type = ANIMCURVE_LINEAR;
  int32_t iterations = kAnimCurveDefaultIterations;  // samples per segment (Bezier: half)
  int32_t pointCount = 0;
  CCurvePoint** points = nullptr;  // owned array, ascending posx expected
  int32_t sampleCount = 0;
  int32_t sampleCapacity = 0;
  CurveSample* samples = nullptr;  // owned
};

class CAnimCurve : public CSequenceBaseClass {
 public:
  CAnimCurve();
  ~CAnimCurve() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  void GatherChildStamps() override;
  // Both leave the animation-curve table (and the global roots) first.
  void Release(bool keepSmallMap) override;
  void DetachWeakRefs() override;

  int32_t index = -1;    // slot in the animation-curve table, -1 until entered
  bool createdInIDE = false;  // read from the game data: scripts may not destroy it
  char* name = nullptr;  // owned
  int32_t channelCount = 0;
  CAnimCurveChannel** channels = nullptr;  // owned array
};

// Appends with the write barrier (the chunk readers and the script constructors fill curves so).
void AnimCurve_AppendChannel(CAnimCurve* curve, CAnimCurveChannel* channel);
void AnimCurveChannel_AppendPoint(CAnimCurveChannel* channel, CCurvePoint* point);

// Rebuilds the samples from the points; logs and leaves none when a Catmull-Rom or Bezier
// channel has fewer than two points.
void AnimCurveChannel_Tessellate(CAnimCurveChannel* channel);
// Tessellates when untessellated or when a point changed since the last tessellation.
void AnimCurveChannel_Refresh(CAnimCurveChannel* channel);
// The channel's value at x (clamped to [0, 1]); with one sample its y, with none 0.
float AnimCurveChannel_Evaluate(CAnimCurveChannel* channel, float x);

// --- the animation-curve table (least form: slots, a live count, enter and leave) -------

// Enters the curve in the first free slot (its index) and the global roots.
int32_t AnimCurveTable_Add(CAnimCurve* curve);
// The curve in the slot, null when the index lies outside the table or the slot is empty.
CAnimCurve* AnimCurveTable_Get(int32_t index);
// Clears the curve's slot and takes it out of the global roots; nothing when it is not there.
void AnimCurveTable_Remove(CAnimCurve* curve);
int32_t AnimCurveTable_LiveCount();
int32_t AnimCurveTable_SlotCount();  // every index of the table is below it
bool AnimCurve_Exists(int32_t index);
const char* AnimCurve_GetName(int32_t index);
// The first curve in slot order whose name equals text exactly; -1 / null when none.
int32_t AnimCurve_FindIndex(const char* text);
CAnimCurve* AnimCurve_FindByName(const char* text);
// True when a slot holds that curve.
bool AnimCurves_HasCurve(const CAnimCurve* curve);
// Takes every curve out of the table and the global roots (before another game's curves load).
void AnimCurveTable_RemoveAll();
// Forgets every slot and the work buffer; the curves leave the global roots and are the
// collector's.
void AnimCurveTable_Clear();
