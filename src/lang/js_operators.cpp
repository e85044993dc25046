// Support built-ins of the object semantics and the for-in property iterator.
#include "lang/js_operators.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_global_functions.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "platform/console.h"
#include "value/args.h"
#include "value/gc.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/script.h"
#include "vm/variable_access.h"

namespace {

// Implements the operators and literals of the script language as built-in functions that share
// one signature: a result slot, self, other and an argument array. Construction allocates a
// struct, links its prototype and then runs a constructor with that struct as this, while the
// static-copy routine fills a prototype from a script's statics object. A for-in loop runs as
// three calls: one makes an iterator record, one asks it repeatedly for the next name, and one
// deletes it. Live records are kept in a file-level set, which decides whether an iterator value
// may still be used or freed. The registration function at the end puts the functions in the
// built-in table and installs the hooks.
constexpr int32_t kStaticsMarkerId = VARID_NAMED_BASE - 1;
constexpr size_t kScriptPrefixLength = 11;  // "vll_Script_"

// The old content is released before the overwrite, because the plain assignment would otherwise
// drop a string or array reference without giving it back. A null object is accepted and passed on
// as a null payload.
void SetResultObject(RValue& result, KXObjectBase* object) {
  RValue_Release(&result);
  result = JS_ObjectValue(object);
}

// The length test means the bare text "[[" does not count, while a name such as
// "[[Call_Cpp_Builtin]]" does. A null name is not internal.
bool IsInternalName(const char* name) { return name && strlen(name) >= 3 && name[0] == '[' && name[1] == '['; }

// Overwrites out without releasing it, so a caller that reuses the same value must release the
// previous name first, as JS_PropertyIterator_Next does between steps.
void SetNameText(RValue* out, const char* name) {
  RValue_SetUnset(out);
  RValue_InitString(out, name);
}

// Null, destroyed and deactivated instances all fail here. It reads instance flags, so callers
// check first that the object really is of the instance kind.
bool InstanceUsable(const CInstance* instance) {
  return instance && !(instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
}

// The constructor named by a script id: the global property of the script's short name,
// made (an unbound method of the script) on first use.
bool ScriptConstructor(int32_t functionId, RValue* out) {
  // Script function ids are script indices shifted up by FUNCID_SCRIPT_BASE, so subtracting the
  // base gives the index. On a false return out is left as the caller set it.
  int32_t index = functionId - FUNCID_SCRIPT_BASE;
  if (!Script_Exists(index) || !GlobalObject) return false;
  const char* fullName = Script_GetStoredName(index);
  // The stored name loses its prefix only if something remains after it: "vll_Script_Foo" gives
  // "Foo", while a name that is exactly the 11-character prefix is kept whole.
  const char* name = strlen(fullName) > kScriptPrefixLength && strncmp(fullName, "vll_Script_", kScriptPrefixLength) == 0
                         ? fullName + kScriptPrefixLength
                         : fullName;
  // The method is looked up before it is made, so repeated uses of one constructor share a single
  // function object and therefore the prototype stored on it. A global that holds undefined counts
  // as missing and is replaced.
  RValue found;
  JS_GetOwnProperty(GlobalObject, &found, name);
  if (RValue_Kind(&found) == VALUE_UNSET || RValue_Kind(&found) == VALUE_UNDEFINED) {
    KXObjectBase* method = Method_ForFunction(functionId);
    KXObjectBase_AddObject(GlobalObject, name, method, 0);
    found = JS_ObjectValue(method);
  }
  *out = found;
  return true;
}

}  // namespace

// --- typeof, new, delete, instanceof -------------------------------------------------------

void F_JS_TypeOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Starts as "undefined" so that a call without arguments gets a defined answer. The three
  // numeric kinds share one name, and both an unset value and an undefined one report "undefined".
  const char* name = "undefined";
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  switch (k) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
      name = "number";
      break;
    case VALUE_STRING:
      name = "string";
      break;
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
      name = "undefined";
      break;
    case VALUE_OBJECT:
      // Only script references count as functions. The null check comes first because an object
      // value can carry a null pointer, which then reports "object" just as VALUE_NULL does.
      name = args[0].obj && args[0].obj->m_objectKind == OBJECT_KIND_SCRIPTREF ? "function" : "object";
      break;
    case VALUE_NULL:
      name = "object";
      break;
    case VALUE_BOOL:
      name = "boolean";
      break;
    default:
      name = "[[unknown]]";
      break;
  }
  RValue_SetString(&result, name);
}

