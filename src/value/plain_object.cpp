// Plain structs, native classes with cached prototypes, and the struct text form.
//
// The shared prototypes live in the global root container once made.
#include "value/plain_object.h"

#include <cstring>

#include "platform/assert.h"
#include "platform/memory.h"
#include "platform/reach.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/language_link.h"
#include "value/object_container.h"
#include "value/script_ref.h"
#include "value/variables.h"

namespace {

const char* const kTag = "Files/Code/Code_Object";
// These three stay null until first use and become null again in PlainObject_Forget, after which
// the next request builds a new prototype.
KXObjectBase* s_ObjectPrototype = nullptr;
KXObjectBase* s_MethodPrototype = nullptr;
KXObjectBase* s_InstancePrototype = nullptr;
// The native classes' prototype caches and the other shared objects' caches filled so far, each
// forgotten with the plain prototypes: once the objects are gone, none may point at one.
KXObjectBase** s_NativeCaches[64];
int32_t s_NativeCacheCount = 0;

// Allocates a plain object that has no prototype of its own, so a chain ends here. GlobalRoots_Add
// ignores the object while no root container exists, so GlobalRoots_Create has to run before the
// first prototype is made for the container to keep it alive.
KXObjectBase* NewPrototype(const char* className, KXObjectBase* toString) {
  KXObjectBase* prototype = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  prototype->m_className = className;
  prototype->m_flags |= OBJFLAG_EXTENSIBLE;
  prototype->m_getOwnProperty = Value_LanguageLink().defaultGetOwnProperty;
  KXObjectBase_AddObject(prototype, "toString", toString, RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE);
  GlobalRoots_Add(prototype);
  return prototype;
}

// A "toString" function object of the language running routine.
KXObjectBase* NewToString(BuiltinRoutine routine) { return Value_LanguageLink().newBuiltinFunction(routine, 0, false); }

// Looks for a built-in variable's id first and numbers the name as an ordinary variable only when
// there is none. A negative id or a missing cell leaves the object unchanged. The cell's old value
// is released before it is overwritten, and the write barrier tells the collector about the new
// reference.
void AddAccessor(KXObjectBase* object, const char* name, PropertyRoutine getter, PropertyRoutine setter, uint32_t flags) {
  int32_t id = BuiltinVar_Find(name);
  if (id < 0) id = VariableId_FindOrAdd(object, name);
  if (id < 0) return;
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell) return;
  RValue_Release(cell);
  cell->obj = PropertyObject_New(nullptr, getter, setter);
  cell->kind = VALUE_OBJECT;
  cell->flags = flags;
  GC_WriteBarrier(object, cell->obj);
}

}  // namespace

// Keeps the address of the cache variable, not the object in it, because PlainObject_Forget writes
// null through that address. The variable must therefore stay valid until then. Adding the same
// cache twice has no effect.
void PlainObject_RememberCache(KXObjectBase** cache) {
  for (int32_t i = 0; i < s_NativeCacheCount; ++i)
    if (s_NativeCaches[i] == cache) return;
  constexpr int32_t kRoom = (int32_t)(sizeof s_NativeCaches / sizeof *s_NativeCaches);
  RUNNER_ASSERT(s_NativeCacheCount < kRoom);
  // The bound is tested again after the assertion so that the write stays inside the 64 entries
  // even where execution goes on.
  if (s_NativeCacheCount < kRoom) s_NativeCaches[s_NativeCacheCount++] = cache;
}

KXObjectBase* ScriptRef_NewNative(BuiltinRoutine routine, const char* name) {
  CScriptRef* ref = new CScriptRef(0, VALUE_UNSET);
  ref->m_nativeRoutine = routine;
  ref->m_name = name;
  return ref;
}

KXObjectBase* PlainObject_Prototype() { return s_ObjectPrototype; }
// Drops pointers only and frees nothing. Resetting the count lets each native cache be remembered
// again when KXObjectBase_InitNativeClass next fills it.
void PlainObject_Forget() {
  s_ObjectPrototype = nullptr;
  s_MethodPrototype = nullptr;
  s_InstancePrototype = nullptr;
  for (int32_t i = 0; i < s_NativeCacheCount; ++i) *s_NativeCaches[i] = nullptr;
  s_NativeCacheCount = 0;
}

KXObjectBase* MethodPrototype_Shared() {
  if (!s_MethodPrototype) {
    s_MethodPrototype = NewPrototype("[[Method]]", NewToString(MethodText_ToString));
  }
  return s_MethodPrototype;
}

KXObjectBase* InstancePrototype_Shared() {
  Reach_Note(REACH_INSTANCE_PROTOTYPE);
  if (!s_InstancePrototype)
    s_InstancePrototype = NewPrototype("[[Instance]]", NewToString(Value_LanguageLink().structToString));
  return s_InstancePrototype;
}

