// Animation curves, channels and points; tessellation, refresh and evaluation; the least form
// of the animation-curve table.
#include "sequence/anim_curve.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "sequence/sequence_script.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/plain_object.h"

namespace {

const char* const kTag = "Files/Sequence/AnimCurve";

struct CurveWorkPoint {
  float x;
  float y;
};

// liveCount must match the non-null table entries, so each place that fills or clears a slot
// adjusts it. The work buffer is shared by every channel and holds nothing of value between
// tessellations.
struct AnimCurveState {
  std::vector<CAnimCurve*> table;  // by slot; null when free
  int32_t liveCount = 0;
  CurveWorkPoint* work = nullptr;  // the Catmull-Rom points with their two end copies
  int32_t workCapacity = 0;
};
AnimCurveState s_Curves;

void InitClass(KXObjectBase* object, SequencePrototype which, const char* className, const char* prototypeName) {
  int32_t rowCount = 0;
  const NativeAccessor* rows = SequenceScript_Accessors(which, &rowCount);
  KXObjectBase_InitNativeClass(object, SequenceObject_PrototypeCache(which), className, prototypeName, rows, rowCount);
}

// Room for count more samples; past the counts an int32 holds, the allocation fails as one too
// large would.
void ReserveSamples(CAnimCurveChannel* c, int64_t count) {
  // Summed in 64 bits so that a huge request is caught below instead of wrapping to a small one.
  int64_t needed = (int64_t)c->sampleCount + count;
  if (needed <= c->sampleCapacity) return;
  if (needed > INT32_MAX) MemoryManager::ReportFailure(sizeof(CurveSample) * (uint64_t)needed);
  int64_t capacity = c->sampleCapacity ? c->sampleCapacity : 1;
  while (capacity < needed) capacity *= 2;
  // Doubling can overshoot an int32: 1.5 billion needed reaches 2^31 and is cut to 2^31 - 1, which
  // is still enough.
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  c->samples = (CurveSample*)MemoryManager::Realloc(c->samples, sizeof(CurveSample) * (uint64_t)capacity, kTag, __LINE__);
  c->sampleCapacity = (int32_t)capacity;
}

// Reserves room itself, so the larger reservations by the tessellators only save repeated growth.
// The sample array may move here.
void Append(CAnimCurveChannel* c, float x, float y) {
  ReserveSamples(c, 1);
  c->samples[c->sampleCount++] = CurveSample{x, y};
}

// The spline segments emit their start but not their end, so this closes the curve. It needs at
// least one point; a null last point counts as (0, 0).
void AppendLastPoint(CAnimCurveChannel* c) {
  const CCurvePoint* last = c->points[c->pointCount - 1];
  Append(c, last ? last->posx : 0.0f, last ? last->value : 0.0f);
}

// The points themselves are the samples, as AnimCurveChannel_Evaluate already interpolates
// linearly between them. Null points are left out.
void TessellateLinear(CAnimCurveChannel* c) {
  ReserveSamples(c, c->pointCount);
  for (int32_t i = 0; i < c->pointCount; ++i)
    if (const CCurvePoint* p = c->points[i]) Append(c, p->posx, p->value);
}

// A point blended in double weights and rounded to single precision as it is formed.
CurveWorkPoint Blend(double wa, CurveWorkPoint a, double wb, CurveWorkPoint b) {
  return CurveWorkPoint{(float)(wa * a.x + wb * b.x), (float)(wa * a.y + wb * b.y)};
}

double KnotStep(CurveWorkPoint a, CurveWorkPoint b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float d = dx * dx + dy * dy;
  if (d == 0.0f) d = 1e-4f;  // coincident points would give a zero-length knot interval
  // The fourth root of the squared distance is the square root of the distance, the centripetal
  // spacing: points 0.25 apart give 0.5. Coincident points give 0.1.
  return pow((double)d, 0.25);
}

// Centripetal Catmull-Rom through the Barry-Goldman pyramid, over values scaled into [0, 1]
// so that x and y weigh alike in the knot distances.
void TessellateCatmullRom(CAnimCurveChannel* c) {
  const int32_t n = c->pointCount;
  if (n < 2) {
    g_pReleaseConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
    return;
  }
  float lowest = FLT_MAX, highest = FLT_MIN;
  for (int32_t i = 0; i < n; ++i) {
    float v = c->points[i] ? c->points[i]->value : 0.0f;
    if (v < lowest) lowest = v;
    if (v > highest) highest = v;
  }
  // A range of at least 1 avoids dividing by zero on a flat curve and does not magnify small
  // differences. Values 2 and 6 scale to 0 and 1, while 0.2 and 0.5 are only shifted to 0 and 0.3.
  const float range = highest - lowest > 1.0f ? highest - lowest : 1.0f;
  // The buffer only grows, and its two extra places hold the end copies. Old contents do not
  // matter, since every entry used is rewritten below.
  if (s_Curves.workCapacity < n + 2) {
    s_Curves.work = (CurveWorkPoint*)MemoryManager::Realloc(s_Curves.work, sizeof(CurveWorkPoint) * (uint64_t)(n + 2), kTag, __LINE__);
    s_Curves.workCapacity = n + 2;
  }
  CurveWorkPoint* w = s_Curves.work;
  for (int32_t i = 0; i < n; ++i) {
    const CCurvePoint* p = c->points[i];
    w[i + 1] = CurveWorkPoint{p ? p->posx : 0.0f, ((p ? p->value : 0.0f) - lowest) * (1.0f / range)};
  }
  // The first and last segments have no outer neighbour, so their end points are doubled to give
  // each segment four control points.
  w[0] = w[1];
  w[n + 1] = w[n];
  const int32_t iterations = c->iterations;
  // Counts every segment's samples; the closing point reserves its own place. With fewer than one
  // iteration, that closing point is the only sample.
  if (iterations >= 1) ReserveSamples(c, (int64_t)(n - 1) * iterations);
  for (int32_t s = 0; s + 1 < n; ++s) {
    // Segment s runs from p1 to p2, while p0 and p3 only shape it. The shift by one in the work
    // buffer makes p1 the channel's point s.
    const CurveWorkPoint p0 = w[s], p1 = w[s + 1], p2 = w[s + 2], p3 = w[s + 3];
    // The knots are running sums from an implied t0 of 0, which is why t1 alone appears as the
    // divisor in a1.
    const double t1 = KnotStep(p0, p1);
    const double t2 = t1 + KnotStep(p1, p2);
    const double t3 = t2 + KnotStep(p2, p3);
    float previousX = p1.x;
    for (int32_t k = 0; k < iterations; ++k) {
      // Starts at t1 and stops one step short of t2: 4 iterations sample at 0, 1/4, 1/2 and 3/4 of
      // the segment. Its end is the first sample of the next segment or the closing point.
      const double t = k * ((t2 - t1) / iterations) + t1;
      // Three levels of blending reduce four points to one: a1 to a3 from neighbouring points, b1
      // and b2 from those, then r. At t = t1 all of it collapses to p1, so the curve passes
      // through its points.
      const CurveWorkPoint a1 = Blend((t1 - t) / t1, p0, t / t1, p1);
      const CurveWorkPoint a2 = Blend((t2 - t) / (t2 - t1), p1, (t - t1) / (t2 - t1), p2);
      const CurveWorkPoint a3 = Blend((t3 - t) / (t3 - t2), p2, (t - t2) / (t3 - t2), p3);
      const CurveWorkPoint b1 = Blend((t2 - t) / t2, a1, t / t2, a2);
      const CurveWorkPoint b2 = Blend((t3 - t) / (t3 - t1), a2, (t - t1) / (t3 - t1), a3);
      const CurveWorkPoint r = Blend((t2 - t) / (t2 - t1), b1, (t - t1) / (t2 - t1), b2);
      // The spline can swing back in x or past the segment's end. Holding x between the previous
      // sample and p2.x keeps the samples of a segment ascending, as the binary search in
      // AnimCurveChannel_Evaluate needs.
      float x = r.x < previousX ? previousX : r.x;
      if (x > p2.x) x = p2.x;
      previousX = x;
      // Only the value was scaled, so only y is turned back; x was kept in its own units
      // throughout.
      Append(c, x, r.y * range + lowest);
    }
  }
  AppendLastPoint(c);
}

void TessellateBezier(CAnimCurveChannel* c) {
  const int32_t n = c->pointCount;
  if (n < 2) {
    g_pReleaseConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
    return;
  }
  // Each segment gets twice the channel's iterations: 3 iterations give 6 samples, at u = 0, 1/6
  // and so on up to 5/6.
  const int64_t m = 2 * (int64_t)c->iterations;
  if (m >= 1) ReserveSamples(c, (int64_t)(n - 1) * m);
  for (int32_t i = 0; i + 1 < n && m >= 1; ++i) {
    const CCurvePoint* p = c->points[i];
    const CCurvePoint* q = c->points[i + 1];
    // A segment missing either end adds no samples, and its neighbours then join directly.
    if (!p || !q) continue;
    const float b0x = p->posx, b0y = p->value;
    // Handles are offsets from their own point: a point at x 0.2 with an out handle of 0.1 puts
    // the control point at 0.3.
    const float b1x = p->posx + p->outHandleX, b1y = p->value + p->outHandleY;
    const float b2x = q->posx + q->inHandleX, b2y = q->value + q->inHandleY;
    const float b3x = q->posx, b3y = q->value;
    const float step = 1.0f / (float)m;
    for (int64_t j = 0; j < m; ++j) {
      const float u = (float)j * step;
      const float v = 1.0f - u;
      // The cubic Bernstein weights, which sum to 1. At u = 0 only c0 remains, so each segment
      // begins exactly on its point.
      const float c0 = v * v * v, c1 = 3.0f * v * v * u, c2 = 3.0f * v * u * u, c3 = u * u * u;
      Append(c, b0x * c0 + b1x * c1 + b2x * c2 + b3x * c3, b0y * c0 + b1y * c1 + b2y * c2 + b3y * c3);
    }
  }
  AppendLastPoint(c);
}

}  // namespace

