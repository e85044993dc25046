// Instance, room and game commands.
#include "runner/commands.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/console.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/game_builtins.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "value/game_data.h"
#include "value/gc.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/error.h"

namespace {

// True only while RunEndCodes is at work; EndCodesScope sets and clears it.
bool s_EndCodesRunning = false;

// The layer drawing leaves an instance with this flag to the sequence that owns it.
constexpr uint32_t kDrawnBySequence = 0x10000;

// Pre-create and create events of a new instance, with itself as other; an instance made by a
// sequence instance (owner) is in that sequence from the start.
CInstance* Created(CInstance* instance, KXObjectBase* owner) {
  // A failed creation passes through as null, so callers can hand over the room's result
  // unchecked.
  if (!instance) return nullptr;
  if (owner) {
    instance->sequenceInstance = owner;
    GC_WriteBarrier(instance, owner);
    instance->flags |= kDrawnBySequence | INSTFLAG_IN_SEQUENCE;
  }
  Instance_PerformEvent(instance, instance, instance->objectIndex, EVENT_PRECREATE, 0);
  Instance_PerformEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
  // Raised only after both events, so code running in them can still find the bit clear.
  instance->flags |= INSTFLAG_CREATED;
  return instance;
}

bool ObjectMissing(int32_t objectIndex) {
  if (Object_Exists(objectIndex)) return false;
  VM_Error("Creating instance for non-existing object: %d", objectIndex);
  return true;
}

bool IsInstance(const CInstance* instance) { return CInstance_IsInstance(instance); }

void PerformOn(CInstance* self, int32_t type) { Instance_PerformEvent(self, self, self->objectIndex, type, 0); }

// Stores the request first and checks it second. For a missing room the failure code is written on
// both sides of the report, so it stands whether or not VM_Error comes back here, and whatever the
// report does to g_PendingRoom.
void RequestRoom(int32_t index) {
  g_PendingRoom = index;
  g_RunState.transitionKind = 0;
  if (Room_Exists(index)) return;
  g_PendingRoom = kRoomChangeEndFailed;
  VM_Error("Unexisting room number: %d", index);
  g_PendingRoom = kRoomChangeEndFailed;
}

}  // namespace

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, KXObjectBase* owner, float x, float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  return Created(g_RunRoom->AddInstanceAtDepth(x, y, depth, objectIndex), owner);
}

// An unknown layer id is only a console message and a null result, while
// Command_InstanceCreateLayerName raises an error for an unknown name.
CInstance* Command_InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, KXObjectBase* owner, float x, float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  CLayer* layer = Room_LayerHooks().findById(g_RunRoom, layerId);
  if (!layer) {
    g_pReleaseConsole->Output("Specified layer does not exist\n");
    return nullptr;
  }
  return Created(g_RunRoom->AddInstanceOnLayer(x, y, layer, objectIndex), owner);
}

CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, const char* layerName, KXObjectBase* owner, float x,
                                           float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  CLayer* layer = Room_LayerHooks().findByName(g_RunRoom, layerName);
  if (!layer) {
    VM_Error("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
    return nullptr;
  }
  return Created(g_RunRoom->AddInstanceOnLayer(x, y, layer, objectIndex), owner);
}

CInstance* Command_InstanceCopy(CInstance* self, bool performEvents) {
  if (!g_RunRoom || !IsInstance(self)) return nullptr;
  // The counter is moved on before the copy is made, so an instance created by the copy's events
  // gets a later id. With a last id of 100200 the copy is 100201.
  int32_t id = Room_GetLastInstanceId() + 1;
  Room_SetLastInstanceId(id);
  CInstance* copy = CInstance_New(id, self->objectIndex, true, self->x, self->y);
  CInstance_CopyFrom(copy, self, true);
  // Set again after the field copy, so that the copy cannot end up with the original's id.
  copy->id = id;
  // The copy is on none of the lists, trees and queues the original's bits speak of, and its
  // Clean Up is still to come.
  copy->flags &= ~(INSTFLAG_ON_LAYER | INSTFLAG_IN_COLLISION_TREE | INSTFLAG_IN_DEACTIVATED_LIST |
                   INSTFLAG_ACTIVATION_QUEUED | INSTFLAG_CHANGE_PENDING | INSTFLAG_CLEANED_UP);
  g_RunRoom->AddExistingInstance(copy);
  if (performEvents) Created(copy, nullptr);
  return copy;
}

