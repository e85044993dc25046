// The stored form of a value in a saved block: the kind word, then the payload the kind
// needs (arrays their count and items, structs their index in the save's table; see
// stored_value.h).
#include "buffer/stored_value.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "buffer/buffer.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/script.h"

namespace {

// Arrays stored inside arrays deeper than this are refused, by the writer as by the reader:
// both recurse, and what is written must read back. Structs do not count: they never nest.
constexpr int32_t kMaxStoredDepth = 256;

// Kind words past every value kind, which saves made before them never hold.
constexpr int32_t kStoredStruct = 0x10001;
constexpr int32_t kStoredMethod = 0x10002;
constexpr int32_t kStoredInstance = 0x10003;  // an instance, by its id

// A struct body's maker: a literal's class, a parsed text's, else a constructor script's name.
const char* const kLiteralClass = "Object";
const char* const kParsedClass = "___struct___";

// The member flags a body keeps.
constexpr uint32_t kMemberFlagBits = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

// A body claiming more members than this gets no table made ahead for them.
constexpr int32_t kMembersReserved = 1 << 16;

// A save names this many values it cannot hold, then only counts the rest.
constexpr int32_t kWarningsNamed = 16;

void WriteTyped(IBuffer* buffer, int32_t type, const RValue& value) { buffer->Write(type, &value); }

bool ReadTyped(IBuffer* buffer, int32_t type, RValue* out) {
  RValue_SetReal(out, 0.0);
  return buffer->Read(type, out) == 0;
}

void WriteWord(IBuffer* buffer, int32_t word) {
  RValue r;
  RValue_SetInt32(&r, word);
  WriteTyped(buffer, BUFFER_S32, r);
}

bool ReadWord(IBuffer* buffer, int32_t* out) {
  RValue r;
  if (!ReadTyped(buffer, BUFFER_S32, &r)) return false;
  *out = r.v32;
  return true;
}

// A text and its zero: one cut off at the end of the buffer is no text.
bool ReadText(IBuffer* buffer, std::string* out) {
  if (buffer->m_position >= buffer->m_size) return false;
  RValue r;
  RValue_SetUndefined(&r);
  bool ok = buffer->Read(BUFFER_STRING, &r) == BUFFER_OK && RValue_Text(&r) && buffer->m_position <= buffer->m_size;
  if (ok) *out = RValue_Text(&r);
  RValue_Release(&r);
  return ok;
}

int64_t BytesLeft(const IBuffer* buffer) { return (int64_t)buffer->m_size - buffer->m_position; }

// The constructor script whose struct this class names, or null.
CScript* ConstructorNamed(const char* className) {
  CScript* script = Script_GetByIndex(Script_FindByName(className));
  return script && script->GetCode() ? script : nullptr;
}

// A struct the form holds: a literal's, a parsed text's or a constructor's, with nothing but
// members of its own.
bool IsStoredStruct(const KXObjectBase* object) {
  if (object->m_objectKind != OBJECT_KIND_PLAIN || object->m_slots || object->m_nativeBuffers[0] ||
      object->m_nativeBuffers[1] || !object->m_className)
    return false;
  const char* name = object->m_className;
  return strcmp(name, kLiteralClass) == 0 || strncmp(name, kParsedClass, strlen(kParsedClass)) == 0 ||
         ConstructorNamed(name);
}

// What an object the form cannot hold is, for its warning (a method's self named plainly).
std::string Describe(const KXObjectBase* object, bool plainly = false) {
  if (!object) return "nothing";
  switch (object->m_objectKind) {
    case OBJECT_KIND_SCRIPTREF: {
      const CScriptRef* ref = (const CScriptRef*)object;
      if (!ref->m_script) return "a built-in function";
      if (plainly || RValue_Kind(&ref->m_boundThis) != VALUE_OBJECT) return "a method";
      return "a method bound to " + Describe(ref->m_boundThis.obj, true);
    }
    case OBJECT_KIND_INSTANCE: return "an instance";
    case OBJECT_KIND_WEAKREF: return "a weak reference";
    default: return std::string("a struct of class ") + (object->m_className ? object->m_className : "<none>");
  }
}

std::string Describe(const RValue* v) {
  if (RValue_Kind(v) != VALUE_OBJECT) return std::string("a value of kind ") + RValue_KindName(v);
  return Describe(v->obj);
}

// --- writing ---

// A struct met while writing, and where it was first met, for the warnings of its members.
struct MetStruct {
  KXObjectBase* object;
  int32_t parent;  // the struct it is a member of; a variable holds it when negative (-1 - its place)
  int32_t member;  // the member's (or variable's) id
};

class CSaveTable {
 public:
  ~CSaveTable() {
    if (m_unnamed > 0)
      g_pReleaseConsole->Output("WARNING: game_save: %d more values a save cannot hold load as undefined\n", m_unnamed);
  }

