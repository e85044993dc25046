// The generational collector. All of its state belongs to the main thread; the collector's
// thread only frees the batches handed to it (gc_thread.cpp).
#include "value/gc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/assert.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "value/weak_ref.h"

bool g_GCCollecting = false;  // the collector's own flag: a collection is under way

namespace {

const char* const kTag = "Files/Code/VM_Exec";

// Generation limits.
constexpr int32_t kNoGenerationLimit = GC_GENERATIONS;  // marking follows edges into every generation
constexpr int32_t kRequestedTop = 3;                     // gc_collect: generations 0..3
constexpr int32_t kHighestScheduledTop = 3;              // the schedule never grows past generation 3 by itself
constexpr int32_t kEmptyLowest = INT32_MAX;              // an empty generation's index range: lowest > highest
constexpr float kNoCollectedRatio = 4096.0f;             // far above any collected/touched ratio: not measured yet

// The schedule's thresholds (ChooseNextTop): a collection below both limits is cheap enough
// to stay young; growth or a poor yield against the recorded ratio moves one generation up.
constexpr int32_t kCheapTouched = 200;
constexpr int64_t kCheapMicros = 500;
constexpr float kGrowthForOlder = 2.0f;
constexpr float kYieldCeiling = 4.0f;
constexpr float kYieldDropForOlder = 0.5f;
constexpr float kRatioRaise = 1.1f;  // each comparison raises the recorded ratio a little
constexpr double kTraversalGrowthForOlder = 2.0;

// The minimum marking per step follows the live count's growth, smoothed over about 50
// steps, and is at least a kMarkSteps-th of the units it takes to mark what the collection's
// window can hold alive (MarkingUnits): a collection begun over a large heap ends its
// marking within about kMarkSteps steps whatever the time budget and whatever its objects
// hold. The phases after marking go on past the budget. Neither minimum takes a step past
// kStepCeiling microseconds of the main thread's own time (or the budget, when a game sets
// a larger one), so that a collection of a million objects costs a frame no visible pause:
// it takes more frames instead, few enough that garbage made meanwhile is not kept long.
constexpr float kGrowthWeight = 3.0f * 0.02f;
constexpr float kGrowthKeep = 0.98f;
constexpr int32_t kMarkSteps = 64;
constexpr int64_t kStepCeiling = 700;
// What the game makes while a collection runs is its debt: each object made costs the
// collection its price in units of work, paid by the next step that can (past the ceiling if
// need be). The price is kPriceMargin times what collecting an object costs the main thread
// (freeing it, the search for structs to dispose passing it, and the releases the collector's
// thread hands back for it, as the last batch had them), and at least kUnitsPerObjectMade:
// a fixed price under the real cost let the windows grow with every collection. The garbage
// a collection found in its window, and the releases it took over from the last batch, are a
// debt too, spread over the kBacklogSteps steps after its marking: a collection begun over a
// large window (after a stall, or on a busy machine) ends within about that many steps more,
// while the next window holds what the game made meanwhile, paid for as it was made. So
// memory stays bounded however fast the game makes garbage and however slowly the machine
// runs the collector.
constexpr int64_t kUnitsPerObjectMade = 6;
constexpr int64_t kPriceMargin = 2;
constexpr int32_t kBacklogSteps = 32;
// A collection whose marking has ended waits for the thread to free the last batch that many
// steps at most, and only while what the game made since the collection began, with another
// frame's making, stays within its garbage allowance (below); then it waits the thread out: on
// a busy machine the thread can free no faster than the game makes garbage, and a collection
// paced by its lag would leave each window as large as the last, and any delay of the thread
// for good.
constexpr int32_t kThreadWaitSteps = 4;
// A collection's work grows with what its window holds alive, while the garbage the game makes
// meanwhile survives it and waits for the next: each object made is priced at least the units
// the collection will take (ExpectedUnits) over the garbage a collection may leave,
// kAllowedGarbage objects or a kLiveShare-th of the objects its marking will reach, whichever
// is more. The garbage is counted by what it holds: kAllowedGarbage objects of up to
// kTypicalUnits units of marking each (a struct of a few members), as many fewer as objects
// cost marking more, so that the memory a collection leaves does not grow with what each
// object holds. A step pays for what was made since the last one, so the step that ends a
// collection comes up to a frame's making after the allowance was reached: the price leaves
// room for that frame, down to a kLeastRoom-th of the allowance for a game that makes more a
// frame. A collection over a large live heap then ends within that much making, and the
// garbage alive stays within about twice it, however fast the game makes objects.
constexpr int64_t kAllowedGarbage = 16000;
constexpr int64_t kTypicalUnits = 8;
constexpr int64_t kLiveShare = 4;
constexpr int64_t kLeastRoom = 4;
// What marking an object costs varies a hundredfold: a struct is itself and a few values, an
// instance with its built-in variables as accessor properties about a hundred cells. The
// collection in progress measures its own cost once its marking has reached kMarkedForCost
// objects (the roots, first, hold more than most); before that the last collection's stands,
// two units (itself and the value that names it) before any.
constexpr int64_t kMarkedForCost = 1024;
// What survives a collection that moves it up (or was made old) and dies there is freed only
// by a collection of its generation: an older generation is owed the objects the younger
// collections mark and free since it was last collected, and once that reaches the objects it
// holds with those between it and the youngest (when they are kOlderFloor or more), the next
// collection takes it in. Its garbage is then freed within about as much work as collecting
// it costs, and no older collection costs more than the younger work before it.
constexpr int64_t kOlderFloor = 10000;
// A collection is passed over for an older one when it would free less than a kPoorYield-th as
// much a unit of work: the game's objects outlive its collections' reach (they die older than
// it), and collecting it only delays the older collection that frees them. It would free what
// the last collection that covered its generations found dead in them, and what its own last
// collection freed; when only the latter is poor, it is tried again after kPassesBeforeRetry
// choices that passed over a collection for that, in case the game has changed.
constexpr double kPoorYield = 4.0;
constexpr int32_t kPassesBeforeRetry = 64;

// A long array is marked a run of items at a time, the rest queued beneath the run's objects:
// each run's objects are drained while the marking that queued them left them in the cache,
// and the grey list stays short, where queueing a million items at once would read every
// object twice from memory.
constexpr int32_t kItemsPerRun = 256;

// Remembered sets start at 16 entries and shrink back when under a sixteenth full.
constexpr int32_t kSetCapacity = 16;

using RememberedSet = CRobinHoodMap<KXObjectBase*, KXObjectBase*, PtrKeyTraits>;

// A cache line each, so that the compaction's walk finds a generation's record with one shift.
struct alignas(64) Generation {
  RememberedSet* remembered = nullptr;
  KXObjectBase** extraRoots = nullptr;
  int32_t extraCount = 0;
  int32_t extraCapacity = 0;
  int32_t lowest = kEmptyLowest;
  int32_t highest = -1;
  int32_t lastGcFrame = -1;
  int32_t baselineTouched = 0;
  int32_t baselineCollected = 0;
  int32_t touched = 0;
  int32_t collected = 0;
  float collectedRatio = kNoCollectedRatio;
  int64_t traversalTime = 0;
  int64_t count = 0;  // objects in the generation now
  int64_t owed = 0;   // objects younger collections marked or freed since it was last collected
  int64_t units = 0;  // units of work the last collection of generations 0..this one took
  int64_t live = 0;   // and the objects its marking reached
  int64_t freed = 0;       // objects of generations 0..this one the last collection covering them freed
};

// A collection's phases after it starts. Each is budgeted a step at a time; between steps
// scripts run, and the window stays closed to new objects until the last phase ends.
enum class Phase : uint8_t {
  Marking,     // the grey list drains
  Disposing,   // the window is searched for dead structs with a "dispose" method
  Sweeping,    // the window's dead objects are freed
  Compacting,  // (top generation 2 and above) survivors slide down over the holes, promoted
};

struct GreyEntry {
  KXObjectBase* object;
  int32_t itemsFrom;  // 0 or above: an array's items from this one on; below 0: the object
  uint8_t force;
};

struct Collector {
  bool enabled = true;
  bool threadSetting = true;
  bool threadInUse = true;
  uint32_t epoch = 1;
  int32_t newGeneration = 0;
  Phase phase = Phase::Marking;
  int32_t top = 0;
  int32_t windowStart = 0;
  int32_t windowEnd = 0;
  int32_t highestToMark = kNoGenerationLimit;
  bool forceMark = false;
  int32_t touched = 0;
  int64_t scanned = 0;  // values the collection's marking has looked at: its units, a long array's too
  int64_t costUnits = 2;    // the last collection's marking cost: its units (MarkingUnits) ...
  int64_t costObjects = 1;  // ... over the objects it marked
  GreyEntry* grey = nullptr;
  int32_t greyCount = 0;
  int32_t greyCapacity = 0;
  uint32_t* bitmap = nullptr;
  int32_t bitmapWords = 0;
  int32_t nextTop = 0;
  int32_t passes = 0;  // choices that passed over a collection for its own last yield alone
  int32_t lowestHole = kEmptyLowest;  // the lowest slot a sweep emptied since the last compaction
  bool requested = false;
  int32_t generationCollected = 0;
  int32_t gcFrame = 0;
  bool collectedThisFrame = false;
  float smoothedGrowth = 0.0f;
  int32_t lastLiveCount = -1;
  int64_t targetFrameTime = 100;
  int64_t stepCeiling = kStepCeiling;
  int64_t registered = 0;  // the table's registrations at the last step
  int64_t made = 0;        // objects made between the last two steps
  int64_t debt = 0;        // units the collection in progress owes for what the game made (below 0: done ahead)
  int64_t registeredAtStart = 0;  // the table's registrations when the last collection began
  int64_t madeBefore = 0;         // objects made between the last two collections' starts
  int64_t handed = 0;             // objects of the batch last handed to the thread
  int64_t releasesPerObject = 0;  // the releases that batch handed back, per object (rounded up)
  int64_t backlogShare = 0;       // a step's share of the collection's backlog
  int32_t backlogSteps = 0;       // the steps that still owe it
  bool backlogCharged = false;    // the collection in progress has counted its backlog
  int32_t threadWaits = 0;        // the steps it has waited for the thread's last batch
  int64_t units = 0;              // units of work the collection in progress has done
  KXObjectBase* extraRoots[GC_EXTRA_ROOT_COUNT] = {};
  // The phases after marking: the next table index to visit, what the sweep has seen, and
  // for the compaction the next slot to fill and the last index it covers.
  int32_t cursor = 0;
  int32_t liveAtStart = 0;
  int32_t visited = 0;
  int32_t collected = 0;
  int32_t freedIn[GC_GENERATIONS] = {};  // the sweep's dead by generation
  bool sweepThread = false;  // the sweep hands its dead to the thread (fixed for the whole sweep)
  int32_t compactNext = 0;
  int32_t compactEnd = -1;
  int32_t promoteEnd = -1;  // the last index whose objects the compaction promotes (those it began with)
  int32_t* disposable = nullptr;  // table indices of the dead structs to dispose
  int32_t disposableCount = 0;
  int32_t disposableCapacity = 0;
};

Collector s_GC;
Generation s_Gen[GC_GENERATIONS];

// GC_Validate's walk: while set, GC_MarkObject checks an edge instead of queueing it.
struct Validation {
  bool active = false;
  const KXObjectBase* holder = nullptr;
  int32_t faults = 0;
  char* report = nullptr;
  size_t reportSize = 0;
};
Validation s_Validation;

void Widen(Generation& gen, int32_t index) {
  if (index < gen.lowest) gen.lowest = index;
  if (index > gen.highest) gen.highest = index;
}

RememberedSet* SetOf(int32_t g) {
  if (!s_Gen[g].remembered) s_Gen[g].remembered = new RememberedSet(kSetCapacity);
  return s_Gen[g].remembered;
}

bool ThreadActive() { return s_GC.threadInUse && GC_ThreadRunning(); }

bool MarkedNow(const KXObjectBase* o) { return o->m_markEpoch == s_GC.epoch; }
bool InWindow(int32_t i) { return i >= s_GC.windowStart && i < s_GC.windowEnd; }

void GreyPush(KXObjectBase* object, bool force) {
  if (s_GC.greyCount == s_GC.greyCapacity) {
    s_GC.greyCapacity = s_GC.greyCapacity ? s_GC.greyCapacity * 2 : 1;
    s_GC.grey = (GreyEntry*)MemoryManager::Realloc(s_GC.grey, sizeof(GreyEntry) * (uint64_t)s_GC.greyCapacity, kTag, __LINE__);
  }
  object->m_flags |= OBJFLAG_GREY;
  s_GC.grey[s_GC.greyCount++] = {object, -1, (uint8_t)force};
}

// The array's items from `from` on, marked already itself, queued to be marked later.
void GreyPushItems(RefDynamicArrayOfRValue* array, int32_t from) {
  GreyPush(array, false);
  s_GC.grey[s_GC.greyCount - 1].itemsFrom = from;
}

bool Queueable(const KXObjectBase* o) { return !(o->m_flags & OBJFLAG_GREY) && !MarkedNow(o); }

// Most structs share their prototype and the scope that made them, marked, queued or older
// than the collection: such an edge is not worth a call.
void MarkEdge(KXObjectBase* target) {
  if (target && target->m_generation <= s_GC.highestToMark && Queueable(target)) GC_MarkObject(target, false);
}

// Whether a store of target into holder must queue target: the collection is marking or
// searching for structs to dispose (which ends in marking what they reach), the target is an
// unmarked object the sweep could free, and the holder will not be scanned again (marked,
// older than the collection, or outside the window).
bool BarrierQueues(const KXObjectBase* holder, const KXObjectBase* target) {
  if (!g_GCCollecting || (s_GC.phase != Phase::Marking && s_GC.phase != Phase::Disposing) || !InWindow(target->m_tableIndex))
    return false;
  if (target->m_markEpoch >= s_GC.epoch || target->m_generation > s_GC.top) return false;
  return MarkedNow(holder) || holder->m_generation > s_GC.top || !InWindow(holder->m_tableIndex);
}

// An object's generation as the remembered sets know it: while a compaction runs, an object
// it has not reached yet counts as promoted already, as the sets were merged for that.
int32_t RememberedGeneration(const KXObjectBase* o) {
  int32_t g = o->m_generation;
  if (s_GC.phase == Phase::Compacting && g < s_GC.top - 1 && o->m_tableIndex >= s_GC.cursor && o->m_tableIndex <= s_GC.promoteEnd)
    ++g;
  return g;
}

void ResizeBitmap() {
  int32_t words = (ObjectTable_Capacity() + 31) / 32;
  if (words > s_GC.bitmapWords) {
    s_GC.bitmap = (uint32_t*)MemoryManager::Realloc(s_GC.bitmap, sizeof(uint32_t) * (uint64_t)words, kTag, __LINE__);
    memset(s_GC.bitmap + s_GC.bitmapWords, 0, sizeof(uint32_t) * (size_t)(words - s_GC.bitmapWords));
    s_GC.bitmapWords = words;
  }
}

void ShrinkSets(int32_t below) {
  for (int32_t g = 0; g < below && g < GC_GENERATIONS; ++g) {
    RememberedSet* set = SetOf(g);
    if (set->Capacity() > kSetCapacity && set->Count() < set->Capacity() / kSetCapacity) set->Shrink(kSetCapacity);
  }
}

// A step's share of a phase's work: the units it owes, then at least `minimum` units and
// until the deadline, never past the ceiling. Every entry a phase visits is counted, at no
// units when it costs next to nothing (an empty slot), and once the debt is paid the clock is
// read every kClockEvery units or entries. The deadline and the ceiling count the step's own
// time (microseconds from its start): a thread that waited for a core does its share all the
// same, or a busy machine would leave the collector ever further behind the game. An untimed
// budget (a forced step) never runs out.
struct Budget {
  static constexpr int32_t kClockEvery = 32;
  bool timed;
  int64_t owed;
  int64_t minimum;
  int64_t deadline;
  int64_t ceiling;
  int64_t start;
  int64_t cpuStart;
  int64_t waited = 0;  // of the wall-clock time since the start, what the thread spent off its core
  int64_t done = 0;
  int32_t untilClock = kClockEvery;
  int32_t passedOver = 0;

