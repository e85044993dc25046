// The members of Array.prototype: the generic ones work on any object through "length" and
// its index names; the store ones read and write an Array's element store directly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "lang/js_string.h"
#include "value/args.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

// Implements the methods scripts call on arrays, each taking the receiver as self and writing its
// answer into result. Property-based methods turn an index into a decimal name for every access,
// so they also work on objects that merely look like arrays; the others need a real element store
// and raise a TypeError without one. Methods that make a new Array put it into result before
// filling it, which keeps it reachable while script code runs. Script callbacks may change the
// very store being walked, so its bounds are read again after each call. When JS_Unwinding is set
// after a call, the method stops and returns early.
constexpr uint32_t kElementFlags = RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

// The buffer holds 15 digits, ample for 32-bit indices and the small sums made from them. The text
// lives inside the object, so a temporary IndexName is valid only until the end of the call it is
// passed to.
struct IndexName {
  char text[16];
  explicit IndexName(uint64_t i) { snprintf(text, sizeof text, "%llu", (unsigned long long)i); }
};

KXObjectBase* ThisObject(CInstance* self) { return (KXObjectBase*)self; }

// Takes over the value: after this the caller must not Drop it, because result now holds it.
void SetResult(RValue& result, const RValue& value) {
  RValue_Release(&result);
  result = value;
}
void SetNumber(RValue& result, double d) {
  RValue v;
  RValue_SetReal(&v, d);
  SetResult(result, v);
}
void SetUndefined(RValue& result) {
  RValue_Release(&result);
  RValue_SetUndefined(&result);
}

// --- the generic members' property operations --------------------------------------------

void Get(KXObjectBase* o, uint64_t k, RValue* out) { JS_GetProperty(o, out, IndexName(k).text); }
// Absence is the unset kind alone; an element that holds undefined is present.
bool Has(KXObjectBase* o, uint64_t k) {
  RValue v;
  JS_LookupProperty(o, &v, IndexName(k).text);
  return RValue_Kind(&v) != VALUE_UNSET;
}
void Put(KXObjectBase* o, uint64_t k, const RValue* v) { JS_Put(o, v, IndexName(k).text, false); }
void Delete(KXObjectBase* o, uint64_t k) {
  RValue out;
  JS_DefaultDeleteProperty(o, &out, IndexName(k).text, true);
}
// On an Array this reaches the "length" setter, which also releases the cells cut off and trims
// the storage.
void PutLength(KXObjectBase* o, uint64_t n) {
  RValue v;
  RValue_SetReal(&v, (double)n);
  JS_Put(o, &v, "length", false);
}
void Drop(RValue* v) {
  if (RValue_Kind(v) != VALUE_UNSET) RValue_Release(v);
}

// An object without "length" counts as empty, so the generic loops do nothing on it.
uint32_t LengthOf(KXObjectBase* o) {
  RValue length;
  JS_GetProperty(o, &length, "length");
  if (RValue_Kind(&length) == VALUE_UNSET) return 0;
  uint32_t n = KXGU32(&length, 0);
  RValue_Release(&length);
  return n;
}

// The text of v appended to text; false when the conversion failed.
bool AppendText(std::string& text, const RValue* v) {
  RValue s;
  RValue_SetUnset(&s);
  if (JS_ToString(&s, v) != JS_OK) return false;
  // A conversion that yields no text pointer adds nothing and still counts as success.
  if (const char* t = RValue_Text(&s)) text += t;
  Drop(&s);
  return true;
}

void SetText(RValue& result, const std::string& text) { JS_SetResultText(result, text.data(), text.size()); }

KXObjectBase* NewArray(RValue* out, uint32_t capacity) {
  // JS_NewArrayObject releases its out cell first, so the cell must be initialised before the
  // call.
  RValue_SetUnset(out);
  return JS_NewArrayObject(out, capacity);
}

// Defines v on array at index k (flags 7) through its define hook.
void DefineElement(KXObjectBase* array, uint64_t k, const RValue* v) {
  // The flags are changed on a local copy, leaving the caller's value as it was. On an Array the
  // hook ends in ArrayStore_Set, which writes the element's final flags itself.
  RValue value = *v;
  value.flags = JS_FLAGS_ALL;
  JS_DefineOwnProperty(array, IndexName(k).text, &value, false);
}