  // Writes a variable's value, then the bodies of the structs it met first.
  bool WriteVariable(const RValue* v, IBuffer* buffer, const StoredValuePlace* place) {
    m_place = place;
    m_parent = -1;
    m_member = place ? place->variableId : -1;
    m_indices.clear();
    if (!Write(v, buffer, 0)) return false;
    while (m_written < m_met.size()) {
      int32_t index = (int32_t)m_written++;
      if (!WriteBody(index, buffer)) return false;
    }
    return true;
  }

 private:
  bool Write(const RValue* v, IBuffer* buffer, int32_t depth) {
    uint32_t kind = v->kind & KIND_MASK;
    if (kind == VALUE_OBJECT && v->obj) return WriteObject(v, buffer);
    if (kind == VALUE_ACCESSOR || kind == VALUE_ITERATOR) return Refuse(v, buffer);
    WriteWord(buffer, (int32_t)v->kind);
    RValue item;
    switch (kind) {
      case VALUE_REAL:
      case VALUE_BOOL:
        RValue_SetReal(&item, v->real);
        WriteTyped(buffer, BUFFER_F64, item);
        return true;
      case VALUE_STRING:
        buffer->WriteString(RValue_Text(v) ? RValue_Text(v) : "");
        return true;
      case VALUE_ARRAY:
        if (!v->arr) return true;
        if (depth >= kMaxStoredDepth) {
          g_pReleaseConsole->Output("WARNING: game_save: %s is an array %d levels deep, deeper than the %d a save holds; the game is not saved\n",
                                    Path().c_str(), depth + 1, kMaxStoredDepth);
          return false;
        }
        WriteWord(buffer, v->arr->m_length);
        for (int32_t i = 0; i < v->arr->m_length; ++i) {
          m_indices.push_back(i);
          bool ok = Write(&v->arr->m_items[i], buffer, depth + 1);
          m_indices.pop_back();
          if (!ok) return false;
        }
        return true;
      case VALUE_PTR:
      case VALUE_INT64:
        RValue_SetInt64(&item, v->v64);
        WriteTyped(buffer, BUFFER_U64, item);
        return true;
      case VALUE_INT32:
        RValue_SetInt32(&item, v->v32);
        WriteTyped(buffer, BUFFER_S32, item);
        return true;
      default:
        return true;  // the kind alone (a struct kind with no struct stays what it was)
    }
  }

  bool WriteObject(const RValue* v, IBuffer* buffer) {
    KXObjectBase* object = v->obj;
    if (object->m_objectKind == OBJECT_KIND_CONTAINER) {
      WriteWord(buffer, VALUE_OBJECT);  // the collector's own, no script value: the bare kind, as ever
      return true;
    }
    if (IsStoredStruct(object)) {
      WriteWord(buffer, kStoredStruct);
      WriteWord(buffer, IndexOf(object));
      return true;
    }
    if (KXObjectBase_IsInstance(object)) {
      WriteWord(buffer, kStoredInstance);
      WriteWord(buffer, ((CInstance*)object)->id);
      return true;
    }
    if (object->m_objectKind == OBJECT_KIND_SCRIPTREF) {
      const CScriptRef* ref = (const CScriptRef*)object;
      uint32_t selfKind = RValue_Kind(&ref->m_boundThis);
      KXObjectBase* self = selfKind == VALUE_OBJECT ? ref->m_boundThis.obj : nullptr;
      bool selfStored = selfKind == VALUE_UNDEFINED || selfKind == VALUE_UNSET ||
                        (self && (IsStoredStruct(self) || KXObjectBase_IsInstance(self)));
      if (ref->m_script && !ref->m_nativeRoutine && ref->m_script->m_name && selfStored) {
        WriteWord(buffer, kStoredMethod);
        buffer->WriteString(ref->m_script->m_name);
        if (!self) {
          WriteWord(buffer, VALUE_UNDEFINED);
        } else if (KXObjectBase_IsInstance(self)) {
          WriteWord(buffer, kStoredInstance);
          WriteWord(buffer, ((CInstance*)self)->id);
        } else {
          WriteWord(buffer, kStoredStruct);
          WriteWord(buffer, IndexOf(self));
        }
        return true;
      }
    }
    return Refuse(v, buffer);
  }