// --- objects ----------------------------------------------------------------------------

CCurvePoint::CCurvePoint() {
  m_objectKind = SEQUENCE_KIND_CURVE_POINT;
  InitClass(this, SEQPROTO_CURVE_POINT, "CurvePoint", "CurvePointPrototype");
}

CAnimCurveChannel::CAnimCurveChannel() {
  m_objectKind = SEQUENCE_KIND_CURVE_CHANNEL;
  InitClass(this, SEQPROTO_CURVE_CHANNEL, "AnimationCurveChannel", "AnimationCurveChannelPrototype");
}

// Frees the pointer array but not the points, which are objects of the collector and may be held
// elsewhere.
CAnimCurveChannel::~CAnimCurveChannel() {
  MemoryManager::Free(name);
  MemoryManager::Free(points);
  MemoryManager::Free(samples);
}

// A point held only by this channel stays alive because it is marked here.
bool CAnimCurveChannel::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  for (int32_t i = 0; i < pointCount; ++i)
    if (points[i]) GC_MarkObject(points[i], false);
  return true;
}

// One newer point is enough to rebuild all samples. Tessellating also raises the channel's stamp
// to its newest point's, which is how CAnimCurve::GatherChildStamps learns of the edit.
void CAnimCurveChannel::GatherChildStamps() {
  for (int32_t i = 0; i < pointCount; ++i)
    if (points[i] && points[i]->IsChangedSince(changeStamp)) {
      AnimCurveChannel_Tessellate(this);
      return;
    }
}