// A start or end argument: counted from len when negative, capped at len.
uint32_t RelativeIndex(RValue* args, int32_t argc, int32_t i, uint32_t fallback, uint32_t len) {
  // The fallback serves only for an argument that was not passed. With len 5, -2 gives 3, -9 gives
  // 0 and 9 gives 5, so the result never exceeds len.
  if (argc <= i) return fallback;
  int64_t v = KXGIndex(args, i);
  if (v < 0) return (uint32_t)std::max<int64_t>(0, (int64_t)len + v);
  return (uint32_t)std::min<int64_t>(v, len);
}

// --- generic members -----------------------------------------------------------------------

void ArrayToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = ThisObject(self);
  RValue join;
  RValue_SetUnset(&join);
  // The join method is looked up on the object, so one defined by the script is used in place of
  // the built-in Join. Without a callable join the text is built from the class name, such as
  // "[object Object]".
  if (o) JS_GetProperty(o, &join, "join");
  if (RValue_Kind(&join) != VALUE_UNSET && JS_IsCallable(&join)) {
    JS_CallFunctionObject(o, o, &result, join.obj, 0, nullptr);
    return;
  }
  Drop(&join);
  std::string text = std::string("[object ") + (o && o->m_className ? o->m_className : "Object") + "]";
  SetText(result, text);
}

void Join(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* o = ThisObject(self);
  if (!o) return SetText(result, "");
  std::string separator = ",";
  if (argc > 0) {
    separator.clear();
    if (!AppendText(separator, &args[0])) return JS_ThrowTypeError("Array.join : toString on seperator caused exception");
  }
  uint32_t len = LengthOf(o);
  std::string text;
  bool previousPresent = false;
  for (uint32_t i = 0; i < len && text.size() <= VM_MAX_SIZE_BYTES; ++i) {  // past the limit: refused below
    // The separator depends on whether the element before was present. Holding 1, undefined, 3
    // gives "1,,3", while 1, a hole, 3 gives "1,3", because the hole adds no text and suppresses
    // the separator after it.
    if (i > 0 && previousPresent) text += separator;
    RValue v;
    Get(o, i, &v);
    uint32_t k = RValue_Kind(&v);
    previousPresent = k != VALUE_UNSET;
    // Undefined and null count as present but add no text, so only their separators show.
    if (k != VALUE_UNSET && k != VALUE_UNDEFINED && k != VALUE_NULL) {
      bool ok = AppendText(text, &v);
      Drop(&v);
      if (!ok) return JS_ThrowTypeError("Array.join : toString on element caused exception");
    }
  }
  SetText(result, text);
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = ThisObject(self);
  if (!o) return SetText(result, "");
  uint32_t len = LengthOf(o);
  std::string text;
  bool previousPresent = false;
  for (uint32_t i = 0; i < len && text.size() <= VM_MAX_SIZE_BYTES; ++i) {  // past the limit: refused below
    // The separator is a fixed comma and follows the same rule as in Join: none after a hole.
    if (i > 0 && previousPresent) text += ",";
    RValue v;
    Get(o, i, &v);
    uint32_t k = RValue_Kind(&v);
    previousPresent = k != VALUE_UNSET;
    if (k == VALUE_UNSET || k == VALUE_UNDEFINED || k == VALUE_NULL) continue;
    RValue element;
    RValue_SetUnset(&element);
    // A primitive element is wrapped in an object first, because the toLocaleString method is
    // looked up and called on an object.
    int status = F_JS_ToObject(&element, &v);
    Drop(&v);
    if (status != JS_OK || !element.obj) return JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
    RValue method;
    JS_GetProperty(element.obj, &method, "toLocaleString");
    if (RValue_Kind(&method) != VALUE_UNSET && JS_IsCallable(&method)) {
      RValue r;
      RValue_SetUndefined(&r);
      JS_CallFunctionObject(element.obj, element.obj, &r, method.obj, 0, nullptr);
      // The called method may have raised an exception; its return value is then not used and
      // result is left as it was.
      if (JS_Unwinding) return;
      text += KXGS(&r, 0);
      Drop(&r);
    }
    Drop(&method);
  }
  SetText(result, text);
}