// Takes the constructor in args[0] and its arguments after it. The checks run from the outside in:
// an object, then a function, then one with a construct handler, since the cast to CScriptRef is
// valid only after the second. An unset value gives a reference error instead of a type error,
// because the name was not found at all.
void F_JS_New(RValue& result, CInstance*, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT) {
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_UNSET)
      JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else
      JS_ThrowTypeError("Trying to construct something which isn't an object");
    return;
  }
  KXObjectBase* function = args[0].obj;
  if (!JS_IsFunctionObject(function)) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return;
  }
  ConstructHandler construct = ((CScriptRef*)function)->m_construct;
  if (!construct) {
    JS_ThrowTypeError("Trying to construct something that does not have a constructor");
    return;
  }
  // The function is the owner while its handler runs. The handler sees the arguments without the
  // constructor: new F(1, 2) arrives with argc 3 and is passed on with argc 2 and args + 1.
  OwnerStackScope owner(function);
  construct(&result, function, other, argc - 1, args + 1);
}

// Releases the operand value and the result; no property is looked up or removed here. Removal by
// name goes through JS_DeleteProperty.
void F_JS_Delete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc > 0) RValue_Release(&args[0]);
  RValue_Release(&result);
}

// Answers 1 for an instance, 0 for none and 2 when the function's prototype cell does not hold an
// object; F_JS_InstanceOf turns the 2 into a type error. A value that is not an object gives 0
// before the function is looked at.
int JS_DefaultHasInstance(KXObjectBase* function, const RValue* value) {
  if (RValue_Kind(value) != VALUE_OBJECT || !value->obj) return 0;
  RValue* cell = KXObjectBase_GetCell(function, JS_PROTOTYPE_CELL);
  if (!cell || RValue_Kind(cell) != VALUE_OBJECT || !cell->obj) return 2;
  // The walk starts at the value's prototype and not at the value, so the prototype object itself
  // is not an instance of its own function. Identity of the pointers decides, not equal content.
  for (KXObjectBase* o = value->obj->m_prototype; o; o = o->m_prototype)
    if (o == cell->obj) return 1;
  return 0;
}

// The operands arrive reversed: args[0] is the function and args[1] the value tested. Both are
// checked for unset first, so a missing name gives a reference error before any type check.
void F_JS_InstanceOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 2 || RValue_Kind(&args[1]) == VALUE_UNSET) {
    JS_ThrowReferenceError("lhs of instanceof does not exist");
    return;
  }
  if (RValue_Kind(&args[0]) == VALUE_UNSET) {
    JS_ThrowReferenceError("rhs of instanceof does not exist");
    return;
  }
  RValue_Release(&result);
  // False is stored before the remaining checks, so a null function object returns with a valid
  // answer and the error paths leave a defined result too.
  RValue_SetBool(&result, false);
  if (RValue_Kind(&args[0]) != VALUE_OBJECT) {
    JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    return;
  }
  KXObjectBase* function = args[0].obj;
  if (!function) return;
  if (!JS_IsFunctionObject(function)) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    return;
  }
  HasInstanceHandler handler = ((CScriptRef*)function)->m_hasInstance;
  if (!handler) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    return;
  }
  // The handler is taken from the function object, so a function can supply its own test. Any
  // answer other than 1 or 2 leaves the result false.
  int answer = handler(function, &args[1]);
  if (answer == 2)
    JS_ThrowTypeError("Left-hand side of instanceof is not an object");
  else
    RValue_SetBool(&result, answer == 1);
}

// --- object literals, structs and statics --------------------------------------------------