  // The struct's index in the table, a new one (its body to come) when first met.
  int32_t IndexOf(KXObjectBase* object) {
    if (int32_t* found = m_indexOf.FindValue(object)) return *found;
    int32_t index = (int32_t)m_met.size();
    m_indexOf.Insert(object, index);
    int32_t parent = m_parent;
    if (parent < 0) {
      m_places.push_back(m_place ? *m_place : StoredValuePlace{nullptr, -1, -1});
      parent = -(int32_t)m_places.size();
    }
    m_met.push_back(MetStruct{object, parent, m_member});
    if (!m_indices.empty()) m_indicesOf[index] = IndicesText();
    return index;
  }

  // "[1][0]", the middle of a long run left out: arrays nest hundreds deep.
  std::string IndicesText() const {
    constexpr size_t kEndsNamed = 4;
    std::string text;
    size_t n = m_indices.size();
    for (size_t k = 0; k < n; ++k) {
      if (n > 2 * kEndsNamed + 1 && k == kEndsNamed) {
        text += "...";
        k = n - kEndsNamed;
      }
      text += "[" + std::to_string(m_indices[k]) + "]";
    }
    return text;
  }

  // Stored as undefined, and named.
  bool Refuse(const RValue* v, IBuffer* buffer) {
    WriteWord(buffer, VALUE_UNDEFINED);
    if (m_named >= kWarningsNamed) {
      ++m_unnamed;
      return true;
    }
    ++m_named;
    g_pReleaseConsole->Output("WARNING: game_save: %s is %s, which a save cannot hold; it loads as undefined\n",
                              Path().c_str(), Describe(v).c_str());
    return true;
  }

  // ".name[1][0]": a member (none for a value given no place) and the items below it.
  static std::string Step(int32_t member, const std::string& indices) {
    if (member < 0) return indices;
    const char* name = VariableId_GetName(nullptr, member);
    return "." + std::string(name ? name : "?") + indices;
  }

  // "global.a.b[2].c" or "obj_tower(100004).a.c" for the value being written.
  std::string Path() const {
    constexpr int32_t kStepsNamed = 32;  // a chain of structs a million long is named by its end
    std::string path = Step(m_member, IndicesText());
    int32_t parent = m_parent;
    const StoredValuePlace* place = m_place;
    for (int32_t steps = 0; parent >= 0; ++steps) {
      const MetStruct& s = m_met[(size_t)parent];
      if (steps == kStepsNamed) return "..." + path;
      auto indices = m_indicesOf.find(parent);
      path = Step(s.member, indices != m_indicesOf.end() ? indices->second : "") + path;
      place = s.parent < 0 ? &m_places[(size_t)(-1 - s.parent)] : nullptr;
      parent = s.parent;
    }
    if (!place || place->variableId < 0) return "a value" + path;
    if (!place->objectName) return "global" + path;
    return std::string(place->objectName) + "(" + std::to_string(place->instanceId) + ")" + path;
  }

  bool WriteBody(int32_t index, IBuffer* buffer) {
    KXObjectBase* object = m_met[(size_t)index].object;
    std::vector<const PropertyMap::Element*> members;
    if (PropertyMap* map = object->m_map) {
      const PropertyMap::Element* e = map->Elements();
      for (int32_t i = 0; i < map->Capacity(); ++i)
        if (e[i].hash > 0 && VariableId_GetName(nullptr, e[i].key)) members.push_back(&e[i]);
    }
    WriteWord(buffer, (int32_t)members.size());
    buffer->WriteString(object->m_className);
    WriteWord(buffer, object->m_map ? object->m_map->Capacity() : 0);
    m_place = nullptr;
    m_parent = index;
    for (const PropertyMap::Element* e : members) {
      buffer->WriteString(VariableId_GetName(nullptr, e->key));
      RValue flags;
      RValue_SetReal(&flags, e->value->flags & kMemberFlagBits);
      WriteTyped(buffer, BUFFER_U8, flags);
      m_member = e->key;
      m_indices.clear();
      if (!Write(e->value, buffer, 0)) return false;
    }
    return true;
  }

