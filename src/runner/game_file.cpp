// The game data file container: the size test, the checked chunk walk shared by both
// passes, the pre-pass and the chunk dispatcher.
#include "runner/game_file.h"

#include <cstring>

#include "instance/object.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "runner/asset.h"
#include "runner/audio_hooks.h"
#include "runner/language.h"
#include "runner/load_game.h"
#include "runner/object_chunk.h"
#include "runner/options.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/tags.h"
#include "runner/timeline.h"
#include "value/code.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/variables.h"
#include "vm/exec.h"
#include "vm/script.h"

namespace {

// An options chunk of another layout version is ignored; it does not fail the load.
bool ReadOptions(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (!Options_ReadChunk(body, length, base)) g_pDebugConsole->Output("Options chunk of an unknown version ignored\n");
  return true;
}

enum class Handling { Read, Ignore, NotYet, NineSlice, Audio, Installed };

struct ChunkHandler {
  char tag[5];
  Handling handling;
  ChunkReader reader;
};

// The sound chunks reach the audio subsystem only while the game enables audio.
bool ReadAudioChunk(const uint8_t* chunk, const uint8_t* body, uint32_t length) {
  if (!g_Options.audioEnabled) return true;
  const RunnerAudioHooks& hooks = Runner_AudioHooks();
  auto reader = memcmp(chunk, "SOND", 4) == 0   ? hooks.readSounds
                : memcmp(chunk, "AUDO", 4) == 0 ? hooks.readAudio
                                                : hooks.readGroups;
  return reader ? reader(body, length, g_GameData.base) : true;
}

// Chunks whose readers belong to later steps are listed as NotYet: logged and skipped.
// Installed chunks are read by a module above the loader, which installs its reader at
// start-up; until it has, they are skipped as NotYet.
const ChunkHandler kHandlers[] = {
    {"ACRV", Handling::Installed, nullptr},    {"AGRP", Handling::Audio, nullptr},
    {"AUDO", Handling::Audio, nullptr},    {"BGND", Handling::Installed, nullptr},
    {"CODE", Handling::Read, Code_ReadChunk}, {"DAFL", Handling::Ignore, nullptr},
    {"EMBI", Handling::Installed, nullptr},    {"EXTN", Handling::Installed, nullptr},
    {"FONT", Handling::Installed, nullptr},    {"FUNC", Handling::Read, Func_ReadChunk},
    {"GEN7", Handling::Read, nullptr},      {"GEN8", Handling::Read, nullptr},
    {"GENL", Handling::Read, nullptr},      {"GLOB", Handling::Read, GlobalInit_ReadChunk},
    {"GMEN", Handling::Read, GameEnd_ReadChunk}, {"HELP", Handling::Ignore, nullptr},
    {"LANG", Handling::Read, Language_ReadChunk}, {"NINE", Handling::NineSlice, nullptr},
    {"OBJT", Handling::Read, Object_ReadChunk}, {"OPTN", Handling::Read, ReadOptions},
    {"PATH", Handling::Read, Path_ReadChunk}, {"PSPS", Handling::Ignore, nullptr},
    {"RASP", Handling::Ignore, nullptr},    {"ROOM", Handling::Read, Room_ReadChunk},
    {"SCPT", Handling::Read, Script_ReadChunk},    {"SEQN", Handling::Installed, nullptr},
    {"SHDR", Handling::Installed, nullptr},    {"SOND", Handling::Audio, nullptr},
    {"SPRT", Handling::Installed, nullptr},    {"STAT", Handling::Ignore, nullptr},
    {"STRG", Handling::Ignore, nullptr},    {"TAGS", Handling::Read, Tags_ReadChunk},
    {"TGIN", Handling::Installed, nullptr},    {"TMLN", Handling::Read, TimeLine_ReadChunk},
    {"TPAG", Handling::Installed, nullptr}, {"TXTR", Handling::Installed, nullptr},
    {"VARI", Handling::Ignore, nullptr},
};

bool IsHeaderTag(const uint8_t* tag) {
  return memcmp(tag, "GEN8", 4) == 0 || memcmp(tag, "GEN7", 4) == 0 || memcmp(tag, "GENL", 4) == 0;
}

// The tag as text; bytes that are not printable show as '?' so a damaged file logs cleanly.
void TagText(const uint8_t* tag, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = (tag[i] >= 0x20 && tag[i] < 0x7F) ? (char)tag[i] : '?';
  out[4] = 0;
}

// The size test and the chunk bounds: after this every chunk header and body lies inside
// the image.
bool CheckContainer(const uint8_t* image, uint32_t size) {
  if (!image || size <= 8) return GameFile_Fail("the file holds no chunks (%u bytes)", size);
  uint32_t declared;
  memcpy(&declared, image + 4, 4);
  if (declared != size - 8)
    return GameFile_Fail("the container length %u does not match the file (%u bytes)", declared, size);
  for (uint32_t p = 8; p < size;) {
    if (size - p < 8) return GameFile_Fail("a chunk header at %u runs past the end of the file", p);
    uint32_t length;
    memcpy(&length, image + p + 4, 4);
    if (length > size - p - 8) {
      char tag[5];
      TagText(image + p, tag);
      return GameFile_Fail("chunk %s at %u claims %u bytes, the file holds %u", tag, p, length, size - p - 8);
    }
    p += 8 + length;
  }
  return true;
}

uint32_t ChunkLength(const uint8_t* chunk) {
  uint32_t length;
  memcpy(&length, chunk + 4, 4);
  return length;
}

bool PrePassChunk(const uint8_t* chunk, uint32_t length) {
  const uint8_t* body = chunk + 8;
  if (IsHeaderTag(chunk)) {
    g_pDebugConsole->Output("Get Header Information\n");
    g_GameHeader.gen8 = memcmp(chunk, "GEN8", 4) == 0;
    return Header_PrePass(body, length);
  }
  bool code = memcmp(chunk, "CODE", 4) == 0, strings = memcmp(chunk, "STRG", 4) == 0;
  bool variables = memcmp(chunk, "VARI", 4) == 0;
  if (!code && !strings && !variables) return true;
  if (!g_GameData.header) {
    char tag[5];
    TagText(chunk, tag);
    return GameFile_Fail("chunk %s comes before the game header", tag);
  }
  if (code) {
    g_pDebugConsole->Output("Code_Load()\n");
    return Code_PrePass(body, length);
  }
  if (strings) {
    g_pDebugConsole->Output("ID_STRG\n");
    return Strings_PrePass(body, length);
  }
  g_pDebugConsole->Output("VARI_Load()\n");
  return VARI_Load(body, length, g_GameData.base);
}

struct InstalledReader {
  char tag[5];
  ChunkReader reader = nullptr;
  void (*reset)() = nullptr;
  bool (*check)() = nullptr;
};
// Resets and checks run in this order: sprites before backgrounds, both before the texture
// page items they point into are forgotten.
InstalledReader s_Installed[] = {{"SPRT"}, {"BGND"}, {"TPAG"}, {"TXTR"}, {"EMBI"}, {"TGIN"},
                                 {"ACRV"}, {"EXTN"}, {"FONT"}, {"SEQN"}, {"SHDR"}};

InstalledReader* FindInstalled(const void* tag) {
  for (InstalledReader& r : s_Installed)
    if (memcmp(r.tag, tag, 4) == 0) return &r;
  return nullptr;
}

// Answers false for a failed reader; an unknown tag only clears *known.
bool DispatchChunk(const uint8_t* chunk, uint32_t length, bool* known) {
  char tag[5];
  TagText(chunk, tag);
  const uint8_t* body = chunk + 8;
  for (const ChunkHandler& h : kHandlers) {
    if (memcmp(chunk, h.tag, 4) != 0) continue;
    switch (h.handling) {
      case Handling::Ignore: return true;
      case Handling::Installed:
        if (const InstalledReader* installed = FindInstalled(chunk); installed && installed->reader)
          return installed->reader(body, length, g_GameData.base);
        [[fallthrough]];
      case Handling::NotYet: g_pDebugConsole->Output("Chunk %s has no reader yet, skipped\n", tag); return true;
      case Handling::NineSlice: g_pReleaseConsole->Output("Nine-slice resource type not handled yet\n"); return true;
      case Handling::Audio: return ReadAudioChunk(chunk, body, length);
      case Handling::Read:
        if (IsHeaderTag(chunk)) return ReadGEN8(body, length);
        return h.reader(body, length, g_GameData.base);
    }
  }
  int32_t value;
  memcpy(&value, chunk, 4);
  g_pReleaseConsole->Output("unknown Chunk %s:%d\n", tag, value);
  *known = false;
  return true;
}

void ResetResourceTables() {
  Options_Reset();
  Language_Reset();
  Tags_Reset();
  Script_Init();
  Object_InitTable();
  TimeLine_Reset();
  for (const InstalledReader& r : s_Installed)
    if (r.reset) r.reset();
  Path_FreeAll();
  Room_InitGlobals();
  if (g_GameData.newFormat && Room_CameraHooks().gameLoading) Room_CameraHooks().gameLoading();
}

// The code objects built while the chunks are read take their bytecode from the CODE table
// found by the pre-pass (and their source texts and line tables from the debug file).
void SetCodeSource(uint8_t* image, uint32_t size) {
  CodeSource source;
  source.image = image;
  source.imageSize = size;
  if (g_GameData.codeTable) {
    source.chunk = g_GameData.codeTable - 4;
    source.chunkLength = 4 + 4 * g_GameData.codeCount;
  }
  source.newLayout = g_GameData.bytecodeVersion >= 15;
  Loader_FillCodeSource(&source);
  Code_SetSource(source);
}

// The global object: slots for every variable name, the root container of the objects the
// runner keeps outside script values, and the collector's thread.
void CreateGlobalObject() {
  int32_t slots = g_GameData.instanceVariableCount > g_GameData.globalVariableCount ? g_GameData.instanceVariableCount
                                                                                     : g_GameData.globalVariableCount;
  GlobalObject = KXObjectBase_Alloc((uint32_t)slots, VALUE_UNSET, 0);
  GlobalRoots_Create();
  GC_AddToRememberedSet(4, GlobalObject);
  GC_StartThread();
}

}  // namespace

