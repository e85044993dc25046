// The room tables: the template rooms read from the ROOM chunk with their names, the live
// rooms by index, the copy that makes a live room from a template, and the room built-ins'
// back ends (room_add, room_duplicate, room_assign).
//
// Invariants: the name table always has as many entries as the template table; an empty
// slot has neither room nor name. Every offset, list and record of a ROOM entry is checked
// against the image before it is read; a bad entry fails the load.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "platform/strings.h"
#include "runner/background_hooks.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "runner/sequence_hooks.h"
#include "value/game_data.h"
#include "value/object_container.h"
#include "vm/code_object.h"

namespace {

// Turns the entries of the ROOM chunk into template rooms, builds further rooms by copying one
// into another, and holds the index tables of templates and live rooms. Room_ReadChunk sizes the
// template table and has Room_ParseEntry check and fill one room per entry; Room_CopyFromTemplate
// then copies settings, records, layers and instances, in that order. The two tables and the
// camera hooks are the shared state: views get cameras only if the hooks are installed before the
// chunk is read. Live rooms can borrow a template's records, so they have to be freed before the
// templates.
const char* const kTag = "Files/Room/Room_Main";

// Held by value; a member may be null, so each is tested before it is called.
RoomCameraHooks s_CameraHooks;

// Owns its rooms and its names. A name here is a separate allocation from the room's own name
// field, so each is freed on its own.
struct {
  CRoom** rooms = nullptr;
  char** names = nullptr;
  int32_t count = 0;
} s_Templates;

// Indexed like the template table. A null slot is a room that has no live copy; Room_SetLive
// extends the table when an index lies beyond it.
struct {
  CRoom** rooms = nullptr;
  int32_t count = 0;
} s_Live;

// Leaves s_Templates.count as it is, so the caller must raise it afterwards. Growing from 3 to 5
// allocates six entries and nulls slots 3 and 4; the extra entry means that a table of 0 still
// asks for some memory.
void GrowTemplates(int32_t count) {
  s_Templates.rooms = (CRoom**)MemoryManager::Realloc(s_Templates.rooms, sizeof(CRoom*) * (uint64_t)(count + 1), kTag, __LINE__);
  s_Templates.names = (char**)MemoryManager::Realloc(s_Templates.names, sizeof(char*) * (uint64_t)(count + 1), kTag, __LINE__);
  for (int32_t i = s_Templates.count; i < count; ++i) s_Templates.rooms[i] = nullptr, s_Templates.names[i] = nullptr;
}

// Takes over both pointers: FreeTemplates later deletes the room and gives the name back to the
// memory manager, so the name must have been allocated there. The answer is the count before the
// increment, which is the new room's index.
int32_t AppendTemplate(CRoom* room, char* name) {
  GrowTemplates(s_Templates.count + 1);
  s_Templates.rooms[s_Templates.count] = room;
  s_Templates.names[s_Templates.count] = name;
  return s_Templates.count++;
}

// Callers pass the current template count before appending, so the number equals the index the
// room will get: with 12 templates the name is "__newroom12". The caller owns the result.
char* NewRoomName(int32_t n) {
  char text[32];
  snprintf(text, sizeof text, "__newroom%d", n);
  return String_Duplicate(text);
}

// --- reading a ROOM entry -------------------------------------------------------------------

int32_t I32(uint32_t offset) { return (int32_t)GameData_U32(offset); }
// Reinterprets the bits rather than converting the number: the word 0x3F800000 reads as 1.0. Going
// through memcpy avoids breaking the aliasing rules.
float F32(uint32_t offset) {
  uint32_t v = GameData_U32(offset);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// A list is a count word followed by one image offset per item, so item 2 of a list at 100 has its
// offset stored at 112. Nothing is checked here; the list must have passed Room_CheckList.
uint32_t Item(uint32_t listOffset, uint32_t i) { return GameData_U32(listOffset + 4 + 4 * i); }

// Items beyond the eighth are ignored, and slots without an item keep what Clear left in them. The
// room's width and height must already be set, because stretching divides them by the background's
// size.
void ReadBackgrounds(CRoom* room, uint32_t list, uint32_t count) {
  for (uint32_t i = 0; i < count && i < (uint32_t)kRoomBackgrounds; ++i) {
    uint32_t at = Item(list, i);
    RoomBackground& b = room->backgrounds[i];
    b.visible = GameData_U32(at) != 0;
    b.foreground = GameData_U32(at + 4) != 0;
    b.index = I32(at + 8);
    b.x = (float)I32(at + 12), b.y = (float)I32(at + 16);
    b.htiled = GameData_U32(at + 20) != 0, b.vtiled = GameData_U32(at + 24) != 0;
    b.hspeed = (float)I32(at + 28), b.vspeed = (float)I32(at + 32);
    b.blend = 0xFFFFFF, b.alpha = 1.0f;
    auto size = Runner_BackgroundHooks().size;
    int32_t width, height;
    // A non-zero word at +36 stretches the background over the room: a room 640 wide with a
    // background 320 wide gets an xscale of 2. Without that word, the hook or a known size, the
    // scales stay as they were; the tests below also keep a zero dimension from being a divisor.
    if (!GameData_U32(at + 36) || !size || !size(b.index, &width, &height)) continue;
    if (width >= 1) b.xscale = (float)room->width / (float)width;
    if (height > 0) b.yscale = (float)room->height / (float)height;
  }
}

void ReadViews(CRoom* room, uint32_t list, uint32_t count) {
  for (uint32_t i = 0; i < count && i < (uint32_t)kRoomViews; ++i) {
    uint32_t at = Item(list, i);
    RoomView& v = room->views[i];
    v.visible = GameData_U32(at) != 0;
    v.xview = (float)I32(at + 4), v.yview = (float)I32(at + 8);
    v.wview = (float)I32(at + 12), v.hview = (float)I32(at + 16);
    v.xport = I32(at + 20), v.yport = I32(at + 24), v.wport = I32(at + 28), v.hport = I32(at + 32);
    v.hborder = I32(at + 36), v.vborder = I32(at + 40), v.hspeed = I32(at + 44), v.vspeed = I32(at + 48);
    v.object = I32(at + 52);
    v.angle = 0.0f;
    // Last in the loop, because the hook receives the whole view and all the fields read from the
    // entry have to be in place by then.
    if (g_GameData.newFormat && s_CameraHooks.fromView) v.cameraId = s_CameraHooks.fromView(&v);
  }
}

// Records are copied out of the image; the code words become code-table positions.
void ReadInstances(CRoom* room, uint32_t list, uint32_t count) {
  // With no instances the record pointer stays null, so readers have to go by instanceRecordCount.
  if (count == 0) return;
  room->instanceRecords = (RoomInstanceRecord*)MemoryManager::Alloc(sizeof(RoomInstanceRecord) * (uint64_t)count, "Files/Room/Room_Class", __LINE__, false);
  for (uint32_t i = 0; i < count; ++i) {
    RoomInstanceRecord& r = room->instanceRecords[i];
    memcpy(&r, g_GameData.base + Item(list, i), sizeof r);
    // CheckInstances tests the code words only when the file has code. Without it they are
    // replaced by -1 here, so an unchecked index never reaches the code table.
    int32_t codeIndex = g_GameData.codePresent ? r.creationCode : -1;
    int32_t preIndex = g_GameData.codePresent ? r.preCreationCode : -1;
    // The same word changes meaning here, from an index in the file to the position CodeTable_Add
    // answers. CreateFromRecord later passes it to CodeTable_Get, so a record must go through this
    // step exactly once.
    r.creationCode = CodeTable_Add(codeIndex, 0);
    r.preCreationCode = CodeTable_Add(preIndex, 0);
  }
  room->instanceRecordCount = (int32_t)count;
}

void ReadTiles(CRoom* room, uint32_t list, uint32_t count) {
  // One record more than needed, so an empty list still gets an allocation, unlike the instance
  // records.
  room->tileRecords = (RoomTileRecord*)MemoryManager::Alloc(sizeof(RoomTileRecord) * (uint64_t)(count + 1), "Files/Room/Room_Class", __LINE__, false);
  for (uint32_t i = 0; i < count; ++i) memcpy(&room->tileRecords[i], g_GameData.base + Item(list, i), sizeof(RoomTileRecord));
  room->tileRecordCount = (int32_t)count;
}

// -1 stands for no code. With a codeCount of 10, the values -1 and 0 to 9 pass while -2 and 10
// fail; the sign is tested before the cast, which would turn a negative index into a huge one.
bool CodeIndexValid(int32_t index) { return index == -1 || (index >= 0 && (uint32_t)index < g_GameData.codeCount); }

// An id names one instance: two records of one id would make two instances of which the id
// table could know only one.
bool CheckInstances(uint32_t list, uint32_t count) {
  // Covers one room at a time; the same id in two different rooms is not noticed here.
  std::unordered_set<int32_t> ids;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = Item(list, i);
    // Offsets 16 and 44 are creationCode and preCreationCode in RoomInstanceRecord, and 12 below
    // is the id. They are read from the image because the records have not been copied yet.
    if (g_GameData.codePresent && (!CodeIndexValid(I32(at + 16)) || !CodeIndexValid(I32(at + 44))))
      return GameFile_Fail("instance %u of a room names code it does not have", i);
    if (!ids.insert(I32(at + 12)).second) return GameFile_Fail("instance %u of a room repeats the id %d", i, I32(at + 12));
  }
  return true;
}

}  // namespace

