// The conversions of script values, maps and lists to and from JSON values.
//
// The path of an encoding is kept in the stamps of the containers on it: entering a container
// sets its stamp to kOnPath and leaving restores the stamp it had (a guard restores it when a
// runtime error leaves the encoding), so outside an encoding every stamp is as it was.
#include "ds/json_convert.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ds/ds.h"
#include "lang/js_array.h"
#include "platform/memory.h"
#include "platform/value_restore.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/plain_object.h"
#include "value/variables.h"

namespace {

constexpr int32_t kOnPath = INT32_MAX;  // the stamp of a container being encoded
constexpr uint32_t kObjectOnPath = UINT32_MAX;
const char* const kInt64Prefix = "@i64@";
const char* const kInt64Suffix = "$i64$";
constexpr size_t kInt64MinLength = 11;  // longer than 10 characters
const char* const kStructClass = "___struct___";
constexpr uint32_t kMemberFlags = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

// The names of map keys whose text form runs script code: a struct's (its toString) and an
// array's (its items' texts). Such code must not run while DsMutex is held or a map is being
// walked, so the encoding leaves those keys unnamed and wanted, the keys are named with the
// lock released, and the encoding runs again with their names known.
class KeyNames {
 public:
  KeyNames() = default;
  ~KeyNames() {
    for (RValue& key : m_held) RValue_Release(&key);
  }
  KeyNames(const KeyNames&) = delete;
  KeyNames& operator=(const KeyNames&) = delete;

  static bool NamedByScript(const RValue* key) {
    const uint32_t kind = RValue_Kind(key);
    return (kind == VALUE_OBJECT && key->obj) || (kind == VALUE_ARRAY && key->arr);
  }
  // The key's name when known; else it is wanted and the name is empty for now.
  std::string Find(const RValue* key) {
    auto found = m_known.find(Identity(key));
    if (found != m_known.end()) return found->second;
    if (m_wanted.insert(Identity(key)).second) Hold(key);
    return "";
  }
  bool AnyWanted() const { return !m_wanted.empty(); }
  // Runs the text form of every wanted key: never with DsMutex held.
  void NameWanted();

 private:
  static const void* Identity(const RValue* key) {
    return RValue_Kind(key) == VALUE_OBJECT ? static_cast<const void*>(key->obj) : static_cast<const void*>(key->arr);
  }
  // Held to the end, so that no key is freed and another made in its place meanwhile.
  void Hold(const RValue* key) {
    RValue held;
    RValue_CopyShared(&held, key);
    held.kind &= KIND_MASK;
    m_held.push_back(held);
    m_toName.push_back(m_held.size() - 1);
  }

