// The type tests (is_*), the conversions (real, bool, string, int64, ptr), typeof and
// instanceof, the method built-ins over the one binder, and the weak references. They read
// kinds, never container marks: the kind is the low 24 bits of the kind word.
#include "stdlib/type_builtins.h"

#include <cmath>
#include <cstring>

#include "instance/instance.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "value/weak_ref.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Sixteen numbers are a four by four matrix held as one flat array.
constexpr int32_t kMatrixItems = 16;
constexpr const char* kScriptPrefix = "vll_Script_";
constexpr size_t kScriptPrefixCompared = 10;  // recognised by its first 10 characters
// One more than the compared length, so the character after "vll_Script" is dropped without being
// checked.
constexpr size_t kScriptPrefixSkipped = 11;
constexpr const char* kStructClassPrefix = "___struct___";

// The old value is released before the new one is written, because setting a bool over a held
// string or array would lose its reference.
void Return_Bool(RValue& result, bool b) {
  RValue_Release(&result);
  RValue_SetBool(&result, b);
}

void Return_Object(RValue& result, KXObjectBase* object) {
  RValue_Release(&result);
  result = JS_ObjectValue(object);
}

// Argument i, or undefined when the call gave fewer.
const RValue* Arg(int32_t argc, Args args, int32_t i) {
  // One constant shared by every short call, hence the const pointer: callers may read it but must
  // not write or release it.
  static const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};
  return i < argc ? &args[i] : &kUndefined;
}

// With argc 0 this gives VALUE_UNDEFINED, so args is not touched and is_undefined answers 1.
uint32_t KindOf(int32_t argc, Args args) { return RValue_Kind(Arg(argc, args, 0)); }

// The null check must come before m_objectKind is read. A true answer is also what makes the cast
// to CScriptRef in F_MethodGetSelf valid.
bool IsCallableValue(const RValue* v) {
  return RValue_Kind(v) == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_SCRIPTREF;
}

// ---- Type tests --------------------------------------------------------------------------

template <uint32_t Kind>
void IsKind(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The answer is a real 1 or 0, not a bool; the weak reference tests go through Return_Bool
  // instead.
  Return_Real(result, KindOf(argc, args) == Kind ? 1 : 0);
}

// A bool counts as numeric here, although IsMatrix refuses one as an item.
bool IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL; }

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Return_Real(result, IsNumberKind(KindOf(argc, args)) ? 1 : 0);
}

bool IsMatrix(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  if (k == VALUE_VEC44) return true;
  // Only a flat array passes: four rows of four have length 4, not 16, and fail here. The length
  // check also keeps the loop below within m_items.
  if (k != VALUE_ARRAY || !v->arr || v->arr->m_length != kMatrixItems) return false;
  for (int32_t i = 0; i < kMatrixItems; ++i) {
    uint32_t item = RValue_Kind(&v->arr->m_items[i]);
    if (item != VALUE_REAL && item != VALUE_INT32 && item != VALUE_INT64) return false;
  }
  return true;
}

void F_IsMatrix(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Return_Real(result, argc > 0 && IsMatrix(&args[0]) ? 1 : 0);
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The order matters: KindOf copes with an empty call, and args[0] is read only once the kind is
  // known to be an object. Instances, methods and weak references are objects too, but their
  // m_objectKind differs, so they answer 0.
  bool plain = KindOf(argc, args) == VALUE_OBJECT && args[0].obj && args[0].obj->m_objectKind == OBJECT_KIND_PLAIN;
  Return_Real(result, plain ? 1 : 0);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Return_Real(result, argc > 0 && IsCallableValue(&args[0]) ? 1 : 0);
}

// The argument read as a real with errors silenced; what cannot be read reads as 0.
double QuietReal(Args args) {
  // A named local, so that it lives until the return and covers the KXGR call. As an unreadable
  // argument becomes 0, is_nan and is_infinity both answer 0 for it.
  VMErrorQuietScope quiet;
  return KXGR(args, 0);
}

void F_IsNan(RValue& result, CInstance*, CInstance*, int32_t, Args args) { Return_Real(result, std::isnan(QuietReal(args)) ? 1 : 0); }
void F_IsInfinity(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, std::isinf(QuietReal(args)) ? 1 : 0);
}

// ---- Conversions -------------------------------------------------------------------------