void Instance_Destroy(CInstance* instance) {
  if (!IsInstance(instance)) {
    VM_Error("not an instance");
    return;
  }
  if (instance->flags & INSTFLAG_BEING_DESTROYED) return;
  // Raised before the events, so a destroy event that destroys its own instance again returns at
  // the test above instead of recursing.
  instance->flags |= INSTFLAG_BEING_DESTROYED;
  PerformOn(instance, EVENT_DESTROY);
  Instance_PerformCleanUp(instance);
  // The instance is only marked here and stays linked in its lists. Walks therefore have to skip
  // it by this flag, as Live does.
  instance->flags |= INSTFLAG_DESTROYED;
  ++g_DeletedInstanceCount;
  g_InstanceListCacheDirty[(instance->flags & INSTFLAG_DEACTIVATED) ? SNAPSHOT_DEACTIVATED : SNAPSHOT_ACTIVE] = true;
}

// Runs the clean up but no destroy event. The counter and the list cache are kept as in
// Instance_Destroy, so the marked instance is still accounted for.
void Instance_DestroyQuiet(CInstance* instance) {
  if (!IsInstance(instance) || (instance->flags & INSTFLAG_DESTROYED)) return;
  Instance_PerformCleanUp(instance);
  instance->flags |= INSTFLAG_DESTROYED;
  ++g_DeletedInstanceCount;
  // Marked or not, the instance is freed at the end of the step: no snapshot may keep it.
  g_InstanceListCacheDirty[(instance->flags & INSTFLAG_DEACTIVATED) ? SNAPSHOT_DEACTIVATED : SNAPSHOT_ACTIVE] = true;
}

void Command_InstanceChange(CInstance* self, int32_t objectIndex, bool performEvents) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  if (!IsInstance(self)) {
    VM_Error("not an instance");
    return;
  }
  if (objectIndex == self->objectIndex) return;
  if (!performEvents) {
    CInstance_ChangeObject(self, objectIndex);
    return;
  }
  // False when the change is asked for during the instance's own destruction. Its destroy and
  // clean up events are then not started a second time, and the cleaned-up bit stays as it is.
  const bool newLife = !(self->flags & INSTFLAG_BEING_DESTROYED);
  if (newLife) {
    PerformOn(self, EVENT_DESTROY);
    Instance_PerformCleanUp(self);
  }
  CInstance_ChangeObject(self, objectIndex);
  // The clean up above belonged to the old object; with the bit cleared, the new object's clean up
  // can run when its time comes.
  if (newLife) self->flags &= ~INSTFLAG_CLEANED_UP;
  PerformOn(self, EVENT_PRECREATE);
  PerformOn(self, EVENT_CREATE);
}

void Command_PositionDestroy(float x, float y) {
  if (!g_RunRoom) return;
  for (CInstance *i = g_RunRoom->firstActive, *next; i; i = next) {
    // Read before the instance is destroyed, since its events run inside the call and may alter
    // the list.
    next = i->roomNext;
    if (CInstance_CollidePoint(i, true, x, y)) Instance_Destroy(i);
  }
}

void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  if (!g_RunRoom) return;
  for (CInstance *i = g_RunRoom->firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (CInstance_CollidePoint(i, true, x, y)) Command_InstanceChange(i, objectIndex, performEvents);
  }
}

// --- Queries ---------------------------------------------------------------------------------

namespace {

constexpr int32_t kDefaultMoveSteps = 1000;
// Ten degrees times 35 is 350, so one side alone covers the whole circle except the starting
// angle.
constexpr int32_t kBounceAngles = 35;  // tests on each side, ten degrees apart
constexpr float kPiF = 3.1415927f;

bool Live(const CInstance* instance) { return !(instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)); }