void Concat(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue out;
  KXObjectBase* array = NewArray(&out, 8);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  SetResult(result, out);  // keeps the new Array reachable while texts are made
  uint32_t n = 0;
  // Index -1 stands for the receiver, so it is joined in ahead of the arguments by the same code.
  for (int32_t a = -1; a < argc; ++a) {
    if (a < 0 && !self) continue;
    RValue item = a < 0 ? JS_ObjectValue(ThisObject(self)) : args[a];
    if (RValue_Kind(&item) == VALUE_OBJECT && JS_IsArrayObject(item.obj)) {
      KXObjectBase* from = JS_ArrayStoreOf(item.obj);
      // Elements are copied one by one and n advances only for present ones, so holes are closed
      // up: 1, a hole, 3 adds two elements.
      for (uint32_t i = 0; from && i < from->m_slotCount; ++i)
        if (RValue_Kind(&from->m_slots[i]) != VALUE_UNSET) ArrayStore_Set(store, n++, &from->m_slots[i]);
      continue;
    }
    RValue text;
    RValue_SetUnset(&text);
    // An item that is no Array is added as its text, so the number 5 arrives as the string "5".
    if (JS_ToString(&text, &item) != JS_OK) return JS_ThrowTypeError("Array.concat : toString on element caused exception");
    ArrayStore_Set(store, n++, &text);
    Drop(&text);
  }
}

void Pop(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = ThisObject(self);
  uint32_t len = o ? LengthOf(o) : 0;
  // An empty receiver returns here without its "length" being written, unlike in Shift.
  if (len == 0) return SetUndefined(result);
  RValue v;
  Get(o, len - 1, &v);
  if (RValue_Kind(&v) == VALUE_UNSET) RValue_SetUndefined(&v);
  // The value is put into result before the element is deleted and the length cut, since those
  // steps remove it from the object.
  SetResult(result, v);
  Delete(o, len - 1);
  PutLength(o, len - 1);
}

void Push(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* o = ThisObject(self);
  if (!o) return SetUndefined(result);
  KXObjectBase* store = JS_IsArrayObject(o) ? JS_ArrayStoreOf(o) : nullptr;
  // One value on a real Array skips the name lookups and the "length" setter: it is written at the
  // current count and ArrayStore_Set raises the count by one.
  if (argc == 1 && store) {
    ArrayStore_Set(store, store->m_slotCount, &args[0]);
    return SetNumber(result, store->m_slotCount);
  }
  // Counted in 64 bits, so adding arguments to a length near the 32-bit limit does not wrap to 0.
  uint64_t n = LengthOf(o);
  for (int32_t i = 0; i < argc; ++i) Put(o, n++, &args[i]);
  PutLength(o, n);
  SetNumber(result, (double)n);
}

void Reverse(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = ThisObject(self);
  uint32_t len = o ? LengthOf(o) : 0;
  // Only half the length is walked: for 5 elements the pairs are 0 and 4, then 1 and 3, and
  // element 2 stays in place.
  for (uint32_t lower = 0; lower < len / 2; ++lower) {
    uint32_t upper = len - lower - 1;
    RValue lowerValue, upperValue;
    Get(o, lower, &lowerValue);
    Get(o, upper, &upperValue);
    // Both values and both presence answers are taken before the first write, since that write
    // changes what a later lookup would find. A hole moves too: the side that receives it is
    // deleted.
    bool lowerExists = Has(o, lower), upperExists = Has(o, upper);
    if (upperExists) Put(o, lower, &upperValue);
    else if (lowerExists) Delete(o, lower);
    if (lowerExists) Put(o, upper, &lowerValue);
    else if (upperExists) Delete(o, upper);
    Drop(&lowerValue);
    Drop(&upperValue);
  }
  SetResult(result, JS_ObjectValue(o));
}

// Moves element from to index to of o (Put when present, Delete of the target when not).
void MoveElement(KXObjectBase* o, uint64_t from, uint64_t to) {
  if (Has(o, from)) {
    RValue v;
    Get(o, from, &v);
    Put(o, to, &v);
    Drop(&v);
  } else {
    Delete(o, to);
  }
}

void Shift(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* o = ThisObject(self);
  if (!o) return SetUndefined(result);
  uint32_t len = LengthOf(o);
  if (len == 0) {
    // The length is written even for an empty receiver, which gives an object without "length" one
    // of 0.
    PutLength(o, 0);
    return SetUndefined(result);
  }
  RValue first;
  Get(o, 0, &first);
  if (RValue_Kind(&first) == VALUE_UNSET) RValue_SetUndefined(&first);
  SetResult(result, first);
  // Goes upward, so each target has already been moved down or returned when it is overwritten.
  // The last index is left over and is deleted afterwards.
  for (uint32_t k = 1; k < len; ++k) MoveElement(o, k, k - 1);
  Delete(o, len - 1);
  PutLength(o, len - 1);
}

