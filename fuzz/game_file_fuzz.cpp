// libFuzzer target: both loader passes over an arbitrary file. Names resolve through a
// small fixed table so that inputs reach the fix-ups and the code walk, whose fast form is
// checked against the ordered one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "instance/instance.h"
#include "lang/js_global.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/object.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "value/code.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/script.h"

namespace {

bool Function(const char* name, int32_t* id) {
  *id = strcmp(name, "show_debug_message") == 0 ? 0 : strcmp(name, "game_end") == 0 ? 1 : -1;
  return *id >= 0;
}
int32_t Variable(const char*, int32_t, int32_t index) { return index == -6 ? 0 : index + 100000; }
int32_t OldVariable(const char*) { return 100000; }
void Init(int32_t, int32_t) {}
bool CallId(int32_t id) { return id >= 0; }
const GameFileNames kNames = {Init, Variable, OldVariable, Function, CallId};

// Everything a load made, as the runner frees a game before the next, so that inputs do not
// pile up (the fuzzer watches for leaks).
void FreeTheGame() {
  GC_StopThread();
  Room_FreeAll();
  CInstance_FreeAll();
  Object_FreeEventLists();
  Object_FreeAll();
  TimeLine_FreeAll();
  Script_Free();
  GC_RunDisposeQueueAndFree();
  GC_CollectAll();
  JS_ForgetStandardObjects();
  GameData_Reset();
  Code_ClearSource();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (MemoryManager::Init(), GameFile_SetNames(&kNames), true);
  (void)ready;
  if (size > (1u << 24)) return 0;
  std::vector<uint8_t> image(data, data + size);  // the loader patches its image
  uint8_t* base = image.empty() ? nullptr : image.data();
  if (PrePassGameData(base, (uint32_t)size)) {
    ProcessChunks(base, (uint32_t)size);
    // The code table passed the pre-pass: the fast walk must agree with its reference.
    if (Code_ValidateAll() != Code_ValidateOrdered()) __builtin_trap();
  }
  FreeTheGame();
  return 0;
}
