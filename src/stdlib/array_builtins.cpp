// The array built-ins: they change the array they are given in place (no copy-on-write), so
// that a script handed an array fills, grows, shrinks and sorts it for its caller; the
// element forms compiled code uses for assignment; and the owner-token setter.
//
// Every message names its built-in. Items released by a shrink are zeroed, so that a later
// growth over them reads the real 0 like fresh storage. An array being sorted is immutable
// for the comparator's length, so the comparator cannot change what is being sorted.
#include "stdlib/array_builtins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ds/ds.h"
#include "lang/js_exception.h"
#include "platform/value_restore.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/variables.h"
#include "vm/arithmetic.h"
#include "vm/call.h"
#include "vm/compare.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Nested arrays deeper than this are refused by array_equals: it recurses.
constexpr int32_t kMaxEqualsDepth = 1000;

const RValue kUndefined = {{0}, 0, VALUE_UNDEFINED};

const RValue* Arg(int32_t argc, Args args, int32_t i) { return i < argc ? &args[i] : &kUndefined; }

bool IsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY; }
// An index RValue_ReadElement may take: ARRAY_NO_INDEX (the lowest int32) would read the array.
bool ReadableIndex(int64_t index) { return index >= 0 && index <= INT32_MAX; }

// An array made, resized or grown to a count holds no more than what a built text may take.
bool ItemsAllowed(int64_t count, const char* builtin) {
  return VM_SizeAllowed(nullptr, builtin, "array", VM_BytesOf(count, sizeof(RValue)));
}
// The length that count items from index on need; an index read whole may be the largest
// int64 (infinity), for which the sum stays too large instead of overflowing.
int64_t LengthThrough(int64_t index, int64_t count) { return index > INT64_MAX - count ? INT64_MAX : index + count; }
RefDynamicArrayOfRValue* ArrayOf(const RValue* v) { return IsArray(v) ? v->arr : nullptr; }

// The reference array_get's read for writing last handed out. A pointer value may hold any
// address (ptr() makes one from a number), so the element built-ins follow only this one, and
// only while its array is alive (still at its entry of the object table) and holds the item.
struct HandedOutReference {
  RefDynamicArrayOfRValue* array = nullptr;
  int32_t tableIndex = -1;
  RValue* item = nullptr;
};
HandedOutReference s_Reference;

// The array argument of the element built-ins: an array value, or the handed-out reference to
// an item holding one; any other pointer is left as it is, and so is no array.
RValue* FollowReference(RValue* v) {
  if (RValue_Kind(v) != VALUE_PTR || !v->ptr || v->ptr != s_Reference.item) return v;
  if (ObjectTable_Get(s_Reference.tableIndex) != s_Reference.array) return v;
  const RefDynamicArrayOfRValue* array = s_Reference.array;
  RValue* item = s_Reference.item;
  if (!array->m_items || item < array->m_items || item >= array->m_items + array->m_length) return v;
  return item;
}

void ReleaseAndZero(RValue* items, int32_t count) {
  for (int32_t i = 0; i < count; ++i) RValue_Release(&items[i]);
  memset((void*)items, 0, sizeof(RValue) * (size_t)(count > 0 ? count : 0));
}

void RequireResizable(const RefDynamicArrayOfRValue* array) {
  if (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) VM_Error("Unable to resize an immutable array");
}

// Writes values[0..count) at index.., last first (one growth), under the array's own owner;
// a length past the limit is refused before anything is written.
void WriteInPlace(const char* builtin, RValue* var, int64_t index, RValue* values, int32_t count, CInstance* self) {
  if (count <= 0 || !ItemsAllowed(LengthThrough(index, count), builtin)) return;
  ValueRestore owner(CurrentOwnerToken, var->arr->m_owner);  // written in place as its own owner
  for (int32_t i = count - 1; i >= 0; --i) RValue_WriteElement(var, &values[i], (KXObjectBase*)self, (int32_t)(index + i));
}

