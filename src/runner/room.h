// Rooms: the room record, the template rooms read from the game file, the live rooms the
// game has entered, the current room, and the instance lists of a live room.
//
// Invariants: g_RunRoom is null before the first room and between games; every reader
// checks it. An instance of a live room is on exactly one of its two lists: the active list
// (ascending listDepth from head to tail, an instance after every one of equal depth) while
// its deactivated flag is clear, the deactivated list while it is set, once ApplyActivation
// has run. A template owns its instance and tile records; a live room made from it shares
// them (ownsRecords false) unless it was made by room_duplicate. The creation code belongs
// to the code table, never to a room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instance/instance_lists.h"
#include "platform/hash_map.h"

class CInstance;
class CLayer;
class CLayerElement;
class CLayerInstanceElement;
class CPhysicsWorld;
class CCode;

constexpr int32_t kRoomBackgrounds = 8;
constexpr int32_t kRoomViews = 8;
// Slots each of a room's three layer maps starts with.
constexpr int32_t kRoomMapCapacity = 128;

struct RoomBackground {
  uint8_t visible;
  uint8_t foreground;
  int32_t index;
  float x;
  float y;
  uint8_t htiled;
  uint8_t vtiled;
  float hspeed;
  float vspeed;
  float xscale;
  float yscale;
  int32_t blend;
  float alpha;
};

struct RoomView {
  uint8_t visible;
  float xview, yview, wview, hview;
  int32_t xport, yport, wport, hport;
  float angle;
  int32_t hborder, vborder, hspeed, vspeed;
  int32_t object;
  int32_t surfaceId;
  int32_t cameraId;
};

// A placed instance as the room holds it; the two code words are code-table positions once
// the room has been read.
struct RoomInstanceRecord {
  int32_t x, y;
  int32_t objectIndex;
  int32_t id;
  int32_t creationCode;
  float xscale, yscale;
  float imageSpeed;
  int32_t imageIndex;
  uint32_t colour;  // low 24 bits blend, top byte alpha
  float rotation;
  int32_t preCreationCode;
};
static_assert(sizeof(RoomInstanceRecord) == 48, "the file's record is 12 words");

struct RoomTileRecord {
  int32_t x, y;
  int32_t background;
  int32_t left, top, width, height;
  int32_t depth;
  int32_t id;
  float xscale, yscale;
  uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48, "the file's record is 12 words");

struct CRoomTile {
  float x, y;
  int32_t background;
  int32_t left, top, width, height;
  float depth;
  int32_t id;
  float xscale, yscale;
  uint32_t blend;
  float alpha;
  bool visible;
};

class CRoom {
 public:
  CRoom();
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // Back to the defaults of a new room; frees what the room owns (not its instances).
  void Clear();