// The count is written only when the whole list has passed, so after a failure it is 0. Success is
// what allows Item and the record copies to read without further checks.
bool Room_CheckList(uint32_t listOffset, uint32_t itemBytes, const char* what, uint32_t* count) {
  *count = 0;
  if (listOffset == 0) return true;
  if (!GameData_HasRange(listOffset, 4)) return GameFile_Fail("a room's %s list lies outside the file", what);
  uint32_t n = GameData_U32(listOffset);
  // Dividing the remaining bytes avoids computing 4 * n, which could wrap. With an image of 1000
  // bytes and a list at 900, 96 bytes follow the count, so at most 24 items pass. The range check
  // above ensures the subtraction cannot go below zero.
  if (n > (g_GameData.size - listOffset - 4) / 4) return GameFile_Fail("a room's %s list claims %u items", what, n);
  for (uint32_t i = 0; i < n; ++i)
    if (!GameData_HasRange(GameData_U32(listOffset + 4 + 4 * i), itemBytes))
      return GameFile_Fail("item %u of a room's %s list lies outside the file", i, what);
  *count = n;
  return true;
}

// Fills the room in two stages: the fixed fields first, then the lists, once all of them have been
// checked. After a failure the room may be partly filled and still has to be deleted by its owner.
bool Room_ParseEntry(CRoom* room, uint32_t at) {
  room->Clear();
  if (!GameData_HasRange(at, 0x58)) return GameFile_Fail("a room entry at %u lies outside the file", at);
  uint32_t flags = GameData_U32(at + 0x24);
  // Rooms whose flags word is above this carry a layer list.
  constexpr uint32_t kFlagsWithoutLayers = 0x1ffff;
  // And above this a sequence list too.
  constexpr uint32_t kFlagsWithoutSequences = 0x2ffff;
  // The entry grows with its flags word: 0x20000 adds the layer list word at 0x58, and 0x30000
  // adds the sequence list word at 0x5C as well. Each extra word gets its own range check, because
  // the first check covers only 0x58 bytes.
  uint32_t layerList = 0, sequenceList = 0, sequenceCount = 0;
  if (flags > kFlagsWithoutLayers) {
    if (!GameData_HasRange(at, 0x5C)) return GameFile_Fail("a room entry at %u lies outside the file", at);
    layerList = GameData_U32(at + 0x58);
  }
  if (flags > kFlagsWithoutSequences) {
    if (!GameData_HasRange(at, 0x60)) return GameFile_Fail("a room entry at %u lies outside the file", at);
    sequenceList = GameData_U32(at + 0x5C);
    if (sequenceList && !GameData_HasRange(sequenceList, 4)) return GameFile_Fail("a room's sequence list lies outside the file");
    sequenceCount = sequenceList ? GameData_U32(sequenceList) : 0;
    // The comparison with size / 4 has to come first, since 4 * sequenceCount wraps in 32 bits:
    // 0x40000001 entries would otherwise ask for only 4 bytes.
    if ((int32_t)sequenceCount > 0 &&
        (sequenceCount > g_GameData.size / 4 || !GameData_HasRange(sequenceList + 4, 4 * sequenceCount)))
      return GameFile_Fail("a room's sequence list of %u entries runs past the end of the file", sequenceCount);
  }
  const char *name, *caption;
  if (!GameData_String(GameData_U32(at), &name) || !GameData_String(GameData_U32(at + 4), &caption)) return false;
  // A missing name becomes an empty string, while a missing caption stays null; code reading the
  // caption has to allow for that.
  room->name = String_Duplicate(name ? name : "");
  room->caption = caption ? String_Duplicate(caption) : nullptr;
  room->width = I32(at + 0x08), room->height = I32(at + 0x0C), room->speed = I32(at + 0x10);
  room->persistent = GameData_U32(at + 0x14) != 0;
  room->colour = GameData_U32(at + 0x18);
  room->showColour = GameData_U32(at + 0x1C) != 0;
  int32_t code = I32(at + 0x20);
  if (g_GameData.codePresent) {
    if (!CodeIndexValid(code)) return GameFile_Fail("room %s names code %d", room->name, code);
    room->creationCodeName = String_Duplicate("");
    room->creationCode = CodeTable_Get(CodeTable_Add(code, 0));
  }
  room->viewsEnabled = (flags & 1) != 0;
  room->clearWindow = (flags & 2) != 0;
  // This bit is inverted: set, it turns the clearing off. A flags word of 5 gives views enabled,
  // clearWindow off and clearDisplayBuffer off.
  room->clearDisplayBuffer = (flags & 4) == 0;
  // With older bytecode these words are not read, and the physics fields keep the values Clear
  // gave them.
  if (g_GameData.bytecodeVersion >= 6) {
    room->hasPhysics = GameData_U32(at + 0x38) != 0;
    // Whole numbers, truncated: stored rooms rely on it. Out of range and NaN saturate.
    auto whole = [](float v) {
      // The tests precede the cast because converting NaN or an out-of-range float to an integer
      // is undefined. The upper test is >= since 2147483647.0f is rounded to 2147483648. Ordinary
      // values drop their fraction: 9.8 becomes 9 and -9.8 becomes -9.
      return std::isnan(v) ? 0 : v >= 2147483647.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : (int32_t)v;
    };
    room->gravityX = whole(F32(at + 0x4C));
    room->gravityY = whole(F32(at + 0x50));
    room->physicsScale = F32(at + 0x54);
    Room_CreatePhysicsWorld(room, nullptr);
  }
  uint32_t backgrounds, views, instances, tiles;
  uint32_t bgList = GameData_U32(at + 0x28), viewList = GameData_U32(at + 0x2C);
  uint32_t instList = GameData_U32(at + 0x30), tileList = GameData_U32(at + 0x34);
  // CheckInstances relies on the instance list having passed Room_CheckList, so the order of these
  // tests matters. All of them run before the first record is copied.
  if (!Room_CheckList(bgList, 40, "background", &backgrounds) || !Room_CheckList(viewList, 56, "view", &views) ||
      !Room_CheckList(instList, 48, "instance", &instances) || !Room_CheckList(tileList, 48, "tile", &tiles) ||
      !CheckInstances(instList, instances) || !Room_LayerHooks().checkList(layerList))
    return false;
  room->hasEntry = true;
  room->ownsRecords = true;
  // The two flags differ for a list that is present but empty: it counts as no instance list, yet
  // as a tile list. CopyRecords goes by these flags when it makes copies.
  room->hasInstanceList = instList != 0 && instances > 0;
  room->hasTileList = tileList != 0;
  ReadBackgrounds(room, bgList, backgrounds);
  ReadViews(room, viewList, views);
  // Writes to the loaded image: an empty instance list has its offset zeroed in the entry, so
  // reading this entry again finds no list at all.
  if (instances == 0 && instList) memset(g_GameData.base + at + 0x30, 0, 4);
  ReadInstances(room, instList, instances);
  ReadTiles(room, tileList, tiles);
  if (layerList) Room_LayerHooks().buildList(room, g_GameData.base + layerList);
  if (sequenceList)
    if (auto addSequences = Runner_SequenceHooks().addSequenceList) addSequences(room, g_GameData.base + sequenceList);
  return true;
}