  std::unordered_map<const void*, std::string> m_known;
  std::unordered_set<const void*> m_wanted;
  std::vector<RValue> m_held;
  std::vector<size_t> m_toName;  // indices into m_held
};

struct Encoder {
  int32_t depth = 0;             // containers entered
  KeyNames* names = nullptr;     // null: such keys are named empty, no script code runs
};

JsonValue* EncodeValue(Encoder& e, const RValue* v);

// Encodes a container's members unless it is on the path or too deep: null then.
template <typename Stamp, typename F>
JsonValue* EnterContainer(Encoder& e, Stamp* stamp, Stamp onPath, F&& encode) {
  if (*stamp == onPath || e.depth >= JSON_ENCODE_MAX_DEPTH) return nullptr;
  ValueRestore<Stamp> onPathForNow(*stamp, onPath);  // the container is on the path while encoded
  ValueRestore<int32_t> deeper(e.depth, e.depth + 1);
  return encode();
}

JsonValue* EncodeItems(Encoder& e, const RValue* items, int32_t count) {
  JsonHold array(JsonValue_NewArray());
  for (int32_t i = 0; i < count; ++i) JsonValue_ArrayAdd(array.Get(), EncodeValue(e, &items[i]));
  return array.Take();
}

// An Array object of the script language is a list of its elements, as JSON.parse made it;
// absent elements (holes, and those past the store when the length outgrew it) are null.
JsonValue* EncodeArrayObject(Encoder& e, KXObjectBase* array) {
  const KXObjectBase* store = JS_ArrayStoreOf(array);
  if (!store) return JsonValue_NewArray();
  const uint32_t held = store->m_slots ? std::min(store->m_slotCount, store->m_slotCapacity) : 0;
  JsonHold list(EncodeItems(e, store->m_slots, (int32_t)held));
  for (uint32_t i = held; i < store->m_slotCount; ++i) JsonValue_ArrayAdd(list.Get(), nullptr);
  return list.Take();
}

std::string TextForm(const RValue* value) {
  char* base = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  RValue plain = *value;
  plain.kind &= KIND_MASK;
  RValueToString(&cursor, &base, &capacity, &plain);
  std::string text = base ? base : "";
  MemoryManager::Free(base);
  return text;
}

void KeyNames::NameWanted() {
  std::vector<size_t> toName;
  toName.swap(m_toName);
  for (size_t index : toName) {
    const RValue* key = &m_held[index];
    m_known[Identity(key)] = TextForm(key);
    m_wanted.erase(Identity(key));
  }
}

// The name of a map key: a string's text, else the value's text form.
std::string KeyName(Encoder& e, const RValue* key) {
  if (const char* text = RValue_Text(key)) return text;
  if (KeyNames::NamedByScript(key)) return e.names ? e.names->Find(key) : "";
  return TextForm(key);
}

JsonValue* EncodeMap(Encoder& e, CDS_Map* map) {
  JsonHold object(JsonValue_NewObject());
  map->ForEach([&](const DsMapEntry& entry) {
    JsonValue* value = EncodeValue(e, &entry.value);
    JsonValue_ObjectAdd(object.Get(), KeyName(e, &entry.key).c_str(), value);
  });
  return object.Take();
}

// An encoding under DsMutex, run again while it met keys named by script code and the lock
// can be released to name them (a few rounds: naming may add such keys). encode answers
// the JSON value, or null with *missing set when what it encodes is gone.
template <typename F>
JsonValue* EncodeNamingKeys(F&& encode) {
  constexpr int32_t kNamingRounds = 4;
  KeyNames names;
  // A caller holding the lock cannot have it released: such keys are named empty then.
  const bool mayName = !DsMutex_HeldHere();
  for (int32_t round = 0;; ++round) {
    JsonValue* json = nullptr;
    {
      DsMutexHold hold;
      Encoder e;
      e.names = mayName ? &names : nullptr;
      json = encode(e);
    }
    if (!json || !names.AnyWanted() || round == kNamingRounds) return json;
    JsonValue_Release(json);
    names.NameWanted();
  }
}

JsonValue* EncodeStruct(Encoder& e, KXObjectBase* object) {
  JsonHold json(JsonValue_NewObject());
  if (!object->m_map) return json.Take();
  PropertyMap::Element* elements = object->m_map->Elements();
  for (int32_t i = 0; i < object->m_map->Capacity(); ++i) {
    const PropertyMap::Element& slot = elements[i];
    if (slot.hash <= 0 || RValue_Kind(slot.value) == VALUE_UNSET || RValue_IsCallable(slot.value)) continue;
    const char* name = VariableId_GetName(nullptr, slot.key);
    JsonValue* value = EncodeValue(e, slot.value);
    JsonValue_ObjectAdd(json.Get(), name ? name : "", value);
  }
  return json.Take();
}

JsonValue* EncodeInt64(int64_t i) {
  if (i >= -2147483647 && i <= 2147483646) return JsonValue_NewInt((int32_t)i);
  double d = (double)i;
  // exact as a double (2^63 itself is no int64)
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (int64_t)d == i) return JsonValue_NewDouble(d);
  char text[48];
  snprintf(text, sizeof text, "@i64@%llx$i64$", (unsigned long long)i);
  return JsonValue_NewString(text);
}