// ---- Length and creation -----------------------------------------------------------------

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0))) Return_Real(result, array->m_length);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  int64_t row = KXGIndex(args, 1);
  RefDynamicArrayOfRValue* inner = array && row >= 0 && row < array->m_length ? ArrayOf(&array->m_items[row]) : nullptr;
  Return_Real(result, inner ? inner->m_length : 0);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  Return_Real(result, array ? array->m_length : 0);
}

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  int64_t size = KXGSize(args, 0);
  if (!ItemsAllowed(size, "array_create")) return;
  RefDynamicArrayOfRValue* array = RefArray_New();
  array->m_owner = CurrentOwnerToken;
  RValue_Release(&result);
  RValue_SetArray(&result, array);
  if (size < 1) return;
  RefArray_SetLength(array, (int32_t)size);  // zero-filled: the real 0 in every item
  if (argc < 2) return;
  OwnerStackScope owner(array);
  for (int32_t i = (int32_t)size - 1; i >= 0; --i) RValue_CopyShared(&array->m_items[i], &args[1]);
}

// Equal lengths and equal items, arrays compared item by item.
bool ArraysEqual(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b, int32_t depth) {
  if (depth > kMaxEqualsDepth) {
    VM_Error("array_equals :: arrays nested more than %d deep", kMaxEqualsDepth);
    return false;
  }
  if (a->m_length != b->m_length) return false;
  for (int32_t i = 0; i < a->m_length; ++i) {
    const RValue* x = &a->m_items[i];
    const RValue* y = &b->m_items[i];
    if (IsArray(x) && IsArray(y) && x->arr && y->arr) {
      if (!ArraysEqual(x->arr, y->arr, depth + 1)) return false;
    } else if (DS_CompareValues(x, y, false, MathEpsilon) != 0) {
      return false;
    }
  }
  return true;
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 2) {
    VM_Error("array_equals :: takes 2 arguments");
    return;
  }
  RefDynamicArrayOfRValue* a = ArrayOf(&args[0]);
  RefDynamicArrayOfRValue* b = ArrayOf(&args[1]);
  if (!a) {
    VM_Error("array_equals :: argument 0 is not an array");
    return;
  }
  if (!b) {
    VM_Error("array_equals :: argument 1 is not an array");
    return;
  }
  bool equal = ArraysEqual(a, b, 0);
  RValue_Release(&result);
  RValue_SetBool(&result, equal);
}

// ---- Elements ----------------------------------------------------------------------------

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
  RValue* var = FollowReference(&args[0]);
  if (!IsArray(var)) {
    VM_Error("array_get :: argument 0 is not an array %d(%08x)", var->kind, var->kind);
    return;
  }
  if (!var->arr) {
    VM_Error("array_get :: takes 2 arguments");
    return;
  }
  int64_t index = KXGIndex(args, 1);
  bool forWrite = argc > 2 && KXGB(args, 2);
  g_ArrayIndexError.flag = 0;
  if (!ReadableIndex(index) || !RValue_ReadElement(&result, var, (KXObjectBase*)self, (int32_t)index, forWrite, false)) {
    VM_Error("array_get :: Index [%lld] out of range [%d]", (long long)index, var->arr->m_length);
    return;
  }
  if (forWrite && RValue_Kind(&result) == VALUE_PTR) s_Reference = {var->arr, var->arr->m_tableIndex, (RValue*)result.ptr};
}

enum class SetForm { Plain, Pre, Post };

struct SetNames {
  const char* name;
  const char* takes;
  const char* notArray;
  const char* index;
};

const SetNames kSetNames[] = {
    {"array_set", "array_set :: takes 3 arguments", "array_set :: argument 0 is not an array", "array_set :: variable Index [%lld] out of range [%d]"},
    {"array_set_pre", "array_set_pre :: takes 3 arguments", "array_set_pre :: argument 0 is not an array",
     "array_set_pre :: variable Index [%lld] out of range [%d]"},
    {"array_set_post", "array_set_post :: takes 3 arguments", "array_set_post :: argument 0 is not an array",
     "array_set_post :: variable Index [%lld] out of range [%d]"},
};