// Toward zero, saturating: a NaN or huge edge cannot wrap.
int32_t TruncEdge(float v) {
  if (std::isnan(v)) return 0;
  // 2147483520 is the largest float below 2^31, so a value that passes both limits fits the cast.
  // Fractions are dropped toward zero: 3.7 gives 3 and -3.7 gives -3.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

// The order of the tests matters: all is accepted first, then ids, then the remaining negative
// values are refused, and only what is left is an object index. An object matches its own
// instances and those of its descendants.
bool MatchesTarget(const CInstance* candidate, int32_t target) {
  if (target == TARGET_ALL) return true;
  if (target >= TARGET_FIRST_INSTANCE_ID) return candidate->id == target;
  if (target < 0) return false;
  return candidate->objectIndex == target || CObject_HasAncestor(candidate->objectDef, target);
}

bool SelfIsInstance(CInstance* self) {
  if (IsInstance(self)) return true;
  VM_Error("current self is not an instance");
  return false;
}

// Keeps the first match or collects every one; false stops a walk or search.
struct Matcher {
  // Null asks for the first match. With a list, found stays null even when matches were collected,
  // so a caller that passes a list must look at the list and not at the returned instance.
  InstanceMatches* list;
  CInstance* found = nullptr;
  bool Take(CInstance* instance) {
    if (list) {
      list->push_back(instance);
      return true;
    }
    found = instance;
    return false;
  }
};

// The target's live instances in walk order: the room's active list for all, the one
// instance for an id, else the object's list. Stops when visit answers false.
template <typename Visit>
void WalkTarget(int32_t target, Visit visit) {
  if (!g_RunRoom) return;
  if (target == TARGET_ALL) {
    for (CInstance *i = g_RunRoom->firstActive, *next; i; i = next) {
      next = i->roomNext;
      if (Live(i) && !visit(i)) return;
    }
  } else if (target >= TARGET_FIRST_INSTANCE_ID) {
    // An id names one instance at most, so what visit answers makes no difference here.
    CInstance* i = InstanceMap_Find(target);
    if (i && Live(i)) visit(i);
  } else if (CObject* object = target >= 0 ? Object_Get(target) : nullptr) {
    for (ObjectInstanceNode *n = object->instances.head, *next; n && n->instance; n = next) {
      next = n->next;
      if (Live(n->instance) && !visit(n->instance)) return;
    }
  }
}

template <typename Test>
CInstance* WalkQuery(CInstance* self, int32_t target, bool notme, InstanceMatches* list, Test test) {
  Matcher m{list};
  // True means go on. An excluded self and a failed test go on at once; a match goes on only if
  // Take is filling a list.
  WalkTarget(target, [&](CInstance* i) { return (notme && i == self) || !test(i) || m.Take(i); });
  return m.found;
}

// A tree search: the candidate filter of every query, then the query's own test.
struct TreeSearch {
  // The queries fill this with a braced list in field order, so moving a field means changing each
  // of them.
  CInstance* self;
  int32_t target;
  bool skipSelf;
  bool (*test)(TreeSearch* search, CInstance* candidate);
  // Points into the calling query's frame and is valid for that search only. It is null for the
  // tests that compare against self.
  const float* area;  // the query's unrounded coordinates
  bool precise;
  Matcher matcher;

  static bool Visit(CInstance* candidate, void* context) {
    auto* s = static_cast<TreeSearch*>(context);
    // The tree holds instances of many objects, so the target has to be checked for each
    // candidate. The flag and target filters come before the shape test, which is the costlier
    // part.
    if (!Live(candidate) || !IsInstance(candidate) || !MatchesTarget(candidate, s->target)) return true;
    if (s->skipSelf && candidate == s->self) return true;
    return !s->test(s, candidate) || s->matcher.Take(candidate);
  }
};

// Sorts the edges, so a box stored the wrong way round still gives a proper rectangle: left 20 and
// right 4 become 4 to 20.
CollisionRTree::Rect RectOf(const InstanceBBox& b) {
  return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right), std::max(b.top, b.bottom)};
}

// The target's instances one by one, without the tree (an id or a small object).
template <typename Test>
CInstance* DirectQuery(CInstance* self, int32_t target, bool notme, InstanceMatches* list, Test test) {
  return WalkQuery(self, target, notme, list, test);
}

bool RectangleTest(TreeSearch* s, CInstance* c) {
  return CInstance_CollideRectangle(c, s->precise, s->area[0], s->area[1], s->area[2], s->area[3]);
}

bool PointTest(TreeSearch* s, CInstance* c) { return CInstance_CollidePoint(c, true, s->area[0], s->area[1]); }

bool LineTest(TreeSearch* s, CInstance* c) {
  return CInstance_CollideLine(c, s->precise, s->area[0], s->area[1], s->area[2], s->area[3]);
}

// The last argument is false where the direct queries pass true: the tree queries flush the dirty
// list and refresh self's box beforehand. A new caller has to do the same, or old boxes are
// compared.
bool MeetsSelf(TreeSearch* s, CInstance* c) { return CInstance_CollideInstance(c, s->self, true, false); }

bool MeetsSelfSolid(TreeSearch* s, CInstance* c) {
  // Self is left out by id here, so these searches work with skipSelf false.
  return (c->flags & INSTFLAG_SOLID) && c->id != s->self->id && MeetsSelf(s, c);
}

bool MeetsSelfOther(TreeSearch* s, CInstance* c) { return c->id != s->self->id && MeetsSelf(s, c); }