JsonValue* EncodeValue(Encoder& e, const RValue* v) {
  int32_t id;
  if ((v->kind & DS_MARK_MAP) && DS_MarkedId(v, &id)) {
    CDS_Map* map = DsMap_GetById(id);
    if (!map) return nullptr;
    return EnterContainer(e, &map->m_stamp, kOnPath, [&] { return EncodeMap(e, map); });
  }
  if ((v->kind & DS_MARK_LIST) && DS_MarkedId(v, &id)) {
    CDS_List* list = DsList_Get(id);
    if (!list) return nullptr;
    return EnterContainer(e, &list->m_stamp, kOnPath, [&] {
      JsonHold array(JsonValue_NewArray());
      for (int32_t i = 0; i < list->Size(); ++i) JsonValue_ArrayAdd(array.Get(), EncodeValue(e, list->GetPtr(i)));
      return array.Take();
    });
  }
  switch (RValue_Kind(v)) {
    case VALUE_REAL: return JsonValue_NewDouble(v->real);
    case VALUE_STRING: return JsonValue_NewString(RValue_Text(v));
    case VALUE_ARRAY: {
      RefDynamicArrayOfRValue* array = v->arr;
      if (!array) return nullptr;
      return EnterContainer(e, &array->m_visitStamp, kObjectOnPath,
                            [&] { return EncodeItems(e, array->m_items, array->m_length); });
    }
    case VALUE_PTR: {
      if (!v->ptr) return JsonValue_NewNull();
      char text[24];
      snprintf(text, sizeof text, "%p", v->ptr);
      return JsonValue_NewString(text);
    }
    case VALUE_UNDEFINED: return JsonValue_NewNull();
    case VALUE_OBJECT: {
      KXObjectBase* object = v->obj;
      if (!object) return nullptr;
      return EnterContainer(e, &object->m_visitStamp, kObjectOnPath, [&] {
        return JS_IsArrayObject(object) ? EncodeArrayObject(e, object) : EncodeStruct(e, object);
      });
    }
    case VALUE_INT32: return JsonValue_NewInt(v->v32);
    case VALUE_INT64: return EncodeInt64(v->v64);
    case VALUE_BOOL: return JsonValue_NewBoolean(v->real != 0.0);
    default: return nullptr;
  }
}

// --- decoding --------------------------------------------------------------------------------

void SetMarkedId(RValue* out, int32_t id, uint32_t mark) {
  RValue_SetReal(out, id);
  out->kind |= mark;
}

// A nested object or array as a new container's marked id; false for other values.
bool NestedContainer(const JsonValue* value, RValue* out) {
  switch (JsonValue_GetType(value)) {
    case JSON_TYPE_OBJECT: SetMarkedId(out, Json_NewMapFromObject(value), DS_MARK_MAP); return true;
    case JSON_TYPE_ARRAY: {
      CDS_List* list = new CDS_List();
      Json_FillListFromArray(value, list);
      SetMarkedId(out, DsList_Enter(list), DS_MARK_LIST);
      return true;
    }
    default: return false;
  }
}

// A value moved into a fresh cell of holder, with the barrier for a collected object.
void MoveInto(KXObjectBase* holder, RValue* cell, RValue* value) {
  *cell = *value;
  uint32_t kind = RValue_Kind(value);
  if (kind == VALUE_ARRAY || kind == VALUE_OBJECT) GC_WriteBarrier(holder, value->obj);
  RValue_SetUndefined(value);
}

bool ReadInt64Text(const char* text, int64_t* out) {
  size_t n = strlen(text);
  size_t suffix = strlen(kInt64Suffix);
  if (n < kInt64MinLength || strncmp(text, kInt64Prefix, strlen(kInt64Prefix)) != 0 ||
      strcmp(text + n - suffix, kInt64Suffix) != 0)
    return false;
  unsigned long long u = 0;
  sscanf(text, "@i64@%llx", &u);
  *out = (int64_t)u;
  return true;
}

}  // namespace