// An object literal. A game without the object semantics has no Object prototype: its literal
// takes the shared plain one, whose toString gives the struct's text form (without a
// prototype it would print as an empty text).
KXObjectBase* JS_NewLiteralStruct() {
  if (JS_ObjectPrototype) return JS_NewPlainObject();
  // Here the struct gets its setup from SetupPlainObject, not from JS_SetupPlainObject, which
  // would store the null JS_ObjectPrototype as its prototype.
  KXObjectBase* object = KXObjectBase_Alloc((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET, OBJECT_KIND_PLAIN);
  SetupPlainObject(object);
  return object;
}

void JS_SetStructConstructor(KXObjectBase* object, CScript* constructor) {
  object->m_prototype = VM_StaticsOf(constructor->GetCode());
  // The prototype is written straight into the field, so the collector has to be told about the
  // new reference by hand.
  GC_WriteBarrier(object, object->m_prototype);
  object->m_className = constructor->m_name;
}

// The arguments are name and value pairs. With argc 4, i takes 0 and 2, so the pairs are args[0]
// with args[1] and args[2] with args[3]; a trailing name without a value is ignored. A name given
// twice keeps the later value, since both reach the same cell.
void F_JS_NewObject(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = JS_NewLiteralStruct();
  const int32_t* ids = CCode_LiteralIds(args, argc);
  {
    OwnerStackScope owner(object);
    for (int32_t i = 0; i + 1 < argc; i += 2) {
      const char* name = ids ? nullptr : RValue_Text(&args[i]);
      // When the literal has a table of ids, entry i / 2 belongs to the pair at i, so the pair at
      // args[2] uses ids[1] and no text lookup is done. Without the table the name is looked up
      // and added if new, a null text counting as the empty name.
      int32_t id = ids ? ids[i / 2] : VariableId_FindOrAdd(object, name ? name : "");
      RValue* cell = id >= 0 ? KXObjectBase_GetCell(object, id) : nullptr;
      if (!cell) continue;
      // A repeated name finds its cell already filled. Its string or array reference must be given
      // back before the copy overwrites it.
      if (RValue_Kind(cell) == VALUE_STRING || RValue_Kind(cell) == VALUE_ARRAY) RValue_Release(cell);
      RValue_CopyShared(cell, &args[i + 1]);
      cell->flags = JS_FLAGS_ALL;
    }
  }
  SetResultObject(result, object);
}

void F_JS_NewVLLObject(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = JS_NewPlainObject();
  // The result holds the struct before the constructor is resolved, so a failure below returns
  // with an unconstructed struct there.
  SetResultObject(result, object);
  RValue constructor;
  RValue_SetUnset(&constructor);
  if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_OBJECT) {
    constructor = args[0];
  } else if (argc >= 1) {
    if (RValue_Kind(&args[0]) == VALUE_UNSET) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    int32_t id = KXGId(args, 0);
    // Ids below the script base, and ids of scripts that do not exist, leave constructor unset, so
    // they end in the type error that follows.
    if (id >= FUNCID_SCRIPT_BASE) ScriptConstructor(id, &constructor);
  }
  if (RValue_Kind(&constructor) != VALUE_OBJECT || !JS_IsFunctionObject(constructor.obj)) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return;
  }
  CScriptRef* function = (CScriptRef*)constructor.obj;
  // The prototype must be in place before the constructor runs, because the constructor's body may
  // already read inherited members through it.
  object->m_prototype = function->m_newPrototype;
  GC_WriteBarrier(object, object->m_prototype);
  OwnerStackScope owner(object);
  function->m_boundThis.obj = object;  // the payload only: a function bound to an object runs with the struct
  GC_WriteBarrier(function, object);
  if (function->m_script) object->m_className = function->m_script->m_name;
  if (!(function->m_flags & OBJFLAG_CONSTRUCTOR)) VM_Error("target function for 'new' must be a constructor");
  // Whatever the constructor returns is dropped and released; the value of the expression is the
  // struct already stored in result.
  RValue discard;
  RValue_SetUndefined(&discard);
  // args[0] named the constructor, so the arguments start one later. With none left the array
  // pointer is null to match the zero count.
  JS_CallFunctionObject(object, (KXObjectBase*)self, &discard, function, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
  RValue_Release(&discard);
}