void ArraySet(RValue& result, CInstance* self, int32_t argc, Args args, SetForm form) {
  const SetNames& names = kSetNames[(int)form];
  RValue* var = argc > 0 ? FollowReference(&args[0]) : nullptr;
  if (argc != 3 || !IsArray(var) || !var->arr) {
    // array_set chooses its message by the argument as passed, the others after the reference
    const RValue* chooser = form == SetForm::Plain || !var ? Arg(argc, args, 0) : var;
    VM_Error("%s", IsArray(chooser) ? names.takes : names.notArray);
    return;
  }
  RefDynamicArrayOfRValue* array = var->arr;
  int64_t index = KXGIndex(args, 1);
  bool outside = index < 0 || (form == SetForm::Post && index >= array->m_length);
  if (outside) {
    VM_Error(names.index, (long long)index, array->m_length);
    return;
  }
  if (!ItemsAllowed(LengthThrough(index, 1), names.name)) return;  // an index allowed fits 32 bits
  if (form == SetForm::Post) {
    RValue_Release(&result);
    RValue_CopyShared(&result, &array->m_items[index]);
  }
  RefArray_SetValue(var, &args[2], (KXObjectBase*)self, index);
  if (form == SetForm::Pre && index < var->arr->m_length) {
    RValue_Release(&result);
    RValue_CopyShared(&result, &var->arr->m_items[index]);
  }
}

void F_ArraySet(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet(result, self, argc, args, SetForm::Plain); }
void F_ArraySetPre(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet(result, self, argc, args, SetForm::Pre); }
void F_ArraySetPost(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet(result, self, argc, args, SetForm::Post); }