namespace {

// Null slots need no test, since deleting a null room does nothing. Resetting the pointers and the
// count lets GrowTemplates start again from an empty table.
void FreeTemplates() {
  for (int32_t i = 0; i < s_Templates.count; ++i) {
    delete s_Templates.rooms[i];
    MemoryManager::Free(s_Templates.names[i]);
  }
  MemoryManager::Free(s_Templates.rooms);
  MemoryManager::Free(s_Templates.names);
  s_Templates.rooms = nullptr;
  s_Templates.names = nullptr;
  s_Templates.count = 0;
}

}  // namespace

void Room_InitGlobals() {
  // The templates go before the code table because they hold pointers to code that belongs to it.
  FreeTemplates();
  RoomOrder_Free();
  CodeTable_Free();  // every position it gave out belonged to a template
  Room_LayerHooks().resetIds();
  g_DeletedInstanceCount = 0;
}

// The index of a room is its position in the chunk's table, empty entries included. When an entry
// fails, the rooms read so far stay in the table until the next FreeTemplates.
bool Room_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "ROOM", &table)) return false;
  // Comes after the table has been opened, so a chunk whose table is rejected leaves the previous
  // templates in place.
  FreeTemplates();
  GrowTemplates((int32_t)table.count);
  // The full count is set before any entry is read. That works because GrowTemplates has nulled
  // the slots, so those not yet reached look empty.
  s_Templates.count = (int32_t)table.count;
  // Entries lie anywhere in the image.
  bool read = GameData_ForEachEntry(table, GameDataCursor_Image(0), [](uint32_t i, GameDataCursor entry) {
    // An offset of 0 marks an empty slot; answering true carries on with the next entry.
    if (entry.at == 0) return true;
    auto* room = new CRoom();
    // Stored before parsing, so that a room whose entry fails is still owned by the table and gets
    // freed with it.
    s_Templates.rooms[i] = room;
    if (!Room_ParseEntry(room, entry.at)) return false;
    s_Templates.names[i] = String_Duplicate(room->name);
    return true;
  });
  if (!read) return false;
  if (g_GameData.newFormat && s_CameraHooks.viewsRead) s_CameraHooks.viewsRead();
  return true;
}