// Copies the template's members into holder and then makes holder the prototype of self. A
// template without a map ends the call at once, which leaves the prototype of self as it was.
void JS_CopyStatics(KXObjectBase* self, KXObjectBase* holder, KXObjectBase* templateObject) {
  if (!templateObject->m_map) return;
  {
    OwnerStackScope owner(holder);
    PropertyMap::Element* e = templateObject->m_map->Elements();
    for (int32_t i = 0; i < templateObject->m_map->Capacity(); ++i) {
      // The table is walked by capacity, not by count, so unoccupied entries, marked by a hash of
      // zero or less, must be passed over. The marker entry is not copied, so holder does not gain
      // it from the template.
      if (e[i].hash <= 0 || e[i].key == kStaticsMarkerId) continue;
      RValue* cell = KXObjectBase_GetCell(holder, e[i].key);
      if (!cell) continue;
      if (RValue_Kind(cell) == VALUE_STRING || RValue_Kind(cell) == VALUE_ARRAY) RValue_Release(cell);
      RValue_CopyShared(cell, e[i].value);
      // The attributes are taken from the template's value, so a member that is not writable or
      // enumerable there is the same in the copy.
      cell->flags = e[i].value->flags;
    }
  }
  self->m_prototype = holder;
  GC_WriteBarrier(self, holder);
}

// Accepts either a script function id or a plain script index, since the base is subtracted only
// from values that reach it. With no argument the index is 0.
void F_JS_CopyStatic(RValue&, CInstance* selfInstance, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* self = (KXObjectBase*)selfInstance;
  int32_t id = argc > 0 ? KXGId(args, 0) : 0;
  if (id >= FUNCID_SCRIPT_BASE) id -= FUNCID_SCRIPT_BASE;
  CScript* script = Script_GetByIndex(id);
  CCode* code = script ? script->GetCode() : nullptr;
  KXObjectBase* statics = code ? code->m_methodPrototype : nullptr;
  if (!statics || !self || !self->m_prototype) return;
  KXObjectBase* prototype = self->m_prototype;
  // A prototype that carries the marker is left alone, so its statics are not overwritten by
  // another copy.
  if (prototype->m_map && prototype->m_map->FindValue(kStaticsMarkerId)) return;
  JS_CopyStatics(self, prototype, statics);
}

// --- targets -------------------------------------------------------------------------------