  CRobinHoodMap<const void*, int32_t, PtrKeyTraits> m_indexOf{64};
  std::vector<MetStruct> m_met;
  std::vector<StoredValuePlace> m_places;  // of the structs variables hold
  std::unordered_map<int32_t, std::string> m_indicesOf;  // "[1][0]": the items between a member and its struct
  size_t m_written = 0;
  int32_t m_named = 0, m_unnamed = 0;
  // Where the value being written sits.
  const StoredValuePlace* m_place = nullptr;
  int32_t m_parent = -1;
  int32_t m_member = -1;
  std::vector<int32_t> m_indices;
};

// --- reading ---

class CLoadTable {
 public:
  // Reads a value, then the bodies of the structs it named first.
  bool ReadVariable(RValue* v, IBuffer* buffer) {
    if (!Read(v, buffer, 0)) return false;
    while (m_filled < m_structs.size()) {
      KXObjectBase* object = m_structs[m_filled++];
      if (!ReadBody(object, buffer)) return false;
    }
    return true;
  }

 private:
  bool Read(RValue* v, IBuffer* buffer, int32_t depth) {
    RValue_SetUndefined(v);
    int32_t word;
    if (!ReadWord(buffer, &word)) return false;
    uint32_t kind = (uint32_t)word;
    RValue item;
    switch (kind) {
      case VALUE_REAL:
      case VALUE_BOOL:
        if (!ReadTyped(buffer, BUFFER_F64, &item)) return false;
        v->real = RValue_AsReal(&item);
        v->kind = kind;
        return true;
      case VALUE_STRING:
        if (!ReadTyped(buffer, BUFFER_STRING, &item) || RValue_Kind(&item) != VALUE_STRING) {
          RValue_Release(&item);
          return false;
        }
        *v = item;  // the holder moves into v
        return true;
      case VALUE_ARRAY:
        return ReadArray(v, buffer, depth);
      case VALUE_PTR:
        if (!ReadTyped(buffer, BUFFER_U64, &item)) return false;
        v->ptr = nullptr;  // an address from another run means nothing here
        v->kind = kind;
        return true;
      case VALUE_INT64:
        if (!ReadTyped(buffer, BUFFER_U64, &item)) return false;
        v->v64 = item.v64;
        v->kind = kind;
        return true;
      case VALUE_INT32:
        if (!ReadTyped(buffer, BUFFER_S32, &item)) return false;
        v->v32 = item.v32;
        v->kind = kind;
        return true;
      case VALUE_VEC3:
      case VALUE_UNDEFINED:
      case VALUE_OBJECT:
      case VALUE_VEC4:
      case VALUE_VEC44:
      case VALUE_NULL:
      case VALUE_UNSET:
        v->kind = kind;  // the kind alone; a bare struct kind (an older save's) has no struct
        return true;
      case kStoredStruct: {
        KXObjectBase* object = ReadStruct(buffer);
        if (!object) return false;
        v->obj = object;
        v->kind = VALUE_OBJECT;
        return true;
      }
      case kStoredMethod:
        return ReadMethod(v, buffer);
      case kStoredInstance: {
        int32_t id;
        if (!ReadWord(buffer, &id)) return false;
        *v = JS_ObjectValue(InstanceNamed(id));
        return true;
      }
      default:
        return false;  // iterators, accessors, marked or unknown kind words
    }
  }

  bool ReadArray(RValue* v, IBuffer* buffer, int32_t depth) {
    int32_t count;
    if (depth >= kMaxStoredDepth || !ReadWord(buffer, &count)) return false;
    // every stored item takes at least its 4-byte kind
    if (count < 0 || (int64_t)count * 4 > BytesLeft(buffer)) return false;
    RefDynamicArrayOfRValue* array = RefArray_New();
    array->m_owner = 0;
    RValue_SetArray(v, array);
    RefArray_SetLength(array, count);
    for (int32_t i = 0; i < count; ++i) {
      RValue* item = &array->m_items[i];
      if (!Read(item, buffer, depth + 1)) return false;
      if (RValue_Kind(item) == VALUE_OBJECT && item->obj) GC_WriteBarrier(array, item->obj);
    }
    return true;
  }