  static Budget Untimed() { return Budget{false, 0, 0, 0, 0, 0, 0}; }

  // Counts work done; true once the step has done its share. Entries passed over pay the
  // debt a unit for every kPassedPerUnit, as a fully marked word of the bitmap does.
  bool Spend(int32_t units) { return units > 0 ? SpendRun(units, 0) : SpendRun(0, 1); }

  // The same for a run of entries: units of work and the entries passed over on the way.
  bool SpendRun(int32_t units, int32_t passed) {
    static constexpr int32_t kPassedPerUnit = 32;
    done += units;
    owed -= units;
    if (passed > 0) {
      passedOver += passed;
      owed -= passedOver / kPassedPerUnit;
      passedOver %= kPassedPerUnit;
    }
    untilClock -= units + passed;
    if (!timed || untilClock > 0 || owed > 0) return false;
    untilClock = kClockEvery;
    return Past(done >= minimum ? deadline : ceiling);  // the deadline is never past the ceiling
  }

  // The wall clock runs at least as fast as the thread's own: the thread's (a system call) is
  // read only when the wall clock, less the waits found so far, has passed the limit.
  bool Past(int64_t limit) {
    int64_t wall = GetTimeMicros() - start;
    if (wall - waited <= limit) return false;
    waited = wall - (ThreadCpuMicros() - cpuStart);
    return wall - waited > limit;
  }
};

// What each phase counts as one unit of work: an object marked, read or moved, a value a
// marked object holds, or a fully marked word of the bitmap passed over; freeing an object
// costs about as much as marking three, an empty slot or a marked one the walk does not read
// next to nothing.
constexpr int32_t kWordUnits = 1;
constexpr int32_t kObjectUnits = 1;
constexpr int32_t kFreeUnits = 3;
constexpr int32_t kSlotUnits = 0;
constexpr int32_t kReleasesAtATime = 32;  // the thread's deferred releases, a unit each

// Drains the grey list, newest entry first: an object's children are marked while the
// object that queued them is still in the cache, and the list stays as short as the graph is
// deep. False when the budget ran out first.
bool Drain(Budget& budget) {
  while (s_GC.greyCount > 0) {
    GreyEntry entry = s_GC.grey[--s_GC.greyCount];
    if (entry.force) s_GC.forceMark = true;
    entry.object->m_flags &= ~OBJFLAG_GREY;
    int64_t scanned = s_GC.scanned;
    if (entry.itemsFrom >= 0)
      GC_MarkItems((RefDynamicArrayOfRValue*)entry.object, entry.itemsFrom);
    else
      entry.object->GCMark(s_GC.bitmap, s_GC.bitmapWords * 32);
    if (budget.Spend(std::max(kObjectUnits, (int32_t)(s_GC.scanned - scanned)))) return false;
  }
  return true;
}

// Opens the window over the table slots lo..hi (none when hi < lo). A compaction's window
// takes no new object until it closes, as it fills its slots with the survivors; the window
// of marking, the search and the sweep takes them marked (GC_ObjectEntered), or every object
// made meanwhile would land past its end and the next window would span this one and them:
// a window that only grew, and a sweep over ever more empty slots, while a slow collection
// left the game more to make.
void OpenWindow(int32_t lo, int32_t hi, bool closedToNew) {
  s_GC.windowStart = hi >= lo ? lo : 0;
  s_GC.windowEnd = hi >= lo ? hi + 1 : 0;
  ObjectTable_SetWindow(closedToNew ? s_GC.windowStart : 0, closedToNew ? s_GC.windowEnd : 0);
}

void CloseWindow() { OpenWindow(0, -1, false); }

void StartCollection(int32_t top, int64_t now) {
  ++s_GC.epoch;
  s_GC.top = top;
  s_Gen[top].traversalTime = 0;
  int32_t lo = kEmptyLowest, hi = -1;
  for (int32_t g = 0; g <= top; ++g) {
    if (s_Gen[g].lowest < lo) lo = s_Gen[g].lowest;
    if (s_Gen[g].highest > hi) hi = s_Gen[g].highest;
  }
  OpenWindow(lo, hi, false);
  // The collected generations' ranges start again: objects made during the collection widen
  // them as they enter the table, the sweep adds the survivors in the window. A range that
  // only grew would soon span the whole table, and every sweep of the youngest generation
  // with it.
  for (int32_t g = 0; g <= top; ++g) {
    s_Gen[g].lowest = kEmptyLowest;
    s_Gen[g].highest = -1;
  }
  RUNNER_ASSERT(s_GC.greyCount == 0);  // finished or dropped: nothing is queued
  int64_t registered = ObjectTable_Registered();
  s_GC.madeBefore = std::max<int64_t>(0, registered - s_GC.registeredAtStart);  // the table starts afresh after a game
  s_GC.registeredAtStart = registered;
  s_GC.units = 0;
  s_GC.backlogSteps = 0;
  s_GC.backlogCharged = false;
  s_GC.threadWaits = 0;
  g_GCCollecting = true;
  s_GC.touched = 0;
  s_GC.scanned = 0;
  s_GC.highestToMark = top;
  // Only the window's bits are read (the sweep's): those outside it may stay from before.
  if (s_GC.bitmap && s_GC.windowEnd > s_GC.windowStart) {
    int32_t first = s_GC.windowStart >> 5, last = (s_GC.windowEnd - 1) >> 5;
    memset(s_GC.bitmap + first, 0, sizeof(uint32_t) * (size_t)(last - first + 1));
  }
  RememberedSet* set = SetOf(top);
  RememberedSet::Element* e = set->Elements();
  for (int32_t i = 0; i < set->Capacity(); ++i)
    if (e[i].hash > 0 && Queueable(e[i].value)) GreyPush(e[i].value, true);
  (void)now;
}

void QueueExtraRoots(int32_t top) {
  Generation& gen = s_Gen[top];
  gen.extraCount = 0;
  for (KXObjectBase* root : s_GC.extraRoots) {
    if (!root) continue;
    if (gen.extraCount == gen.extraCapacity) {
      gen.extraCapacity = gen.extraCapacity ? gen.extraCapacity * 2 : 1;
      gen.extraRoots = (KXObjectBase**)MemoryManager::Realloc(gen.extraRoots, sizeof(KXObjectBase*) * (uint64_t)gen.extraCapacity, kTag,
                                                              __LINE__);
    }
    gen.extraRoots[gen.extraCount++] = root;
    if (Queueable(root)) GreyPush(root, true);
  }
}

int32_t MinimumWork() {
  int32_t live = ObjectTable_LiveCount();
  int32_t minimum = 0;
  if (s_GC.lastLiveCount >= 0) {
    int32_t growth = live > s_GC.lastLiveCount ? live - s_GC.lastLiveCount : 0;
    s_GC.smoothedGrowth = (float)growth * kGrowthWeight + kGrowthKeep * s_GC.smoothedGrowth;
    minimum = (int32_t)s_GC.smoothedGrowth;
  }
  s_GC.lastLiveCount = live;
  return minimum;
}

bool IsDead(const KXObjectBase* o) { return !MarkedNow(o) && o->m_generation <= s_GC.top; }

// Whether the collection searches its window for structs to dispose after marking.
bool SearchesForDispose() { return ThreadActive() && KXObjectBase_DisposeEnabled(); }

// What collecting one object costs the main thread, in units (without the margin).
int64_t CostPerObject() { return kFreeUnits + (SearchesForDispose() ? kObjectUnits : 0) + s_GC.releasesPerObject; }

// Marking's units for that many objects, at the cost the collection in progress or the last one
// found.
int64_t MarkingUnits(int64_t objects) {
  if (s_GC.touched < kMarkedForCost) return objects * s_GC.costUnits / s_GC.costObjects;
  return objects * std::max<int64_t>(s_GC.scanned, s_GC.touched) / s_GC.touched;  // at least a unit an object
}

// The objects the collection's marking will reach: as many as the last collection of the same
// generations reached, or before any every object they hold, and never fewer than it has.
int64_t ExpectedLive() {
  const Generation& gen = s_Gen[s_GC.top];
  int64_t live = gen.live;
  if (gen.lastGcFrame < 0) {
    live = 0;
    for (int32_t g = 0; g <= s_GC.top; ++g) live += std::max<int64_t>(0, s_Gen[g].count);
  }
  return std::max<int64_t>(live, s_GC.touched);
}

// The units the collection will take: the last one of the same generations took, or marking
// what it will reach costs, whichever is more; so a heap of costly objects is paid for as it
// is made, not once a collection over it has ended.
int64_t ExpectedUnits() { return std::max(s_Gen[s_GC.top].units, MarkingUnits(ExpectedLive())); }

// The garbage a collection may leave: an older collection's window holds more alive.
int64_t Allowance() {
  constexpr int64_t kSample = 1000;  // objects the cost is taken over, for its fraction
  int64_t garbage = kAllowedGarbage * kTypicalUnits * kSample / std::max(kTypicalUnits * kSample, MarkingUnits(kSample));
  return std::max(garbage, ExpectedLive() / kLiveShare);
}

int64_t Price() {
  int64_t allowed = Allowance(), room = std::max(allowed / kLeastRoom, allowed - s_GC.made);
  return std::max({kUnitsPerObjectMade, kPriceMargin * CostPerObject(), ExpectedUnits() / room});
}

// Once marking has ended and the thread has freed the last batch: the releases it handed back,
// counted first, and the garbage of the window (what was made since the last collection
// began, less what marking reached) become the backlog of the steps to come.
void ChargeBacklog(Budget& budget) {
  if (s_GC.backlogCharged) return;
  s_GC.backlogCharged = true;
  int64_t releases = GC_PendingReleases();
  if (s_GC.handed > 0) s_GC.releasesPerObject = (releases + s_GC.handed - 1) / s_GC.handed;
  s_GC.handed = 0;
  int64_t garbage = std::max<int64_t>(0, s_GC.madeBefore - s_GC.touched);
  s_GC.backlogShare = kPriceMargin * (releases + garbage * CostPerObject()) / kBacklogSteps;
  s_GC.backlogSteps = kBacklogSteps - 1;
  budget.owed += s_GC.backlogShare;
}

// Structs with a "dispose" die one collection later: the method runs now, and the struct
// with everything it reaches is kept for this sweep, so that a struct brought back to life
// by its method never points at freed objects. Without the collector's thread (stopped at a
// game's end, before the last collections) structs are freed at once: a method run then
// would find its game's scripts gone, and a struct kept for it would outlive the game.
// The window is searched a budget at a time (by table index: an entry found can only empty,
// or take a new object, which is marked); the methods run in the step that ends the search.
bool FindDisposable(Budget& budget) {
  while (s_GC.cursor < s_GC.windowEnd) {
    int32_t i = s_GC.cursor;
    uint32_t word = s_GC.bitmap[i >> 5];
    if (word == 0xFFFFFFFFu) {  // every entry of the word is marked: alive, and not read
      s_GC.cursor = (i | 31) + 1;
      if (budget.Spend(kWordUnits)) return false;
      continue;
    }
    s_GC.cursor = i + 1;
    KXObjectBase* o = ((word >> (i & 31)) & 1u) ? nullptr : ObjectTable_Get(i);
    if (!o) {
      if (budget.Spend(kSlotUnits)) return false;
      continue;
    }
    if (IsDead(o) && o->m_objectKind == OBJECT_KIND_PLAIN) {
      RValue dispose;
      KXObjectBase_FindDispose(o, &dispose);
      if (RValue_Kind(&dispose) == VALUE_OBJECT) {
        if (s_GC.disposableCount == s_GC.disposableCapacity) {
          s_GC.disposableCapacity = s_GC.disposableCapacity ? s_GC.disposableCapacity * 2 : 8;
          s_GC.disposable = (int32_t*)MemoryManager::Realloc(s_GC.disposable, sizeof(int32_t) * (uint64_t)s_GC.disposableCapacity,
                                                             kTag, __LINE__);
        }
        s_GC.disposable[s_GC.disposableCount++] = i;
      }
    }
    if (budget.Spend(kObjectUnits)) return false;
  }
  return true;
}

// Runs the methods of the structs found, then marks each struct with what it reaches; answers
// how many there were. A struct that a script stored somewhere reachable since the search
// found it was marked by the barrier's entries, drained first, and keeps its method. A struct
// is flagged before its method runs, so that a method ending in a runtime error (an
// exception) leaves the others to the next step without running twice.
int32_t Dispose() {
  Budget all = Budget::Untimed();
  Drain(all);
  int32_t count = s_GC.disposableCount;
  for (int32_t k = 0; k < count; ++k) {
    KXObjectBase* o = ObjectTable_Get(s_GC.disposable[k]);
    if (!o || !IsDead(o)) continue;
    RValue dispose;
    KXObjectBase_FindDispose(o, &dispose);
    if (RValue_Kind(&dispose) != VALUE_OBJECT) continue;
    o->m_flags |= OBJFLAG_DISPOSED;
    KXObjectBase_CallMethod(&dispose, o);
  }
  // Those whose method ran are the flagged ones (a step an exception ended ran some too).
  int32_t ran = 0;
  for (int32_t k = 0; k < count; ++k)
    if (KXObjectBase* o = ObjectTable_Get(s_GC.disposable[k]); o && (o->m_flags & OBJFLAG_DISPOSED) && IsDead(o))
      s_GC.disposable[ran++] = s_GC.disposable[k];
  if (ran) {
    for (int32_t k = 0; k < ran; ++k)
      if (KXObjectBase* o = ObjectTable_Get(s_GC.disposable[k]); o && Queueable(o)) GreyPush(o, true);
    ResizeBitmap();  // the methods may have grown the table
    Drain(all);
    for (int32_t k = 0; k < ran; ++k)  // marking cleared the flag
      if (KXObjectBase* o = ObjectTable_Get(s_GC.disposable[k])) o->m_flags |= OBJFLAG_DISPOSED;
  }
  s_GC.disposableCount = 0;
  return ran;
}

struct DeleteList {
  KXObjectBase** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
DeleteList s_SweepDeletes;

void Kill(KXObjectBase* o, bool thread) {
  if (o->m_objectKind == OBJECT_KIND_SCRIPTREF || !thread) {
    if (!KXObjectBase_ReleaseDead(o, false)) return;
    if (s_SweepDeletes.count == s_SweepDeletes.capacity) {
      s_SweepDeletes.capacity = s_SweepDeletes.capacity ? s_SweepDeletes.capacity * 2 : 16;
      s_SweepDeletes.items = (KXObjectBase**)MemoryManager::Realloc(
          s_SweepDeletes.items, sizeof(KXObjectBase*) * (uint64_t)s_SweepDeletes.capacity, kTag, __LINE__);
    }
    s_SweepDeletes.items[s_SweepDeletes.count++] = o;
    return;
  }
  o->DetachWeakRefs();
  if (o->m_objectKind == OBJECT_KIND_WEAKREF) CWeakRef_SetTarget((CWeakRef*)o, nullptr);
  ObjectTable_Unregister(o);
  GC_BatchAppend(o);
}

// Widens the collected generations' ranges over [first, last], whose objects were not read.
void KeepRangeUnread(int32_t first, int32_t last) {
  for (int32_t g = 0; g <= s_GC.top; ++g) {
    GC_UpdateIndexRange(g, first);
    GC_UpdateIndexRange(g, last);
  }
}

// Abandons the marking (or the search for structs to dispose) in progress while every object
// it queued still exists: they lose their grey flag, and its window goes back to the ranges it
// cleared. (A collection past its search is finished instead: its sweep may have freed part
// of what it condemned.)
void DropCollection() {
  RUNNER_ASSERT(!g_GCCollecting || s_GC.phase == Phase::Marking || s_GC.phase == Phase::Disposing);
  for (int32_t i = 0; i < s_GC.greyCount; ++i) s_GC.grey[i].object->m_flags &= ~OBJFLAG_GREY;
  s_GC.greyCount = 0;
  if (g_GCCollecting && s_GC.windowEnd > s_GC.windowStart) KeepRangeUnread(s_GC.windowStart, s_GC.windowEnd - 1);
  g_GCCollecting = false;
  s_GC.phase = Phase::Marking;
  s_GC.disposableCount = 0;
  CloseWindow();
}

// The thread's batch gets room for every unmarked slot of the window first: growing it
// in the middle of a sweep would copy what it holds.
void BeginSweep() {
  s_GC.phase = Phase::Sweeping;
  s_GC.highestToMark = kNoGenerationLimit;
  s_GC.cursor = s_GC.windowStart;
  s_GC.visited = 0;
  for (int32_t& freed : s_GC.freedIn) freed = 0;
  s_GC.liveAtStart = ObjectTable_LiveCount();
  s_GC.sweepThread = ThreadActive();
  if (!s_GC.sweepThread || s_GC.windowEnd <= s_GC.windowStart) return;
  int32_t marked = 0;
  for (int32_t w = s_GC.windowStart >> 5, last = (s_GC.windowEnd - 1) >> 5; w <= last; ++w) marked += __builtin_popcount(s_GC.bitmap[w]);
  GC_BatchReserve(std::max(0, s_GC.windowEnd - s_GC.windowStart - marked));
}

// Frees the window's dead objects a budget at a time. The sweep skips fully marked bitmap
// words and stops once it has visited as many objects as were alive; true when it is done.
bool SweepSome(Budget& budget) {
  constexpr int32_t kPrefetchAhead = 16;  // each object read lies wherever it was made
  int32_t i = s_GC.cursor;
  // The fully marked words passed over: the ranges only widen, so they take in the first and
  // the last of them once the step ends.
  int32_t unreadFirst = -1, unreadLast = -1;
  bool spent = false;
  for (; !spent && i < s_GC.windowEnd && s_GC.visited < s_GC.liveAtStart; ++i) {
    uint32_t word = s_GC.bitmap[i >> 5];
    if (word == 0xFFFFFFFFu) {  // every entry of the word is marked
      int32_t skip = 32 - (i & 31);
      if (unreadFirst < 0) unreadFirst = i;
      unreadLast = std::min(i + skip, s_GC.windowEnd) - 1;
      s_GC.visited += skip;
      i += skip - 1;
      spent = budget.Spend(kWordUnits);
      continue;
    }
    if (KXObjectBase* ahead = ObjectTable_Get(i + kPrefetchAhead)) {
      __builtin_prefetch(ahead);  // the sweep reads the first word and the collector's fields
      __builtin_prefetch(&ahead->m_weakRefCount);
    }
    KXObjectBase* o = ObjectTable_Get(i);
    if (!o) {
      spent = budget.Spend(kSlotUnits);
      continue;
    }
    ++s_GC.visited;
    if (((word >> (i & 31)) & 1u) || !IsDead(o)) {
      GC_UpdateIndexRange(o->m_generation, i);
      spent = budget.Spend(kObjectUnits);
      continue;
    }
    RUNNER_ASSERT(o->m_tableIndex == i);  // the table and the objects agree on every slot
    if (i < s_GC.lowestHole) s_GC.lowestHole = i;
    Kill(o, s_GC.sweepThread);
    ++s_GC.collected;
    ++s_GC.freedIn[o->m_generation];
    spent = budget.Spend(kFreeUnits);
  }
  if (unreadFirst >= 0) KeepRangeUnread(unreadFirst, unreadLast);
  s_GC.cursor = i;
  return i >= s_GC.windowEnd || s_GC.visited >= s_GC.liveAtStart;
}

// The dead objects that cannot be pooled are deleted once every dead object has let go of
// what it held (they may hold each other); the thread gets its batch.
void EndSweep() {
  if (s_GC.cursor < s_GC.windowEnd) KeepRangeUnread(s_GC.cursor, s_GC.windowEnd - 1);
  for (int32_t i = 0; i < s_SweepDeletes.count; ++i) delete s_SweepDeletes.items[i];
  s_SweepDeletes.count = 0;
  s_Gen[s_GC.top].collected = s_GC.collected;
  if (s_GC.sweepThread) {
    s_GC.handed = s_GC.collected;
    GC_HandBatchToThread();
  }
}

// Survivors of a collection of generation 2 or above slide down over the holes (those the
// sweeps left below them too), and those below generation top - 1 move up one. The window
// becomes the slots the compaction covers, so that no new object lands among them.
void BeginCompaction() {
  int32_t lo = kEmptyLowest, hi = -1;
  for (int32_t g = 0; g <= s_GC.top; ++g) {
    if (s_Gen[g].lowest < lo) lo = s_Gen[g].lowest;
    if (s_Gen[g].highest > hi) hi = s_Gen[g].highest;
    s_Gen[g].lowest = kEmptyLowest;
    s_Gen[g].highest = -1;
  }
  // The ranges follow the survivors: the slots the sweeps emptied below them are filled too.
  if (s_GC.lowestHole < lo) lo = s_GC.lowestHole;
  s_GC.lowestHole = kEmptyLowest;
  // Every object of the generations it promotes lies in the window, which takes no new one:
  // they are counted in their new generations at once, as the remembered sets are.
  for (int32_t g = s_GC.top - 2; g >= 0; --g) {
    s_Gen[g + 1].count += s_Gen[g].count;
    s_Gen[g].count = 0;
  }
  s_GC.phase = Phase::Compacting;
  s_GC.cursor = s_GC.compactNext = lo;
  s_GC.compactEnd = s_GC.promoteEnd = hi;
  OpenWindow(lo, hi, true);
  ObjectTable_ClearFreeIndices(0);  // those inside the window are of no use until it ends
}

// Objects made while the compaction ran went past its window's end when no slot below it was
// free: the compaction takes them in (without promoting them) until none is left above it.
// Left there, each compaction's window would end past the last one's newcomers, and the window
// would creep up a table that grows to make room above it.
bool ExtendCompaction() {
  int32_t hi = -1;
  for (int32_t g = 0; g <= s_GC.top; ++g) hi = std::max(hi, s_Gen[g].highest);
  if (hi <= s_GC.compactEnd) return false;
  // Every object of these generations lies below the slots filled so far, below the window or
  // above its end, where the compaction now goes: those above widen the ranges again as they move.
  for (int32_t g = 0; g <= s_GC.top; ++g) {
    Generation& gen = s_Gen[g];
    if (gen.highest <= s_GC.compactEnd) continue;
    if (gen.lowest > s_GC.compactEnd) {
      gen.lowest = kEmptyLowest;
      gen.highest = -1;
    } else {
      gen.highest = s_GC.compactNext - 1;
    }
  }
  s_GC.compactEnd = hi;
  OpenWindow(s_GC.windowStart, hi, true);
  return true;
}

// The window's slots are walked a run of kClockEvery at a time, the budget asked once a run:
// a full collection reads every survivor here, and the walk is most of its cost beside marking.
bool CompactSome(Budget& budget) {
  constexpr int32_t kPrefetchAhead = 16;  // each object is read once, wherever it lies
  KXObjectBase* const* entries = ObjectTable_Entries();  // the table does not grow within a step
  const int32_t promoteBelow = s_GC.top - 1, promoteEnd = s_GC.promoteEnd;
  while (s_GC.cursor <= s_GC.compactEnd || ExtendCompaction()) {
    const int32_t last = s_GC.compactEnd;
    const int32_t from = s_GC.cursor, to = std::min(last + 1, from + Budget::kClockEvery);
    int32_t next = s_GC.compactNext;
    for (int32_t i = from; i < to; ++i) {
      if (i + kPrefetchAhead <= last)
        if (KXObjectBase* ahead = entries[i + kPrefetchAhead]) __builtin_prefetch(&ahead->m_generation);
      KXObjectBase* o = entries[i];
      if (!o) continue;
      int32_t g = o->m_generation;
      if (g < promoteBelow && i <= promoteEnd) o->m_generation = ++g;
      if (i != next) ObjectTable_Move(i, next);
      Widen(s_Gen[g], next++);
    }
    const int32_t objects = next - s_GC.compactNext;
    s_GC.compactNext = next;
    s_GC.cursor = to;
    if (budget.SpendRun(objects * kObjectUnits, to - from - objects)) return s_GC.cursor > last && !ExtendCompaction();
  }
  return true;
}

void EndCompaction() {
  // Stale: the compaction may have filled the slots they name. New objects go after the
  // survivors, not after the last slot the compaction moved an object from or the last object
  // made meanwhile: the next compaction's window would end there.
  ObjectTable_ClearFreeIndices(s_GC.compactNext);
  CloseWindow();
}

// After the sweep the remembered sets of the generations that move up follow them; a
// collection of generation 2 or above goes on to compact. Of two sets the smaller is walked
// into the larger (the sets trade places when the younger is larger), and the set it joins
// makes room first: a set walked in the order of its slots into a smaller one growing on the
// way lands in long runs.
void AfterSweep() {
  for (int32_t g = s_GC.top - 2; g >= 0; --g) {
    SetOf(g);
    SetOf(g + 1);
    if (s_Gen[g].remembered->Count() > s_Gen[g + 1].remembered->Count())
      std::swap(s_Gen[g].remembered, s_Gen[g + 1].remembered);
    RememberedSet* from = s_Gen[g].remembered;
    RememberedSet* to = s_Gen[g + 1].remembered;
    to->Reserve(to->Count() + from->Count());
    RememberedSet::Element* e = from->Elements();
    for (int32_t i = 0; i < from->Capacity(); ++i)
      if (e[i].hash > 0) to->Insert(e[i].value, e[i].value);
    from->Clear();
  }
  CloseWindow();
  if (s_GC.top >= 2) BeginCompaction();
}

void RecordStatistics(int32_t top, int64_t spent) {
  Generation& gen = s_Gen[top];
  if (gen.lastGcFrame == -1) {
    gen.baselineTouched = s_GC.touched;
    gen.baselineCollected = gen.collected;
  } else if (gen.lastGcFrame + 1 < s_GC.gcFrame) {
    for (int32_t j = top + 1; j < GC_GENERATIONS; ++j) {
      if (s_Gen[j].lastGcFrame <= gen.lastGcFrame) continue;
      gen.baselineTouched = s_GC.touched;
      gen.collectedRatio = s_GC.touched ? (float)gen.collected / (float)s_GC.touched : kNoCollectedRatio;
    }
  }
  gen.lastGcFrame = s_GC.gcFrame;
  gen.touched = s_GC.touched;
  gen.traversalTime += spent;
}

// Takes the collection from the phase it is in as far as the budget goes (past its deadline
// after marking, up to its ceiling); true when it has ended. Its sweep waits until the thread
// has freed the last batch (a forced step waits for the thread, any other tries again next
// frame).
bool Advance(Budget& budget, bool force) {
  if (s_GC.phase == Phase::Marking && !Drain(budget)) return false;
  budget.deadline = budget.ceiling;  // what follows marking keeps up with what the frames make
  if (s_GC.phase == Phase::Marking) {
    if (GC_ThreadRunning()) {
      int64_t madeWaiting = ObjectTable_Registered() - s_GC.registeredAtStart + s_GC.made;
      if (!force && s_GC.threadInUse && !GC_ThreadIsIdle() && ++s_GC.threadWaits <= kThreadWaitSteps && madeWaiting <= Allowance())
        return false;
      GC_WaitForThread();
    }
    ChargeBacklog(budget);
    if (GC_ThreadRunning()) {
      // The last batch's releases come back a share at a time; marking stays open meanwhile.
      while (!GC_ProcessDecrefs(kReleasesAtATime))
        if (budget.Spend(kReleasesAtATime)) return false;
    }
    s_GC.threadInUse = s_GC.threadSetting;
    s_GC.collected = 0;
    if (SearchesForDispose()) {  // no walk over a window without candidates
      s_GC.phase = Phase::Disposing;
      s_GC.cursor = s_GC.windowStart;
    } else {
      BeginSweep();
    }
  }
  if (s_GC.phase == Phase::Disposing) {
    // what scripts stored between the search's steps is marked as it goes
    if (!Drain(budget) || !FindDisposable(budget)) return false;
    s_GC.collected = Dispose();
    BeginSweep();
  }
  if (s_GC.phase == Phase::Sweeping) {
    if (!SweepSome(budget)) return false;
    EndSweep();
    AfterSweep();
  }
  if (s_GC.phase == Phase::Compacting) {
    if (!CompactSome(budget)) return false;
    EndCompaction();
  }
  return true;
}

void Collect(int32_t top, bool force) {
  int64_t start = GetTimeMicros(), cpuStart = force ? 0 : ThreadCpuMicros();
  ResizeBitmap();
  // What the game made before the collection began lies in its window: its garbage is the
  // backlog counted once marking ends (ChargeBacklog), a share a step. A step that cannot pay
  // (the thread still frees the last batch) leaves it to the next; the work steps do past
  // their debt is counted to the next ones, so that the debt only lengthens a step when the
  // time shares have fallen behind what the game makes.
  s_GC.debt = g_GCCollecting ? s_GC.debt + s_GC.made * Price() : 0;
  if (!g_GCCollecting) {
    if (top >= GC_GENERATIONS) return;
    StartCollection(top, start);
  }
  if (s_GC.backlogSteps > 0) {
    --s_GC.backlogSteps;
    s_GC.debt += s_GC.backlogShare;
  }
  if (s_GC.phase == Phase::Marking) QueueExtraRoots(s_GC.top);
  int64_t holds = std::min(s_GC.windowEnd - s_GC.windowStart, ObjectTable_LiveCount());
  int64_t minimum = std::max<int64_t>(MinimumWork(), MarkingUnits(holds) / kMarkSteps);
  Budget budget{!force, s_GC.debt, minimum, s_GC.targetFrameTime, std::max(s_GC.stepCeiling, s_GC.targetFrameTime), start, cpuStart};
  bool ended = Advance(budget, force);
  s_GC.units += budget.done;
  if (!ended) {
    s_GC.debt = budget.owed;
    s_Gen[s_GC.top].traversalTime += GetTimeMicros() - start;
    return;
  }
  g_GCCollecting = false;
  s_GC.phase = Phase::Marking;
  RecordStatistics(s_GC.top, GetTimeMicros() - start);
  s_Gen[s_GC.top].units = s_GC.units;
  int64_t freed = 0;
  for (int32_t g = 0; g <= s_GC.top; ++g) s_Gen[g].freed = freed += s_GC.freedIn[g];
  s_Gen[s_GC.top].live = s_GC.touched;
  if (s_GC.touched >= kMarkedForCost) {
    s_GC.costUnits = MarkingUnits(s_GC.touched);
    s_GC.costObjects = s_GC.touched;
  }
  for (int32_t g = 1; g < GC_GENERATIONS; ++g) s_Gen[g].owed = g <= s_GC.top ? 0 : s_Gen[g].owed + s_GC.touched + s_GC.collected;
  s_GC.collectedThisFrame = true;
}

void ChooseNextTop() {
  int32_t g = s_GC.top;
  s_GC.generationCollected = g;
  Generation& r = s_Gen[g];
  int32_t next = 0;
  if (r.baselineTouched == 0 || (r.touched <= kCheapTouched && r.traversalTime <= kCheapMicros)) {
    next = 0;
  } else {
    int32_t divisor = r.baselineTouched - r.baselineCollected;
    float growth = divisor > 0 ? (float)(r.touched - r.collected) / (float)divisor : 0.0f;
    bool oneMore = growth > kGrowthForOlder;
    bool decided = false;
    if (g <= 2 && !oneMore && r.touched > 0) {
      float ratio = r.collectedRatio;
      if (ratio == 0.0f) {
        next = g + 1;
        decided = true;
      } else if (ratio > 0.0f) {
        float q = (float)r.collected / (float)r.touched;
        oneMore = q < kYieldCeiling && q / ratio < kYieldDropForOlder;
        r.collectedRatio = ratio * kRatioRaise;
      }
    }
    if (!decided) {
      if (oneMore) {
        next = g + 1;
        if (g >= kHighestScheduledTop) {
          next = kHighestScheduledTop;
          s_Gen[kHighestScheduledTop].baselineTouched = s_Gen[kHighestScheduledTop].touched;
        }
      } else if ((g == 1 || g == 2) && s_Gen[g - 1].traversalTime > 0 &&
                 (double)r.traversalTime / (double)s_Gen[g - 1].traversalTime > kTraversalGrowthForOlder) {
        next = g + 1;
      }
    }
  }
  int64_t held = 0;  // objects of generations 1..o
  for (int32_t o = 1; o <= kHighestScheduledTop; ++o) {
    held += std::max<int64_t>(0, s_Gen[o].count);
    if (o > next && held >= kOlderFloor && s_Gen[o].owed >= held) next = o;
  }
  auto perUnit = [](const Generation& gen, int64_t objects) { return gen.units > 0 ? (double)objects / (double)gen.units : 0.0; };
  bool passedOnYield = false;
  for (; next < kHighestScheduledTop && s_Gen[next].lastGcFrame >= 0; ++next) {
    double best = 0.0;
    for (int32_t o = next + 1; o <= kHighestScheduledTop; ++o)
      if (s_Gen[o].lastGcFrame >= 0) best = std::max(best, perUnit(s_Gen[o], std::min<int64_t>(s_Gen[o].collected, s_Gen[o].freed)));
    const Generation& gen = s_Gen[next];
    if (perUnit(gen, gen.freed) * kPoorYield < best) continue;  // nothing much dead there
    if (perUnit(gen, gen.collected) * kPoorYield >= best) break;
    if (s_GC.passes >= kPassesBeforeRetry) {
      s_GC.passes = 0;
      break;
    }
    passedOnYield = true;
  }
  if (passedOnYield) ++s_GC.passes;
  s_GC.nextTop = next;
  ++s_GC.gcFrame;
}

void WaitAndProcess() {
  if (!GC_ThreadRunning()) return;
  GC_WaitForThread();
  GC_ProcessDecrefLists();
}

void ResetGenerations() {
  s_GC.nextTop = 0;
  s_GC.gcFrame = 0;
  for (Generation& gen : s_Gen) {
    // A generation starts afresh but keeps its sets' sizes, its extra-root array and its
    // traversal time.
    Generation fresh;
    fresh.remembered = new RememberedSet(gen.remembered ? gen.remembered->Capacity() : kSetCapacity);
    fresh.extraRoots = gen.extraRoots;
    fresh.extraCapacity = gen.extraCapacity;
    fresh.traversalTime = gen.traversalTime;
    delete gen.remembered;
    gen = fresh;
  }
  // the objects still in the table (those a reset frees next leave the counts as they go)
  for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
    if (KXObjectBase* o = ObjectTable_Get(i); o && o->m_generation >= 0 && o->m_generation < GC_GENERATIONS) ++s_Gen[o->m_generation].count;
}

}  // namespace

// --- marking --------------------------------------------------------------------------

namespace {

// How deep marking is in following edges: 1 while it follows the members and items of an
// object it took from the grey list. An object found there is marked on the spot, where
// queueing it would cost a push, a pop and a second look at its mark; what that object holds,
// found one level deeper, is queued. So the depth stays bounded however deep values nest.
int32_t s_Following = 0;

struct Following {
  Following() { ++s_Following; }
  ~Following() { --s_Following; }
  Following(const Following&) = delete;
  Following& operator=(const Following&) = delete;
};

}  // namespace

bool KXObjectBase::GCMark(uint32_t* bitmap, int32_t capacity) {
  if (!s_GC.forceMark && m_generation > s_GC.highestToMark) return false;
  s_GC.forceMark = false;
  if (m_markEpoch >= s_GC.epoch) return false;
  KXObjectBase::GCMarkSelf(bitmap, capacity);
  ++s_GC.touched;
  m_flags &= ~OBJFLAG_DISPOSED;
  Following following;
  if (m_objectKind == OBJECT_KIND_SCRIPTREF) {
    CScriptRef* ref = (CScriptRef*)this;
    GC_MarkRValue(&ref->m_boundScope);
    GC_MarkRValue(&ref->m_boundThis);
    if (ref->m_newPrototype) GC_MarkObject(ref->m_newPrototype, false);
  }
  GCMarkChildren(bitmap, capacity);
  return true;
}

void KXObjectBase::GCMarkSelf(uint32_t* bitmap, int32_t capacity) {
  m_markEpoch = s_GC.epoch;
  if (m_tableIndex >= 0 && m_tableIndex < capacity) bitmap[m_tableIndex >> 5] |= 1u << (m_tableIndex & 31);
}

void KXObjectBase::GCMarkChildren(uint32_t*, int32_t) {
  MarkEdge(m_prototype);
  MarkEdge(m_secondLink);  // a closure's locals reach their enclosing scope
  if (m_map) {
    // A struct's map is mostly empty slots: the walk ends at its last member.
    PropertyMap::Element* e = m_map->Elements();
    for (int32_t i = 0, left = m_map->Count(); left > 0 && i < m_map->Capacity(); ++i) {
      if (e[i].hash <= 0) continue;
      GC_MarkRValue(e[i].value);
      --left;
    }
  }
  if (m_slots) GC_MarkRValues(m_slots, (int32_t)m_slotCapacity);
  for (uint32_t i = 0; i < m_weakRefCount; ++i) GC_MarkObject(m_weakRefs[i], false);
}

namespace {

// A marked holder's edge to an unmarked, unqueued object that this collection could free.
void ValidateEdge(const KXObjectBase* target) {
  if (!target || !InWindow(target->m_tableIndex) || target->m_generation > s_GC.top) return;
  if (MarkedNow(target) || (target->m_flags & OBJFLAG_GREY)) return;
  if (s_Validation.faults++ == 0 && s_Validation.report)
    snprintf(s_Validation.report, s_Validation.reportSize,
             "marked object %d (generation %d) holds unmarked, unqueued object %d (generation %d)",
             s_Validation.holder->m_tableIndex, s_Validation.holder->m_generation, target->m_tableIndex,
             target->m_generation);
}

// Walks a marked object's edges through its own marking routine, which visits each child
// through GC_MarkObject, and puts back what marking changes on the way.
void ValidateHolder(KXObjectBase* holder) {
  uint32_t epoch = holder->m_markEpoch, flags = holder->m_flags;
  int32_t touched = s_GC.touched;
  int64_t scanned = s_GC.scanned;
  bool force = s_GC.forceMark;
  uint32_t word = 0;
  int32_t index = holder->m_tableIndex, capacity = s_GC.bitmapWords * 32;
  if (index >= 0 && index < capacity) word = s_GC.bitmap[index >> 5];
  s_Validation.holder = holder;
  holder->m_markEpoch = 0;
  s_GC.forceMark = true;
  holder->GCMark(s_GC.bitmap, capacity);
  if (index >= 0 && index < capacity) s_GC.bitmap[index >> 5] = word;
  holder->m_markEpoch = epoch;
  holder->m_flags = flags;
  s_GC.touched = touched;
  s_GC.scanned = scanned;
  s_GC.forceMark = force;
}

}  // namespace

int32_t GC_Validate(char* report, size_t size) {
  if (report && size) report[0] = 0;
  if (!g_GCCollecting || s_GC.phase == Phase::Compacting) return 0;  // a compaction's window is no sweep's
  s_Validation = Validation{true, nullptr, 0, report, size};
  for (int32_t i = 0; i < ObjectTable_Capacity(); ++i) {
    KXObjectBase* o = ObjectTable_Get(i);
    if (o && MarkedNow(o) && !(o->m_flags & OBJFLAG_GREY)) ValidateHolder(o);
  }
  int32_t faults = s_Validation.faults;
  s_Validation = Validation();
  return faults;
}

void GC_MarkObject(KXObjectBase* object, bool force) {
  if (s_Validation.active) return ValidateEdge(object);
  if (!object || !Queueable(object)) return;
  if (!force && object->m_generation > s_GC.highestToMark) return;
  if (s_Following == 1 && !force) {
    ++s_GC.scanned;  // the step's budget counts the object as the drain would have
    Following deeper;  // whatever its own marking finds, its override's included, is queued
    object->GCMark(s_GC.bitmap, s_GC.bitmapWords * 32);
    return;
  }
  GreyPush(object, force);
}

void GC_MarkRValue(const RValue* value) {
  ++s_GC.scanned;
  uint32_t k = RValue_Kind(value);
  if (k != VALUE_ARRAY && k != VALUE_OBJECT && k != VALUE_ACCESSOR) return;
  GC_MarkObject(value->obj, false);
}

void GC_MarkRValues(const RValue* values, int32_t count) {
  // The objects lie scattered over the heap: each is asked for kPrefetchAhead values before
  // its turn, so that the cache misses of a long run overlap.
  constexpr int32_t kPrefetchAhead = 8;
  for (int32_t i = 0; i < count; ++i) {
    if (i + kPrefetchAhead < count) {
      const RValue* ahead = &values[i + kPrefetchAhead];
      uint32_t k = RValue_Kind(ahead);
      if ((k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) && ahead->obj) {
        __builtin_prefetch(ahead->obj);
        __builtin_prefetch(&ahead->obj->m_flags);
      }
    }
    GC_MarkRValue(&values[i]);
  }
}

void GC_MarkItems(RefDynamicArrayOfRValue* array, int32_t from) {
  int32_t end = array->m_length;  // a script may have shortened it since the last run
  // An array marked on the spot queues its items: a holder of many arrays would otherwise
  // scan a run of each within one entry of the grey list, past any step's budget.
  if (s_Following > 0 && end > from && !s_Validation.active) return GreyPushItems(array, from);
  if (end - from > kItemsPerRun && !s_Validation.active) {
    end = from + kItemsPerRun;
    GreyPushItems(array, end);
  }
  Following following;
  if (end > from) GC_MarkRValues(array->m_items + from, end - from);
}

bool GC_IsMarked(const KXObjectBase* object) { return MarkedNow(object); }

bool GC_IsCondemned(const KXObjectBase* object) {
  return g_GCCollecting && s_GC.phase == Phase::Sweeping && InWindow(object->m_tableIndex) && IsDead(object);
}

// --- the barrier and the remembered sets ------------------------------------------------

void GC_WriteBarrier(KXObjectBase* holder, KXObjectBase* target) {
  if (!holder || !target) return;
  if (BarrierQueues(holder, target)) GC_MarkObject(target, false);
  // The holder, not the target, is remembered: a target it lets go of later is not kept alive
  // by the set, as a root of every young collection, until an older collection frees it.
  int32_t targetGeneration = RememberedGeneration(target), holderGeneration = RememberedGeneration(holder);
  for (int32_t g = targetGeneration; g < holderGeneration; ++g) SetOf(g)->Insert(holder, holder);
}

void GC_ForgetObject(KXObjectBase* object) {
  const int32_t generation = RememberedGeneration(object);  // counted where the compaction will move it
  if (generation >= 0 && generation < GC_GENERATIONS) --s_Gen[generation].count;
  if (object->m_flags & OBJFLAG_GREY) DropCollection();
  // Its slot's mark goes with it: the sweep counts a fully marked word as that many objects,
  // and an object made during the collection is often freed by its owner before it ends.
  int32_t i = object->m_tableIndex;
  if (g_GCCollecting && InWindow(i) && i < s_GC.bitmapWords * 32) s_GC.bitmap[i >> 5] &= ~(1u << (i & 31));
  // a root sits in the sets above its generation too; any other object only up to its own
  const int32_t last = object->m_flags & OBJFLAG_ROOT ? GC_GENERATIONS - 1 : generation;
  for (int32_t g = 0; g <= last && g < GC_GENERATIONS; ++g)
    if (s_Gen[g].remembered) s_Gen[g].remembered->Remove(object);
}

void GC_ObjectEntered(KXObjectBase* object) {
  if (s_GC.newGeneration >= 0 && s_GC.newGeneration < GC_GENERATIONS)
    ++s_Gen[s_GC.newGeneration].count;  // every maker gives it the generation for new objects next
  int32_t i = object->m_tableIndex;
  if (!g_GCCollecting || s_GC.phase == Phase::Compacting || !InWindow(i)) return;
  object->m_markEpoch = s_GC.epoch;
  if (i < s_GC.bitmapWords * 32) s_GC.bitmap[i >> 5] |= 1u << (i & 31);
  // the sweep stops once it has visited as many objects as there were: this one is one more
  if (s_GC.phase == Phase::Sweeping && i >= s_GC.cursor) ++s_GC.liveAtStart;
}

void GC_RemoveFromRememberedSets(KXObjectBase* object) {
  if (!object) return;
  for (int32_t g = 0; g < GC_GENERATIONS; ++g) SetOf(g)->Remove(object);  // a root sits above its generation too
  object->m_flags &= ~OBJFLAG_ROOT;
}

void GC_AddToRememberedSet(int32_t generation, KXObjectBase* object) {
  if (!object || generation < 0 || generation >= GC_GENERATIONS) return;
  // A root made after start-up is younger than its set: it is a root of every collection that
  // could free it, or a young one would sweep it and leave the older set pointing at it.
  for (int32_t g = std::min(object->m_generation, generation); g <= generation; ++g) SetOf(g)->Insert(object, object);
  object->m_flags |= OBJFLAG_ROOT;
}

int32_t GC_CurrentGeneration() { return s_GC.newGeneration; }
void GC_SetNewObjectGeneration(int32_t generation) { s_GC.newGeneration = generation; }
uint32_t GC_CurrentEpoch() { return s_GC.epoch; }

void GC_UpdateIndexRange(int32_t generation, int32_t index) {
  if (generation < 0 || generation >= GC_GENERATIONS || index < 0) return;
  Widen(s_Gen[generation], index);
}

// --- steps ------------------------------------------------------------------------------

void GC_Step(int32_t n) {
  int64_t registered = ObjectTable_Registered();
  s_GC.made = std::max<int64_t>(0, registered - s_GC.registered);  // the table starts afresh after a game
  s_GC.registered = registered;
  s_GC.collectedThisFrame = false;
  if (!s_GC.enabled && !s_GC.requested && n < 0) return;
  if (n < 0 && !s_GC.requested) {
    if (!g_GCCollecting) ShrinkSets(s_GC.nextTop);
    Collect(g_GCCollecting ? s_GC.top : s_GC.nextTop, false);
  } else {
    int32_t top = n >= 0 ? n : s_GC.nextTop;
    // A collection past its marking is finished first: what its sweep condemned must not
    // come back, and part of it may be freed already.
    if (g_GCCollecting && s_GC.phase != Phase::Marking) {
      Collect(s_GC.top, true);
      ChooseNextTop();
      s_GC.collectedThisFrame = false;
    }
    DropCollection();
    s_GC.requested = false;
    s_GC.nextTop = top;
    ShrinkSets(s_GC.nextTop);
    Collect(s_GC.nextTop, true);
  }
  if (g_GCCollecting) return;
  if (s_GC.collectedThisFrame) ChooseNextTop();
}

void GC_CollectAll() {
  bool enabled = s_GC.enabled;
  s_GC.enabled = true;
  GC_Step(4);
  if (ThreadActive()) WaitAndProcess();
  s_GC.enabled = enabled;
}

void GC_RunDisposeQueueAndFree() {
  WaitAndProcess();
  if (GlobalObject) GC_RemoveFromRememberedSets(GlobalObject);
  if (g_GlobalRoots) GC_RemoveFromRememberedSets(g_GlobalRoots);
  GlobalObject = nullptr;
  GlobalScopeObject = nullptr;
  g_GlobalRoots = nullptr;
  PlainObject_Forget();
}

void GC_RunDisposeQueue() {
  WaitAndProcess();
  ResetGenerations();
}

void GC_ResetState() {
  if (g_GCCollecting && s_GC.phase == Phase::Sweeping) {  // what it began to free is freed
    Budget all = Budget::Untimed();
    SweepSome(all);
    EndSweep();
  }
  WaitAndProcess();
  ResetGenerations();
  for (int32_t i = 0; i < s_GC.greyCount; ++i) s_GC.grey[i].object->m_flags &= ~OBJFLAG_GREY;
  MemoryManager::Free(s_GC.grey);
  MemoryManager::Free(s_GC.bitmap);
  MemoryManager::Free(s_GC.disposable);
  Collector fresh;
  fresh.epoch = s_GC.epoch;  // epochs only grow: stale marks stay stale
  fresh.threadSetting = s_GC.threadSetting;
  fresh.threadInUse = s_GC.threadSetting;
  s_GC = fresh;
  g_GCCollecting = false;
  ObjectTable_SetWindow(0, 0);
  g_GlobalRoots = nullptr;
  PlainObject_Forget();
}

// --- settings ---------------------------------------------------------------------------

void GC_SetEnabled(bool on) { s_GC.enabled = on; }
bool GC_IsEnabled() { return s_GC.enabled; }
void GC_Request() {
  s_GC.requested = true;
  s_GC.nextTop = kRequestedTop;
}
void GC_SetTargetFrameTime(int64_t micros) { s_GC.targetFrameTime = micros < 0 ? 0 : micros; }
int64_t GC_GetTargetFrameTime() { return s_GC.targetFrameTime; }
void GC_SetThreadSetting(bool on) { s_GC.threadSetting = on; }
void GC_SetStepCeilingForTest(int64_t micros) { s_GC.stepCeiling = micros < 0 ? kStepCeiling : micros; }

void GC_SetExtraRoot(int32_t which, KXObjectBase* object) {
  if (which >= 0 && which < GC_EXTRA_ROOT_COUNT) s_GC.extraRoots[which] = object;
}

GCStats GC_GetStats() {
  GCStats stats{};
  stats.generationCollected = s_GC.generationCollected;
  stats.gcFrame = s_GC.gcFrame;
  stats.collectedThisFrame = s_GC.collectedThisFrame;
  const Generation& gen = s_Gen[s_GC.generationCollected];
  stats.touched = gen.touched;
  stats.collected = gen.collected;
  stats.traversalTime = gen.traversalTime;
  stats.lastBatchTime = GC_LastBatchTime();
  for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
    if (KXObjectBase* o = ObjectTable_Get(i))
      if (o->m_generation >= 0 && o->m_generation < GC_GENERATIONS) ++stats.objectsPerGeneration[o->m_generation];
  return stats;
}

// --- test hooks -------------------------------------------------------------------------

bool GC_CollectionInProgress() { return g_GCCollecting; }
int32_t GC_NextTopGeneration() { return s_GC.nextTop; }
int32_t GC_TopGenerationInProgress() { return s_GC.top; }
void GC_SweepWindow(int32_t* start, int32_t* end) {
  *start = s_GC.windowStart;
  *end = s_GC.windowEnd;
}
bool GC_InRememberedSet(int32_t generation, const KXObjectBase* object) {
  return SetOf(generation)->Find((KXObjectBase*)object) != nullptr;
}
int64_t GC_GenerationCount(int32_t generation) {
  return generation >= 0 && generation < GC_GENERATIONS ? s_Gen[generation].count : 0;
}
void GC_ForEachRemembered(int32_t generation, void (*visit)(KXObjectBase*, void*), void* context) {
  RememberedSet* set = SetOf(generation);
  RememberedSet::Element* e = set->Elements();
  for (int32_t i = 0; i < set->Capacity(); ++i)
    if (e[i].hash > 0) visit(e[i].value, context);
}