void Room_SetCameraHooks(const RoomCameraHooks& hooks) { s_CameraHooks = hooks; }
const RoomCameraHooks& Room_CameraHooks() { return s_CameraHooks; }

bool Room_Prepare() { return true; }

int32_t Room_Count() { return s_Templates.count; }

int32_t Room_CountExisting() {
  int32_t n = 0;
  for (int32_t i = 0; i < s_Templates.count; ++i) n += s_Templates.rooms[i] != nullptr;
  return n;
}

bool Room_Exists(int32_t index) { return index >= 0 && index < s_Templates.count && s_Templates.rooms[index]; }
CRoom* Room_GetTemplate(int32_t index) { return Room_Exists(index) ? s_Templates.rooms[index] : nullptr; }

// The answer points into the name table or at a literal, so the caller must not free it.
const char* Room_GetName(int32_t index) {
  return Room_Exists(index) && s_Templates.names[index] ? s_Templates.names[index] : "<undefined>";
}

// Case matters, and of several rooms with one name the lowest index wins. Empty slots are passed
// over.
int32_t Room_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < s_Templates.count; ++i)
    if (s_Templates.rooms[i] && s_Templates.names[i] && strcmp(s_Templates.names[i], name) == 0) return i;
  return -1;
}

int32_t Room_AddTemplate(CRoom* room, const char* name) { return AppendTemplate(room, String_Duplicate(name)); }

