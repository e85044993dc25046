// Assets by name and by kind.
#include "runner/asset.h"

#include "instance/object.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "runner/audio_hooks.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "value/constants.h"
#include "value/object.h"
#include "value/variables.h"
#include "vm/script.h"

namespace {

AssetTable s_Installed[ASSET_KIND_COUNT];

int32_t FindSound(const char* name) {
  auto find = Runner_AudioHooks().findSound;
  return find ? find(name) : -1;
}
const char* SoundName(int32_t index) {
  auto name = Runner_AudioHooks().soundName;
  return name ? name(index) : nullptr;
}
int32_t SoundCount() {
  auto count = Runner_AudioHooks().soundCount;
  return count ? count() : 0;
}

// The runner's own tables, as the installed ones are reached.
const AssetTable kOwn[ASSET_KIND_COUNT] = {
    /* ASSET_OBJECT */
    {Object_Find, [](int32_t i) { return Object_Exists(i) ? Object_GetName(i) : nullptr; }, Object_Count},
    /* ASSET_SPRITE */ {},
    /* ASSET_SOUND */ {FindSound, SoundName, SoundCount},
    /* ASSET_ROOM */ {Room_FindByName, [](int32_t i) { return Room_Exists(i) ? Room_GetName(i) : nullptr; }, Room_Count},
    /* ASSET_BACKGROUND */ {},
    /* ASSET_PATH */ {Path_Find, [](int32_t i) { return Path_Exists(i) ? Path_GetName(i) : nullptr; }, Path_Count},
    /* ASSET_SCRIPT */
    {Script_FindByName, [](int32_t i) { return Script_GetByIndex(i) ? Script_GetStoredName(i) : nullptr; },
     Script_Count},
    /* ASSET_FONT */ {},
    /* ASSET_TIMELINE */
    {TimeLine_FindByName, [](int32_t i) { return TimeLine_Exists(i) ? TimeLine_GetName(i) : nullptr; },
     TimeLine_Count},
    /* 9 */ {},
    /* ASSET_SHADER */ {},
    /* ASSET_SEQUENCE */ {},
    /* ASSET_ANIMCURVE */ {},
};

const AssetTable& TableOf(int32_t kind) { return kOwn[kind].find ? kOwn[kind] : s_Installed[kind]; }

// The order names are tried in; the first match wins.
constexpr AssetKind kSearchOrder[] = {ASSET_OBJECT, ASSET_SPRITE,   ASSET_SOUND,  ASSET_BACKGROUND,
                                      ASSET_PATH,   ASSET_FONT,     ASSET_TIMELINE, ASSET_SCRIPT,
                                      ASSET_ROOM,   ASSET_SHADER,   ASSET_SEQUENCE, ASSET_ANIMCURVE};

// The member numbered id (nothing for a negative id) holds the asset's index.
void AddResource(KXObjectBase* object, int32_t id, int32_t index) {
  RValue v;
  RValue_SetReal(&v, index);
  KXObjectBase_AddRValueById(object, id, &v, RVFLAG_ENUMERABLE);
}

}  // namespace

void Asset_InstallTable(AssetKind kind, const AssetTable& table) {
  if (kind >= 0 && kind < ASSET_KIND_COUNT) s_Installed[kind] = table;
}

const AssetTable& Asset_Table(AssetKind kind) {
  static const AssetTable kNone;
  return kind >= 0 && kind < ASSET_KIND_COUNT ? TableOf(kind) : kNone;
}

int32_t Asset_FindByName(const char* name, int32_t* kind) {
  if (kind) *kind = -1;
  if (!name) return -1;
  for (AssetKind k : kSearchOrder) {
    const AssetTable& table = TableOf(k);
    int32_t index = table.find ? table.find(name) : -1;
    if (index >= 0) {
      if (kind) *kind = k;
      return index;
    }
  }
  return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind) {
  if (kind < 0 || kind >= ASSET_KIND_COUNT) return nullptr;
  const AssetTable& table = TableOf(kind);
  return table.name ? table.name(index) : nullptr;
}

int32_t Asset_SlotCount(int32_t kind) {
  if (kind < 0 || kind >= ASSET_KIND_COUNT) return 0;
  const AssetTable& table = TableOf(kind);
  return table.count ? table.count() : 0;
}

bool Asset_Evaluate(const char* text, RValue* out) {
  int32_t kind = -1;
  int32_t index = Asset_FindByName(text, &kind);
  if (index < 0) return Constant_Evaluate(text, out);
  RValue_SetReal(out, (double)index);
  return true;
}

void JS_BuildResourceObject() {
  Reach_Note(REACH_RESOURCE_OBJECT);
  if (!GlobalObject) return;
  // The tables in the order a later name replaces an earlier one.
  static constexpr AssetKind kTables[] = {ASSET_OBJECT, ASSET_SPRITE,   ASSET_SOUND,  ASSET_BACKGROUND, ASSET_PATH,
                                          ASSET_FONT,   ASSET_TIMELINE, ASSET_SCRIPT, ASSET_ROOM,       ASSET_SHADER};
  KXObjectBase* object = JS_NewPlainObject();
  int32_t names = 0;
  for (AssetKind kind : kTables) names += Asset_SlotCount(kind);
  // a large game's names would grow the object's map and the name tables a dozen times
  KXObjectBase_ReserveMembers(object, names);
  VariableNames_Reserve(names);
  struct Named {
    const char* name;
    int32_t index;
    int32_t id;
    int32_t hash;
  };
  // Each entry is written before it is read: the block needs none of the clearing new gives.
  Named* all = (Named*)MemoryManager::Alloc(sizeof(Named) * (uint64_t)names, "Files/Runner/Asset", __LINE__, false);
  size_t n = 0;
  for (AssetKind kind : kTables)
    for (int32_t i = 0; i < Asset_SlotCount(kind) && n < (size_t)names; ++i)
      if (const char* name = Asset_GetName(i, kind)) all[n++] = {name, i, -1, VariableId_Hash(name)};
  // Both tables are far larger than the cache, and each name costs a miss in each: a name's
  // table entry is asked for a few names ahead, then its id is found (in the order of the
  // names, as before) and its cell asked for, and the member is added a few names later.
  constexpr size_t kAhead = 8;
  for (size_t k = 0; k < n + kAhead; ++k) {
    if (k + kAhead < n) VariableId_Prefetch(all[k + kAhead].hash);
    if (k < n) {
      all[k].id = VariableId_FindOrAddHashed(all[k].name, all[k].hash);
      if (all[k].id >= 0) KXObjectBase_PrefetchCell(object, all[k].id);
    }
    if (k >= kAhead) AddResource(object, all[k - kAhead].id, all[k - kAhead].index);
  }
  MemoryManager::Free(all);
  RValue v = JS_ObjectValue(object, RVFLAG_ENUMERABLE);
  JS_DefineOwnProperty(GlobalObject, "resource", &v, false);
}