void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
  RValue* var = argc > 0 ? FollowReference(&args[0]) : nullptr;
  if (argc != 3 || !IsArray(var) || !var->arr) {
    VM_Error("%s", var && IsArray(var) ? "array_get_2D :: takes 3 arguments" : "array_get_2D :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = var->arr;
  int64_t row = KXGIndex(args, 1);
  int64_t column = KXGIndex(args, 2);
  if (row < 0 || row >= array->m_length) {
    VM_Error("array_get_2d :: variable Index [%lld] out of range [%d]", (long long)row, array->m_length);
    return;
  }
  RValue* inner = &array->m_items[row];
  if (!IsArray(inner) || !inner->arr) {
    VM_Error("array_get_2D :: first referenced entry is not an array");
    return;
  }
  if (!ReadableIndex(column) || !RValue_ReadElement(&result, inner, (KXObjectBase*)self, (int32_t)column, false, false))
    VM_Error("array_get_2d :: variable Index [%lld] out of range [%d]", (long long)column, inner->arr->m_length);
}

struct Set2DNames {
  const char* name;
  const char* takes;
  const char* notArray;
  const char* notRow;
  const char* index;
};

const Set2DNames kSet2DNames[] = {
    {"array_set_2d", "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
     "array_set_2D :: first referenced entry is not an array", "array_set_2d :: variable Index [%lld] out of range [%d]"},
    {"array_set_2d_pre", "array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
     "array_set_2D_pre :: first referenced entry is not an array", "array_set_2d_pre :: variable Index [%lld] out of range [%d]"},
    {"array_set_2d_post", "array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
     "array_set_2D_post :: first referenced entry is not an array", "array_set_2d_post :: variable Index [%lld] out of range [%d]"},
};

void ArraySet2D(RValue& result, CInstance* self, int32_t argc, Args args, SetForm form) {
  const Set2DNames& names = kSet2DNames[(int)form];
  RValue* var = argc > 0 ? FollowReference(&args[0]) : nullptr;
  if (argc != 4 || !IsArray(var)) {
    VM_Error("%s", argc != 4 && var && IsArray(var) ? names.takes : names.notArray);
    return;
  }
  if (!var->arr) {
    if (form != SetForm::Plain) VM_Error("%s", names.takes);
    return;  // the plain form leaves an array without storage alone
  }
  int64_t row = KXGIndex(args, 1);
  int64_t column = KXGIndex(args, 2);
  if (row < 0) {
    VM_Error(names.index, (long long)row, var->arr->m_length);
    return;
  }
  // indexes allowed fit 32 bits
  if (!ItemsAllowed(LengthThrough(row, 1), names.name) || !ItemsAllowed(LengthThrough(column, 1), names.name)) return;
  KXObjectBase* holder = (KXObjectBase*)self;
  RValue rowRef;
  RValue_SetUndefined(&rowRef);
  {
    // the row is fetched for writing as the outer array's owner, so the outer array is not copied
    ValueRestore owner(CurrentOwnerToken, var->arr->m_owner);  // written in place as its own owner
    RValue_ReadElement(&rowRef, var, holder, (int32_t)row, true, true);
  }
  RValue* inner = RValue_Kind(&rowRef) == VALUE_PTR ? (RValue*)rowRef.ptr : nullptr;
  if (!inner || !IsArray(inner) || !inner->arr) {
    VM_Error("%s", names.notRow);
    return;
  }
  if (column < 0 || (form == SetForm::Post && column >= inner->arr->m_length)) {
    VM_Error(names.index, (long long)column, inner->arr->m_length);
    return;
  }
  if (form == SetForm::Post) {
    RValue_Release(&result);
    RValue_CopyShared(&result, &inner->arr->m_items[column]);
  }
  {
    ValueRestore owner(CurrentOwnerToken, var->arr->m_owner);  // written in place as its own owner
    OwnerStackScope stack(var->arr);
    RValue_WriteElement(inner, &args[3], holder, (int32_t)column);
  }
  if (form == SetForm::Pre && column < inner->arr->m_length) {
    RValue_Release(&result);
    RValue_CopyShared(&result, &inner->arr->m_items[column]);
  }
}

void F_ArraySet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet2D(result, self, argc, args, SetForm::Plain); }
void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet2D(result, self, argc, args, SetForm::Pre); }
void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) { ArraySet2D(result, self, argc, args, SetForm::Post); }

void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int32_t, Args args) { CurrentOwnerToken = KXGI64(args, 0); }

// ---- Changing size and order -------------------------------------------------------------

void F_ArrayCopy(RValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
  if (argc != 5) {
    VM_Error("array_copy :: takes 5 arguments");
    return;
  }
  if (!ArrayOf(&args[0])) {
    VM_Error("array_copy :: argument 0 is not an array");
    return;
  }
  if (!ArrayOf(&args[2])) {
    VM_Error("array_copy :: argument 2 is not an array");
    return;
  }
  // Past these the copy is the same (nothing, or the size error), and sums cannot overflow.
  constexpr int64_t kFar = INT64_C(1) << 62;
  int64_t destIndex = std::clamp(KXGIndex(args, 1), -kFar, kFar);
  int64_t sourceIndex = std::clamp(KXGIndex(args, 3), -kFar, kFar);
  int64_t length = std::clamp(KXGIndex(args, 4), -kFar, kFar);
  RValue* dest = &args[0];
  RefDynamicArrayOfRValue* source = args[2].arr;
  // Only the items k that come from the source and go to an index of 0 or more are copied,
  // from the last to the first, so that a copy to a higher index within one array holds (the
  // first write, the highest, is the only one that grows the array).
  int64_t last = std::min(length, source->m_length - sourceIndex) - 1;
  int64_t first = std::max({INT64_C(0), -sourceIndex, -destIndex});
  for (int64_t k = last; k >= first; --k) {
    int64_t from = sourceIndex + k, to = destIndex + k;
    if (from >= source->m_length) continue;
    if (!ItemsAllowed(to + 1, "array_copy")) return;  // the first write is the highest
    RefArray_SetValue(dest, &source->m_items[from], (KXObjectBase*)self, (int32_t)to);
  }
}