// The counter can only rise here. If it stands at 100 and some template places an instance with id
// 150, it becomes 150 and the next new instance gets 151.
void Room_KeepNewIdsAboveRecords() {
  int32_t last = Room_GetLastInstanceId();
  for (int32_t i = 0; i < s_Templates.count; ++i) {
    const CRoom* room = s_Templates.rooms[i];
    for (int32_t k = 0; room && k < room->instanceRecordCount; ++k) last = std::max(last, room->instanceRecords[k].id);
  }
  Room_SetLastInstanceId(last);
}

// The first copy of the name goes to the table and the second to the room, so that each can free
// its own.
int32_t Room_Add() {
  auto* room = new CRoom();
  room->CreateBlankEntry();
  room->ownsRecords = true;
  char* name = NewRoomName(s_Templates.count);
  room->name = String_Duplicate(name);
  return AppendTemplate(room, name);
}

int32_t Room_Duplicate(int32_t index) {
  CRoom* source = Room_GetTemplate(index);
  if (!source) return -1;
  auto* room = new CRoom();
  // Made before appending, while the count still equals the index the duplicate will get.
  char* name = NewRoomName(s_Templates.count);
  int32_t result = AppendTemplate(room, name);
  // Must be set before the copy: CopyRecords looks at it to decide between duplicating the records
  // and borrowing the source's.
  room->ownsRecords = true;
  Room_CopyFromTemplate(room, source, false, false);
  // The copy has just given the room its source's name, which is replaced by the generated one.
  MemoryManager::Free(room->name);
  room->name = String_Duplicate(name);
  return result;
}