// Self's box at its present place, searched in the tree.
CInstance* SearchAtSelf(TreeSearch* search) {
  int32_t count = 0;
  // Uses the box as it stands, so a caller that moves self must refresh the box before the call.
  // Without a tree nothing is found.
  if (CollisionRTree* tree = RTree_Get()) tree->Search(RectOf(search->self->bbox), count, TreeSearch::Visit, search);
  return search->matcher.found;
}

// Self moved for a test and put back where it stood.
class TrialPosition {
 public:
  TrialPosition(CInstance* self, float x, float y) : m_self(self), m_x(self->x), m_y(self->y) {
    CInstance_SetPosition(self, x, y);
  }
  // Runs after the return value has been worked out, so a query written in the return statement
  // still sees self at the trial place. Each early return puts self back as well.
  ~TrialPosition() { CInstance_SetPosition(m_self, m_x, m_y); }
  // A copy would move self back a second time, possibly after it had been moved on.
  TrialPosition(const TrialPosition&) = delete;
  TrialPosition& operator=(const TrialPosition&) = delete;

 private:
  CInstance* m_self;
  float m_x, m_y;
};

// With all set, any other instance blocks the place; otherwise only solid ones do.
bool FreeFor(CInstance* self, bool all, float x, float y) {
  return all ? Command_PlaceEmpty(self, TARGET_ALL, x, y) : Command_PlaceFree(self, x, y);
}

// Steps are one unit long, so the distance is the count: 12.6 gives 13, while 0 or a negative
// distance gives 1000. A small positive distance such as 0.4 rounds to no step at all.
int32_t MoveSteps(float maxdist) { return maxdist <= 0 ? kDefaultMoveSteps : TruncEdge(rintf(maxdist)); }

// The place one step on from (x, y), false once a step no longer moves it: far out, a
// coordinate has no room left for the step, and every further step would test the same place.
bool NextPlace(float x, float y, float dx, float dy, float* nx, float* ny) {
  *nx = x + dx;
  *ny = y + dy;
  // At x 16777216 neighbouring floats lie 2 apart, so adding 1 gives 16777216 again; with no
  // vertical change either, the move ends there.
  return *nx != x || *ny != y;
}

// A move past this many steps (the default distance's worth) looks once for where it will
// have passed every other box; ordinary moves never pay for the look.
constexpr int32_t kClearanceAfterSteps = 1024;

// Whether a move along (dx, dy) has passed every other instance's box on a side it moves away
// from or along: from there on each place is free. A skeleton meets others by its own shape,
// not by its box, so with one about the move is tested every step.
class CMoveClearance {
 public:
  CMoveClearance(float dx, float dy) : m_dx(dx), m_dy(dy) {}

  void Measure(CInstance* self) {
    // Each early return leaves m_measured false, and Passed then answers false, so the move goes
    // on being tested step by step.
    if (!g_RunRoom || CInstance_GetSkeleton(self)) return;
    Collision_FlushDirty();
    if (self->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(self, true);
    // Starts inside out so that the first box replaces all four edges. With no other instance it
    // stays that way, and Passed is true at once.
    InstanceBBox others = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext) {
      if (i == self) continue;
      if (CInstance_GetSkeleton(i)) return;
      if (i->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(i, true);
      others = {std::min(others.left, i->bbox.left), std::min(others.top, i->bbox.top),
                std::max(others.right, i->bbox.right), std::max(others.bottom, i->bbox.bottom)};
    }
    m_measured = true;
    m_start = self->bbox;
    // Kept with the box, because Passed shifts the box by the distance from this place instead of
    // computing a new one at each step.
    m_x = self->x, m_y = self->y;
    m_others = others;
  }

  // Self's box at (x, y), as the box at the measured place moved by the difference.
  bool Passed(float x, float y) const {
    if (!m_measured) return false;
    constexpr double kSlack = 4;  // the box's rounding, and the float position's far out
    const double ox = (double)x - m_x, oy = (double)y - m_y;
    // Being clear on one axis is enough, as the move never closes that gap again. With dx 1, a
    // measured left edge of 100 and the others' right edge at 200, an offset of 105 gives 205 >
    // 204 and passes, while 104 does not. A zero component qualifies for both sides of its axis.
    return (m_dx >= 0 && m_start.left + ox > m_others.right + kSlack) ||
           (m_dx <= 0 && m_start.right + ox < m_others.left - kSlack) ||
           (m_dy >= 0 && m_start.top + oy > m_others.bottom + kSlack) ||
           (m_dy <= 0 && m_start.bottom + oy < m_others.top - kSlack);
  }

 private:
  float m_dx, m_dy;
  bool m_measured = false;
  InstanceBBox m_start{}, m_others{};
  double m_x = 0, m_y = 0;
};

}  // namespace