CAnimCurve::CAnimCurve() {
  m_objectKind = SEQUENCE_KIND_CURVE;
  InitClass(this, SEQPROTO_CURVE, "AnimationCurve", "AnimationCurvePrototype");
}

// A curve deleted while still in the table (every object freed at once) leaves no stale slot.
CAnimCurve::~CAnimCurve() {
  // The index can be out of date, as clearing the table does not reset it. The slot is therefore
  // touched only if it is in range and still holds this curve.
  if (index >= 0 && index < (int32_t)s_Curves.table.size() && s_Curves.table[(size_t)index] == this) {
    s_Curves.table[(size_t)index] = nullptr;
    --s_Curves.liveCount;
  }
  MemoryManager::Free(name);
  MemoryManager::Free(channels);
}

bool CAnimCurve::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i]) GC_MarkObject(channels[i], false);
  return true;
}

void CAnimCurve::GatherChildStamps() {
  // The starting stamp is kept because changeStamp rises during the loop. With own 5 and channels
  // at 9 and 7, the second is still asked about changes since 5, and the result is 9.
  const int32_t own = changeStamp;
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i] && channels[i]->IsChangedSince(own) && channels[i]->changeStamp > changeStamp)
      changeStamp = channels[i]->changeStamp;
}

// The table and root entries go before the base release, so no index leads to a released curve.
void CAnimCurve::Release(bool keepSmallMap) {
  AnimCurveTable_Remove(this);
  KXObjectBase::Release(keepSmallMap);
}