// The destination takes the source's settings and records only; no live instance is made
// inside a room that is not current. The template it replaces is freed.
bool Room_Assign(int32_t destination, int32_t source) {
  // The replacement is completely built before the old template is deleted, so assigning a room to
  // itself works too. The destination keeps its index and its name; the name table is not touched.
  CRoom* from = Room_GetTemplate(source);
  if (!Room_Exists(destination) || !from) return false;
  auto* room = new CRoom();
  room->ownsRecords = true;
  Room_CopyFromTemplate(room, from, false, false);
  MemoryManager::Free(room->name);
  room->name = String_Duplicate(s_Templates.names[destination]);
  delete s_Templates.rooms[destination];
  s_Templates.rooms[destination] = room;
  return true;
}

namespace {

// The two rooms must be different objects: the destination's strings are freed before the source's
// are read.
void CopySettings(CRoom* d, const CRoom* s) {
  MemoryManager::Free(d->caption);
  MemoryManager::Free(d->creationCodeName);
  MemoryManager::Free(d->name);
  d->caption = s->caption ? String_Duplicate(s->caption) : nullptr;
  d->creationCodeName = s->creationCodeName ? String_Duplicate(s->creationCodeName) : nullptr;
  d->name = s->name ? String_Duplicate(s->name) : nullptr;
  d->width = s->width, d->height = s->height, d->speed = s->speed;
  d->persistent = s->persistent;
  d->colour = s->colour, d->showColour = s->showColour;
  d->creationCode = s->creationCode;
  d->hasPhysics = s->hasPhysics;
  d->gravityX = s->gravityX, d->gravityY = s->gravityY, d->physicsScale = s->physicsScale;
  Room_CreatePhysicsWorld(d, s);
  memcpy(d->backgrounds, s->backgrounds, sizeof d->backgrounds);
  d->viewsEnabled = s->viewsEnabled, d->clearWindow = s->clearWindow, d->clearDisplayBuffer = s->clearDisplayBuffer;
  // The surface id stays the destination's own while the rest of the view is overwritten; hence it
  // is saved around the assignment.
  for (int32_t i = 0; i < kRoomViews; ++i) {
    int32_t surface = d->views[i].surfaceId;
    d->views[i] = s->views[i];
    d->views[i].surfaceId = surface;
    // Each live room moves its own copy of the template's camera.
    if (g_GameData.newFormat && s_CameraHooks.clone) d->views[i].cameraId = s_CameraHooks.clone(s->views[i].cameraId);
  }
}

// Copies raw bytes, so T must be trivially copyable. The count may be 0 with a null source: memcpy
// is then skipped, and the extra element still gives the result some memory.
template <typename T>
T* CopyArray(const T* from, int32_t count) {
  auto* to = (T*)MemoryManager::Alloc(sizeof(T) * (uint64_t)(count + 1), "Files/Room/Room_Class", __LINE__, false);
  if (count) memcpy(to, from, sizeof(T) * (size_t)count);
  return to;
}

void CopyRecords(CRoom* d, const CRoom* s) {
  d->hasEntry = s->hasEntry;
  // A room that does not own its records takes the source's pointers, which stay valid only as
  // long as the source keeps those arrays. An owning room continues below and gets arrays of its
  // own.
  if (!d->ownsRecords) {
    d->instanceRecords = s->instanceRecords, d->instanceRecordCount = s->instanceRecordCount;
    d->tileRecords = s->tileRecords, d->tileRecordCount = s->tileRecordCount;
    d->hasInstanceList = s->hasInstanceList, d->hasTileList = s->hasTileList;
    return;
  }
  MemoryManager::Free(d->instanceRecords);
  MemoryManager::Free(d->tileRecords);
  d->instanceRecords = nullptr, d->tileRecords = nullptr;
  d->instanceRecordCount = d->tileRecordCount = 0;
  d->hasInstanceList = s->hasInstanceList, d->hasTileList = s->hasTileList;
  if (s->hasInstanceList) {
    d->instanceRecords = CopyArray(s->instanceRecords, s->instanceRecordCount);
    d->instanceRecordCount = s->instanceRecordCount;
  }
  if (s->hasTileList) {
    d->tileRecords = CopyArray(s->tileRecords, s->tileRecordCount);
    d->tileRecordCount = s->tileRecordCount;
  }
  d->tileCount = d->tileRecordCount;
}

// Expects the layers to have been copied already and createdIds to have a free slot. The instance
// ends up in the global roots, the active list, the id map and the collision tree, and on a layer
// if one lists its id.
void CreateFromRecord(CRoom* room, const RoomInstanceRecord& r) {
  CInstance* i = CInstance_New(r.id, r.objectIndex, true, (float)r.x, (float)r.y);
  i->creationCode = CodeTable_Get(r.creationCode);
  i->preCreationCode = CodeTable_Get(r.preCreationCode);
  CInstance_SetImageXScale(i, r.xscale);
  CInstance_SetImageYScale(i, r.yscale);
  i->imageSpeed = r.imageSpeed;
  i->imageIndex = (float)r.imageIndex;
  // The colour word holds two values: 0x80FF0000 gives a blend of 0xFF0000 and an alpha of 128 /
  // 255, about 0.5.
  i->imageBlend = r.colour & 0xFFFFFF;
  i->imageAlpha = (float)(r.colour >> 24) / 255.0f;
  CInstance_SetImageAngle(i, r.rotation);
  CInstance_UpdateUntransformedFlag(i);
  // Not restored afterwards: once the records are done, it still names the object of the last
  // instance made.
  g_CurrentEvent.object = i->objectIndex;
  CInstance_CreatePhysicsFixture(i, room);
  const RoomLayerHooks& layers = Room_LayerHooks();
  // The lookup goes by instance id among the layers copyLayers gave this room. When no layer is
  // found, the instance is left without one here.
  if (CLayer* layer = layers.findById(room, layers.instanceLayerId(room, i->id))) layers.addInstance(room, layer, i);
  GlobalRoots_Add(i);
  Room_InsertInstanceByDepth(room, i);
  InstanceMap_Add(i->id, i);
  CollisionTree_AddRoomInstance(i);
  room->createdIds[room->createdCount++] = i->id;
}

// Converts the records into tiles the room can change while running, leaving the records
// untouched. The colour word is split as for instances, and each tile starts visible.
void CreateTiles(CRoom* room, const CRoom* source) {
  if (source->tileRecordCount <= 0) return;
  room->tiles = (CRoomTile*)MemoryManager::Alloc(sizeof(CRoomTile) * (uint64_t)source->tileRecordCount, "Files/Room/Room_Class", __LINE__, true);
  room->tileCapacity = room->tileCount = source->tileRecordCount;
  for (int32_t k = 0; k < source->tileRecordCount; ++k) {
    const RoomTileRecord& r = source->tileRecords[k];
    CRoomTile& t = room->tiles[k];
    t.x = (float)r.x, t.y = (float)r.y, t.depth = (float)r.depth;
    t.background = r.background;
    t.left = r.left, t.top = r.top, t.width = r.width, t.height = r.height;
    t.id = r.id;
    t.xscale = r.xscale, t.yscale = r.yscale;
    t.blend = r.colour & 0xFFFFFF;
    t.alpha = (float)(r.colour >> 24) / 255.0f;
    t.visible = true;
  }
}

// Used when no instances are made from records. The tiles are copied rather than shared, so
// changes in one room do not reach the other; a room that owns its records is left alone.
void CopyRunTiles(CRoom* d, const CRoom* s) {
  if (d->ownsRecords || s->tileCount <= 0) return;
  MemoryManager::Free(d->tiles);
  d->tiles = CopyArray(s->tiles, s->tileCount);
  d->tileCount = s->tileCount;
  d->tileCapacity = s->tileCount;
}

// Copies keep the ids of their originals. Walking from the head and inserting after equal depths
// preserves the order of the active list, and appending preserves that of the deactivated one.
// With both source lists empty, nothing happens.
void CloneInstances(CRoom* d, const CRoom* s) {
  for (CInstance* i = s->firstActive; i; i = i->roomNext) {
    CInstance* copy = CInstance_New(i->id, Object_InternalIndex(), false, i->x, i->y);
    // Has to come before the insertion, which places the copy by its depth.
    CInstance_CopyFrom(copy, i, true);
    copy->flags &= ~INSTFLAG_ON_LAYER;  // no element of this room stands for it yet
    GlobalRoots_Add(copy);
    Room_InsertInstanceByDepth(d, copy);
    InstanceMap_Add(copy->id, copy);
  }
  for (CInstance* i = s->firstDeactivated; i; i = i->roomNext) {
    CInstance* copy = CInstance_New(i->id, Object_InternalIndex(), false, i->x, i->y);
    CInstance_CopyFrom(copy, i, false);
    copy->flags &= ~INSTFLAG_ON_LAYER;
    GlobalRoots_Add(copy);
    Room_AppendDeactivated(d, copy);
    InstanceMap_Add(copy->id, copy);
  }
}

}  // namespace