CInstance* Command_CollisionPoint(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                  float x, float y) {
  // Walks the target's instances and never touches the tree, so no target has to be entered and no
  // dirty box flushed first.
  return WalkQuery(self, target, notme, list, [&](CInstance* i) { return CInstance_CollidePoint(i, precise, x, y); });
}

CInstance* Command_CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                    float x1, float y1, float x2, float y2) {
  return WalkQuery(self, target, notme, list,
                   [&](CInstance* i) { return CInstance_CollideEllipse(i, precise, x1, y1, x2, y2); });
}

CInstance* Command_InstancePosition(int32_t target, InstanceMatches* list, float x, float y) {
  return WalkQuery(nullptr, target, false, list, [&](CInstance* i) { return CInstance_CollidePoint(i, true, x, y); });
}

CInstance* Command_CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                      float x1, float y1, float x2, float y2) {
  // A query on self's own id that also excludes self cannot match, so it ends before the tree is
  // prepared.
  if (!g_RunRoom || (notme && IsInstance(self) && target == self->id)) return nullptr;
  int32_t mode = CollisionTree_EnsureTarget(target, nullptr);
  if (mode == kTargetSearchDirect)
    return DirectQuery(self, target, notme, list,
                       [&](CInstance* i) { return CInstance_CollideRectangle(i, precise, x1, y1, x2, y2); });
  if (mode != kTargetSearchTree) return nullptr;
  // Boxes changed since the last search wait on the dirty list; unflushed, the search would look
  // for those instances at their old places.
  Collision_FlushDirty();
  const float area[4] = {x1, y1, x2, y2};
  TreeSearch search{self, target, notme, RectangleTest, area, precise, Matcher{list}};
  // The corners may come in any order, and the tree takes whole numbers: x from 10.7 to 3.2
  // searches 3 to 10. The exact coordinates stay in area for RectangleTest.
  CollisionRTree::Rect rect = {TruncEdge(fminf(x1, x2)), TruncEdge(fminf(y1, y2)), TruncEdge(fmaxf(x1, x2)),
                               TruncEdge(fmaxf(y1, y2))};
  int32_t count = 0;
  if (CollisionRTree* tree = RTree_Get()) tree->Search(rect, count, TreeSearch::Visit, &search);
  return search.matcher.found;
}

CInstance* Command_CollisionLine(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                 float x1, float y1, float x2, float y2) {
  if (!g_RunRoom) return nullptr;
  int32_t mode = CollisionTree_EnsureTarget(target, nullptr);
  if (mode == kTargetSearchDirect)
    return DirectQuery(self, target, notme, list,
                       [&](CInstance* i) { return CInstance_CollideLine(i, precise, x1, y1, x2, y2); });
  if (mode != kTargetSearchTree) return nullptr;
  Collision_FlushDirty();
  const float area[4] = {x1, y1, x2, y2};
  TreeSearch search{self, target, notme, LineTest, area, precise, Matcher{list}};
  int32_t ax = TruncEdge(x1), ay = TruncEdge(y1), bx = TruncEdge(x2), by = TruncEdge(y2);
  // The line must run from left to right, so both ends swap together. From (50, 10) to (20, 40) it
  // starts at (20, 40) and extends by 30 and -30.
  if (bx <= ax) std::swap(ax, bx), std::swap(ay, by);
  int32_t count = 0;
  if (CollisionRTree* tree = RTree_Get())
    tree->SearchLine((float)ax, (float)ay, (float)bx - (float)ax, (float)by - (float)ay, count, TreeSearch::Visit,
                     &search);
  return search.matcher.found;
}

bool Command_PositionMeeting(int32_t target, float x, float y, int32_t ix, int32_t iy) {
  if (!g_RunRoom) return false;
  int32_t mode = CollisionTree_EnsureTarget(target, nullptr);
  // The direct test takes the float position and the tree search the integer one, so the caller
  // has to pass two forms of the same point.
  if (mode == kTargetSearchDirect) return Command_InstancePosition(target, nullptr, x, y) != nullptr;
  if (mode != kTargetSearchTree) return false;
  Collision_FlushDirty();
  const float area[2] = {(float)ix, (float)iy};
  TreeSearch search{nullptr, target, false, PointTest, area, true, Matcher{nullptr}};
  int32_t count = 0;
  if (CollisionRTree* tree = RTree_Get()) tree->Search({ix, iy, ix, iy}, count, TreeSearch::Visit, &search);
  return search.matcher.found != nullptr;
}