void Slice(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* o = ThisObject(self);
  RValue out;
  KXObjectBase* array = NewArray(&out, 8);
  SetResult(result, out);
  // With no receiver the result is the new empty Array set just above.
  if (!o) return;
  uint32_t len = LengthOf(o);
  uint32_t start = RelativeIndex(args, argc, 0, 0, len);
  uint32_t end = RelativeIndex(args, argc, 1, len, len);
  // n advances over holes too, so later elements keep their distance from the start; when one
  // follows a hole, ArrayStore_Set fills the skipped cell with undefined. A start at or past the
  // end runs no step and leaves the Array empty.
  for (uint32_t k = start, n = 0; k < end; ++k, ++n) {
    if (!Has(o, k)) continue;
    RValue v;
    Get(o, k, &v);
    DefineElement(array, n, &v);
    Drop(&v);
  }
}

void Splice(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* o = ThisObject(self);
  RValue out;
  KXObjectBase* removed = NewArray(&out, 8);
  SetResult(result, out);
  if (!o) return;
  uint64_t len = LengthOf(o);
  uint64_t start = RelativeIndex(args, argc, 0, 0, (uint32_t)len);
  int64_t requested = argc > 1 ? KXGIndex(args, 1) : 0;
  // RelativeIndex caps start at len, so len - start cannot go below 0. A negative count removes
  // nothing, and one too large stops at the end: with len 5 and start 3, a request for 10 removes
  // 2. Without a second argument nothing is removed.
  uint64_t deleteCount = (uint64_t)std::clamp<int64_t>(requested, 0, (int64_t)(len - start));
  uint64_t itemCount = argc > 2 ? (uint64_t)argc - 2 : 0;
  // The removed elements are copied out before any move below overwrites them.
  for (uint64_t i = 0; i < deleteCount; ++i) {
    if (!Has(o, start + i)) continue;
    RValue v;
    Get(o, start + i, &v);
    DefineElement(removed, i, &v);
    Drop(&v);
  }
  if (itemCount < deleteCount) {
    // Closing a gap goes upward so no source is overwritten before it is read. With len 5, start
    // 1, two removed and one inserted, elements 3 and 4 move to 2 and 3, then index 4 is deleted
    // and the new length is 4.
    for (uint64_t k = start; k < len - deleteCount; ++k) MoveElement(o, k + deleteCount, k + itemCount);
    for (uint64_t k = len; k > len - deleteCount + itemCount; --k) Delete(o, k - 1);
  } else if (itemCount > deleteCount) {
    // Opening room must go downward for the same reason. With len 5, start 1, none removed and two
    // inserted, 4 moves to 6, 3 to 5, 2 to 4 and 1 to 3, leaving indices 1 and 2 for the new
    // items.
    for (uint64_t k = len - deleteCount; k > start; --k) MoveElement(o, k + deleteCount - 1, k + itemCount - 1);
  }
  for (uint64_t i = 0; i < itemCount; ++i) Put(o, start + i, &args[i + 2]);
  PutLength(o, len - deleteCount + itemCount);
}

// --- store members -------------------------------------------------------------------------

// The store of this, or TypeError "NoMessage" when this is no Array.
KXObjectBase* StoreOfThis(CInstance* self) {
  KXObjectBase* o = ThisObject(self);
  // The null return means the TypeError has been raised, so callers return at once without
  // touching result.
  KXObjectBase* store = JS_IsArrayObject(o) ? JS_ArrayStoreOf(o) : nullptr;
  if (!store) JS_ThrowTypeError("NoMessage");
  return store;
}

// Whether cell i of the store exists now (a callback may have shrunk the store).
bool Present(const KXObjectBase* store, uint32_t i) {
  return i < store->m_slotCount && RValue_Kind(&store->m_slots[i]) != VALUE_UNSET;
}