void GameFile_InstallReader(const char* tag, ChunkReader reader, void (*reset)(), bool (*check)()) {
  InstalledReader* r = FindInstalled(tag);
  RUNNER_ASSERT(r);
  if (r) r->reader = reader, r->reset = reset, r->check = check;
}

bool PrePassGameData(uint8_t* image, uint32_t size) {
  GameData_Reset();
  GameFile_ClearLastError();  // the message is this load's
  g_GameData.base = image;
  g_GameData.size = size;
  if (!CheckContainer(image, size)) return false;
  for (uint32_t p = 8; p < size;) {
    uint32_t length = ChunkLength(image + p);
    if (length != 0 && !PrePassChunk(image + p, length)) return false;
    p += 8 + length;
  }
  if (!g_GameData.header) return GameFile_Fail("the file has no game header");
  return true;
}

namespace {

bool ProcessChunksInOldGeneration(uint8_t* image, uint32_t size);

// What the chunks make lives for the run: it is made in the oldest generation, which the
// load leaves also by a runtime error.
struct OldGenerationScope {
  OldGenerationScope() { GC_SetNewObjectGeneration(GC_GENERATIONS - 1); }
  ~OldGenerationScope() { GC_SetNewObjectGeneration(0); }
  OldGenerationScope(const OldGenerationScope&) = delete;
  OldGenerationScope& operator=(const OldGenerationScope&) = delete;
};

}  // namespace