int32_t Command_InstanceNumber(int32_t target) {
  if (!g_RunRoom) return 0;
  if (target == TARGET_ALL || target >= TARGET_FIRST_INSTANCE_ID) {
    int32_t n = 0;
    // The comma counts the instance and then answers true, which keeps the walk going.
    WalkTarget(target, [&](CInstance*) { return ++n, true; });
    return n;
  }
  CObject* object = target >= 0 ? Object_Get(target) : nullptr;
  if (!object) return 0;
  int32_t n = 0;
  for (ObjectInstanceNode* node = object->instances.head; node && node->instance; node = node->next)
    if (!(node->instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_CHANGE_PENDING))) ++n;
  // Instances that join the object's list when this step's arrays are applied. One taken
  // back in the step it was deactivated never left the list, and is counted there alone.
  for (int32_t k = 0; k < Pending_Count(PENDING_OBJECT_CHANGE); ++k)
    if (CInstance* i = Pending_Get(PENDING_OBJECT_CHANGE, k); Live(i) && i->objectIndex == target) ++n;
  for (int32_t k = 0; k < PendingActivation_Count(); ++k) {
    CInstance* i = PendingActivation_Get(k);
    if (Live(i) && (i->flags & INSTFLAG_IN_DEACTIVATED_LIST) && i->objectIndex == target) ++n;
  }
  return n;
}

namespace {

template <typename Better>
CInstance* ExtremeInstance(int32_t target, float x, float y, float start, Better better) {
  // Only an object or all makes sense here; an instance id or another negative target gives null.
  if (target != TARGET_ALL && (target < 0 || target >= TARGET_FIRST_INSTANCE_ID)) return nullptr;
  CInstance* best = nullptr;
  float bestDistance = start;
  WalkTarget(target, [&](CInstance* i) {
    float dx = i->x - x, dy = i->y - y;
    // Squared distances order the same way as real ones, so no root is needed: offsets 3 and 4
    // compare as 25. Both comparisons are strict, so the first of several equally distant
    // instances wins.
    float d = dx * dx + dy * dy;
    if (better(d, bestDistance)) best = i, bestDistance = d;
    return true;
  });
  return best;
}

}  // namespace