void MethodText_ToString(RValue& result, CInstance* selfInstance, CInstance*, int32_t, RValue*) {
  KXObjectBase* self = (KXObjectBase*)selfInstance;
  // self can be null or any kind of object, so the kind is checked before the cast to CScriptRef.
  const char* name = self && self->m_objectKind == OBJECT_KIND_SCRIPTREF ? ((CScriptRef*)self)->m_name : nullptr;
  if (!name) {
    RValue_SetString(&result, "function");
    return;
  }
  size_t n = strlen(name);
  // The sizeof counts the terminator, so this is the exact size: for the name "foo" it is 3 + 10 =
  // 13 bytes, 9 for the prefix and 4 for the name with its terminator.
  char* text = (char*)MemoryManager::Alloc(n + sizeof "function ", kTag, __LINE__, false);
  memcpy(text, "function ", sizeof "function " - 1);
  memcpy(text + sizeof "function " - 1, name, n + 1);
  RValue_SetStringTaking(&result, text);
}

// Calls through the language link without testing it, so the link must be filled in first. The
// first call also makes the shared prototype, which NewPrototype allocates directly and not
// through this function, so there is no recursion.
void SetupPlainObject(KXObjectBase* object) {
  object->m_className = "Object";
  object->m_flags |= OBJFLAG_EXTENSIBLE;
  Value_LanguageLink().setDefaultHooks(object);
  if (!s_ObjectPrototype) s_ObjectPrototype = NewPrototype("[[Object]]", NewToString(Value_LanguageLink().structToString));
  object->m_prototype = s_ObjectPrototype;
  GC_WriteBarrier(object, s_ObjectPrototype);
}

namespace {
// Only a value of kind VALUE_INT64 counts as an index; a null pointer or any other kind, a real
// included, reads as no index.
int64_t IndexOf(const RValue* index) {
  return index && RValue_Kind(index) == VALUE_INT64 ? index->v64 : ARRAY_NO_INDEX;
}
}  // namespace

int64_t NativeAccessor_GetterIndex(int32_t argc, RValue** args) { return argc > 0 ? IndexOf(args[0]) : ARRAY_NO_INDEX; }
// Takes no argument count, so the caller must pass at least two entries.
int64_t NativeAccessor_SetterIndex(RValue** args) { return IndexOf(args[1]); }

bool NativeAccessor_RefuseIndex(int64_t index) {
  if (index == ARRAY_NO_INDEX) return false;
  VM_Error("trying to index a property which is not an array");
  return true;
}

// The first call for a cache builds the prototype and its accessors; later calls reuse it and
// ignore the prototype name and accessor list. With a null prototypeCache the object gets its name
// and hooks but keeps the prototype it had.
void KXObjectBase_InitNativeClass(KXObjectBase* object, KXObjectBase** prototypeCache, const char* className,
                                  const char* prototypeClassName, const NativeAccessor* accessors, int32_t accessorCount) {
  object->m_className = className;
  object->m_flags |= OBJFLAG_EXTENSIBLE;
  Value_LanguageLink().setDefaultHooks(object);
  if (!prototypeCache) return;
  if (!*prototypeCache) {
    KXObjectBase* prototype = NewPrototype(prototypeClassName, ScriptRef_NewNative(StructToText, "toString"));
    for (int32_t i = 0; i < accessorCount; ++i) AddAccessor(prototype, accessors[i].name, accessors[i].getter, accessors[i].setter, 0);
    *prototypeCache = prototype;
    PlainObject_RememberCache(prototypeCache);
  }
  object->m_prototype = *prototypeCache;
  GC_WriteBarrier(object, object->m_prototype);
}

// length leaves out the terminator while needed and capacity include it. Null text, or text that
// would exceed the size limit, leaves the builder as it was. text must not point into the
// builder's own buffer, since growing frees that buffer before text is copied.
void TextBuilder_Append(TextBuilder* builder, const char* text) {
  if (!text) return;
  size_t n = strlen(text);
  int64_t needed = (int64_t)builder->length + (int64_t)n + 1;
  if (!VM_SizeAllowed("", "text", (uint64_t)needed - 1)) return;
  if (builder->capacity < needed) {
    // Grows by half, or to one and a half times the need when that falls short. From empty, "{ "
    // needs 3 and gets 4; five more characters need 8, 4 * 3 / 2 = 6 is too small, so 12 is
    // allocated.
    int64_t capacity = (builder->capacity ? builder->capacity : (int64_t)n + 1) * 3 / 2;
    if (capacity < needed) capacity = needed * 3 / 2;
    if (capacity > (int64_t)VM_MAX_SIZE_BYTES + 1) capacity = (int64_t)VM_MAX_SIZE_BYTES + 1;
    char* grown = (char*)MemoryManager::Alloc((uint64_t)capacity, kTag, __LINE__, false);
    // The old terminator is not carried over because the copy of text below brings its own.
    if (builder->length) memcpy(grown, builder->text, (size_t)builder->length);
    MemoryManager::Free(builder->text);
    builder->text = grown;
    builder->capacity = (int32_t)capacity;
  }
  memcpy(builder->text + builder->length, text, n + 1);
  builder->length += (int32_t)n;
}