void Unshift(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store) return;
  uint32_t n = store->m_slotCount;
  if (argc > 0) {
    RValue length;
    RValue_SetReal(&length, (double)n + argc);
    // Through the setter: the storage becomes exactly n + argc cells.
    JS_Put(ThisObject(self), &length, "length", false);
    // The move below writes up to cell n + argc - 1, so it runs only when the count shows that the
    // setter took the new length. A length above kMaxCells is refused there with a RangeError and
    // leaves the store unchanged.
    if (store->m_slotCount != n + (uint32_t)argc) return;
    // The cells move as raw bits with kind and flags, so holes stay holes and nothing is copied or
    // released. With 3 elements and 2 arguments, cells 0 to 2 go to 2 to 4. memmove is needed
    // because the two ranges can overlap.
    memmove((void*)&store->m_slots[argc], (const void*)&store->m_slots[0], sizeof(RValue) * n);
    OwnerStackScope owner(store);
    for (int32_t i = 0; i < argc; ++i) RValue_CopyShared(&store->m_slots[i], &args[i]);
  }
  SetNumber(result, (double)n + argc);
}

void IndexOfMember(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store) return;
  RValue search;
  // Without an argument the search is for undefined. Holes are skipped in the loop, so they never
  // match it.
  RValue_SetUndefined(&search);
  if (argc > 0) search = args[0];
  int64_t from = argc > 1 ? KXGIndex(args, 1) : 0;
  for (int64_t i = from < 0 ? INT64_MAX : from; i < store->m_slotCount; ++i)  // a negative start finds nothing
    if (RValue_Kind(&store->m_slots[i]) != VALUE_UNSET && JS_StrictEquals(&store->m_slots[i], &search)) return SetNumber(result, (double)i);
  SetNumber(result, -1);
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store) return;
  uint32_t len = store->m_slotCount;
  RValue search;
  RValue_SetUndefined(&search);
  if (argc > 0) search = args[0];
  int64_t from = argc > 1 ? KXGIndex(args, 1) : (int64_t)len - 1;
  // A start past the end is pulled back to the last element. For an empty store from is -1, and
  // with any negative start the loop does not run, so the answer is -1.
  if (from >= (int64_t)len) from = (int64_t)len - 1;
  for (int64_t i = from; i >= 0; --i)
    if (RValue_Kind(&store->m_slots[i]) != VALUE_UNSET && JS_StrictEquals(&store->m_slots[i], &search)) return SetNumber(result, (double)i);
  SetNumber(result, -1);
}

// The callback of a callback member, or TypeError with the member's name.
bool CallbackOf(int32_t argc, RValue* args, const char* member) {
  if (argc > 0 && JS_IsCallable(&args[0])) return true;
  // An exception already under way is kept and not replaced by this TypeError.
  if (!JS_Unwinding) {
    std::string message = std::string("Could not call comparison function from Array.prototype.") + member;
    JS_ThrowTypeError(message.c_str());
  }
  return false;
}

// The callback's call prepared for all its calls; null when the callback is no function object.
const JSPreparedCall* PrepareCallback(JSPreparedCall* call, const RValue* callback, KXObjectBase* thisObject) {
  // A callback that passed CallbackOf can still be no function object. The null returned here
  // becomes an error only when CallOn reaches a present element, so an empty Array raises none.
  if (RValue_Kind(callback) != VALUE_OBJECT || !JS_IsFunctionObject(callback->obj)) return nullptr;
  JS_PrepareCall(call, thisObject, thisObject, callback->obj);
  return call;
}

// Calls the prepared callback(element, index, array); false when the member must end.
bool CallOn(KXObjectBase* store, uint32_t i, KXObjectBase* array, const JSPreparedCall* callback, const char* member,
            RValue* out) {
  // The caller must have checked that cell i is present, since the slot is read below without
  // another test.
  if (!callback) {
    std::string message = std::string("Type error occurred in function called by Array.prototype.") + member;
    JS_ThrowTypeError(message.c_str());
    return false;
  }
  RValue call[3];
  RValue_SetUnset(&call[0]);
  RValue_CopyShared(&call[0], &store->m_slots[i]);  // held: the callback may drop the cell
  RValue_SetReal(&call[1], i);
  call[2] = JS_ObjectValue(array);
  // Set beforehand, so a callback that writes no return value gives undefined.
  RValue_SetUndefined(out);
  JS_CallPrepared(*callback, out, 3, call);
  // Only the element copy is dropped; the index is a plain number and the array is passed without
  // a hold of its own.
  Drop(&call[0]);
  return !JS_Unwinding;
}