  // The struct an index names: one read before, or the next new one, its body to come.
  KXObjectBase* ReadStruct(IBuffer* buffer) {
    int32_t index;
    if (!ReadWord(buffer, &index) || index < 0 || (size_t)index > m_structs.size()) return nullptr;
    if ((size_t)index < m_structs.size()) return m_structs[(size_t)index];
    // A new struct's body takes at least its count, maker and table size.
    if (BytesLeft(buffer) < 9) return nullptr;
    KXObjectBase* object = JS_NewLiteralStruct();
    m_structs.push_back(object);
    return object;
  }

  bool ReadMethod(RValue* v, IBuffer* buffer) {
    std::string name;
    int32_t word, instance = -1;
    if (!ReadText(buffer, &name) || !ReadWord(buffer, &word)) return false;
    RValue self;
    RValue_SetUndefined(&self);
    if (word == kStoredStruct) {
      KXObjectBase* object = ReadStruct(buffer);
      if (!object) return false;
      self = JS_ObjectValue(object);
    } else if (word == kStoredInstance) {
      if (!ReadWord(buffer, &instance)) return false;
      self = JS_ObjectValue(InstanceNamed(instance));
    } else if (word != VALUE_UNDEFINED) {
      return false;
    }
    int32_t script = Script_FindByName(name.c_str());
    if (script < 0) {
      g_pReleaseConsole->Output("WARNING: game_load: this game has no script %s; its method loads as undefined\n",
                                name.c_str());
      return true;
    }
    RValue function;
    RValue_SetReal(&function, FUNCID_SCRIPT_BASE + script);
    Method_Create(v, &self, &function, nullptr, nullptr);
    if (word == kStoredInstance && RValue_Kind(v) == VALUE_OBJECT) m_boundToInstance.push_back({v->obj, instance});
    return true;
  }

  // The instance the save names by this id: made on first mention, for the instance's own
  // record to fill when the save holds one (the instances come after the values naming them).
  CInstance* InstanceNamed(int32_t id) {
    auto [named, added] = m_instances.try_emplace(id, NamedInstance{});
    if (added) {
      named->second.instance = CInstance_New(id, Object_InternalIndex(), false, 0.0f, 0.0f);
      m_instanceOrder.push_back(id);
    }
    return named->second.instance;
  }

 public:
  CInstance* InstanceToFill(int32_t id) {
    CInstance* instance = InstanceNamed(id);
    NamedInstance& named = m_instances[id];
    if (named.filled) return nullptr;
    named.filled = true;
    return instance;
  }

  // An instance named but given no record is one the save does not hold: a reference to it
  // reads as one to a destroyed instance, and a method bound to it loads unbound.
  void FinishInstances(bool tell) {
    for (int32_t id : m_instanceOrder) {
      const NamedInstance& named = m_instances[id];
      if (named.filled) continue;
      CInstance_Detach(named.instance);
      named.instance->flags |= INSTFLAG_DESTROYED;
    }
    for (const BoundToInstance& b : m_boundToInstance) {
      if (m_instances[b.instance].filled) continue;
      CScriptRef* method = (CScriptRef*)b.method;
      RValue_SetUndefined(&method->m_boundThis);
      if (tell)
        g_pReleaseConsole->Output("WARNING: game_load: a method bound to instance %d, which the save does not hold, loads unbound\n",
                                  b.instance);
    }
    m_instances.clear();
    m_instanceOrder.clear();
    m_boundToInstance.clear();
  }

 private:
  struct NamedInstance {
    CInstance* instance = nullptr;
    bool filled = false;
  };
  std::unordered_map<int32_t, NamedInstance> m_instances;
  std::vector<int32_t> m_instanceOrder;  // the order named, so the finish does not depend on hashing
  struct BoundToInstance {
    KXObjectBase* method;
    int32_t instance;
  };
  std::vector<BoundToInstance> m_boundToInstance;