bool ProcessChunks(uint8_t* image, uint32_t size) {
  if (!image) return false;
  OldGenerationScope generation;
  return ProcessChunksInOldGeneration(image, size);
}

namespace {

bool ProcessChunksInOldGeneration(uint8_t* image, uint32_t size) {
  g_pDebugConsole->Output("initialise everything!\n");
  ResetResourceTables();
  CreateGlobalObject();
  if (!CheckContainer(image, size)) return false;
  SetCodeSource(image, size);
  bool known = true;
  for (uint32_t p = 8; p < size;) {
    uint32_t length = ChunkLength(image + p);
    char tag[5];
    TagText(image + p, tag);
    g_pDebugConsole->Output("Process Chunk: %s   %d\n", tag, (int)length);
    MemoryTagPush(tag);
    bool ok = length == 0 || DispatchChunk(image + p, length, &known);
    MemoryTagPop();
    if (!ok) return false;
    p += 8 + length;
  }
  if (!known) return false;
  if (!g_GameData.header) return GameFile_Fail("the file has no game header");
  for (const InstalledReader& r : s_Installed)
    if (r.check && !r.check()) return false;
  if (RoomOrder_Count() == 0) return GameFile_Fail("the game has no room to start in");
  // A game without a room table (a bare image of chunks) is left to its room order; in one
  // with a table, an entry at offset 0 is an empty slot, which no room order may name.
  for (int32_t i = 0; i < RoomOrder_Count() && Room_Count() > 0; ++i) {
    int32_t room = RoomOrder_Get(i);
    if (Room_Exists(room)) continue;
    if (room >= 0 && room < Room_Count())
      return GameFile_Fail("the room order names room %d, whose entry points at the start of the file", room);
    return GameFile_Fail("the room order names room %d, which the game does not have", room);
  }
  Room_KeepNewIdsAboveRecords();
  if (!Code_ValidateAll()) return false;
  // every table is filled now; only games with object semantics have the object
  if (g_GameHeader.flags & kHeaderFlagObjectSemantics) JS_BuildResourceObject();
  return true;
}

bool InImage(const char* text) {
  const uint8_t* p = (const uint8_t*)text;
  return p && g_GameData.base && p >= g_GameData.base && p < g_GameData.base + g_GameData.size;
}

// The header's texts that point into the image go with it: the image may be freed next.
void ForgetHeaderTexts() {
  const GameHeaderValues defaults;
  GameHeaderValues& h = g_GameHeader;
  if (InImage(h.configName)) h.configName = defaults.configName;
  if (InImage(h.displayName)) h.displayName = defaults.displayName;
  if (InImage(h.projectName)) {
    h.projectName = defaults.projectName;
    LoadSave_SetProjectName(h.projectName);
  }
}

}  // namespace

void GameData_Reset() {
  ForgetHeaderTexts();
  MemoryManager::Free(g_GameData.textureMap);
  CodeBlobs_Free();
  VM_ForgetConstantStrings();
  g_GameData = GameDataImage();
}