// With a null source, the only possible effect is the clearing. Records are turned into instances
// only when asked for and when the source has an entry; otherwise its run-time tiles are copied.
// Instances already living in the source are cloned in either case.
void Room_CopyFromTemplate(CRoom* d, CRoom* s, bool clearFirst, bool createFromRecords) {
  if (clearFirst) d->Clear();
  if (!s) return;
  CopySettings(d, s);
  CopyRecords(d, s);
  // Before the instances: those of the records take over the elements of their ids.
  Room_LayerHooks().copyLayers(d, s);
  if (!createFromRecords || !s->hasEntry) {
    CopyRunTiles(d, s);
  } else {
    if (s->instanceRecordCount > 0) {
      MemoryManager::Free(d->createdIds);
      // Sized for all the records, though some may be skipped: of five records with one lacking an
      // object and one carried over, createdCount ends at 3. Readers must use that count, not the
      // number of records.
      d->createdIds = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)s->instanceRecordCount, kTag, __LINE__, false);
      d->createdCount = 0;
      for (int32_t k = 0; k < s->instanceRecordCount; ++k) {
        const RoomInstanceRecord& r = s->instanceRecords[k];
        // A negative object index has nothing to create. An id reported as carried over is skipped
        // so that the record does not make a second instance with it.
        if (r.objectIndex < 0 || Run_IsCarriedOver(r.id)) continue;
        CreateFromRecord(d, r);
      }
    }
    CreateTiles(d, s);
  }
  CloneInstances(d, s);
}