  CInstance* firstActive = nullptr;
  CInstance* lastActive = nullptr;
  int32_t activeCount = 0;
  CInstance* firstDeactivated = nullptr;
  CInstance* lastDeactivated = nullptr;
  int32_t deactivatedCount = 0;
  CPhysicsWorld* physicsWorld = nullptr;
  char* caption = nullptr;  // owned, memory manager
  char* name = nullptr;     // owned
  int32_t speed = 30;
  int32_t width = 640;
  int32_t height = 480;
  uint8_t persistent = 0;
  uint32_t colour = 0xC0C0C0;
  uint8_t showColour = 1;
  RoomBackground backgrounds[kRoomBackgrounds] = {};
  uint8_t viewsEnabled = 0;
  uint8_t clearWindow = 0;
  uint8_t clearDisplayBuffer = 0;
  RoomView views[kRoomViews] = {};
  char* creationCodeName = nullptr;  // owned
  CCode* creationCode = nullptr;     // shared, never owned
  bool hasPhysics = false;
  int32_t gravityX = 0;
  int32_t gravityY = 0;
  float physicsScale = 0.1f;
  // Ids of the instances made from the records on the first entry; consumed by EnterRoom.
  int32_t* createdIds = nullptr;
  int32_t createdCount = 0;
  // The records; shared with the template unless ownsRecords.
  RoomInstanceRecord* instanceRecords = nullptr;
  int32_t instanceRecordCount = 0;
  RoomTileRecord* tileRecords = nullptr;
  int32_t tileRecordCount = 0;
  bool hasInstanceList = false;  // the entry lists instances (a list word that is not 0)
  bool hasTileList = false;
  bool hasEntry = false;  // made from a ROOM entry or given a blank one
  bool ownsRecords = false;
  CRoomTile* tiles = nullptr;  // run-time legacy tiles
  int32_t tileCount = 0;
  int32_t tileCapacity = 0;
  CLayer* firstLayer = nullptr;  // ascending depth
  CLayer* lastLayer = nullptr;
  int32_t layerCount = 0;
  CRobinHoodMap<int32_t, CLayer*, IntKeyTraits> layerMap{kRoomMapCapacity};
  CRobinHoodMap<int32_t, CLayerElement*, IntKeyTraits> elementMap{kRoomMapCapacity};
  CRobinHoodMap<int32_t, CLayerInstanceElement*, IntKeyTraits> instanceElementMap{kRoomMapCapacity};  // by instance id
  CLayerElement* lastElement = nullptr;  // the last element found by id
  // Ids of the sequence elements set up in the room, in that order; owned (memory manager).
  int32_t* sequenceElementIds = nullptr;
  int32_t sequenceElementCount = 0;
  int32_t sequenceElementCapacity = 0;

  // Run-time instances: a new id (counter + 1), the object's lists, the active list, the
  // id map and a layer. No event runs; the caller performs the create events.
  CInstance* AddInstance(float x, float y, int32_t objectIndex);
  CInstance* AddInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
  CInstance* AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);  // null for no layer
  void AddExistingInstance(CInstance* instance);
  void AddInstanceRecord(float x, float y, int32_t objectIndex);
  // Off its layer, the id map, the pending arrays, the collision tree, its object's lists
  // and this room's list; with release also off the collector's roots.
  void RemoveInstance(CInstance* instance, bool release);
  void DetachPersistentInstance(CInstance* instance);
  void RemoveFromLists(CInstance* instance);
  void ClearActiveList();
  void ClearInactiveList();
  // The Clean Up event of each active instance neither destroyed nor deactivated (the
  // persistent ones spared when asked), those a Clean Up makes included.
  void CleanUpInstances(bool sparePersistent);
  // A room that goes for good with the game: the Clean Up event of each instance left in it,
  // then both lists cleared, as the two above do.
  void EndInstances();
  // Frees the instances marked destroyed (flag 0x1).
  void RemoveDeadInstances();
  // Moves instances between the two lists by their deactivated flag.
  void ApplyActivation();
  void CleanUpPersistentInstances();
  void ScrollBackgrounds();
  void SortTilesByDepth();
  void CreateBlankEntry();
};

extern CRoom* g_RunRoom;  // null before the first room
extern int32_t g_RoomIndex;
// Instances marked destroyed and not yet freed. Whatever marks one counts it (a kept room
// entered again counts its own): RemoveDeadInstances walks no list while this is 0.
extern int32_t g_DeletedInstanceCount;
// Codes of the pending room change (g_PendingRoom, runner/run.h) besides room indices.
constexpr int32_t kRoomChangeNone = -1;
constexpr int32_t kRoomChangeEndGame = -100;
constexpr int32_t kRoomChangeRestart = -200;
constexpr int32_t kRoomChangeEndFailed = -400;
// While a room is left or ended every event may run: no change is pending meanwhile. A change
// asked for then (a Room End or Clean Up event's room_goto, game_end or game_restart) takes the
// place of the one under way, as the latest request does at any other time.
class RoomLeaveScope {
 public:
  RoomLeaveScope();
  ~RoomLeaveScope();
  RoomLeaveScope(const RoomLeaveScope&) = delete;
  RoomLeaveScope& operator=(const RoomLeaveScope&) = delete;