void F_ArrayResize(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  if (!array) {
    VM_Error("array_resize :: argument 0 is not an array");
    return;
  }
  RequireResizable(array);
  int64_t wanted = std::max<int64_t>(KXGSize(args, 1), 0);  // a negative size empties the array
  if (!ItemsAllowed(wanted, "array_resize")) return;
  int32_t size = (int32_t)wanted;
  if (size < array->m_length) {
    ReleaseAndZero(array->m_items + size, array->m_length - size);
    array->m_length = size;
  } else {
    RefArray_SetLength(array, size);
  }
}

void F_ArrayPush(RValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  if (!array) {
    VM_Error("array_push :: argument 0 is not an array");
    return;
  }
  WriteInPlace("array_push", &args[0], array->m_length, args + 1, argc - 1, self);
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  if (!array) {
    VM_Error("array_pop :: argument 0 is not an array");
    return;
  }
  RequireResizable(array);
  int32_t n = array->m_length;
  if (n <= 0) return;
  RValue_Release(&result);
  RValue_CopyShared(&result, &array->m_items[n - 1]);
  ReleaseAndZero(&array->m_items[n - 1], 1);
  array->m_length = n - 1;
}

// The array and base index of array_insert and array_delete, checked in their order; null
// after the report.
RefDynamicArrayOfRValue* IndexedResizeTarget(const char* name, int32_t argc, Args args, int64_t* index) {
  *index = KXGIndex(args, 1);
  if (*index < 0) {
    VM_Error("%s :: base index cannot be negative", name);
    return nullptr;
  }
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  if (!array) {
    VM_Error("%s :: argument 0 is not an array", name);
    return nullptr;
  }
  RequireResizable(array);
  return array;
}

void F_ArrayInsert(RValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
  int64_t index;
  RefDynamicArrayOfRValue* array = IndexedResizeTarget("array_insert", argc, args, &index);
  if (!array) return;
  int32_t count = argc - 2;
  if (count <= 0) return;
  int32_t old = array->m_length;
  if (index < old) {
    if (!ItemsAllowed((int64_t)old + count, "array_insert")) return;
    RefArray_SetLength(array, old + count);
    memmove((void*)(array->m_items + index + count), (const void*)(array->m_items + index), sizeof(RValue) * (size_t)(old - index));
    memset((void*)(array->m_items + index), 0, sizeof(RValue) * (size_t)count);
  }
  WriteInPlace("array_insert", &args[0], index, args + 2, count, self);
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  int64_t index;
  RefDynamicArrayOfRValue* array = IndexedResizeTarget("array_delete", argc, args, &index);
  if (!array) return;
  const int64_t wanted = KXGIndex(args, 2);  // before the length: its conversion may resize the array
  int32_t length = array->m_length;
  if (index > length) {
    VM_Error("array_delete :: index is not within the array bounds");
    return;
  }
  int64_t number = std::min(wanted, length - index);
  if (number <= 0) return;  // a negative number removes nothing
  RValue* items = array->m_items;
  for (int64_t i = index; i < index + number; ++i) RValue_Release(&items[i]);
  memmove((void*)(items + index), (const void*)(items + index + number), sizeof(RValue) * (size_t)(length - index - number));
  memset((void*)(items + length - number), 0, sizeof(RValue) * (size_t)number);
  array->m_length = (int32_t)(length - number);
}

// The immutable flag set for the length of a sort, whatever way it ends.
class SortLock {
 public:
  explicit SortLock(RefDynamicArrayOfRValue* array) : m_array(array), m_flags(array->m_arrayFlags) {
    array->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
  }
  ~SortLock() { m_array->m_arrayFlags = m_flags; }
  SortLock(const SortLock&) = delete;
  SortLock& operator=(const SortLock&) = delete;

