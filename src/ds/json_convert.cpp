// The conversions of script values, maps and lists to JSON text and from parsed JSON.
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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ds/ds.h"
#include "lang/js_array.h"
#include "platform/json_tokener.h"
#include "platform/memory.h"
#include "platform/strings.h"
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

  static bool NamedByScript(const RValue* key) { return RValue_ConversionRunsCode(key); }
  // The key's name when known; else the name is empty for now, and the key is to be wanted
  // (after the value it names is written, as the keys inside that value come first).
  bool Known(const RValue* key, std::string* name) const {
    auto found = m_known.find(Identity(key));
    if (found == m_known.end()) return false;
    *name = found->second;
    return true;
  }
  void Want(const RValue* key) {
    if (m_wanted.insert(Identity(key)).second) Hold(key);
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

// The text being written, and where the encoding stands.
struct Encoder {
  JsonPrintBuf* out = nullptr;
  bool tooLong = false;        // the text passed the print buffer's limit
  bool tooDeep = false;        // a container past JSON_ENCODE_MAX_DEPTH: the encoding stops
  int32_t depth = 0;           // containers entered
  KeyNames* names = nullptr;   // null: such keys are named empty, no script code runs

  void Put(const char* text, int32_t n) {
    if (JsonPrintBuf_Append(out, text, n) < 0) tooLong = true;
  }
  template <size_t N>
  void Put(const char (&text)[N]) {
    Put(text, (int32_t)(N - 1));
  }
  void Checked(int32_t written) {
    if (written < 0) tooLong = true;
  }
};

void EncodeValue(Encoder& e, const RValue* v);

// Writes a container's members unless it is on the path (null then) or too deep.
template <typename Stamp, typename F>
void EnterContainer(Encoder& e, Stamp* stamp, Stamp onPath, F&& encode) {
  if (*stamp == onPath) return e.Put("null");
  if (e.depth >= JSON_ENCODE_MAX_DEPTH) {
    e.tooDeep = true;
    return;
  }
  ValueRestore<Stamp> onPathForNow(*stamp, onPath);  // the container is on the path while encoded
  ValueRestore<int32_t> deeper(e.depth, e.depth + 1);
  encode();
}

// The layout of the writer: "[ a, b ]", "[ ]".
void OpenItem(Encoder& e, int32_t index) {
  if (index == 0)
    e.Put(" ");
  else
    e.Put(", ");
}

void EncodeItems(Encoder& e, const RValue* items, int32_t count, int32_t nulls = 0) {
  e.Put("[");
  for (int32_t i = 0; i < count; ++i) {
    OpenItem(e, i);
    EncodeValue(e, &items[i]);
  }
  for (int32_t i = count; i < count + nulls; ++i) {
    OpenItem(e, i);
    e.Put("null");
  }
  e.Put(" ]");
}

// An Array object of the script language is a list of its elements, as JSON.parse made it;
// absent elements (holes, and those past the store when the length outgrew it) are null.
void EncodeArrayObject(Encoder& e, KXObjectBase* array) {
  const KXObjectBase* store = JS_ArrayStoreOf(array);
  if (!store) return e.Put("[ ]");
  const uint32_t held = store->m_slots ? std::min(store->m_slotCount, store->m_slotCapacity) : 0;
  EncodeItems(e, store->m_slots, (int32_t)held, (int32_t)(store->m_slotCount - held));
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

// The name of a map key: a string's text, else the value's text form. A key named by script
// code and not named yet is named empty; *wanted says it is to be wanted once its value is
// written.
std::string KeyName(Encoder& e, const RValue* key, bool* wanted) {
  *wanted = false;
  if (const char* text = RValue_Text(key)) return text;
  if (!KeyNames::NamedByScript(key)) return TextForm(key);
  std::string name;
  if (e.names && !e.names->Known(key, &name)) *wanted = true;
  return name;
}

void OpenMember(Encoder& e, bool first, const char* name) {
  if (first)
    e.Put(" ");
  else
    e.Put(", ");
  e.Checked(JsonPrintBuf_PutString(e.out, name));
  e.Put(": ");
}

// A map's entries under their names. Keys of different kinds may share a name (1 and "1"):
// then the last of them is written, in its own place, and the values of the others are
// encoded to no text.
void EncodeMap(Encoder& e, CDS_Map* map) {
  struct Named {
    const RValue* key;
    const RValue* value;
    std::string name;
    bool wanted;
  };
  std::vector<Named> entries;
  bool allStrings = true;
  map->ForEach([&](const DsMapEntry& entry) {
    Named& named = entries.emplace_back(Named{&entry.key, &entry.value, {}, false});
    named.name = KeyName(e, &entry.key, &named.wanted);
    allStrings = allStrings && RValue_Text(&entry.key);
  });
  std::unordered_map<std::string, size_t> last;
  if (!allStrings)
    for (size_t i = 0; i < entries.size(); ++i) last[entries[i].name] = i;
  e.Put("{");
  bool first = true;  // "{ }" when nothing is written
  for (size_t i = 0; i < entries.size(); ++i) {
    const Named& named = entries[i];
    if (allStrings || last[named.name] == i) {
      OpenMember(e, first, named.name.c_str());
      first = false;
      EncodeValue(e, named.value);
    } else {
      JsonPrintBuf* discard = JsonPrintBuf_New();
      ValueRestore<JsonPrintBuf*> elsewhere(e.out, discard);
      EncodeValue(e, named.value);
      JsonPrintBuf_Free(discard);
    }
    if (named.wanted) e.names->Want(named.key);
  }
  e.Put(" }");
}

// An encoding under DsMutex, run again while it met keys named by script code and the lock
// can be released to name them (a few rounds: naming may add such keys). encode writes the
// text, or answers false when what it encodes is gone; the text then stays as it was.
template <typename F>
JsonWritten EncodeNamingKeys(JsonPrintBuf* out, F&& encode) {
  constexpr int32_t kNamingRounds = 4;
  KeyNames names;
  // A caller holding the lock cannot have it released: such keys are named empty then.
  const bool mayName = !DsMutex_HeldHere();
  for (int32_t round = 0;; ++round) {
    const int32_t start = out->used;
    Encoder e;
    e.out = out;
    e.names = mayName ? &names : nullptr;
    bool found;
    {
      DsMutexHold hold;
      found = encode(e);
    }
    if (!found || e.tooLong || e.tooDeep) {
      out->used = start;
      out->text[start] = 0;
      return !found ? JSON_NO_MAP : e.tooDeep ? JSON_TOO_DEEP : JSON_WRITTEN;
    }
    if (!names.AnyWanted() || round == kNamingRounds) return JSON_WRITTEN;
    out->used = start;
    out->text[start] = 0;
    names.NameWanted();
  }
}

void EncodeStruct(Encoder& e, KXObjectBase* object) {
  e.Put("{");
  bool first = true;
  if (object->m_map) {
    PropertyMap::Element* elements = object->m_map->Elements();
    for (int32_t i = 0; i < object->m_map->Capacity(); ++i) {
      const PropertyMap::Element& slot = elements[i];
      if (slot.hash <= 0 || RValue_Kind(slot.value) == VALUE_UNSET || RValue_IsCallable(slot.value)) continue;
      const char* name = VariableId_GetName(nullptr, slot.key);
      OpenMember(e, first, name ? name : "");
      first = false;
      EncodeValue(e, slot.value);
    }
  }
  e.Put(" }");
}

void EncodeInt64(Encoder& e, int64_t i) {
  if (i >= -2147483647 && i <= 2147483646) return e.Checked(JsonPrintBuf_PutInt(e.out, (int32_t)i));
  double d = (double)i;
  // exact as a double (2^63 itself is no int64)
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (int64_t)d == i)
    return e.Checked(JsonPrintBuf_PutDouble(e.out, d));
  char text[48];
  snprintf(text, sizeof text, "@i64@%llx$i64$", (unsigned long long)i);
  e.Checked(JsonPrintBuf_PutString(e.out, text));
}

void EncodeValue(Encoder& e, const RValue* v) {
  if (e.tooDeep) return;
  int32_t id;
  if ((v->kind & DS_MARK_MAP) && DS_MarkedId(v, &id)) {
    CDS_Map* map = DsMap_GetById(id);
    if (!map) return e.Put("null");
    return EnterContainer(e, &map->m_stamp, kOnPath, [&] { EncodeMap(e, map); });
  }
  if ((v->kind & DS_MARK_LIST) && DS_MarkedId(v, &id)) {
    CDS_List* list = DsList_Get(id);
    if (!list) return e.Put("null");
    return EnterContainer(e, &list->m_stamp, kOnPath, [&] {
      e.Put("[");
      for (int32_t i = 0; i < list->Size(); ++i) {
        OpenItem(e, i);
        EncodeValue(e, list->GetPtr(i));
      }
      e.Put(" ]");
    });
  }
  switch (RValue_Kind(v)) {
    case VALUE_REAL: return e.Checked(JsonPrintBuf_PutDouble(e.out, v->real));
    case VALUE_STRING: return e.Checked(JsonPrintBuf_PutString(e.out, RValue_Text(v)));
    case VALUE_ARRAY: {
      RefDynamicArrayOfRValue* array = v->arr;
      if (!array) return e.Put("null");
      return EnterContainer(e, &array->m_visitStamp, kObjectOnPath,
                            [&] { EncodeItems(e, array->m_items, array->m_length); });
    }
    case VALUE_PTR: {
      if (!v->ptr) return e.Put("null");
      char text[24];
      snprintf(text, sizeof text, "%p", v->ptr);
      return e.Checked(JsonPrintBuf_PutString(e.out, text));
    }
    case VALUE_OBJECT: {
      KXObjectBase* object = v->obj;
      if (!object) return e.Put("null");
      return EnterContainer(e, &object->m_visitStamp, kObjectOnPath, [&] {
        if (JS_IsArrayObject(object))
          EncodeArrayObject(e, object);
        else
          EncodeStruct(e, object);
      });
    }
    case VALUE_INT32: return e.Checked(JsonPrintBuf_PutInt(e.out, v->v32));
    case VALUE_INT64: return EncodeInt64(e, v->v64);
    case VALUE_BOOL:
      if (v->real != 0.0) return e.Put("true");
      return e.Put("false");
    default: return e.Put("null");  // undefined, and kinds JSON has no form for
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

// The barrier for a value just made in a fresh cell of holder, when it is a collected object.
void BarrierForNew(KXObjectBase* holder, const RValue* cell) {
  uint32_t kind = RValue_Kind(cell);
  if (kind == VALUE_ARRAY || kind == VALUE_OBJECT) GC_WriteBarrier(holder, cell->obj);
}

bool ReadInt64Text(const char* text, int64_t* out) {
  if (strncmp(text, kInt64Prefix, strlen(kInt64Prefix)) != 0) return false;  // most texts end here
  size_t n = strlen(text);
  size_t suffix = strlen(kInt64Suffix);
  if (n < kInt64MinLength || strcmp(text + n - suffix, kInt64Suffix) != 0) return false;
  unsigned long long u = 0;
  sscanf(text, "@i64@%llx", &u);
  *out = (int64_t)u;
  return true;
}

// A string of the "@i64@...$i64$" form as an int64, any other as a string.
void StringToValue(const char* text, RValue* out) {
  int64_t i;
  if (ReadInt64Text(text, &i))
    RValue_SetInt64(out, i);
  else
    RValue_InitString(out, text);
}

// A growing array of plain records in blocks the memory manager does not clear: the tape
// reads only what it wrote, and clearing and copying megabytes was a good share of a parse.
template <typename T>
class CTapeArray {
 public:
  explicit CTapeArray(size_t capacity) : m_capacity(capacity > 16 ? capacity : 16) {
    m_items = (T*)MemoryManager::Alloc(sizeof(T) * m_capacity, "Files/Function/Function_JSON", __LINE__, false);
  }
  ~CTapeArray() { MemoryManager::Free(m_items); }
  CTapeArray(const CTapeArray&) = delete;
  CTapeArray& operator=(const CTapeArray&) = delete;

  size_t size() const { return m_size; }
  T& operator[](size_t index) const { return m_items[index]; }
  // Room for n more records at the end; the caller fills them.
  T* Extend(size_t n) {
    if (m_size + n > m_capacity) {
      while (m_size + n > m_capacity) m_capacity *= 2;
      T* grown = (T*)MemoryManager::Alloc(sizeof(T) * m_capacity, "Files/Function/Function_JSON", __LINE__, false);
      memcpy((void*)grown, (const void*)m_items, sizeof(T) * m_size);
      MemoryManager::Free(m_items);
      m_items = grown;
    }
    T* at = m_items + m_size;
    m_size += n;
    return at;
  }

 private:
  T* m_items;
  size_t m_size = 0;
  size_t m_capacity;
};

// A parsed text as a flat record of its values in text order, which json_parse builds its
// script values from: no allocation per value, and the build can follow the order of the
// JSON value tree's walk, which decides the order in which new member names get their
// variable ids (members named after their values, arrays from the last item). Each distinct
// key is kept once, so that its name is looked up once and repeated keys compare as numbers;
// a member's value carries the number of its key.
class JsonTape final : public JsonBuilder {
 public:
  static constexpr uint32_t kNoKey = UINT32_MAX;
  struct Entry {
    uint8_t type;  // a JsonType
    uint32_t key;  // a member's: the number of its key; kNoKey for any other value
    union {
      bool boolean;
      int32_t integer;
      double real;
      uint32_t text;  // strings: the offset of their text in m_text
      uint32_t end;   // objects and arrays: the index past their last entry
    };
  };
  struct KeyName {
    char* text;
    int32_t id;      // its variable id once the build named a member with it, else -1
    uint32_t stamp;  // the last object that met it while dropping repeated keys
    uint32_t next;   // the key read after it the last time, or kNoKey
  };

  // Sized for a text of the given length, in which each value takes a few characters.
  explicit JsonTape(size_t textLength) : m_entries(textLength / 6), m_text(textLength / 2) {}
  ~JsonTape() {
    for (KeyName& key : m_keys) MemoryManager::Free(key.text);
  }

  void* Null() override { return Push(JSON_TYPE_NULL); }
  void* Boolean(bool b) override {
    Push(JSON_TYPE_BOOLEAN)->boolean = b;
    return nullptr;
  }
  void* Int(int32_t i) override {
    Push(JSON_TYPE_INT)->integer = i;
    return nullptr;
  }
  void* Double(double d) override {
    Push(JSON_TYPE_DOUBLE)->real = d;
    return nullptr;
  }
  void* String(const char* text) override {
    const size_t n = strlen(text) + 1;
    Push(JSON_TYPE_STRING)->text = (uint32_t)m_text.size();
    memcpy(m_text.Extend(n), text, n);
    return nullptr;
  }
  // Objects of one kind repeat their keys in one order, so the key that came after the last
  // key the time before is tried first, and most keys are found by one comparison.
  void* Key(const char* text) override {
    uint32_t number = m_lastKey == kNoKey ? kNoKey : m_keys[m_lastKey].next;
    if (number == kNoKey || !SameText(m_keys[number].text, text)) {
      number = Intern(text);
      if (m_lastKey != kNoKey) m_keys[m_lastKey].next = number;
    }
    m_lastKey = m_memberKey = number;
    return nullptr;
  }
  void* Object() override { return PushContainer(JSON_TYPE_OBJECT); }
  void* Array() override { return PushContainer(JSON_TYPE_ARRAY); }
  void Add(void* container, void*, void*) override { m_entries[(uintptr_t)container - 1].end = (uint32_t)m_entries.size(); }
  void Release(void*) override {}  // the tape goes whole
  void ReleaseKey(void*) override {}

  const Entry& At(uint32_t index) const { return m_entries[index]; }
  const char* Text(const Entry& e) const { return &m_text[e.text]; }
  KeyName& KeyOf(const Entry& e) { return m_keys[e.key]; }
  // The index past the value at index.
  uint32_t Past(uint32_t index) const {
    const Entry& e = m_entries[index];
    return e.type == JSON_TYPE_OBJECT || e.type == JSON_TYPE_ARRAY ? e.end : index + 1;
  }

 private:
  using KeyIndex = CRobinHoodMap<const char*, uint32_t, StringKeyTraits>;

  // Keys are short: compared in place, without a call.
  static bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
  }
  uint32_t Intern(const char* text) {
    const int32_t hash = KeyIndex::HashOf(text);
    if (const KeyIndex::Element* found = m_keyIndex.FindHashed(text, hash)) return found->value;
    const uint32_t number = (uint32_t)m_keys.size();
    m_keys.push_back({String_Duplicate(text), -1, 0, kNoKey});
    m_keyIndex.InsertHashed(m_keys.back().text, number, hash);
    return number;
  }

  // A value's entry: the first after a key is that member's (a container's is made when it
  // opens, before anything inside it).
  Entry* Push(uint8_t type) {
    Entry* e = m_entries.Extend(1);
    e->type = type;
    e->key = m_memberKey;
    e->real = 0;
    m_memberKey = kNoKey;
    return e;
  }
  // A container's handle is its index + 1, so that none is null.
  void* PushContainer(uint8_t type) {
    Entry* e = Push(type);
    e->end = (uint32_t)m_entries.size();
    return (void*)(uintptr_t)e->end;
  }

  CTapeArray<Entry> m_entries;
  CTapeArray<char> m_text;
  std::vector<KeyName> m_keys;
  KeyIndex m_keyIndex;
  uint32_t m_lastKey = kNoKey;
  uint32_t m_memberKey = kNoKey;  // the key read for the value about to come
};

// Builds script values from a tape as Json_ToScriptValue's walk of the tree would: an object's
// members in order but for a key that comes again later (the tree kept the last), each value
// built before its key names the member; an array's items from the last to the first.
class TapeWalk {
 public:
  explicit TapeWalk(JsonTape& tape) : m_tape(tape) {}

  void Build(uint32_t index, RValue* out) {
    const JsonTape::Entry& e = m_tape.At(index);
    switch (e.type) {
      case JSON_TYPE_OBJECT: return BuildStruct(index, out);
      case JSON_TYPE_ARRAY: return BuildArray(index, out);
      case JSON_TYPE_BOOLEAN: return RValue_SetReal(out, e.boolean ? 1.0 : 0.0);
      case JSON_TYPE_DOUBLE: return RValue_SetReal(out, e.real);
      case JSON_TYPE_INT: return RValue_SetReal(out, e.integer);
      case JSON_TYPE_STRING: return StringToValue(m_tape.Text(e), out);
      default: return RValue_SetPtr(out, nullptr);
    }
  }

 private:
  static constexpr uint32_t kDropped = UINT32_MAX;

  void BuildStruct(uint32_t index, RValue* out) {
    const size_t base = m_scratch.size();  // the members' values
    const JsonTape::Entry& object = m_tape.At(index);
    for (uint32_t at = index + 1; at < object.end; at = m_tape.Past(at)) m_scratch.push_back(at);
    const int32_t members = DropRepeatedKeys(base);
    KXObjectBase* created = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN, false);
    SetupPlainObject(created);
    created->m_className = kStructClass;
    out->obj = created;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
    KXObjectBase_ReserveMembers(created, members);
    for (size_t k = base; k < m_scratch.size(); ++k) {
      if (m_scratch[k] == kDropped) continue;
      RValue member;
      Build(m_scratch[k], &member);
      JsonTape::KeyName& key = m_tape.KeyOf(m_tape.At(m_scratch[k]));
      if (key.id < 0) key.id = VariableId_FindOrAdd(created, key.text);
      KXObjectBase_AddRValueById(created, key.id, &member, kMemberFlags);
      RValue_Release(&member);
    }
    m_scratch.resize(base);
  }

  // Drops every member whose key comes again later; the members left.
  int32_t DropRepeatedKeys(size_t base) {
    const uint32_t stamp = ++m_objects;
    int32_t left = 0;
    for (size_t k = m_scratch.size(); k > base;) {
      --k;
      JsonTape::KeyName& key = m_tape.KeyOf(m_tape.At(m_scratch[k]));
      if (key.stamp == stamp) {
        m_scratch[k] = kDropped;
      } else {
        key.stamp = stamp;
        ++left;
      }
    }
    return left;
  }

  void BuildArray(uint32_t index, RValue* out) {
    const size_t base = m_scratch.size();
    const JsonTape::Entry& list = m_tape.At(index);
    for (uint32_t at = index + 1; at < list.end; at = m_tape.Past(at)) m_scratch.push_back(at);
    RefDynamicArrayOfRValue* array = RefArray_New();
    RValue_SetArray(out, array);
    const int32_t n = (int32_t)(m_scratch.size() - base);
    RefArray_SetLength(array, n);
    for (int32_t i = n - 1; i >= 0; --i) {
      // Made in place: copying a value just written field by field waits for those writes.
      Build(m_scratch[base + (size_t)i], &array->m_items[i]);
      BarrierForNew(array, &array->m_items[i]);
    }
    m_scratch.resize(base);
  }

  JsonTape& m_tape;
  std::vector<uint32_t> m_scratch;  // the members or items of the containers being built
  uint32_t m_objects = 0;           // objects met so far, each one's stamp
};

}  // namespace

bool Json_ParseToScriptValue(const char* text, RValue* out) {
  JsonTape tape(strlen(text));
  if (Json_ParseInto(text, &tape) != JSON_SUCCESS || tape.At(0).type == JSON_TYPE_NULL) return false;
  TapeWalk(tape).Build(0, out);
  return true;
}

JsonWritten Json_WriteValue(const RValue* value, JsonPrintBuf* out) {
  return EncodeNamingKeys(out, [&](Encoder& e) {
    EncodeValue(e, value);
    return true;
  });
}

JsonWritten Json_WriteMapId(int32_t id, JsonPrintBuf* out) {
  return EncodeNamingKeys(out, [&](Encoder& e) {
    CDS_Map* map = DsMap_GetById(id);
    if (!map) return false;
    e.depth = 1;  // the map itself is the first level
    EncodeMap(e, map);
    return true;
  });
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
    case JSON_TYPE_STRING: StringToValue(value->string, out); return;
    default: RValue_SetUndefined(out); return;
  }
}