CInstance* Target_FirstInstance(CInstance* self, CInstance* other, int32_t target) {
  // self alone, as the iteration yields it: the target of every function value's call
  if (target == TARGET_SELF)
    return self && (self->m_objectKind != OBJECT_KIND_INSTANCE || InstanceUsable(self)) ? self : nullptr;
  // For other targets the iterator supplies the candidates in its own order and the first usable
  // one wins. Destroyed and deactivated instances are stepped over, and null means that none was
  // left.
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  for (KXObjectBase* current; (current = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
    if (current->m_objectKind != OBJECT_KIND_INSTANCE) return (CInstance*)current;  // the global object
    if (InstanceUsable((CInstance*)current)) return (CInstance*)current;
  }
  return nullptr;
}

namespace {

void F_JS_This(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { SetResultObject(result, (KXObjectBase*)self); }
void F_JS_Other(RValue& result, CInstance*, CInstance* other, int32_t, RValue*) { SetResultObject(result, (KXObjectBase*)other); }
void F_JS_Null(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  // The payload is zeroed as well as the kind, because some comparisons look at the raw 64 bits,
  // for example the shadowing test in JS_PropertyIterator_Next.
  result.v64 = 0;
  result.flags = 0;
  result.kind = VALUE_NULL;
}
// Gives an object value with a null pointer, where F_JS_Null gives the separate kind VALUE_NULL.
void F_JS_NullObject(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetResultObject(result, nullptr); }
void F_JS_Global(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetResultObject(result, GlobalObject); }
void F_JS_GlobalScope(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetResultObject(result, GlobalScopeObject); }
void F_JS_GetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  int32_t target = argc > 0 ? KXGId(args, 0) : 0;
  SetResultObject(result, (KXObjectBase*)Target_FirstInstance(self, other, target));
}

void F_Print(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The text is passed as an argument to "%s" and not as the format, so percent signs in a
  // script's string are printed literally.
  g_pReleaseConsole->Output("%s", argc > 0 ? KXGS(args, 0) : "");
}
void F_Fail(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) { VM_ErrorText(argc > 0 ? KXGS(args, 0) : ""); }

}  // namespace

// --- for-in --------------------------------------------------------------------------------

namespace {

// The records of the for-in loops not yet ended (their prototype sub-records belong to them).
std::unordered_set<JS_PropertyIterator*> s_LiveForInRecords;

// The record an iterator value names, while it lives.
JS_PropertyIterator* LiveRecordOf(const RValue* value) {
  // The pointer is merely compared with the set and not followed, so a value that names a record
  // already deleted gives null instead of reading freed memory.
  auto* record = (JS_PropertyIterator*)value->ptr;
  return RValue_Kind(value) == VALUE_ITERATOR && s_LiveForInRecords.count(record) ? record : nullptr;
}

}  // namespace

void JS_DropForInRecord(void* record) {
  // Erasing reports whether the record was present, so a second drop of the same pointer does
  // nothing and the record is deleted once.
  if (s_LiveForInRecords.erase((JS_PropertyIterator*)record)) JS_PropertyIterator_Delete((JS_PropertyIterator*)record);
}

void JS_FreeForInRecords() {
  // The set is cleared after the loop, so values that still name these records are no longer
  // recognised as live.
  for (JS_PropertyIterator* record : s_LiveForInRecords) JS_PropertyIterator_Delete(record);
  s_LiveForInRecords.clear();
}

JS_PropertyIterator* JS_PropertyIterator_New(KXObjectBase* object, int32_t requiredFlags, bool walkPrototypes, bool includeInternal) {
  JS_PropertyIterator* it = new JS_PropertyIterator{object, 0, 0, requiredFlags, walkPrototypes, includeInternal, nullptr, nullptr, 0};
  // An object without slots or without a map has nothing of its own to list. It starts finished,
  // and JS_PropertyIterator_Next goes straight on to its prototype.
  if (object->m_slotCount == 0 || !object->m_map) it->state = 2;
  return it;
}

void JS_PropertyIterator_Delete(JS_PropertyIterator* iterator) {
  // Frees the whole chain of sub-iterators in a loop. The link is read before the delete, since it
  // is part of the record being freed.
  while (iterator) {
    JS_PropertyIterator* next = iterator->prototypeIterator;
    delete iterator;
    iterator = next;
  }
}

// Produces one raw entry of this object, without filtering; JS_PropertyIterator_Next decides what
// to skip. False means that the object has no more. index counts the entries delivered, while
// tablePosition is the place in the hash table, which also has gaps.
bool JS_PropertyIterator_Step(JS_PropertyIterator* it, RValue* outName, RValue* outValue) {
  KXObjectBase* object = it->object;
  if (it->state == 0) {
    PropertyMap* map = object->m_map;
    if (!map || it->index >= map->Count()) {
      // Elements need a second slot, so an object with fewer than two slots is finished after its
      // map. The index restarts at 0 because state 1 uses it as the element number.
      it->state = object->m_slotCount < 2 ? 2 : 1;
      it->index = 0;
      if (it->state == 2) return false;
    } else {
      PropertyMap::Element* e = map->Elements();
      while (it->tablePosition < map->Capacity() && e[it->tablePosition].hash <= 0) ++it->tablePosition;
      // The table ran out before the count was reached. Setting index to the count makes the
      // repeated call take the first branch, so this goes at most one level deep.
      if (it->tablePosition >= map->Capacity()) {
        it->index = map->Count();
        return JS_PropertyIterator_Step(it, outName, outValue);
      }
      PropertyMap::Element& entry = e[it->tablePosition++];
      SetNameText(outName, VariableId_GetName(nullptr, entry.key));
      *outValue = *entry.value;
      // The state changes together with the last entry, so the next call does not search the rest
      // of the table for nothing.
      if (++it->index >= map->Count()) {
        it->state = object->m_slotCount < 2 ? 2 : 1;
        it->index = 0;
      }
      return true;
    }
  }
  if (it->state == 1) {
    RValue* cell = object->m_map ? KXObjectBase_FindSlot(object, JS_ELEMENTS_CELL) : nullptr;
    KXObjectBase* holder = cell && RValue_Kind(cell) == VALUE_OBJECT ? cell->obj : nullptr;
    if (object->m_slotCount > 1 && holder && holder->m_slotCount > 0) {
      char name[16];
      // Elements are named by their decimal index: a holder with three slots yields "0", "1" and
      // "2", and the state becomes 2 along with the last. The 16 characters have room for the text
      // of an int32.
      snprintf(name, sizeof name, "%d", it->index);
      SetNameText(outName, name);
      RValue* element = KXObjectBase_GetCell(holder, it->index);
      *outValue = *element;
      if ((uint32_t)++it->index >= holder->m_slotCount) it->state = 2;
      return true;
    }
    // No elements are stored. Step still reports an entry, but its unset value makes
    // JS_PropertyIterator_Next skip it, and state 2 ends that loop.
    SetNameText(outName, "");
    RValue_SetUnset(outValue);
    it->state = 2;
    return true;
  }
  return false;
}

bool JS_PropertyIterator_Next(JS_PropertyIterator* it, RValue* outName) {
  RValue name, value;
  while (it->state != 2) {
    if (!JS_PropertyIterator_Step(it, &name, &value)) break;
    const char* text = RValue_Text(&name);
    // Unset values cover array holes and deleted properties, whose cells stay behind. The flag
    // test applies when bit 0 of requiredFlags is set, as it is in for-in loops.
    bool skip = (!it->includeInternal && IsInternalName(text)) || RValue_Kind(&value) == VALUE_UNSET ||
                ((it->requiredFlags & 1) && !(value.flags & (uint32_t)it->requiredFlags));
    // Runs only in prototype sub-iterators. The name is looked up from the object the loop began
    // with and from this one; a different kind or payload means that a nearer object shadows it,
    // so it is not listed here.
    if (!skip && it->origin) {
      RValue fromOrigin, fromHere;
      JS_LookupProperty(it->origin, &fromOrigin, text ? text : "");
      JS_LookupProperty(it->object, &fromHere, text ? text : "");
      skip = RValue_Kind(&fromOrigin) != RValue_Kind(&fromHere) || fromOrigin.v64 != fromHere.v64;
    }
    if (!skip) {
      *outName = name;
      return true;
    }
    RValue_Release(&name);
  }
  if (!it->walkPrototypes) return false;
  if (!it->prototypeIterator) {
    if (!it->object->m_prototype) return false;
    it->prototypeIterator = JS_PropertyIterator_New(it->object->m_prototype, it->requiredFlags, true, it->includeInternal);
    // The first object of the chain is handed down unchanged, so a sub-iterator three levels up
    // still compares against the object the loop was started on.
    it->prototypeIterator->origin = it->origin ? it->origin : it->object;
  }
  // The sub-iterator walks its own prototypes in the same way, so one call can descend several
  // levels. When it has nothing left it is freed, and the caller must take false as the end of the
  // loop.
  if (JS_PropertyIterator_Next(it->prototypeIterator, outName)) return true;
  JS_PropertyIterator_Delete(it->prototypeIterator);
  it->prototypeIterator = nullptr;
  return false;
}

void F_JS_ForInIterator(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_Release(&result);
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  // Looping over undefined, null or an unset value is not an error: no record is made and the
  // result stays released.
  if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET) return;
  RValue object;
  RValue_SetUnset(&object);
  if (F_JS_ToObject(&object, &args[0]) != JS_OK || !object.obj) {
    JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
    return;
  }
  result.ptr = JS_PropertyIterator_New(object.obj, 1, true, false);
  // Without this entry the record would be refused by F_JS_ForInIteratorGetNext and would not be
  // freed by either cleanup function.
  s_LiveForInRecords.insert((JS_PropertyIterator*)result.ptr);
  result.flags = 0;
  result.kind = VALUE_ITERATOR;
}