 private:
  int32_t m_pending;
};

// --- Templates ---------------------------------------------------------------------------
void Room_InitGlobals();
bool Room_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
bool Room_Prepare();
int32_t Room_Count();  // template slots, empty ones included
// Appends a sequence element's id to the room's list; the removal keeps the others' order.
void Room_AddSequenceElement(CRoom* room, int32_t elementId);
void Room_RemoveSequenceElement(CRoom* room, int32_t elementId);
int32_t Room_CountExisting();
bool Room_Exists(int32_t index);
CRoom* Room_GetTemplate(int32_t index);  // null when there is none
// Checks a list of a ROOM entry (count and offsets; every item of itemBytes inside the image);
// an offset of 0 is an empty list. False after the load failure message.
bool Room_CheckList(uint32_t listOffset, uint32_t itemBytes, const char* what, uint32_t* count);
const char* Room_GetName(int32_t index);  // "<undefined>" when there is none
int32_t Room_FindByName(const char* name);
// Appends a template (the loader's readers and tests); its name is copied. Answers the index.
int32_t Room_AddTemplate(CRoom* room, const char* name);
// Fills a template from its ROOM entry at an image offset; false (a load failure) when the
// entry does not fit the image.
bool Room_ParseEntry(CRoom* room, uint32_t entryOffset);
// After the load: the ids made at run time start above every id the rooms place, whatever a
// damaged header says its last instance id is.
void Room_KeepNewIdsAboveRecords();
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t destination, int32_t source);
// Builds a room from another; with createFromRecords the placed instances are made (no
// event runs) and their ids listed in createdIds.
void Room_CopyFromTemplate(CRoom* destination, CRoom* source, bool clearFirst, bool createFromRecords);
void Room_FreeAll();
void Room_Shutdown();  // at the end of a run: every room freed and the cursor animation back at 0

// --- Cameras ------------------------------------------------------------------------------
// What rooms ask of the cameras with new-format game data. The renderer installs the hooks
// at start-up; a hook not installed does nothing, and a view then keeps camera id -1.
struct RoomCameraHooks {
  void (*gameLoading)() = nullptr;                       // every camera freed, the default made
  int32_t (*fromView)(const RoomView* view) = nullptr;   // a template view's camera: its id
  void (*viewsRead)() = nullptr;                         // after the ROOM chunk
  int32_t (*clone)(int32_t cameraId) = nullptr;          // a live room's copy: its id, or -1
  void (*roomStart)() = nullptr;
  void (*roomEnd)(const CRoom* room) = nullptr;  // the room's temporary cameras released
  void (*keep)(int32_t cameraId) = nullptr;      // no longer a temporary copy (a duplicated room's)
  // The part of the room a camera shows: x, y, width, height, angle; false for no camera.
  bool (*viewRect)(int32_t cameraId, float out[5]) = nullptr;
};
void Room_SetCameraHooks(const RoomCameraHooks& hooks);
const RoomCameraHooks& Room_CameraHooks();

// --- Live rooms --------------------------------------------------------------------------
void Room_ResetLiveRooms(int32_t count);  // sized to count, every slot empty
CRoom* Room_GetLive(int32_t index);
void Room_SetLive(int32_t index, CRoom* room);  // grows the table as far as the template table, ignores other indices
int32_t Room_LiveCount();
void Room_FreeLiveRooms();  // no event runs
void Room_EndLiveRooms();   // each room's instances get their Clean Up events (CRoom::EndInstances)

// --- Layers ------------------------------------------------------------------------------
// What the runner reads of a layer.
struct RoomLayerFacts {
  int32_t id = -1;
  int32_t depth = 0;
  const char* name = nullptr;  // the name an instance carried to the next room keeps; null for a managed layer
};