// Leaves the table here as well. AnimCurveTable_Remove ignores a curve that is already out, so
// this and Release may both run.
void CAnimCurve::DetachWeakRefs() {
  AnimCurveTable_Remove(this);
  KXObjectBase::DetachWeakRefs();
}

void AnimCurve_AppendChannel(CAnimCurve* curve, CAnimCurveChannel* channel) {
  curve->channels = (CAnimCurveChannel**)MemoryManager::Realloc(
      curve->channels, sizeof(CAnimCurveChannel*) * (uint64_t)(curve->channelCount + 1), kTag, __LINE__);
  curve->channels[curve->channelCount++] = channel;
  // The barrier follows the store because an existing curve now refers to an object the collector
  // may not have seen from it.
  GC_WriteBarrier(curve, channel);
}

void AnimCurveChannel_AppendPoint(CAnimCurveChannel* channel, CCurvePoint* point) {
  channel->points = (CCurvePoint**)MemoryManager::Realloc(channel->points,
                                                         sizeof(CCurvePoint*) * (uint64_t)(channel->pointCount + 1), kTag, __LINE__);
  channel->points[channel->pointCount++] = point;
  // Zero samples marks the tessellation as stale, so the next refresh or evaluation rebuilds it
  // with the new point.
  channel->sampleCount = 0;
  GC_WriteBarrier(channel, point);
}

// --- tessellation and evaluation ----------------------------------------------------------

void AnimCurveChannel_Tessellate(CAnimCurveChannel* channel) {
  // Only the count is reset; the buffer is kept and refilled.
  channel->sampleCount = 0;
  if (channel->type == ANIMCURVE_CATMULL_ROM)
    TessellateCatmullRom(channel);
  else if (channel->type == ANIMCURVE_BEZIER)
    TessellateBezier(channel);
  else
    TessellateLinear(channel);
  // Takes over the newest point stamp, so the edits just built in no longer count as changes. A
  // stamp already higher is left alone.
  for (int32_t i = 0; i < channel->pointCount; ++i)
    if (channel->points[i] && channel->points[i]->changeStamp > channel->changeStamp)
      channel->changeStamp = channel->points[i]->changeStamp;
}

// Stamping advances the counter, so that a point edited right after a refresh is newer than
// the channel and is seen by the next one.
void AnimCurveChannel_Refresh(CAnimCurveChannel* channel) {
  if (channel->sampleCount == 0) {
    AnimCurveChannel_Tessellate(channel);
    channel->changeStamp = SequenceStamp_Next();
    // Read after SequenceStamp_Next, so the stamp just taken does not make the channel look
    // unchecked.
    channel->gatherStamp = SequenceStamp_Current();
    return;
  }
  // If no stamp has been handed out since the last check, no point can have a newer one, and the
  // walk over the points is skipped.
  if (channel->gatherStamp >= SequenceStamp_Current()) return;
  for (int32_t i = 0; i < channel->pointCount; ++i) {
    CCurvePoint* p = channel->points[i];
    if (p && p->IsChangedSince(channel->changeStamp)) {
      AnimCurveChannel_Tessellate(channel);
      channel->changeStamp = SequenceStamp_Next();
      // The rebuild took in every point, so looking for further changes is needless.
      break;
    }
  }
  // Recorded even when nothing changed, so repeated evaluations skip the walk until the counter
  // moves.
  channel->gatherStamp = SequenceStamp_Current();
}