  bool ReadBody(KXObjectBase* object, IBuffer* buffer) {
    int32_t count, capacity;
    std::string maker;
    if (!ReadWord(buffer, &count) || !ReadText(buffer, &maker) || !ReadWord(buffer, &capacity)) return false;
    // Each member takes at least its name's zero, its flags and its kind word.
    if (count < 0 || (int64_t)count * 6 > BytesLeft(buffer)) return false;
    if (strncmp(maker.c_str(), kParsedClass, strlen(kParsedClass)) == 0) {
      object->m_className = kParsedClass;
    } else if (maker != kLiteralClass) {
      if (CScript* constructor = ConstructorNamed(maker.c_str())) JS_SetStructConstructor(object, constructor);
    }
    // The saved table size keeps the members' order. A size the count could not call for is
    // damage, and a large count is taken as the members come: it is only claimed yet.
    if (count <= kMembersReserved) {
      int32_t fitted = PropertyMap::CapacityFor(8, count);
      bool sound = capacity >= fitted && capacity <= 4 * fitted && (capacity & (capacity - 1)) == 0;
      KXObjectBase_ReserveMembers(object, sound ? (int32_t)(capacity * 0.6) : count);
    }
    for (int32_t i = 0; i < count; ++i) {
      std::string name;
      RValue flags;
      if (!ReadText(buffer, &name) || !ReadTyped(buffer, BUFFER_U8, &flags)) return false;
      RValue value;
      if (!Read(&value, buffer, 0)) {
        RValue_Release(&value);
        return false;
      }
      int32_t id = VariableId_FindOrAdd(object, name.c_str());
      if (id >= 0) KXObjectBase_AddRValueById(object, id, &value, (uint32_t)RValue_AsReal(&flags) & kMemberFlagBits);
      RValue_Release(&value);
      if (id < 0) return false;
    }
    return true;
  }

  std::vector<KXObjectBase*> m_structs;
  size_t m_filled = 0;
};

CSaveTable* s_SaveTable = nullptr;
CLoadTable* s_LoadTable = nullptr;

bool WriteVariable(const RValue* v, IBuffer* buffer, const StoredValuePlace* place) {
  if (s_SaveTable) return s_SaveTable->WriteVariable(v, buffer, place);
  CStoredValueSaveScope scope;
  return s_SaveTable->WriteVariable(v, buffer, place);
}

}  // namespace

CStoredValueSaveScope::CStoredValueSaveScope() : m_outer(s_SaveTable == nullptr) {
  if (m_outer) s_SaveTable = new CSaveTable();
}

CStoredValueSaveScope::~CStoredValueSaveScope() {
  if (!m_outer) return;
  delete s_SaveTable;
  s_SaveTable = nullptr;
}

CStoredValueLoadScope::CStoredValueLoadScope() : m_outer(s_LoadTable == nullptr) {
  if (m_outer) s_LoadTable = new CLoadTable();
}

void CStoredValueLoadScope::FinishInstances() {
  if (m_outer) s_LoadTable->FinishInstances(true);
}

CStoredValueLoadScope::~CStoredValueLoadScope() {
  if (!m_outer) return;
  s_LoadTable->FinishInstances(false);  // a load given up: what it made is garbage
  delete s_LoadTable;
  s_LoadTable = nullptr;
}

CInstance* StoredValue_InstanceToFill(int32_t id) {
  if (!s_LoadTable) return CInstance_New(id, Object_InternalIndex(), false, 0.0f, 0.0f);
  return s_LoadTable->InstanceToFill(id);
}

bool RValue_WriteToBuffer(const RValue* v, IBuffer* buffer) { return WriteVariable(v, buffer, nullptr); }

bool RValue_WriteToBufferAt(const RValue* v, IBuffer* buffer, const StoredValuePlace& place) {
  return WriteVariable(v, buffer, &place);
}

bool RValue_ReadFromBuffer(RValue* v, IBuffer* buffer) {
  CStoredValueLoadScope scope;
  bool ok = s_LoadTable->ReadVariable(v, buffer);
  if (!ok) {
    RValue_Release(v);
    RValue_SetUndefined(v);
  } else {
    scope.FinishInstances();  // a value read on its own: no instance records follow
  }
  return ok;
}
