// The miscellaneous built-ins that talk to the developer and to the collector:
// show_debug_message, show_debug_overlay, debug_event, debug_get_callstack and the gc_
// family; and the registrar of the miscellaneous group, which also enters the window
// handle, GIF export, variable-by-name and clipboard built-ins in their places.
#include "debugger/debug_builtins.h"

#include <cstring>

#include "audio/emitter.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "extension/external_builtins.h"
#include "graphics/debug_overlay.h"
#include "graphics/gif_export.h"
#include "graphics/window_builtins.h"
#include "instance/instance_lists.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/console.h"
#include "platform/debug_messages.h"
#include "platform/memory.h"
#include "runner/event.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "sprite/sprite.h"
#include "stdlib/date.h"
#include "stdlib/variable_builtins.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/plain_object.h"
#include "vm/call.h"
#include "vm/variable_access.h"

namespace {

// The most bytes of a long debug message that go to the console in one call. It is cast to int for
// the "%.*s" precision, so it has to stay within int.
constexpr size_t kPiece = 1023;

// True only for a new-format game whose debug byte is 0; for an older format the byte is not
// consulted. It decides whether message text also goes to Debug_AddMessage, besides the console or
// trace.
bool DebuggerWanted() { return g_GameHeader.newFormat && g_GameHeader.debugByte == 0; }

// A string argument is printed from its own storage, while any other kind is first turned into
// text in a buffer this function must free. No argument, or a null text, prints an empty line.
void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = argc > 0 ? &args[0] : nullptr;
  char* converted = nullptr;
  const char* text = "";
  if (v && RValue_Kind(v) == VALUE_STRING) {
    text = RValue_Text(v) ? RValue_Text(v) : "";
  } else if (v) {
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValueToString(&cursor, &converted, &capacity, v);
    text = converted ? converted : "";
  }
  size_t length = strlen(text);
  // Text of up to 1024 bytes goes out whole. A longer one is cut: 2500 bytes make two pieces of
  // 1023 without a line break, then the last 454 with one. The loop stops while 1 to 1023 bytes
  // remain, so the final piece is never empty and the message ends in a single line break.
  if (length > 1024) {
    const char* p = text;
    for (; length - (size_t)(p - text) > kPiece; p += kPiece) g_pReleaseConsole->Output("%.*s", (int)kPiece, p);
    g_pReleaseConsole->Output("%s\n", p);
  } else {
    g_pReleaseConsole->Output("%s\n", text);
  }
  // Passes the text uncut, and has to come before the free below because text may point into
  // converted.
  if (DebuggerWanted()) Debug_AddMessage(DEBUG_MESSAGE_OUTPUT, "%s", text);
  // Still null when the argument was a string, whose text is not this function's to free.
  MemoryManager::Free(converted);
}

// Changes the FPS bit alone, so other overlay flags keep their state.
void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  if (KXGB(args, 0))
    g_DebugOverlayFlags |= DEBUG_OVERLAY_FPS;
  else
    g_DebugOverlayFlags &= ~(uint32_t)DEBUG_OVERLAY_FPS;
}

void LogResourceCounts() {
  tagIConsole& log = *g_pReleaseConsole;
  log.Output("Resource Counts\n");
  // buffers and fonts report no counts yet
  log.Output("DS Lists: %d\n", DsList_CountLive());
  log.Output("DS Maps: %d\n", DsMap_CountLive());
  log.Output("DS Queues: %d\n", g_DsQueues.CountLive());
  log.Output("DS Grids: %d\n", g_DsGrids.CountLive());
  log.Output("DS Priority: %d\n", g_DsPriorities.CountLive());
  log.Output("DS Stacks: %d\n", g_DsStacks.CountLive());
  log.Output("MP Grids: %d\n", 0);
  // Without a current room the line is left out rather than printed as 0, so the report's length
  // varies.
  if (g_RunRoom) log.Output("Instances: %d\n", InstanceMap_Count());
  log.Output("Sprites: %d\n", SpriteTable_Count());
  log.Output("Surfaces: %d\n", 0);
  log.Output("Paths: %d\n", Path_CountLive());
  log.Output("Buffers: %d\n", 0);
  log.Output("Fonts: %d\n", 0);
  log.Output("Rooms: %d\n", Room_Count());
  log.Output("Timelines: %d\n", TimeLine_Count());
  log.Output("Audio Emitters: %d\n", Audio_CountEmitters());
  log.Output("Particle Systems: %d\n", ParticleSystem_Count());
  log.Output("Particle Types: %d\n", ParticleType_Count());
  log.Output("Particle Emitters: %d\n", ParticleEmitter_LiveCount());
}

// Each command matches by its first n bytes.
struct DebugCommand {
  const char* name;
  // May be shorter than the name: with 6, "DumpMe" is enough for DumpMemory. On and Off pairs need
  // enough bytes to reach the letter where they differ.
  size_t n;
  void (*run)();
};

