// The profiler: begin and end markers around the runner's work build a call tree keyed by
// (kind, id) whose nodes count calls and microseconds. It hands the per-frame figures to the
// debugger with each status request, or writes a text report to a file (the dump mode).
//
// Invariants:
// - node 0 is the root; a node's children are a chain of siblings, one node per key under
//   one parent; current is the node of the innermost open marker (the root when none);
// - the profiler's own time (overhead) is left out of every measurement;
// - call sites test g_ProfilerActive first, so that a profiler that is off costs one test;
// - main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Marker kinds; the key is kind << 28 | id.
constexpr int32_t PROFILE_BUILTIN = 0;
constexpr int32_t PROFILE_CODE = 1;
constexpr int32_t PROFILE_STAGE = 6;
constexpr uint32_t kProfileIdMask = 0x0FFFFFFF;
constexpr int32_t kProfileKindShift = 28;
constexpr uint32_t kProfileDebugKeyStride = 100000;  // the debugger's key: id + kind x stride

// The runner stages (kind 6).
enum ProfileStage : int32_t {
  PROFILE_HANDLE_COLLISION = 0,
  PROFILE_COLLISION_INSTANCE,
  PROFILE_COMPUTE_BOUNDING_BOX,
  PROFILE_PRECISE_COLLISION,
  PROFILE_HANDLE_STEP,
  PROFILE_HANDLE_INSTANCE_MOVEMENT,
  PROFILE_PHYSICS_WORLD_UPDATE,
  PROFILE_UPDATE_ACTIVE_LISTS,
  PROFILE_HANDLE_ALARM,
  PROFILE_HANDLE_MOUSE,
  PROFILE_HANDLE_OTHER,
  PROFILE_PARTICLES,
  PROFILE_DRAW_ROOM,
  PROFILE_DRAW_THE_ROOM,
  PROFILE_GRAPHICS_FLUSH,
  PROFILE_SPRITE_DRAW,
  PROFILE_SPRITE_DRAW_SIMPLE,
  PROFILE_SOUND_TICK,
  PROFILE_PROCESS_MESSAGES,
  PROFILE_MAINLOOP_PROCESS,
  PROFILE_ROOM_SPEED_SYNC,
  PROFILE_DO_A_STEP,
  PROFILE_ROUND_TRIP,
  PROFILE_PROFILE_CODE,
  PROFILE_TICK_DEBUGGER,
  PROFILE_START_FRAME,
  PROFILE_END_FRAME,
  PROFILE_STAGE_COUNT
};

struct ProfileNode {
  uint32_t key = 0;
  uint64_t calls = 0;
  uint64_t totalTime = 0;  // microseconds over all calls
  int32_t firstChild = -1;
  int32_t nextSibling = -1;
  uint32_t frameTime = 0;  // microseconds in the current frame, until sent to the debugger
};

struct ProfileMarker {
  int32_t kind;
  int32_t id;
  int32_t node;
  int64_t start;  // microseconds, less the overhead at its begin
};

struct Profiler {
  bool created = false;
  bool enabled = false;  // sampling allowed
  bool paused = false;
  bool inFrame = false;
  bool collectForDebugger = false;  // older-format games without dump file
  bool dumpToFile = false;
  std::string dumpPath;
  int64_t dumpInterval = 0;  // seconds; 0 writes only at shutdown
  int64_t lastDump = -1;     // -1 until the first frame sets the reference
  int32_t frameCount = 0;
  int32_t current = 0;
  int64_t overhead = 0;  // microseconds spent in begin markers this frame
  int64_t handedOverhead = 0;  // the last profiled frame's overhead, until the frame pacing takes it
  int64_t frameStart = 0;
  int64_t frameTotal = 0;
  int64_t wallStart = -1;
  int64_t wallTotal = 0;
  int64_t stepStart = 0;
  int64_t lastStepTime = 0;
  int64_t stepTotal = 0;
  std::vector<ProfileNode> nodes;
  std::vector<ProfileMarker> markers;
  std::vector<uint32_t> samples;
  std::vector<std::string> codeNames;  // by code index, made on the first dump
};

extern Profiler g_Profiler;
// Markers are taken only while set (enabled, not paused, fixed at each frame's start).
extern bool g_ProfilerActive;

// Ready for use; path null (or empty) for no report file, else the report's path (a name
// without a folder goes to the save area) written every interval seconds and at shutdown.
void Profiler_Create(Profiler* p, const char* dumpPath, int64_t intervalSeconds, bool newFormat);
void Profiler_Begin(Profiler* p, int32_t kind, int32_t id);
void Profiler_End(Profiler* p);  // an end without a begin changes nothing
void Profiler_BeginStep(Profiler* p);
void Profiler_EndStep(Profiler* p);
void Profiler_BeginFrame(Profiler* p);
void Profiler_EndFrame(Profiler* p);
// The overhead of the frame that ended last, once: the frame pacing leaves it out of the
// frame's time so that profiling does not shorten the wait.
int64_t Profiler_TakeOverhead(Profiler* p);
void Profiler_SetPaused(Profiler* p, bool paused);
void Profiler_SetEnabled(Profiler* p, bool enabled);
// The status reply's profiler data as little-endian words (appended); then everything is
// counted afresh.
void Profiler_WriteForDebugger(Profiler* p, std::vector<uint32_t>* words);
// At shutdown: the report, in dump mode.
void Profiler_Dump(Profiler* p);
// The report file now; false when it could not be opened.
bool Profiler_DumpFile(Profiler* p);
void Profiler_Destroy(Profiler* p);

// A marker pair around a scope.
class ProfileScope {
 public:
  ProfileScope(int32_t kind, int32_t id) : m_taken(g_ProfilerActive) {
    if (m_taken) Profiler_Begin(&g_Profiler, kind, id);
  }
  ~ProfileScope() {
    if (m_taken) Profiler_End(&g_Profiler);
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  bool m_taken;
};
