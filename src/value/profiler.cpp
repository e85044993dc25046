// The profiler: markers, the call tree, the debugger's figures and the report file.
#include "value/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/reach.h"
#include "platform/save_area.h"
#include "value/builtin_table.h"
#include "value/code.h"
#include "value/game_header.h"

// Turns nested begin and end markers into timed figures and sends them out as debugger words or a
// text report. Profiler_Create must come first, as it makes the root node that the markers hang
// from. Profiler_BeginFrame then clears the overhead and any open markers, Profiler_Begin and
// Profiler_End walk down and up the tree, and Profiler_EndFrame adds the frame to the totals.
// Profiler_WriteForDebugger empties the tree and totals once sent, while Profiler_DumpFile leaves
// them to grow.
Profiler g_Profiler;
bool g_ProfilerActive = false;

namespace {

constexpr size_t kInitialNodes = 128;
constexpr size_t kMarkerGrowth = 10;
constexpr size_t kInitialSamples = 32768;
constexpr int32_t kLinuxOsType = 6;
constexpr int32_t kReportLineSize = 1024;
constexpr int64_t kMicrosPerSecond = 1000000;

// Indexed by ProfileStage, so the order here must follow that enum.
constexpr const char* kStageNames[PROFILE_STAGE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

constexpr const char* kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP"};

uint32_t MakeKey(int32_t kind, int32_t id) { return (uint32_t)kind << kProfileKindShift | ((uint32_t)id & kProfileIdMask); }
int32_t KeyKind(uint32_t key) { return (int32_t)(key >> kProfileKindShift); }
int32_t KeyId(uint32_t key) { return (int32_t)(key & kProfileIdMask); }
// Kind 6 with id 21 has the key 0x60000015 and becomes 600021 here.
uint32_t DebugKey(uint32_t key) { return (uint32_t)KeyId(key) + (uint32_t)KeyKind(key) * kProfileDebugKeyStride; }

uint32_t FloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// Markers hold node indices, so they must go together with the nodes. The fresh root takes index
// 0, where current points.
void ResetTree(Profiler* p) {
  p->nodes.clear();
  p->nodes.reserve(kInitialNodes);
  p->nodes.push_back(ProfileNode());
  p->current = 0;
  p->markers.clear();
}

// Only g_Profiler drives the global flag; another Profiler leaves it alone.
void UpdateActive(Profiler* p) { g_ProfilerActive = p == &g_Profiler && p->enabled && !p->paused && p->created; }

// The child of parent with the key, appended as its last child when it has none.
int32_t ChildNode(Profiler* p, int32_t parent, uint32_t key) {
  int32_t last = -1;
  for (int32_t n = p->nodes[parent].firstChild; n >= 0; n = p->nodes[n].nextSibling) {
    if (p->nodes[n].key == key) return n;
    last = n;
  }
  // Growing may move the nodes, so parent, last and the result are indices, not pointers or
  // references.
  if (p->nodes.size() + 1 >= p->nodes.capacity()) p->nodes.reserve(p->nodes.capacity() * 2);
  const int32_t added = (int32_t)p->nodes.size();
  ProfileNode node;
  node.key = key;
  p->nodes.push_back(node);
  if (last >= 0)
    p->nodes[last].nextSibling = added;
  else
    p->nodes[parent].firstChild = added;
  return added;
}

const char* CodeName(Profiler* p, int32_t index) {
  // The names are copied once into the profiler, and the pointer returned points into that cache.
  if (p->codeNames.empty()) {
    const int32_t count = Code_EntryCount();
    p->codeNames.resize(count > 0 ? (size_t)count : 0);
    for (int32_t i = 0; i < count; ++i) {
      CodeEntryInfo info;
      if (Code_GetEntry(i, &info) && info.name) p->codeNames[i] = info.name;
    }
  }
  return index >= 0 && (size_t)index < p->codeNames.size() && !p->codeNames[index].empty() ? p->codeNames[index].c_str()
                                                                                         : "<?>";
}

std::string KeyName(Profiler* p, uint32_t key) {
  const int32_t id = KeyId(key);
  switch (KeyKind(key)) {
    case PROFILE_BUILTIN: {
      BuiltinRecord* record = nullptr;
      BuiltinRoutine routine = nullptr;
      int32_t argCount = 0;
      BuiltinTable_Get(id, &record, &routine, &argCount);
      return record ? record->name : "<?>";
    }
    case PROFILE_CODE: return CodeName(p, id);
    case PROFILE_STAGE: return id < PROFILE_STAGE_COUNT ? std::string("[") + kStageNames[id] + "]" : "<?>";
    default: return "<?>";
  }
}

void WriteLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(FILE* file, const char* format, ...) {
  // A longer line is cut to 1022 characters, without an error.
  char line[kReportLineSize - 1];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(file, "%s\n", line);
}

}  // namespace

void Profiler_Create(Profiler* p, const char* dumpPath, int64_t intervalSeconds, bool newFormat) {
  Reach_Note(REACH_PROFILER_CREATE);
  *p = Profiler();
  p->created = true;
  ResetTree(p);
  p->markers.reserve(kMarkerGrowth);
  p->samples.reserve(kInitialSamples);
  // Only a report path enables the profiler here; without one it stays off until
  // Profiler_SetEnabled and the next frame start.
  if (dumpPath && dumpPath[0]) {
    p->dumpToFile = true;
    p->enabled = true;
    p->dumpInterval = intervalSeconds > 0 ? intervalSeconds : 0;
    // A bare name belongs in the save area; a path with a folder is the user's own choice.
    p->dumpPath = strchr(dumpPath, '/') ? std::string(dumpPath) : std::string(GetSavePrePend()) + dumpPath;
  }
  p->collectForDebugger = !newFormat && !p->dumpToFile;
  UpdateActive(p);
}

void Profiler_Begin(Profiler* p, int32_t kind, int32_t id) {
  const int64_t entered = GetTimeMicros();
  const int32_t node = ChildNode(p, p->current, MakeKey(kind, id));
  p->current = node;
  // Reserving here keeps the growth inside the stretch that is counted as overhead.
  if (p->markers.size() == p->markers.capacity()) p->markers.reserve(p->markers.capacity() + kMarkerGrowth);
  p->markers.push_back({kind, id, node, 0});
  const int64_t now = GetTimeMicros();
  p->overhead += now - entered;
  // The start is set after the overhead has grown, so this marker's own begin is not charged to
  // it. Entered at 1000 and ready at 1003 with no earlier overhead, it starts at 1000.
  p->markers.back().start = now - p->overhead;
}

// Closes the innermost marker whatever its key, so pairs must nest strictly.
void Profiler_End(Profiler* p) {
  if (p->markers.empty()) return;
  const ProfileMarker marker = p->markers.back();
  p->markers.pop_back();
  // Only overhead added since the begin is taken off. With a start of 1000 and an overhead of 3, a
  // nested begin costing 2 makes it 5, and an end at 1050 gives 45.
  const int64_t elapsed = GetTimeMicros() - p->overhead - marker.start;
  if ((size_t)marker.node < p->nodes.size()) {
    ProfileNode& node = p->nodes[marker.node];
    node.calls += 1;
    node.totalTime += (uint64_t)(elapsed > 0 ? elapsed : 0);
    node.frameTime += (uint32_t)(elapsed > 0 ? elapsed : 0);
  }
  // Nodes have no link to their parent, so the way back up is read from the marker below.
  p->current = p->markers.empty() ? 0 : p->markers.back().node;
}

void Profiler_BeginStep(Profiler* p) {
  p->stepStart = GetTimeMicros() - p->overhead;
  Profiler_Begin(p, PROFILE_STAGE, PROFILE_DO_A_STEP);
}

// The marker closes first; the step time then leaves out the overhead of each begin made since
// stepStart, the step's own included.
void Profiler_EndStep(Profiler* p) {
  Profiler_End(p);
  p->lastStepTime = GetTimeMicros() - p->overhead - p->stepStart;
  p->stepTotal += p->lastStepTime;
}

void Profiler_BeginFrame(Profiler* p) {
  if (!p->created) return;
  if (!p->enabled) {
    // Forgetting the wall start keeps the time spent switched off out of wallTotal when profiling
    // resumes.
    p->wallStart = -1;
    UpdateActive(p);
    return;
  }
  UpdateActive(p);
  if (p->paused) {
    p->wallStart = -1;
    return;
  }
  const int64_t now = GetTimeMicros();
  p->inFrame = true;
  p->overhead = 0;
  // Leftover markers have starts worked out against the old overhead, so they cannot outlive its
  // reset.
  p->markers.clear();
  p->current = 0;
  // Wall time runs from one frame start to the next, so it includes the wait between frames that
  // frameTotal leaves out.
  if (p->wallStart >= 0) p->wallTotal += now - p->wallStart;
  p->wallStart = now;
  p->frameStart = now;
}

int64_t Profiler_TakeOverhead(Profiler* p) {
  const int64_t taken = p->handedOverhead;
  p->handedOverhead = 0;
  return taken;
}

void Profiler_EndFrame(Profiler* p) {
  if (!p->created || !p->inFrame) return;
  // Cleared before the enabled test, so that a frame switched off midway does not stay open and
  // hold back the debugger's data.
  p->inFrame = false;
  if (!p->enabled || p->paused) return;
  const int64_t now = GetTimeMicros();
  ++p->frameCount;
  p->handedOverhead = p->overhead;
  const int64_t frameTime = now - p->frameStart - p->overhead;
  p->frameTotal += frameTime;
  // One frame adds three words, then three for each node when there is more than the root: a tree
  // of 3 nodes gives 12 words.
  if (p->collectForDebugger) {
    const uint32_t n = (uint32_t)p->nodes.size();
    p->samples.push_back((uint32_t)frameTime);
    p->samples.push_back((uint32_t)p->lastStepTime);
    p->samples.push_back(n);
    if (n > 1)
      for (ProfileNode& node : p->nodes) {
        p->samples.push_back(DebugKey(node.key));
        p->samples.push_back(node.frameTime);
        // The next sibling is in the high half and the first child in the low half, with -1 as
        // 0xFFFF. Sibling 5 without a child gives 0x0005FFFF.
        p->samples.push_back((uint32_t)node.nextSibling << 16 | ((uint32_t)node.firstChild & 0xFFFF));
        node.frameTime = 0;
      }
  }
  // The first frame only sets the reference time. With an interval of 5, a report is written at
  // the end of the first frame more than 5000000 microseconds after it.
  if (p->dumpToFile && p->dumpInterval > 0) {
    if (p->lastDump < 0) {
      p->lastDump = now;
    } else if (now - p->lastDump > p->dumpInterval * kMicrosPerSecond) {
      Profiler_DumpFile(p);
      p->lastDump = now;
    }
  }
}

void Profiler_SetPaused(Profiler* p, bool paused) {
  p->paused = paused;
  // Switching off takes effect at once, but switching on waits for Profiler_BeginFrame, so that
  // markers resume with a fresh frame start and overhead.
  if (paused && p == &g_Profiler) g_ProfilerActive = false;
}

void Profiler_SetEnabled(Profiler* p, bool enabled) {
  p->enabled = enabled;
  if (!enabled && p == &g_Profiler) g_ProfilerActive = false;
}

void Profiler_WriteForDebugger(Profiler* p, std::vector<uint32_t>* words) {
  // A single zero word stands for no data; the figures gathered so far are kept for a later
  // request.
  if (p->inFrame || p->frameCount == 0) {
    words->push_back(0);
    return;
  }
  words->push_back((uint32_t)p->frameCount);
  words->push_back(FloatBits((float)((double)p->frameTotal / 1000.0)));
  words->push_back(FloatBits((float)((double)p->stepTotal / 1000.0)));
  words->push_back(FloatBits((float)((double)p->wallTotal / 1000.0)));
  const uint32_t n = (uint32_t)p->nodes.size();
  words->push_back(n);
  if (n >= 2)
    for (const ProfileNode& node : p->nodes) {
      words->push_back(DebugKey(node.key));
      words->push_back((uint32_t)node.calls);
      words->push_back((uint32_t)node.totalTime);
      words->push_back((uint32_t)node.firstChild);
      words->push_back((uint32_t)node.nextSibling);
    }
  // The word 1 announces the per-frame samples that follow, and 0 says there are none.
  if (p->collectForDebugger) {
    words->push_back(1);
    words->insert(words->end(), p->samples.begin(), p->samples.end());
    p->samples.clear();
  } else {
    words->push_back(0);
  }
  p->frameCount = 0;
  p->frameTotal = 0;
  p->stepTotal = 0;
  p->wallTotal = 0;
  // The samples refer to nodes by index, so they are sent and cleared before the tree is numbered
  // anew.
  ResetTree(p);
}

void Profiler_Dump(Profiler* p) {
  Reach_Note(REACH_PROFILER_DUMP);
  if (p->created && p->dumpToFile) Profiler_DumpFile(p);
}

bool Profiler_DumpFile(Profiler* p) {
  g_pReleaseConsole->Output("Dumping profile data to %s\n", p->dumpPath.c_str());
  FILE* file = fopen(p->dumpPath.c_str(), "w");
  if (!file) {
    g_pReleaseConsole->Output("...FAILED to open file\n");
    return false;
  }
  struct Merged {
    uint64_t calls = 0;
    uint64_t time = 0;
  };
  std::map<uint32_t, Merged> merged;
  // Skips the root, which no marker ever times. A key found under several parents becomes one row,
  // with its calls and times added up.
  for (size_t i = 1; i < p->nodes.size(); ++i) {
    Merged& m = merged[p->nodes[i].key];
    m.calls += p->nodes[i].calls;
    m.time += p->nodes[i].totalTime;
  }
  std::vector<std::pair<uint32_t, Merged>> sorted(merged.begin(), merged.end());
  // The map hands the keys over in ascending order, and the stable sort keeps that order among
  // equal times.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.time > b.second.time; });
  const char* game = g_GameHeader.projectName ? g_GameHeader.projectName : g_GameHeader.displayName;
  const int32_t os = kLinuxOsType;
  const int32_t platforms = (int32_t)(sizeof kPlatformNames / sizeof kPlatformNames[0]);
  WriteLine(file, "%s (%s)", game ? game : "", os < platforms ? kPlatformNames[os] : "?");
  // Counting at least one frame avoids a division by zero when the report is written before any
  // frame has ended.
  const double frames = p->frameCount > 0 ? (double)p->frameCount : 1.0;
  WriteLine(file, "%-30s %d", "Frame Count:", p->frameCount);
  WriteLine(file, "%-30s %d", "Frame total ms:", (int)(p->frameTotal / 1000));
  WriteLine(file, "%-30s %.2f", "Average frame time(ms):", (double)p->frameTotal / 1000.0 / frames);
  WriteLine(file, "%-30s %.2f", "Average step time(ms):", (double)p->stepTotal / 1000.0 / frames);
  WriteLine(file, "%s", "");
  WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  for (const auto& [key, m] : sorted) {
    const double calls = m.calls > 0 ? (double)m.calls : 1.0;
    // A key with 6000 microseconds over 30 calls in 10 frames shows 0.600, 0.200 and 3.000. Times
    // include nested markers, so the rows overlap and do not add up to the frame total.
    WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", KeyName(p, key).c_str(), (double)m.time * 0.001 / frames,
              (double)m.time * 0.001 / calls, (double)m.calls / frames);
  }
  fclose(file);
  return true;
}

void Profiler_Destroy(Profiler* p) {
  *p = Profiler();
  // The node list is now empty, without even a root, so no marker may be taken until
  // Profiler_Create runs again.
  if (p == &g_Profiler) g_ProfilerActive = false;
}