JsonValue* Json_EncodeValue(const RValue* value) {
  return EncodeNamingKeys([&](Encoder& e) { return EncodeValue(e, value); });
}

JsonValue* Json_EncodeMapId(int32_t id) {
  return EncodeNamingKeys([&](Encoder& e) -> JsonValue* {
    CDS_Map* map = DsMap_GetById(id);
    return map ? EncodeMap(e, map) : nullptr;
  });
}

JsonValue* Json_EncodeStruct(KXObjectBase* object) {
  return EncodeNamingKeys([&](Encoder& e) { return EncodeStruct(e, object); });
}

int32_t Json_NewMapFromObject(const JsonValue* object) {
  DsMutexHold hold;
  CDS_Map* map = new CDS_Map();
  Json_FillMapFromObject(object, map);
  return DsMap_Enter(map);
}

void Json_FillMapFromObject(const JsonValue* object, CDS_Map* map) {
  DsMutexHold hold;
  for (LinkHashEntry* e = object->object->head; e; e = e->next) {
    const JsonValue* member = (const JsonValue*)e->value;
    RValue key, value;
    RValue_InitString(&key, (const char*)e->key);
    if (!member)
      RValue_SetPtr(&value, nullptr);
    else if (!NestedContainer(member, &value))
      Json_ScalarToValue(member, &value);
    if (!map->Add(&key, &value)) DS_CascadeValue(&value);  // a container no one can reach
    RValue_Release(&key);
    RValue_Release(&value);
  }
}

void Json_FillListFromArray(const JsonValue* array, CDS_List* list) {
  for (int32_t i = 0; i < JsonValue_ArrayLength(array); ++i) {
    const JsonValue* item = JsonValue_ArrayGet(array, i);
    RValue value;
    if (!item)
      RValue_SetUndefined(&value);
    else if (!NestedContainer(item, &value))
      Json_ScalarToValue(item, &value);
    list->Add(&value);
    RValue_Release(&value);
  }
}

void Json_ScalarToValue(const JsonValue* value, RValue* out) {
  switch (JsonValue_GetType(value)) {
    case JSON_TYPE_NULL: RValue_SetPtr(out, nullptr); return;
    case JSON_TYPE_BOOLEAN: RValue_SetReal(out, value->boolean ? 1.0 : 0.0); return;
    case JSON_TYPE_DOUBLE: RValue_SetReal(out, value->real); return;
    case JSON_TYPE_INT: RValue_SetReal(out, value->integer); return;
    case JSON_TYPE_STRING: {
      int64_t i;
      if (ReadInt64Text(value->string, &i))
        RValue_SetInt64(out, i);
      else
        RValue_InitString(out, value->string);
      return;
    }
    default: RValue_SetUndefined(out); return;
  }
}

void Json_ToScriptValue(RValue* out, const JsonValue* value) {
  switch (JsonValue_GetType(value)) {
    case JSON_TYPE_OBJECT: {
      KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
      SetupPlainObject(object);
      object->m_className = kStructClass;
      out->obj = object;
      out->flags = 0;
      out->kind = VALUE_OBJECT;
      KXObjectBase_ReserveMembers(object, value->object->count);
      for (LinkHashEntry* e = value->object->head; e; e = e->next) {
        RValue member;
        Json_ToScriptValue(&member, (const JsonValue*)e->value);
        KXObjectBase_AddRValue(object, (const char*)e->key, &member, kMemberFlags);
        RValue_Release(&member);
      }
      return;
    }
    case JSON_TYPE_ARRAY: {
      RefDynamicArrayOfRValue* array = RefArray_New();
      RValue_SetArray(out, array);
      int32_t n = JsonValue_ArrayLength(value);
      RefArray_SetLength(array, n);
      for (int32_t i = n - 1; i >= 0; --i) {
        RValue item;
        Json_ToScriptValue(&item, JsonValue_ArrayGet(value, i));
        MoveInto(array, &array->m_items[i], &item);
      }
      return;
    }
    default: Json_ScalarToValue(value, out); return;
  }
}