// What rooms ask of the layer module above the runner: a room's layer lists (read from the
// room data, copied into a live room, freed with it), the set-up of their elements as the
// room is entered and left, the instances on layers, and the window size the entered room
// asks for. The layer module installs the table before main, so that a room in every program
// holding that module (the runner, the tests, the fuzz targets) keeps its layers; without it
// a room has none, and every entry does nothing and answers null, -1 or true.
struct RoomLayerHooks {
  // Checks a room's layer list at that image offset; false after the load failure message.
  bool (*checkList)(uint32_t listOffset) = [](uint32_t) { return true; };
  void (*buildList)(CRoom* room, const uint8_t* list) = [](CRoom*, const uint8_t*) {};  // a template's, checked
  void (*copyLayers)(CRoom* live, CRoom* source) = [](CRoom*, CRoom*) {};
  void (*clearLayers)(CRoom* room) = [](CRoom*) {};
  void (*resetIds)() = [] {};  // a new game file: element and layer ids from the start
  void (*initElements)(CRoom* room) = [](CRoom*) {};
  void (*resetElements)(CRoom* room) = [](CRoom*) {};
  void (*updateWindowSize)() = [] {};
  CLayer* (*findById)(CRoom* room, int32_t id) = [](CRoom*, int32_t) -> CLayer* { return nullptr; };
  CLayer* (*findByName)(CRoom* room, const char* name) = [](CRoom*, const char*) -> CLayer* { return nullptr; };
  CLayer* (*create)(CRoom* room, int32_t depth, const char* name) = [](CRoom*, int32_t, const char*) -> CLayer* {
    return nullptr;
  };
  RoomLayerFacts (*facts)(const CLayer* layer) = [](const CLayer*) { return RoomLayerFacts(); };
  // An instance on no layer goes to its own layer, else to a managed layer of its depth.
  void (*placeInstance)(CRoom* room, CInstance* instance) = [](CRoom*, CInstance*) {};
  void (*addInstance)(CRoom* room, CLayer* layer, CInstance* instance) = [](CRoom*, CLayer*, CInstance*) {};
  void (*removeInstance)(CRoom* room, CInstance* instance) = [](CRoom*, CInstance*) {};
  // After a (de)activation: front for an active instance, tail for a deactivated one.
  void (*repositionInstance)(CRoom* room, CInstance* instance) = [](CRoom*, CInstance*) {};
  void (*updateInstanceDepth)(CRoom* room, CInstance* instance) = [](CRoom*, CInstance*) {};
  int32_t (*instanceLayerId)(CRoom* room, int32_t instanceId) = [](CRoom*, int32_t) { return -1; };
};
void Room_SetLayerHooks(const RoomLayerHooks& hooks);
const RoomLayerHooks& Room_LayerHooks();

// --- Per frame ---------------------------------------------------------------------------
// The layers' per-frame update (their offsets, element frames, tile animation) belongs to the
// layer module above the runner; start-up installs it (not with the table above, before main:
// a test's layers move only when it installs the update); until then layers stand still.
void Room_SetLayerUpdate(void (*update)(CRoom* room));
void Room_StepLayers(CRoom* room);

// Checks the two instance lists of a live room against the invariants above (links both
// ways, tails, counts, the deactivated-list bit, depth order, the id map): answers the
// number of faults and describes the first in report (when given). For tests and test builds.
int32_t Room_ValidateInstanceLists(const CRoom* room, char* report, size_t size);
// The id of the index-th instance of the current room's active list; -4 when none.
int32_t Room_ActiveInstanceId(int32_t index);
void Room_UnlinkInstance(CRoom* room, CInstance* instance);
// Inserts after the last instance whose listDepth is at most the instance's depth (at the
// head when none), and records that depth as its listDepth.
void Room_InsertInstanceByDepth(CRoom* room, CInstance* instance);
// Appends at the tail of the deactivated list and sets the in-deactivated-list flag.
void Room_AppendDeactivated(CRoom* room, CInstance* instance);

// --- Physics bodies ----------------------------------------------------------------------
void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room);
void CInstance_RecreatePhysicsBody(CInstance* instance, CRoom* room);