// every, some, forEach, map and filter share one walk.
enum class Walk { Every, Some, ForEach, Map, Filter };

void WalkMember(RValue& result, CInstance* self, int32_t argc, RValue* args, Walk kind, const char* member) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store || !CallbackOf(argc, args, member)) return;
  KXObjectBase* array = ThisObject(self);
  // Only an object is a this: another kind's payload is no pointer.
  KXObjectBase* thisObject = argc > 1 && RValue_Kind(&args[1]) == VALUE_OBJECT ? args[1].obj : nullptr;
  JSPreparedCall prepared;
  const JSPreparedCall* callback = PrepareCallback(&prepared, &args[0], thisObject);
  // The length is fixed before the first call: elements a callback appends are not visited, and
  // Present skips those it removes.
  uint32_t count = store->m_slotCount;
  RValue out;
  RValue_SetUnset(&out);
  KXObjectBase* made = nullptr;
  if (kind == Walk::Map || kind == Walk::Filter) {
    made = NewArray(&out, kind == Walk::Map ? std::max(count, 1u) : 8);
    SetResult(result, out);
    // The count is set before any element is written, so ArrayStore_Set sees no write past the end
    // and does not fill gaps with undefined. Holes of the source therefore stay holes in the
    // mapped Array, and both lengths agree.
    if (kind == Walk::Map) JS_ArrayStoreOf(made)->m_slotCount = count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!Present(store, i)) continue;
    RValue r;
    if (!CallOn(store, i, array, callback, member, &r)) return;
    // The answer is converted to a boolean only for the kinds that decide by it; map keeps the
    // value and forEach drops it.
    bool truthy = (kind == Walk::Every || kind == Walk::Some || kind == Walk::Filter) && JS_ToBoolean(&r);
    if (kind == Walk::Every && !truthy) {
      Drop(&r);
      RValue_SetBool(&out, false);
      return SetResult(result, out);
    }
    if (kind == Walk::Some && truthy) {
      Drop(&r);
      RValue_SetBool(&out, true);
      return SetResult(result, out);
    }
    KXObjectBase* madeStore = made ? JS_ArrayStoreOf(made) : nullptr;
    if (kind == Walk::Map) ArrayStore_Set(madeStore, i, &r);
    // Presence is tested again because the callback may have removed the element. What gets stored
    // is the cell's value after the call, appended at the current count, so the filtered Array has
    // no gaps.
    if (kind == Walk::Filter && truthy && Present(store, i)) ArrayStore_Set(madeStore, madeStore->m_slotCount, &store->m_slots[i]);
    Drop(&r);
  }
  if (kind == Walk::Every || kind == Walk::Some) {
    // Reached only when no element settled the answer, so on an empty Array every gives true and
    // some gives false.
    RValue_SetBool(&out, kind == Walk::Every);
    SetResult(result, out);
  } else if (kind == Walk::ForEach) {
    SetUndefined(result);
  }
}