// The conversion buffer starts out null and belongs to this function, which frees it after
// appending; a null result is appended as empty text.
void TextBuilder_AppendValue(TextBuilder* builder, const RValue* value) {
  if (RValue_Kind(value) == VALUE_UNDEFINED) {
    VM_Error("unable to add undefined to a string");
    return;
  }
  char* base = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  RValueToString(&cursor, &base, &capacity, value);
  TextBuilder_Append(builder, base ? base : "");
  MemoryManager::Free(base);
}

void TextBuilder_AppendMember(TextBuilder* builder, RValue* value, KXObjectBase* self, uint32_t stamp) {
  // An accessor object stands for the value its getter yields, so it is exempt from the recursion
  // test and is read instead.
  const bool accessor = RValue_Kind(value) == VALUE_OBJECT && value->obj && value->obj->m_objectKind == OBJECT_KIND_PROPERTY;
  if (RValue_Kind(value) == VALUE_UNDEFINED) {
    TextBuilder_Append(builder, "undefined");
  } else if (!accessor && RValue_Kind(value) == VALUE_OBJECT && value->obj && value->obj->m_visitStamp >= stamp) {
    TextBuilder_Append(builder, "\"Warning: recursive struct found\"");
  } else {
    RValue read;
    RValue_SetUnset(&read);
    // Reads with the struct being printed as self, even when the member was found on one of its
    // prototypes.
    RValue_ReadElement(&read, value, self, ARRAY_NO_INDEX, false, false);
    TextBuilder_AppendValue(builder, &read);
    RValue_Release(&read);
  }
}

namespace {

// Above every stamp handed out before; 0 (never visited) and UINT32_MAX (the JSON encoder's
// mark of a container on its path) are skipped.
uint32_t s_TextStamp = 0;

uint32_t NextTextStamp() {
  if (++s_TextStamp == UINT32_MAX) s_TextStamp = 1;
  return s_TextStamp;
}

}  // namespace

// Stamps self and, with chain set, its prototypes, saving each old stamp for the destructor. At
// most kKept objects are stamped; those further up the chain keep the stamps they had.
StructTextVisit::StructTextVisit(KXObjectBase* self, bool chain) : m_stamp(NextTextStamp()) {
  for (KXObjectBase* o = self; o && m_count < kKept; o = chain ? o->m_prototype : nullptr) {
    m_objects[m_count] = o;
    m_saved[m_count++] = o->m_visitStamp;
    o->m_visitStamp = m_stamp;
  }
}

StructTextVisit::~StructTextVisit() {
  // Restored innermost last: an object met twice up the chain gets its own old stamp back.
  for (int32_t i = m_count - 1; i >= 0; --i) m_objects[i]->m_visitStamp = m_saved[i];
}

TextBuilder::~TextBuilder() { MemoryManager::Free(text); }

// Writes the struct's members and then those of each prototype, in the map's table order and not
// sorted. Two members come out as "{ a : 1, b : 2 }". The visit must span the whole walk, since
// its stamps are what AppendMember tests.
void StructToText(RValue& result, CInstance* selfInstance, CInstance*, int32_t, RValue*) {
  KXObjectBase* self = (KXObjectBase*)selfInstance;
  StructTextVisit visit(self, true);
  TextBuilder builder;
  TextBuilder_Append(&builder, "{ ");
  for (KXObjectBase* o = self; o; o = o->m_prototype) {
    if (o != self) TextBuilder_Append(&builder, ", ");
    if (!o->m_map) continue;
    // Starts afresh for each object because the separator between objects has already been written
    // above.
    bool first = true;
    PropertyMap::Element* e = o->m_map->Elements();
    for (int32_t i = 0; i < o->m_map->Capacity(); ++i) {
      // Only entries with a positive hash hold a member. Unset cells are skipped before the
      // separator is written, so they leave no stray comma.
      if (e[i].hash <= 0 || RValue_Kind(e[i].value) == VALUE_UNSET) continue;
      if (!first) TextBuilder_Append(&builder, ", ");
      first = false;
      const char* name = VariableId_GetName(nullptr, e[i].key);
      TextBuilder_Append(&builder, name ? name : "");
      TextBuilder_Append(&builder, " : ");
      TextBuilder_AppendMember(&builder, e[i].value, self, visit.Stamp());
    }
  }
  TextBuilder_Append(&builder, " }");
  RValue_SetString(&result, builder.text);
}