// --- live rooms ------------------------------------------------------------------------------

void Room_ResetLiveRooms(int32_t count) {
  // Also sets g_RunRoom to null, even when the count is 0 and no new table is made.
  Room_FreeLiveRooms();
  if (count <= 0) return;
  s_Live.rooms = (CRoom**)MemoryManager::Alloc(sizeof(CRoom*) * (uint64_t)count, kTag, __LINE__, true);
  s_Live.count = count;
}

CRoom* Room_GetLive(int32_t index) { return index >= 0 && index < s_Live.count ? s_Live.rooms[index] : nullptr; }

// Stores the pointer without deleting a room already in the slot, so a caller replacing one must
// deal with the old room first. The table takes over the new one and FreeLive deletes it.
void Room_SetLive(int32_t index, CRoom* room) {
  // A room that has no template slot (a damaged room order can name any index) is never kept.
  if (index < 0 || index >= s_Templates.count) return;
  // Growing from 2 slots to reach index 5 nulls slots 2 to 5 and sets the count to 6, so the
  // skipped indices read as empty.
  if (index >= s_Live.count) {
    s_Live.rooms = (CRoom**)MemoryManager::Realloc(s_Live.rooms, sizeof(CRoom*) * (uint64_t)(index + 1), kTag, __LINE__);
    for (int32_t i = s_Live.count; i <= index; ++i) s_Live.rooms[i] = nullptr;
    s_Live.count = index + 1;
  }
  s_Live.rooms[index] = room;
}

int32_t Room_LiveCount() { return s_Live.count; }

namespace {

void FreeLive(bool cleanUpEvents) {
  for (int32_t i = 0; i < s_Live.count; ++i) {
    CRoom* room = s_Live.rooms[i];
    if (!room) continue;
    // The slot is emptied before the instances are ended, so Room_GetLive no longer answers this
    // room while its Clean Up events run.
    s_Live.rooms[i] = nullptr;
    if (cleanUpEvents) {
      room->EndInstances();
    } else {
      // Both lists are emptied before the delete, because deleting a room does not free its
      // instances.
      room->ClearActiveList();
      room->ClearInactiveList();
    }
    delete room;
  }
  MemoryManager::Free(s_Live.rooms);
  s_Live.rooms = nullptr;
  s_Live.count = 0;
  // It may point to one of the rooms just deleted.
  g_RunRoom = nullptr;
}

}  // namespace

void Room_FreeLiveRooms() { FreeLive(false); }
void Room_EndLiveRooms() { FreeLive(true); }

void Room_FreeAll() {
  // Live rooms go first, as they can share the instance and tile records that the next call frees
  // with the templates.
  Room_FreeLiveRooms();
  Room_InitGlobals();
  g_RunRoom = nullptr;
  g_RoomIndex = -1;
}

void Room_Shutdown() {
  Reach_Note(REACH_ROOM_SHUTDOWN);
  Room_FreeAll();
  g_CursorFrame = 0;
}