void Every(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { WalkMember(r, s, c, a, Walk::Every, "every"); }
void Some(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { WalkMember(r, s, c, a, Walk::Some, "some"); }
void ForEach(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { WalkMember(r, s, c, a, Walk::ForEach, "forEach"); }
void Map(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { WalkMember(r, s, c, a, Walk::Map, "map"); }
void Filter(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { WalkMember(r, s, c, a, Walk::Filter, "filter"); }

void ReduceMember(RValue& result, CInstance* self, int32_t argc, RValue* args, bool right, const char* member) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store || !CallbackOf(argc, args, member)) return;
  int64_t len = store->m_slotCount;
  // With no elements and no initial value there is nothing to return, hence the TypeError; an
  // initial value alone is returned as it is.
  if (len == 0 && argc < 2) return JS_ThrowTypeError("NoMessage");
  int64_t step = right ? -1 : 1;
  int64_t i = right ? len - 1 : 0;
  RValue accumulator;
  RValue_SetUnset(&accumulator);
  if (argc > 1) {
    RValue_CopyShared(&accumulator, &args[1]);
  } else {
    RValue_CopyShared(&accumulator, &store->m_slots[i]);
    if (RValue_Kind(&accumulator) == VALUE_UNSET) RValue_SetUndefined(&accumulator);
    // The element used as the start is stepped over. Summing 1, 2, 3 from the left starts with 1
    // and calls with (1, 2) and (3, 3); from the right it starts with 3 and calls with (3, 2) and
    // (5, 1).
    i += step;
  }
  KXObjectBase* array = ThisObject(self);
  std::string message = std::string("Type error occurred in function called by Array.prototype.") + member;
  JSPreparedCall prepared;
  const JSPreparedCall* callback = PrepareCallback(&prepared, &args[0], nullptr);
  for (; i >= 0 && i < len; i += step) {
    if (!Present(store, (uint32_t)i)) continue;
    if (!callback) {
      Drop(&accumulator);
      return JS_ThrowTypeError(message.c_str());
    }
    RValue call[4];
    // The hold on the accumulator passes to the call array and is dropped after the call; the
    // return value then becomes the new accumulator. Dropping both would release the old one
    // twice.
    call[0] = accumulator;
    RValue_SetUnset(&call[1]);
    RValue_CopyShared(&call[1], &store->m_slots[i]);
    RValue_SetReal(&call[2], (double)i);
    call[3] = JS_ObjectValue(array);
    RValue r;
    RValue_SetUndefined(&r);
    JS_CallPrepared(*callback, &r, 4, call);
    Drop(&call[0]);
    Drop(&call[1]);
    accumulator = r;
    // Checked after r has been taken over, so the one Drop here covers whatever the failed call
    // returned.
    if (JS_Unwinding) {
      Drop(&accumulator);
      return;
    }
  }
  if (RValue_Kind(&accumulator) == VALUE_UNSET) RValue_SetUndefined(&accumulator);
  SetResult(result, accumulator);
}

void Reduce(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { ReduceMember(r, s, c, a, false, "reduce"); }
void ReduceRight(RValue& r, CInstance* s, CInstance*, int32_t c, RValue* a) { ReduceMember(r, s, c, a, true, "reduceRight"); }

// --- sort ----------------------------------------------------------------------------------

enum class Order { Before, Same, After, Stop };

struct Sorter {
  KXObjectBase* store;
  const JSPreparedCall* comparator;  // null: the default text order

  // The order of a against the pivot b.
  Order Compare(const RValue* a, const RValue* b) {
    if (!comparator) return TextOrder(a, b);
    // The comparator gets its own held copies, because it may drop or replace the cells that a and
    // b came from.
    RValue call[2];
    RValue_SetUnset(&call[0]);
    RValue_SetUnset(&call[1]);
    RValue_CopyShared(&call[0], a);
    RValue_CopyShared(&call[1], b);
    RValue r;
    RValue_SetUndefined(&r);
    JS_CallPrepared(*comparator, &r, 2, call);
    Drop(&call[0]);
    Drop(&call[1]);
    if (JS_Unwinding) {
      Drop(&r);
      return Order::Stop;
    }
    RValue n;
    RValue_SetReal(&n, 0);
    JS_ToNumber(&n, &r, false);
    Drop(&r);
    // The fraction is cut off before the sign is read, so 0.5 and -0.5 both count as Same, as does
    // NaN, which is neither below nor above 0.
    double d = std::trunc(JS_NumberValue(&n));
    return d < 0 ? Order::Before : d > 0 ? Order::After : Order::Same;
  }

  Order TextOrder(const RValue* a, const RValue* b) {
    // Undefined sorts behind everything else and is never converted to text. Two undefined values
    // give After, which is harmless because Run only acts on Before.
    if (RValue_Kind(a) == VALUE_UNDEFINED) return Order::After;
    if (RValue_Kind(b) == VALUE_UNDEFINED) return Order::Before;
    RValue x, y;
    RValue_SetUnset(&x);
    RValue_SetUnset(&y);
    int sx = JS_ToString(&x, a);
    int sy = sx == JS_OK ? JS_ToString(&y, b) : sx;
    Order order = Order::Stop;
    if (sx == JS_OK && sy == JS_OK) {
      // The order is that of the texts, byte by byte, so the number 10 comes before 9.
      int c = strcmp(RValue_Text(&x) ? RValue_Text(&x) : "", RValue_Text(&y) ? RValue_Text(&y) : "");
      order = c < 0 ? Order::Before : c > 0 ? Order::After : Order::Same;
    } else if (!JS_Unwinding) {
      JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    }
    Drop(&x);
    Drop(&y);
    return order;
  }

  // Swaps cells i and j; false when a comparator shrank the store under the sort.
  bool Swap(uint32_t i, uint32_t j) {
    // The bound is the capacity, because that is how many cells the storage really has. The swap
    // exchanges raw cells, so no value is copied or released.
    if (i >= store->m_slotCapacity || j >= store->m_slotCapacity) return false;
    std::swap(store->m_slots[i], store->m_slots[j]);
    return true;
  }

  // Quicksort with the pending ranges on a heap stack, so no input can exhaust the C stack.
  void Run(uint32_t count) {
    std::vector<std::pair<int64_t, int64_t>> pending;
    // An empty store gives the range 0 to -1, which the lo >= hi test drops at once.
    pending.emplace_back(0, (int64_t)count - 1);
    while (!pending.empty()) {
      auto [lo, hi] = pending.back();
      pending.pop_back();
      if (lo >= hi) continue;
      // The middle element becomes the pivot and is parked at lo, so input that is already sorted
      // splits evenly instead of into one long range.
      if (!Swap((uint32_t)((lo + hi) / 2), (uint32_t)lo)) return;
      int64_t i = lo;
      // While this runs, cells lo + 1 to i come before the pivot and cells i + 1 to j - 1 do not.
      // For 5, 1, 4, 2, 3 the pivot is 4: the cells become 4, 1, 2, 3, 5, the swap after the loop
      // gives 3, 1, 2, 4, 5, and the ranges 0 to 2 and 4 to 4 remain.
      for (int64_t j = lo + 1; j <= hi; ++j) {
        // The comparator may have shrunk the store in the previous round, so the bound and the
        // slot pointer are read afresh for each element.
        if ((uint64_t)j >= store->m_slotCapacity) return;
        RValue element = store->m_slots[j], pivot = store->m_slots[lo];
        Order order = Compare(&element, &pivot);
        if (order == Order::Stop) return;
        // Only Before moves an element, so equal ones stay on the right of the pivot, and the sort
        // does not promise to keep their original order.
        if (order == Order::Before && !Swap((uint32_t)++i, (uint32_t)j)) return;
      }
      if (!Swap((uint32_t)lo, (uint32_t)i)) return;
      pending.emplace_back(i + 1, hi);
      pending.emplace_back(lo, i - 1);
    }
  }
};

void Sort(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* store = StoreOfThis(self);
  if (!store) return;
  if (argc > 0 && !CallbackOf(argc, args, "sort")) return;
  JSPreparedCall comparator;
  // Without a comparator, or when PrepareCallback returns null, the sorter falls back to the text
  // order. The prepared call is a local here and outlives the sorter's use of it.
  Sorter sorter{store, argc > 0 ? PrepareCallback(&comparator, &args[0], nullptr) : nullptr};
  sorter.Run(store->m_slotCount);
  // The elements are swapped in place, so a sort ended by an exception leaves the Array partly
  // ordered and does not set result.
  if (JS_Unwinding) return;
  SetResult(result, JS_ObjectValue(ThisObject(self)));
}

}  // namespace

// Each row pairs a script name with its routine and the length handed to JS_AddMethod, so a new
// member needs only a row here. Rows are added with the hidden flags, as isArray is on the
// constructor.
void JS_InitArrayPrototype(KXObjectBase* prototype) {
  static const struct {
    const char* name;
    BuiltinRoutine routine;
    int32_t length;
  } kMembers[] = {
      {"toString", ArrayToString, 0}, {"toLocaleString", ToLocaleString, 0},
      {"join", Join, 1},              {"concat", Concat, 1},
      {"pop", Pop, 0},                {"push", Push, 1},
      {"reverse", Reverse, 0},        {"shift", Shift, 0},
      {"slice", Slice, 2},            {"splice", Splice, 2},
      {"sort", Sort, 1},              {"unshift", Unshift, 1},
      {"indexOf", IndexOfMember, 1},  {"lastIndexOf", LastIndexOf, 1},
      {"every", Every, 1},            {"some", Some, 1},
      {"forEach", ForEach, 1},        {"map", Map, 1},
      {"filter", Filter, 1},          {"reduce", Reduce, 1},
      {"reduceRight", ReduceRight, 1},
  };
  for (const auto& m : kMembers) JS_AddMethod(prototype, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);
}