void F_Real(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const RValue* v = Arg(argc, args, 0);
  // A value that is already a real is returned as it stands; the other kinds, and a missing
  // argument as undefined, go through RValue_AsReal.
  Return_Real(result, RValue_Kind(v) == VALUE_REAL ? v->real : RValue_AsReal(v));
}

void F_Bool(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { Return_Bool(result, RValue_AsBool(Arg(argc, args, 0))); }

void F_String(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  char* base = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 16;  // a first block of 32 bytes holds any number's text
  // The text is written through cursor into a block that base points to. The result then takes
  // that block over, so it must not be freed here. If no block was made, the result is the empty
  // string.
  RValueToString(&cursor, &base, &capacity, Arg(argc, args, 0));
  if (base)
    RValue_SetStringTaking(&result, base);
  else
    RValue_SetString(&result, "");
}

void F_Int64(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Converted before the release, so the argument is read while result still holds its old value.
  int64_t v = RValue_AsI64(Arg(argc, args, 0));
  RValue_Release(&result);
  RValue_SetInt64(&result, v);
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  int64_t v = RValue_AsPtr(Arg(argc, args, 0));
  RValue_Release(&result);
  // The cast through intptr_t fits the 64-bit value to the platform's pointer width; where
  // pointers are 32-bit the upper half is dropped.
  RValue_SetPtr(&result, (void*)(intptr_t)v);
}

void F_TypeOf(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetString(&result, RValue_KindName(Arg(argc, args, 0)));
}

// The constructor's name a struct's class text gives, without the script prefix.
const char* StructMaker(const KXObjectBase* object) {
  const char* name = object->m_className;
  if (!name) return object == GlobalObject ? "global" : "<unknown>";
  // The length test keeps the skip from passing the terminator: a name of just the 10 compared
  // characters is left whole. "vll_Script_Foo" becomes "Foo".
  if (strncmp(name, kScriptPrefix, kScriptPrefixCompared) == 0 && strlen(name) >= kScriptPrefixSkipped) name += kScriptPrefixSkipped;
  // Tested after the script prefix is gone, so "vll_Script____struct___7" is cut to
  // "___struct___7" and answers "struct".
  if (strncmp(name, kStructClassPrefix, strlen(kStructClassPrefix)) == 0) return "struct";
  return name;
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // An empty call takes this error too, which is what allows args[0] to be read below.
  if (argc != 1) {
    VM_Error("too many arguments to instanceof");
    return;
  }
  // A value that is not an object raises nothing and leaves result as the caller set it, as do
  // object kinds the switch does not list.
  if (RValue_Kind(&args[0]) != VALUE_OBJECT || !args[0].obj) return;
  KXObjectBase* object = args[0].obj;
  switch (object->m_objectKind) {
    case OBJECT_KIND_PLAIN:
      RValue_SetString(&result, StructMaker(object));
      return;
    case OBJECT_KIND_INSTANCE:
      RValue_SetString(&result, "instance");
      return;
    case OBJECT_KIND_ACCESSOR:
      RValue_SetString(&result, "accessor");
      return;
    case OBJECT_KIND_SCRIPTREF:
      RValue_SetString(&result, "function");
      return;
    case OBJECT_KIND_WEAKREF:
      RValue_SetString(&result, "weakref");
      return;
    default:
      return;
  }
}

// ---- Methods -----------------------------------------------------------------------------

void F_Method(RValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
  Method_Create(&result, Arg(argc, args, 0), Arg(argc, args, 1), self, other);
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const RValue* m = Arg(argc, args, 0);
  // Anything but a method leaves result untouched instead of raising an error.
  if (IsCallableValue(m)) Return_Real(result, Method_GetFunctionIndex(m->obj));
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  const RValue* m = Arg(argc, args, 0);
  if (!IsCallableValue(m)) return;
  const RValue& bound = ((CScriptRef*)m->obj)->m_boundThis;
  if (RValue_Kind(&bound) != VALUE_OBJECT || !bound.obj) return;
  // A bound instance is reported by its id as a real, while a struct or other object is returned
  // itself. A method bound to no object has already left with result untouched.
  if (bound.obj->m_objectKind == OBJECT_KIND_INSTANCE)
    Return_Real(result, ((CInstance*)bound.obj)->id);
  else
    Return_Object(result, bound.obj);
}

// ---- Weak references ---------------------------------------------------------------------

CWeakRef* AsWeakRef(const RValue* v) {
  if (RValue_Kind(v) != VALUE_OBJECT || !v->obj || v->obj->m_objectKind != OBJECT_KIND_WEAKREF) return nullptr;
  return (CWeakRef*)v->obj;
}

void F_WeakRefCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 1) {
    VM_Error("incorrect number of arguments to weak_ref_create");
    return;
  }
  if (RValue_Kind(&args[0]) != VALUE_OBJECT || !args[0].obj) {
    VM_Error("invalid argument passed to weak_ref_create");
    return;
  }
  Return_Object(result, CWeakRef_Create(args[0].obj));
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 1) {
    VM_Error("incorrect number of arguments to weak_ref_alive");
    return;
  }
  // An argument that is no weak reference leaves result untouched, which keeps it apart from a
  // false for a dead one.
  if (CWeakRef* weakRef = AsWeakRef(&args[0])) Return_Bool(result, CWeakRef_Alive(weakRef));
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc < 1 || argc > 3) {
    VM_Error("incorrect number of arguments to weak_ref_any_alive");
    return;
  }
  if (RValue_Kind(&args[0]) != VALUE_ARRAY) {
    VM_Error("first argument to weak_ref_any_alive is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].arr;
  if (!array) {
    VM_Error("array passed to weak_ref_any_alive is invalid");
    return;
  }
  int64_t length = array->m_length;
  int64_t start = argc > 1 ? KXGIndex(args, 1) : 0;
  // The default count is the whole length, even with a start: start 3 in an array of 5 gives end
  // 8, which is cut to 5 below.
  int64_t count = argc > 2 ? KXGIndex(args, 2) : length;
  int64_t end;
  // A sum can overflow only when both parts have the same sign, so the sign of count tells which
  // limit to use. Start 5 with count INT64_MAX gives INT64_MAX, then the array's length; two
  // hugely negative values give an empty range.
  if (__builtin_add_overflow(start, count, &end)) end = count > 0 ? INT64_MAX : INT64_MIN;
  // Clamped after end is worked out, so a negative start uses up part of the count: start -2 with
  // count 5 gives end 3 and tests items 0 to 2.
  if (start < 0) start = 0;
  if (end > length) end = length;
  // An empty range, an empty array included, leaves result untouched and does not answer false.
  if (start >= end) return;
  bool any = false;
  bool allWeak = true;
  // There is no early exit on a live reference, because a later item that is not a weak reference
  // still withdraws the answer.
  for (int64_t i = start; i < end; ++i) {
    CWeakRef* weakRef = AsWeakRef(&array->m_items[i]);
    if (!weakRef)
      allWeak = false;
    else if (CWeakRef_Alive(weakRef))
      any = true;
  }
  if (allWeak) Return_Bool(result, any);
}

// An assembler record that is built and freed again: the text is taken and nothing runs.
void F_KxAsm(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  char* text = String_Duplicate(KXGS(args, 0));
  MemoryManager::Free(text);
}

// The number is the argument count. The -1 row takes one to three and checks argc itself. F_IsNan,
// F_IsInfinity and F_KxAsm read args[0] without looking at argc, so they depend on the call
// supplying it.
const BuiltinRow kRows[] = {
    {"is_real", IsKind<VALUE_REAL>, 1},
    {"is_string", IsKind<VALUE_STRING>, 1},
    {"is_array", IsKind<VALUE_ARRAY>, 1},
    {"is_ptr", IsKind<VALUE_PTR>, 1},
    {"is_vec3", IsKind<VALUE_VEC3>, 1},
    {"is_undefined", IsKind<VALUE_UNDEFINED>, 1},
    {"is_int32", IsKind<VALUE_INT32>, 1},
    {"is_vec4", IsKind<VALUE_VEC4>, 1},
    {"is_int64", IsKind<VALUE_INT64>, 1},
    {"is_bool", IsKind<VALUE_BOOL>, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_matrix", F_IsMatrix, 1},
    {"is_struct", F_IsStruct, 1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNan, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"string", F_String, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1},
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"weak_ref_create", F_WeakRefCreate, 1},
    {"weak_ref_alive", F_WeakRefAlive, 1},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
    {"kxAsm", F_KxAsm, 1},
};

}  // namespace

void Type_RegisterBuiltins() {
  BuiltinTable_AddRows(kRows);
}