 private:
  RefDynamicArrayOfRValue* m_array;
  uint32_t m_flags;
};

// Ends a sort whose comparator left a script exception pending.
struct SortStopped {};

// A stable merge sort whose every index is bounded by its own loops, whatever the comparator
// answers: a script's comparator need not be consistent (the library's sorts assume it is and
// may then run outside the items).
template <typename Less>
void MergeSort(std::vector<RValue>& items, Less less) {
  constexpr size_t kRun = 16;  // runs sorted by insertion before the merges
  size_t n = items.size();
  std::vector<RValue> buffer(n);
  RValue* from = items.data();
  RValue* to = buffer.data();
  for (size_t lo = 0; lo < n; lo += kRun) {
    size_t hi = std::min(lo + kRun, n);
    for (size_t i = lo + 1; i < hi; ++i) {
      RValue v = from[i];
      size_t j = i;
      for (; j > lo && less(v, from[j - 1]); --j) from[j] = from[j - 1];
      from[j] = v;
    }
  }
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + n, items.data());
}

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
  RefDynamicArrayOfRValue* array = ArrayOf(Arg(argc, args, 0));
  if (!array) {
    VM_Error("array_sort :: argument 0 is not an array");
    return;
  }
  RequireResizable(array);
  const RValue* order = Arg(argc, args, 1);
  bool byFunction = RValue_Kind(order) == VALUE_OBJECT && order->obj && order->obj->m_objectKind == OBJECT_KIND_SCRIPTREF;
  bool ascending = byFunction || RValue_AsBool(order);
  int32_t n = array->m_length;
  if (n < 2) return;
  // Sorted as a copy that replaces the items only when the sort ends normally: a comparator
  // that raises leaves the array as it was, and an inconsistent one cannot reach outside it.
  std::vector<RValue> items(array->m_items, array->m_items + n);
  try {
    SortLock lock(array);
    if (byFunction) {
      // the comparator is resolved once for all its calls
      MethodCall comparator;
      if (!Method_Prepare(&comparator, self, other, order)) return;
      MergeSort(items, [&](const RValue& a, const RValue& b) {
        RValue pair[2] = {a, b};
        RValue answer;
        RValue_SetUndefined(&answer);
        Method_CallPrepared(comparator, &answer, 2, pair);
        if (JS_Unwinding) {
          RValue_Release(&answer);
          throw SortStopped{};
        }
        int32_t c = RValue_AsI32(&answer);
        RValue_Release(&answer);
        return c < 0;
      });
    } else if (ascending) {
      // comparisons within the epsilon are not transitive either
      MergeSort(items, [](const RValue& a, const RValue& b) { return DS_CompareValues(&a, &b, false, MathEpsilon) < 0; });
    } else {
      MergeSort(items, [](const RValue& a, const RValue& b) { return DS_CompareValues(&b, &a, false, MathEpsilon) < 0; });
    }
  } catch (const SortStopped&) {
    return;  // the interpreter unwinds to the script's catch
  }
  memcpy((void*)array->m_items, (const void*)items.data(), sizeof(RValue) * (size_t)n);
}

const BuiltinRow kRows[] = {
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_create", F_ArrayCreate, -1},
    {"array_equals", F_ArrayEquals, 2},
    {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 2},
    {"array_set_2D", F_ArraySet2D, 3},
    {"array_set_2D_pre", F_ArraySet2DPre, 3},
    {"array_set_2D_post", F_ArraySet2DPost, 3},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
    {"array_copy", F_ArrayCopy, 5},
    {"array_resize", F_ArrayResize, 2},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayPop, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_sort", F_ArraySort, 2},
};

}  // namespace

void Array_RegisterBuiltins() { BuiltinTable_AddRows(kRows); }