float AnimCurveChannel_Evaluate(CAnimCurveChannel* channel, float x) {
  // The refresh may replace the sample array, so the count and pointer are read only after it.
  if (channel->sampleCount == 0 || channel->gatherStamp < SequenceStamp_Current()) AnimCurveChannel_Refresh(channel);
  const int32_t n = channel->sampleCount;
  const CurveSample* s = channel->samples;
  if (n == 0) return 0.0f;
  if (n == 1) return s[0].y;
  if (x < 0.0f) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  // Narrows to neighbouring samples and ends when hi is lo + 1, so s[lo + 1] exists. For samples
  // at 0, 0.25, 0.5, 0.75 and 1 and x 0.6, mid 2 raises lo to 2, mid 3 lowers hi to 3, and the
  // loop stops. The blend below then uses t = 0.1 / 0.25 = 0.4.
  int32_t lo = 0, hi = n - 1;
  for (int32_t mid = hi / 2; mid != lo; mid = (lo + hi) / 2) {
    // selects rather than branches: the side taken is a coin toss for a random x
    const bool above = s[mid].x > x;
    hi = above ? mid : hi;
    lo = above ? lo : mid;
  }
  const CurveSample a = s[lo], b = s[lo + 1];
  // Two samples at the same x would divide by zero; the earlier one's value is used.
  if (a.x == b.x) return a.y;
  const float t = (x - a.x) / (b.x - a.x);
  return a.y + (b.y - a.y) * t;
}

// --- the animation-curve table ----------------------------------------------------------------

int32_t AnimCurveTable_Add(CAnimCurve* curve) {
  size_t slot = 0;
  while (slot < s_Curves.table.size() && s_Curves.table[slot]) ++slot;
  if (slot == s_Curves.table.size()) s_Curves.table.push_back(nullptr);
  s_Curves.table[slot] = curve;
  ++s_Curves.liveCount;
  curve->index = (int32_t)slot;
  // As a global root the curve stays alive while it is in the table, even if no script refers to
  // it.
  GlobalRoots_Add(curve);
  return curve->index;
}

CAnimCurve* AnimCurveTable_Get(int32_t index) {
  if (index < 0 || index >= (int32_t)s_Curves.table.size()) return nullptr;
  return s_Curves.table[(size_t)index];
}

void AnimCurveTable_Remove(CAnimCurve* curve) {
  // The slot must hold this very curve, so a null, unlisted or already removed curve changes
  // nothing and the live count drops only once.
  if (!curve || AnimCurveTable_Get(curve->index) != curve) return;
  s_Curves.table[(size_t)curve->index] = nullptr;
  --s_Curves.liveCount;
  GlobalRoots_Remove(curve);
}

int32_t AnimCurveTable_LiveCount() { return s_Curves.liveCount; }
int32_t AnimCurveTable_SlotCount() { return (int32_t)s_Curves.table.size(); }

bool AnimCurve_Exists(int32_t index) { return AnimCurveTable_Get(index) != nullptr; }

// Null means either no curve at that index or a curve without a name.
const char* AnimCurve_GetName(int32_t index) {
  const CAnimCurve* curve = AnimCurveTable_Get(index);
  return curve ? curve->name : nullptr;
}

CAnimCurve* AnimCurve_FindByName(const char* text) {
  if (!text) return nullptr;
  for (CAnimCurve* curve : s_Curves.table)
    if (curve && curve->name && strcmp(curve->name, text) == 0) return curve;
  return nullptr;
}

int32_t AnimCurve_FindIndex(const char* text) {
  const CAnimCurve* curve = AnimCurve_FindByName(text);
  return curve ? curve->index : -1;
}

// Compares the slot's pointer, so a curve whose old index now belongs to another is not taken as
// present. It reads the curve's index, so the curve itself must still exist.
bool AnimCurves_HasCurve(const CAnimCurve* curve) { return curve && AnimCurveTable_Get(curve->index) == curve; }

void AnimCurveTable_RemoveAll() {
  // Removing only nulls slots and does not resize the vector, so it may be done while walking it.
  for (CAnimCurve* curve : s_Curves.table)
    if (curve) AnimCurveTable_Remove(curve);
  s_Curves.table.clear();
}

void AnimCurveTable_Clear() {
  // The curves stay the collector's, which frees them once nothing else holds them.
  for (CAnimCurve* curve : s_Curves.table)
    if (curve) GlobalRoots_Remove(curve);
  // Freed before the state is replaced, which would lose the only pointer to it. Curves freed
  // later find an empty table and leave it alone.
  MemoryManager::Free(s_Curves.work);
  s_Curves = AnimCurveState{};
}