// Searched from the top, and the first match wins. No entry's compared prefix begins another's, so
// the order is free now; a new entry that breaks this would make it matter.
const DebugCommand kCommands[] = {
    {"DumpMemory", 6, [] { MemoryManager::LogTotal(); }},
    {"CheckGLError", 12, [] {}},
    {"VMTraceOn", 9, [] {}},
    {"VMTraceOff", 10, [] {}},
    {"VMBadRefsIgnore", 15, [] { g_VMBadReferenceMode = true; }},
    {"VMBadRefsCrash", 14, [] { g_VMBadReferenceMode = false; }},
    {"MultithreadGCOn", 15, [] { GC_SetThreadSetting(true); }},
    {"MultithreadGCOff", 15, [] { GC_SetThreadSetting(false); }},
    {"OutputDebugOn", 13, [] {}},
    {"OutputDebugOff", 14, [] {}},
    {"BreakOnError", 12, [] {}},
    {"ResourceCounts", 14, LogResourceCounts},
};

// The text is traced and offered to the debugger whether or not it names a command.
void F_DebugEvent(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* t = KXGS(args, 0);
  if (!t) t = "";
  TraceEvent("%s", t);
  for (const DebugCommand& c : kCommands) {
    // Case counts and trailing text is ignored: "ResourceCounts now" runs the report,
    // "resourcecounts" does not. Empty text matches nothing, as each n is above 0.
    if (strncmp(t, c.name, c.n) == 0) {
      c.run();
      break;
    }
  }
  if (DebuggerWanted()) Debug_AddMessage(DEBUG_MESSAGE_OUTPUT, "%s", t);
}

void F_GcCollect(RValue&, CInstance*, CInstance*, int32_t, RValue*) { GC_Request(); }
void F_GcEnable(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { GC_SetEnabled(KXGB(args, 0)); }
void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // What result held is released before it is overwritten, or that hold would be lost.
  RValue_Release(&result);
  RValue_SetReal(&result, GC_IsEnabled() ? 1.0 : 0.0);
}

// Builds a new struct on each call from one snapshot of the statistics, so its members agree with
// each other.
void F_GcGetStats(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  GCStats stats = GC_GetStats();
  KXObjectBase* o = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
  SetupPlainObject(o);
  RValue_Release(&result);
  result.obj = o;
  result.flags = 0;
  result.kind = VALUE_OBJECT;
  // The touched, collected and traversal figures read 0 unless a collection of a valid generation
  // ran this frame. The remaining members are given as they stand, so a generation of -1 zeroes
  // those three yet still shows as -1 in generation_collected.
  bool fresh = stats.collectedThisFrame && stats.generationCollected >= 0 && stats.generationCollected < GC_GENERATIONS;
  KXObjectBase_AddReal(o, "objects_touched", fresh ? stats.touched : 0, 0);
  KXObjectBase_AddReal(o, "objects_collected", fresh ? stats.collected : 0, 0);
  KXObjectBase_AddReal(o, "traversal_time", fresh ? (double)stats.traversalTime : 0, 0);
  KXObjectBase_AddReal(o, "collection_time", stats.lastBatchTime, 0);
  KXObjectBase_AddReal(o, "gc_frame", stats.gcFrame, 0);
  KXObjectBase_AddReal(o, "generation_collected", stats.generationCollected, 0);
  KXObjectBase_AddReal(o, "num_generations", GC_GENERATIONS, 0);
  RefDynamicArrayOfRValue* counts = RefArray_New();
  // The length is set first because the loop writes straight into m_items; index g holds
  // generation g's count.
  RefArray_SetLength(counts, GC_GENERATIONS);
  for (int32_t g = 0; g < GC_GENERATIONS; ++g) RValue_SetReal(&counts->m_items[g], stats.objectsPerGeneration[g]);
  RValue array;
  RValue_SetArray(&array, counts);
  KXObjectBase_AddRValue(o, "num_objects_in_generation", &array, 0);
  RValue_Release(&array);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  int64_t micros = KXGI64(args, 0);
  // Negative times become 0, so -5 sets 0.
  GC_SetTargetFrameTime(micros < 0 ? 0 : micros);
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  RValue_SetInt64(&result, GC_GetTargetFrameTime());
}

const BuiltinRow kDebugRows[] = {
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0},
};

// Kept apart from kDebugRows because these are entered for new-format games only.
const BuiltinRow kGcRows[] = {
    {"gc_collect", F_GcCollect, 0},
    {"gc_enable", F_GcEnable, 1},
    {"gc_is_enabled", F_GcIsEnabled, 0},
    {"gc_get_stats", F_GcGetStats, 0},
    {"gc_target_frame_time", F_GcTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GcGetTargetFrameTime, 1},
};

}  // namespace

// The game header must be loaded before this runs, since newFormat decides which rows exist: an
// older-format game gets neither the GIF nor the gc_ built-ins. The calls enter their groups in
// sequence, so moving one changes the order of registration.
void Misc_RegisterBuiltins() {
  Event_RegisterBuiltins();
  External_RegisterBuiltins();
  Window_RegisterHandleBuiltins();
  BuiltinTable_AddRows(kDebugRows);
  if (g_GameHeader.newFormat) Gif_RegisterBuiltins();
  VariableByName_RegisterBuiltins();
  if (g_GameHeader.newFormat) BuiltinTable_AddRows(kGcRows);
  Window_RegisterClipboardBuiltins();
  Date_AddBuiltins();
  External_RegisterOptionBuiltins();
}