void F_JS_ForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_Release(&result);
  JS_PropertyIterator* record = argc > 0 ? LiveRecordOf(&args[0]) : nullptr;
  if (!record) {
    VM_Error("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  RValue name;
  // At the end of the loop the result stays as the release above left it, and that is how the loop
  // learns there are no more names.
  if (JS_PropertyIterator_Next(record, &name)) result = name;
}

void F_JS_ForInIteratorDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An undefined value is accepted silently, so an iterator value that was already deleted, and
  // set to undefined below, can be passed again.
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  if (k == VALUE_UNDEFINED) return;
  if (k != VALUE_ITERATOR) {
    VM_Error("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  // An early exit from the loop leaves a prototype sub-iterator: it goes with its parent.
  JS_DropForInRecord(args[0].ptr);
  args[0].ptr = nullptr;
  RValue_SetUndefined(&args[0]);
}

// --- registration --------------------------------------------------------------------------

namespace {

// Methods the object model calls (toString of the text form, dispose), with self as this.
// Structs collected after the scripts are freed (a game's end) find no script code to run.
void CallMethodWithSelf(const RValue* function, KXObjectBase* self, RValue* result) {
  // The test applies to script functions alone; native ones have no m_script and still run.
  if (((const CScriptRef*)function->obj)->m_script && Script_Count() == 0) return;
  JS_Call(self, result, function, 0, nullptr);
}

void FunctionObjectFor(int32_t functionId, RValue* out) {
  // out keeps its earlier value when the id has no function.
  if (KXObjectBase* function = Method_ForFunction(functionId)) *out = JS_ObjectValue(function);
}

}  // namespace

void JS_RegisterHelperBuiltins() {
  // Several names may share one routine, as the failure names do. Compiled code finds the routines
  // by these exact texts, so a renamed row would break the scripts that use it.
  static const BuiltinRow kHelpers[] = {
      {"$PRINT", F_Print, 1},
      {"$FAIL", F_Fail, 1},
      {"$ERROR", F_Fail, 1},
      {"ERROR", F_Fail, 1},
      {"testFailed", F_Fail, 1},
      {"@@typeof@@", F_JS_TypeOf, 1},
      {"@@new@@", F_JS_New, 1},
      {"@@delete@@", F_JS_Delete, 1},
      {"@@try_hook@@", F_JS_TryHook, 2},
      {"@@try_unhook@@", F_JS_TryUnhook, 0},
      {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
      {"@@throw@@", F_JS_Throw, 1},
      {"@@finish_catch@@", F_JS_FinishCatch, 0},
      {"@@finish_finally@@", F_JS_FinishFinally, 0},
      {"@@script_ref@@", F_JS_ScriptRef, 0},
      {"@@instanceof@@", F_JS_InstanceOf, 2},
      {"@@This@@", F_JS_This, 0},
      {"@@Null@@", F_JS_Null, 0},
      {"@@NullObject@@", F_JS_NullObject, 0},
      {"@@Other@@", F_JS_Other, 0},
      {"@@Global@@", F_JS_Global, 0},
      {"@@GetInstance@@", F_JS_GetInstance, 1},
      {"@@GlobalScope@@", F_JS_GlobalScope, 0},
      {"@@NewVLLArray@@", F_JS_NewVLLArray, 0},
      {"@@NewArray@@", F_JS_NewArray, 0},
      {"@@NewObject@@", F_JS_NewObject, 0},
      {"@@NewVLLObject@@", F_JS_NewVLLObject, 0},
      {"@@NewProperty@@", F_JS_NewProperty, 0},
      {"@@CopyStatic@@", F_JS_CopyStatic, 1},
      {"@@ForInIterator@@", F_JS_ForInIterator, 0},
      {"@@ForInIteratorGetNext@@", F_JS_ForInIteratorGetNext, 0},
      {"@@ForInIteratorDelete@@", F_JS_ForInIteratorDelete, 0},
  };
  BuiltinTable_AddRows(kHelpers);
  // The value layer calls back through these pointers to run methods and accessors, so they have
  // to be installed before scripts use either.
  KXObjectBase_SetMethodCallHook(CallMethodWithSelf);
  GlobalVarHooks hooks;
  hooks.functionObject = FunctionObjectFor;
  hooks.accessorGet = JS_CallAccessorGetter;
  hooks.accessorSet = JS_CallAccessorSetter;
  GlobalVar_SetHooks(hooks);
}
