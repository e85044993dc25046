// libFuzzer target: the load path of saved games. A small game (two rooms, one persistent,
// with layers, instances, a deactivated one and a global) is built and played once; each
// input is queued as a saved game and applied as the frame step applies it, after the game
// has been put back to its own save. A load that passes must leave sound instance lists,
// layers and collector; one that is refused must leave every room and instance where it
// was. Seeds: fuzz/save_corpus, saves of this game (one with a global holding structs);
// FUZZ_GAME_LOAD_SEEDS=FOLDER writes them there again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "app/game_save.h"
#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "gamebuild.h"
#include "input/virtual_buttons.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "layer/layer.h"
#include "linux/command_line.h"
#include "linux/startup.h"
#include "platform/memory.h"
#include "runner/activation.h"
#include "runner/commands.h"
#include "runner/game_file.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

const char kGame[] = R"(.game name=savefuzz format=2 speed=0
.sprite spr w=16 h=16 frames=-1
.object a
.event create
    push.i 7
    pop.v.i global.g
.object b persistent=1
.room r0
.layer Main kind=instances depth=0
.instance a x=0 y=0 id=100001
.instance a x=10 y=0 id=100002
.instance b x=20 y=0 id=100003
.layer Art kind=assets depth=50
.spriteelem s1 index=0 x=4 y=4
.layer Back kind=background depth=100 sprite=-1 colour=0xFF603020
.room r1 persistent=1
.layer Main kind=instances depth=0
.instance a x=5 y=5 id=100004
)";

// The report the runner would show before ending the process: the load goes on.
void TakeTheReport(const RValue*) {}

std::vector<uint8_t> s_Image;  // the game's image lives for the run
std::vector<uint8_t> s_Save;   // the game's own save

// Queues exactly these bytes and applies them.
bool Apply(const uint8_t* data, size_t size) {
  int32_t id = Buffer_Create((int32_t)size, BUFFER_FIXED, 1);
  IBuffer* b = Buffer_GetByIndex(id);
  if (size) memcpy(b->m_data, data, size);
  bool ok = false;
  try {
    ok = Game_QueueLoadFromBuffer(id) && Game_ApplyQueuedLoad();
  } catch (const KXVLLException&) {  // a damaged global count raises its runtime error
  }
  Buffer_Free(id);
  return ok;
}

// The rooms and instances by identity, for the refused loads.
std::string Describe() {
  std::ostringstream out;
  out << g_RoomIndex << " " << g_RunRoom << " " << g_RunState.score << " " << InstanceMap_Count();
  for (int32_t i = 0; i < Room_LiveCount(); ++i) {
    CRoom* room = Room_GetLive(i);
    out << "|" << room;
    if (!room) continue;
    out << " " << room->layerCount;
    for (CInstance* head : {room->firstActive, room->firstDeactivated})
      for (CInstance* n = head; n; n = n->roomNext) out << " " << n << "/" << n->id;
  }
  return out.str();
}

void Check(bool sound) {
  if (!sound) __builtin_trap();
}

void SaveTo(std::vector<uint8_t>* bytes) {
  int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
  Check(Game_SaveToBuffer(id));
  IBuffer* b = Buffer_GetByIndex(id);
  bytes->assign(b->m_data, b->m_data + b->m_position);
  Buffer_Free(id);
}

// The global holding structs: [t, u, t], t holding itself, u and a text, u a number.
void SaveWithStructs(std::vector<uint8_t>* bytes) {
  KXObjectBase* u = JS_NewLiteralStruct();
  KXObjectBase_AddReal(u, "hp", 30, JS_FLAGS_ALL);
  KXObjectBase* t = JS_NewLiteralStruct();
  KXObjectBase_AddObject(t, "self", t, JS_FLAGS_ALL);
  KXObjectBase_AddObject(t, "unit", u, JS_FLAGS_ALL);
  KXObjectBase_AddString(t, "name", "tower", JS_FLAGS_ALL);
  RValue list;
  RValue_SetUndefined(&list);
  RValue_SetArray(&list, RefArray_New());
  RefArray_SetLength(list.arr, 3);
  for (int32_t i = 0; i < 3; ++i) list.arr->m_items[i] = JS_ObjectValue(i == 1 ? u : t);
  RValue_Assign(KXObjectBase_GetCell(GlobalObject, VARID_NAMED_BASE), &list);
  RValue_Release(&list);
  SaveTo(bytes);
}

void WriteSeed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = std::string(folder) + "/" + name;
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

bool Setup() {
  MemoryManager::Init();
  InitModules();
  g_CmdOptions.headless = true;
  g_CmdOptions.noAudio = true;
  g_FrameSleepEnabled = false;
  VM_SetUnhandledExceptionHook(TakeTheReport);
  IO_AllocVirtualButtons();
  uint8_t twoButtons[8 + 2 * 44] = {0x54, 0x03, 0, 0, 2};  // two free slots: a short block
  IBuffer block;
  block.InitFromMemory(twoButtons, (int32_t)sizeof twoButtons, BUFFER_FIXED, 1, false);
  Check(IO_ReadVirtualButtons(&block));
  gamebuild::Output out;
  std::string error;
  Check(gamebuild::Build(kGame, ".", gamebuild::Damage::None, &out, &error));
  s_Image = out.game;
  Check(PrePassGameData(s_Image.data(), (uint32_t)s_Image.size()) && ProcessChunks(s_Image.data(), (uint32_t)s_Image.size()));
  VariableSetFlags_Init();
  VariableSetFlags_Resize(64);  // the 10000 flags of a new game would make every seed 40 kB
  Check(PrepareGame());
  Run_Start();
  MainLoopIteration();
  // Both rooms live, the persistent one left behind with its instance, one instance asleep.
  Command_RoomGoto(1);
  MainLoopIteration();
  Command_RoomGoto(0);
  MainLoopIteration();
  Activation_DeactivateObject(100002, nullptr, nullptr);
  MainLoopIteration();
  g_RunState.score = 1234;
  SaveTo(&s_Save);
  if (const char* folder = getenv("FUZZ_GAME_LOAD_SEEDS")) {
    WriteSeed(folder, "two_rooms.sav", s_Save);
    std::vector<uint8_t> twice = s_Save;  // two saves in one buffer: the first is loaded
    twice.insert(twice.end(), s_Save.begin(), s_Save.end());
    WriteSeed(folder, "appended.sav", twice);
    Command_RoomGoto(1);
    MainLoopIteration();
    std::vector<uint8_t> inRoom1;
    SaveTo(&inRoom1);
    WriteSeed(folder, "in_second_room.sav", inRoom1);
    std::vector<uint8_t> structs;
    SaveWithStructs(&structs);
    WriteSeed(folder, "structs.sav", structs);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  Check(Apply(s_Save.data(), s_Save.size()));
  std::string before = Describe();
  bool loaded = Apply(data, size);
  if (!loaded) Check(Describe() == before);
  Check(Room_ValidateInstanceLists(g_RunRoom, nullptr, 0) == 0);
  for (int32_t i = 0; i < Room_LiveCount(); ++i) Check(Layer_ValidateRoom(Room_GetLive(i), nullptr, 0) == 0);
  Check(GC_Validate(nullptr, 0) == 0);
  g_VMErrorSeen = g_VMErrorQuiet = g_ErrorEndedGame = false;
  return 0;
}