CInstance* Command_InstanceNearest(int32_t target, float x, float y) {
  return ExtremeInstance(target, x, y, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(int32_t target, float x, float y) {
  // Starts below zero so that an instance exactly at the point, with distance 0, can still be
  // chosen.
  return ExtremeInstance(target, x, y, -1.0f, [](float d, float best) { return d > best; });
}

CInstance* Command_InstancePlace(CInstance* self, int32_t target, InstanceMatches* list, float x, float y) {
  if (!SelfIsInstance(self) || !g_RunRoom) return nullptr;
  int32_t mode = CollisionTree_EnsureTarget(target, nullptr);
  if (mode == kTargetSearchDirect) {
    TrialPosition trial(self, x, y);
    return DirectQuery(self, target, false, list,
                       [&](CInstance* i) { return CInstance_CollideInstance(i, self, true, true); });
  }
  if (mode != kTargetSearchTree) return nullptr;
  Collision_FlushDirty();
  if (self->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(self, true);
  // Taken after the refresh above, so the box saved is the right one for self's real place.
  InstanceBBox kept = self->bbox;
  CInstance* found;
  {
    TrialPosition trial(self, x, y);
    if (self->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(self, false);
    TreeSearch search{self, target, true, MeetsSelf, nullptr, true, Matcher{list}};
    found = SearchAtSelf(&search);
  }
  // The inner block has ended, so self is back in position; its box may still be the one computed
  // for the trial place and is put back by hand.
  self->bbox = kept;
  return found;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Command_InstancePlace(self, target, nullptr, x, y) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, int32_t target, float x, float y) {
  // Without a room nothing can be in the way. The same answer is given below when the target has
  // no instances, while a self that is no instance gives false.
  if (!g_RunRoom) return true;
  if (!SelfIsInstance(self)) return false;
  int32_t mode = CollisionTree_EnsureTarget(target, nullptr);
  if (mode == kTargetSearchTree) {
    Collision_FlushDirty();
    TrialPosition trial(self, x, y);
    if (self->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(self, true);
    TreeSearch search{self, target, false, MeetsSelfOther, nullptr, true, Matcher{nullptr}};
    return SearchAtSelf(&search) == nullptr;
  }
  if (mode != kTargetSearchDirect) return true;
  TrialPosition trial(self, x, y);
  return !DirectQuery(self, target, false, nullptr,
                      [&](CInstance* i) { return CInstance_CollideInstance(i, self, true, true); });
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
  if (!g_RunRoom) return true;
  if (!SelfIsInstance(self)) return false;
  Collision_FlushDirty();
  TrialPosition trial(self, x, y);
  if (self->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(self, true);
  // No CollisionTree_EnsureTarget is needed before this search, because CollisionTree_Keeps lets
  // solid instances in whatever their object.
  TreeSearch search{self, TARGET_ALL, false, MeetsSelfSolid, nullptr, true, Matcher{nullptr}};
  return SearchAtSelf(&search) == nullptr;
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  if (!SelfIsInstance(self)) return;
  float x = self->x, y = self->y;
  // A step of zero or less leaves its axis alone, which also avoids the division by zero. With a
  // step of 16, x 25 is 1.5625 steps, rounds to 2 and lands on 32.
  if (hsnap > 0) x = hsnap * rintf(x / hsnap);
  if (vsnap > 0) y = vsnap * rintf(y / vsnap);
  CInstance_SetPosition(self, x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  if (!IsInstance(self)) return;
  CInstance_SetHSpeed(self, x - self->x);
  CInstance_SetVSpeed(self, y - self->y);
  // Comes last: the two calls above store the whole offset as the speed, 50 long for offsets of 30
  // and 40, and this sets the length that was asked for.
  CInstance_SetSpeed(self, speed);
}

void Command_MoveContact(CInstance* self, bool all, float direction, float maxdist) {
  if (!SelfIsInstance(self)) return;
  int32_t steps = MoveSteps(maxdist);
  float angle = direction * kPiF / 180.0f;
  // Room y grows downward, hence the minus: direction 90 gives dy -1, one unit up.
  float dx = cosf(angle), dy = -sinf(angle);
  // An instance that is already blocked does not move at all.
  if (!FreeFor(self, all, self->x, self->y)) return;
  CMoveClearance clearance(dx, dy);
  float x, y;
  for (int32_t k = 0; k < steps && NextPlace(self->x, self->y, dx, dy, &x, &y); ++k) {
    // Reached only by a move of more than 1024 steps, and once at most. The default 1000 steps end
    // before it.
    if (k == kClearanceAfterSteps) clearance.Measure(self);
    if (clearance.Passed(x, y)) {  // free all the way: the rest of the move is arithmetic
      // The place in x and y already counts as one step, so k goes up first: passing at k 1024 of
      // 2000 leaves 975 additions. They are done one by one, so the rounding builds up as in the
      // stepped move.
      for (++k; k < steps && NextPlace(x, y, dx, dy, &x, &y); ++k) {
      }
      CInstance_SetPosition(self, x, y);
      return;
    }
    if (!FreeFor(self, all, x, y)) return;
    // Self moves only after the place proved free, so a blocked step leaves it at the last free
    // one.
    CInstance_SetPosition(self, x, y);
  }
}

bool Command_MoveOutside(CInstance* self, bool all, float direction, float maxdist) {
  if (!SelfIsInstance(self)) return false;
  int32_t steps = MoveSteps(maxdist);
  float angle = direction * kPiF / 180.0f;
  float dx = cosf(angle), dy = -sinf(angle);
  bool free = FreeFor(self, all, self->x, self->y);
  float x, y;
  // Here self moves first and is tested afterwards. If the steps run out it stays at the last
  // place tried, and false is returned.
  for (int32_t moves = 0; !free && moves < steps && NextPlace(self->x, self->y, dx, dy, &x, &y); ++moves) {
    CInstance_SetPosition(self, x, y);
    free = FreeFor(self, all, x, y);
  }
  return free;
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
  if (!SelfIsInstance(self)) return;
  bool bounced = false;
  if (!FreeFor(self, all, self->x, self->y)) {
    // The bounce is worked out from the previous place, and counts as one even if all the angles
    // tried from there are free.
    CInstance_SetPosition(self, self->xprevious, self->yprevious);
    bounced = true;
  }
  float bx = self->x, by = self->y;
  if (advanced) {
    // The heading is rounded to tens, so 47 is treated as 50. This angle itself is never tested;
    // the search starts ten degrees to either side.
    float d = 10.0f * rintf(self->direction / 10.0f), speed = self->speed;
    // The first free angle turning one way, then the other; each blocked one is a bounce.
    auto firstFree = [&](float turn) {
      float angle = d;
      for (int32_t k = 1; k <= kBounceAngles; ++k) {
        angle = d + turn * 10.0f * (float)k;
        float r = angle * kPiF / 180.0f;
        if (FreeFor(self, all, bx + cosf(r) * speed, by - sinf(r) * speed)) break;
        bounced = true;
      }
      // If all 35 tries are blocked, this is the last angle tested, 350 degrees from d.
      return angle;
    };
    float e = firstFree(-1.0f), g = firstFree(1.0f);
    // Mirrors the heading in the surface between the two free angles. Heading 50 into an upright
    // wall on the right finds -90 and 90, and -90 + 90 + 180 - 50 gives 130. Without any blocked
    // test the direction is left untouched.
    if (bounced) CInstance_SetDirection(self, e + g + 180.0f - d);
    return;
  }
  float hs = self->hspeed, vs = self->vspeed;
  // Each axis is tried alone to learn which one is blocked.
  bool h = FreeFor(self, all, bx + hs, by), v = FreeFor(self, all, bx, by + vs);
  if (h && v && FreeFor(self, all, bx + hs, by + vs)) return;
  // The equal case covers two situations: both axes blocked, and both free with only the diagonal
  // blocked, as at a corner. Both speeds then turn round; otherwise only the blocked axis does.
  if (!h || h == v) CInstance_SetHSpeed(self, -hs);
  if (!v || h == v) CInstance_SetVSpeed(self, -vs);
}

// --- Rooms and game ---------------------------------------------------------------------------

void Command_RoomGoto(int32_t roomIndex) { RequestRoom(roomIndex); }

void Command_RoomGotoPrevious() {
  // Checked before RoomOrder_Previous is asked, as the first room has none before it. The failure
  // code is set after the report and no room is requested.
  if (g_RoomIndex == RoomOrder_First()) {
    VM_Error("Moving to previous room before the first room.");
    g_PendingRoom = kRoomChangeEndFailed;
    return;
  }
  RequestRoom(RoomOrder_Previous(g_RoomIndex));
}

void Command_RoomGotoNext() {
  if (g_RoomIndex == RoomOrder_Last()) {
    VM_Error("Moving to next room after the last room.");
    g_PendingRoom = kRoomChangeEndFailed;
    return;
  }
  RequestRoom(RoomOrder_Next(g_RoomIndex));
}

// Goes through the same existence check as any other room request.
void Command_RoomRestart() { RequestRoom(g_RoomIndex); }

bool Game_EndCodesRunning() { return s_EndCodesRunning; }

namespace {

// The game-end codes run once: every way out of their run leaves them done.
class EndCodesScope {
 public:
  EndCodesScope() { s_EndCodesRunning = true; }
  ~EndCodesScope() {
    // With -1 the loop in RunEndCodes has nothing to do, so a second request to end the game runs
    // no code again.
    g_GameData.gameEndCount = -1;
    s_EndCodesRunning = false;
  }
  EndCodesScope(const EndCodesScope&) = delete;
  EndCodesScope& operator=(const EndCodesScope&) = delete;
};

// A code's result, released on every way out.
struct ResultScope {
  RValue value = {{0}, 0, VALUE_UNDEFINED};
  ~ResultScope() { RValue_Release(&value); }
};

void RunEndCodes() {
  EndCodesScope running;
  for (int32_t k = 0; k < g_GameData.gameEndCount && g_GameData.gameEndList; ++k) {
    uint32_t index;
    // Copied byte by byte because the list points into the loaded file, where nothing here
    // guarantees alignment.
    memcpy(&index, g_GameData.gameEndList + 4 * (uint64_t)k, 4);
    if (index >= g_GameData.codeCount) continue;
    // Declared before the result, so the result is released first and the code object deleted
    // after it.
    std::unique_ptr<CCode> code(new CCode(index, 0));
    ResultScope result;
    CCode_RunEvent(Run_GlobalSelf(), Run_GlobalSelf(), code.get(), &result.value, 0);
  }
}

}  // namespace

void Game_RequestEnd() {
  if (Breakpoints_RestartPending()) return;  // the debugger's restart goes first
  RunEndCodes();
  // Set after the codes have run, so a room change they ask for is overridden by the end of the
  // game.
  g_PendingRoom = kRoomChangeEndGame;
}

void Game_Restart() {
  g_PendingRoom = kRoomChangeRestart;
  // The hook may be unset. Where it is set, a load still in the queue is dropped along with the
  // restart request.
  if (auto drop = Game_SaveHooks().dropQueuedLoad) drop();
}
