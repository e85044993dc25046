// The property model, operators, for-in, function calls through a stand-in code runner,
// exceptions with try records, and the standard Object, Function and Error objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js_test_support.h"
#include "lang/js_call.h"
#include "lang/js_compare.h"
#include "lang/js_conversions.h"
#include "lang/js_error.h"
#include "lang/js_global_functions.h"
#include "lang/js_operators.h"
#include "vm/code_object.h"
#include "vm/operators.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/error.h"

namespace {

// The flags travel inside the value, which is how these tests hand property attributes to a define
// call. The default of 0 therefore describes a property that is neither enumerable nor
// configurable.
RValue Obj(KXObjectBase* o, uint32_t flags = 0) { return JS_ObjectValue(o, flags); }

RValue Data(double d, uint32_t flags) {
  RValue v = Real(d);
  v.flags = flags;
  return v;
}

// Call runs a routine directly on an argument array, with no function object and no callability
// check in between, so a test sees exactly what the routine itself answers.
class JSSemanticsTest : public JSTest {
 protected:
  // Calls a routine as the interpreter does and answers its result (caller releases).
  static RValue Call(BuiltinRoutine routine, std::vector<RValue> args, CInstance* self = nullptr) {
    // The result starts as undefined, so a routine that writes nothing still gives a defined
    // answer.
    RValue result;
    RValue_SetUndefined(&result);
    // One object serves as both self and other. The argument array is a local copy that ends with
    // this call, so the pointer is good only while the routine runs.
    routine(result, self, self, (int32_t)args.size(), args.data());
    return result;
  }
  // A null text becomes a visible marker, because building a std::string from a null pointer is
  // undefined behaviour.
  static std::string Text(const RValue& v) { return RValue_Text(&v) ? RValue_Text(&v) : "<not text>"; }
};

// --- property model --------------------------------------------------------------------

TEST_F(JSSemanticsTest, DefineHookFollowsTheAttributeRules) {
  KXObjectBase* o = JS_NewPlainObject();
  RValue v = Data(1, RVFLAG_ENUMERABLE);  // not configurable, not writable
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &v, true), JS_DEFINE_DONE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &v, true), JS_DEFINE_DONE);  // same value, same flags
  // The enumerable flag is missing here while the stored property has it, yet the equal value 1 is
  // enough for the definition to be accepted.
  RValue same = Data(1, 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &same, true), JS_DEFINE_DONE);  // non-writable with the same value
  RValue other = Data(2, 0);
  // The last argument only picks how a refusal is told: true gives JS_DEFINE_THROW, false gives
  // JS_DEFINE_REJECTED for the same forbidden change from 1 to 2.
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &other, true), JS_DEFINE_THROW);
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &other, false), JS_DEFINE_REJECTED);
  // An equal value does not help when the new flags ask for configurable: a property that was
  // locked cannot be unlocked by defining it again.
  RValue configurable = Data(1, RVFLAG_CONFIGURABLE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &configurable, true), JS_DEFINE_THROW);
  // An unset value stands for a definition that names no value. It asks for no change, so even the
  // locked property accepts it, and the read below shows that 1 is still stored.
  RValue unset;
  RValue_SetUnset(&unset);
  EXPECT_EQ(JS_DefineOwnProperty(o, "a", &unset, true), JS_DEFINE_DONE);
  EXPECT_EQ(KXObjectBase_FindProperty(o, "a")->real, 1.0);

  // A property holding undefined counts as absent: replaced on an extensible object even
  // when it was not configurable, refused on a non-extensible one.
  RValue undefinedValue = Kind(VALUE_UNDEFINED);
  JS_DefineOwnProperty(o, "u", &undefinedValue, false);
  RValue three = Data(3, JS_FLAGS_ALL);
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &three, true), JS_DEFINE_DONE);
  // The flags come from the new definition, which shows that the old locked property was replaced
  // as a whole.
  EXPECT_EQ(KXObjectBase_FindProperty(o, "u")->flags, JS_FLAGS_ALL);
  // This has to run while the object is still extensible. Afterwards "w" is a stored name holding
  // undefined, so the refusal below tests that such a property counts as a new one.
  JS_DefineOwnProperty(o, "w", &undefinedValue, false);
  o->m_flags &= ~OBJFLAG_EXTENSIBLE;
  EXPECT_EQ(JS_DefineOwnProperty(o, "w", &three, true), JS_DEFINE_THROW);
}

// The argument count is part of the answer: 40 means the getter was called with no arguments, and
// a call with one would give 41.
void CountingGetter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_SetReal(&result, 40 + argc); }
// Shared by the tests that use RecordingSetter, so it must be set back before a check that no
// setter ran.
double g_SetterSaw = 0;
// Stores the assigned number only when exactly one argument arrives. Any other count leaves -1, so
// a wrong calling convention cannot pass for a good one.
void RecordingSetter(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) { g_SetterSaw = argc == 1 ? args[0].real : -1; }

TEST_F(JSSemanticsTest, AccessorsRunTheirFunctionsAndConfigurableAccessorsAreReplaced) {
  KXObjectBase* o = JS_NewPlainObject();
  RValue accessor = Obj(JS_NewAccessorPair(CountingGetter, RecordingSetter), RVFLAG_CONFIGURABLE);
  ASSERT_EQ(JS_DefineOwnProperty(o, "p", &accessor, true), JS_DEFINE_DONE);
  RValue got;
  JS_GetProperty(o, &got, "p");
  EXPECT_EQ(got.real, 40.0);
  RValue five = Real(5);
  // The put must reach the setter and leave the accessor in place: g_SetterSaw becomes 5, and the
  // later definition of "p" still meets an accessor.
  JS_Put(o, &five, "p", true);
  EXPECT_EQ(g_SetterSaw, 5.0);

  // The holder without a getter cell gives undefined; without a setter nothing happens.
  KXObjectBase* bare = JS_NewAccessorHolder();
  RValue bareValue = Obj(bare, RVFLAG_CONFIGURABLE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "p", &bareValue, true), JS_DEFINE_DONE);  // accessor over accessor
  // Comparing pointers proves that the new holder took the place of the old pair, where merging
  // the two would have kept the old object.
  EXPECT_EQ(KXObjectBase_FindProperty(o, "p")->obj, bare);
  // Starts at 9 so that undefined afterwards can only come from the getter call writing its
  // result.
  RValue out = Real(9);
  JS_CallAccessorGetter(o, &out, &bareValue);
  EXPECT_EQ(RValue_Kind(&out), (uint32_t)VALUE_UNDEFINED);
  // The earlier put left 5 here. Without the reset the check below could not tell a silent setter
  // call from that old value.
  g_SetterSaw = 0;
  JS_CallAccessorSetter(o, &five, &bareValue);
  EXPECT_EQ(g_SetterSaw, 0.0);
  // A non-configurable accessor refuses another one.
  RValue fixed = Obj(JS_NewAccessorHolder(), 0);
  JS_DefineOwnProperty(o, "q", &fixed, false);
  // Same flags as the stored accessor but a different holder object, so the refusal comes from
  // trying to swap the object. With false as the last argument it is reported as rejected.
  RValue again = Obj(JS_NewAccessorHolder(), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "q", &again, false), JS_DEFINE_REJECTED);
}

TEST_F(JSSemanticsTest, DescriptorObjectsConvertBothWays) {
  KXObjectBase* d = JS_NewPlainObject();
  RValue getter = Obj(JS_NewBuiltinFunction(CountingGetter, 0, false));
  KXObjectBase_AddRValue(d, "get", &getter, JS_FLAGS_ALL);
  KXObjectBase_AddBool(d, "enumerable", true, JS_FLAGS_ALL);
  RValue out;
  RValue dv = Obj(d);
  ASSERT_EQ(JS_ToPropertyDescriptor(&out, &dv), JS_OK);
  EXPECT_TRUE(JS_IsAccessor(&out));
  // Only "enumerable" was named in the descriptor object, so only that flag is set; the missing
  // "configurable" counts as false.
  EXPECT_EQ(out.flags, (uint32_t)RVFLAG_ENUMERABLE);
  RValue back;
  JS_FromPropertyDescriptor(&back, &out);
  RValue field;
  JS_GetProperty(back.obj, &field, "get");
  // The same function object comes back, so the trip through the internal accessor form does not
  // wrap or copy the getter.
  EXPECT_EQ(field.obj, getter.obj);
  JS_GetProperty(back.obj, &field, "configurable");
  // The field that was absent on the way in is written out as an explicit false. A boolean keeps
  // its value in real, hence the comparison with 0.0.
  EXPECT_EQ(field.kind, (uint32_t)VALUE_BOOL);
  EXPECT_EQ(field.real, 0.0);

  // The descriptor object is changed in place, and dv still refers to it, so the next conversion
  // sees both fields and fails: a property is either data or accessor.
  KXObjectBase_AddReal(d, "value", 1, JS_FLAGS_ALL);  // value and get together
  EXPECT_EQ(JS_ToPropertyDescriptor(&out, &dv), JS_FAILED);
  KXObjectBase* n = JS_NewPlainObject();
  // A getter that is present must be callable; the number 3 is not.
  KXObjectBase_AddReal(n, "get", 3, JS_FLAGS_ALL);
  RValue nv = Obj(n);
  EXPECT_EQ(JS_ToPropertyDescriptor(&out, &nv), JS_FAILED);
  KXObjectBase* u = JS_NewPlainObject();
  // An undefined getter is allowed and still makes the result an accessor, but no getter cell is
  // stored, so the lookup of cell 0 finds nothing.
  RValue undefinedValue = Kind(VALUE_UNDEFINED);
  KXObjectBase_AddRValue(u, "get", &undefinedValue, JS_FLAGS_ALL);
  RValue uv = Obj(u);
  ASSERT_EQ(JS_ToPropertyDescriptor(&out, &uv), JS_OK);
  ASSERT_TRUE(JS_IsAccessor(&out));
  EXPECT_EQ(KXObjectBase_FindSlot(out.obj, 0), nullptr);
}

TEST_F(JSSemanticsTest, DeleteHookKeepsNonConfigurableAndArrayElements) {
  KXObjectBase* o = JS_NewPlainObject();
  RValue fixed = Data(1, 0);
  JS_DefineOwnProperty(o, "fixed", &fixed, false);
  // The same refusal has two forms: false as the last argument answers false, and true throws a
  // TypeError, which surfaces as an unhandled exception because no try record is hooked.
  EXPECT_FALSE(JS_DeleteProperty(o, "fixed", false));
  EXPECT_EQ(RaisedMessage([&] { JS_DeleteProperty(o, "fixed", true); }),
            "Unable to find a handler for exception TypeError: Trying to delete a non-configurable variable in a strict mode "
            "script.\nallocated_outside_vm:-1\n");
  ClearPending();
  // Deleting a name the object never had succeeds. The next check makes sure that the delete only
  // looked the name up and did not register it, so no other code in this test program may register
  // this name.
  EXPECT_TRUE(JS_DeleteProperty(o, "never-registered-name", true));
  EXPECT_EQ(VariableId_Find(nullptr, "never-registered-name"), -1);

  RValue args[3] = {Real(1), Real(2), Real(3)};
  KXObjectBase* array = JS_NewBoundArgsArray(3, args);
  // The array has indexes 0 to 2. Index 3 lies one past the end and the delete is refused, unlike
  // the absent name on the plain object above.
  EXPECT_FALSE(JS_DeleteProperty(array, "3", false));
  EXPECT_TRUE(JS_DeleteProperty(array, "0", false));
  // The elements live in a separate holder object reached through one cell of the array. Deleting
  // index 0 turns that element into undefined but keeps the count at 3, so the later indexes do
  // not move.
  KXObjectBase* holder = KXObjectBase_FindSlot(array, JS_ELEMENTS_CELL)->obj;
  EXPECT_EQ(holder->m_slotCount, 3u);
  EXPECT_EQ(RValue_Kind(KXObjectBase_GetCell(holder, 0)), (uint32_t)VALUE_UNDEFINED);
}

// --- operators ---------------------------------------------------------------------------

TEST_F(JSSemanticsTest, TypeofNamesEveryKind) {
  KXObjectBase* function = JS_NewBuiltinFunction(CountingGetter, 0, false);
  // The integer kinds answer "number" like reals, an object value with a null pointer still
  // answers "object", and internal kinds that scripts have no type name for give "[[unknown]]".
  const std::pair<RValue, const char*> cases[] = {
      {Real(1), "number"},          {Kind(VALUE_INT32, 1), "number"}, {Kind(VALUE_INT64, 1), "number"},
      {Kind(VALUE_UNSET), "undefined"}, {Kind(VALUE_UNDEFINED), "undefined"}, {Obj(nullptr), "object"},
      {Obj(function), "function"},  {Kind(VALUE_NULL), "object"},     {Kind(VALUE_BOOL), "boolean"},
      {Kind(VALUE_ARRAY), "[[unknown]]"}, {Kind(VALUE_PTR), "[[unknown]]"}, {Kind(VALUE_ITERATOR), "[[unknown]]"},
  };
  for (const auto& [value, name] : cases) {
    RValue r = Call(F_JS_TypeOf, {value});
    EXPECT_EQ(Text(r), name) << value.kind;
    RValue_Release(&r);
  }
}

TEST_F(JSSemanticsTest, InstanceofWalksThePrototypeChain) {
  RValue error;
  RValue message = Str("x");
  JS_NewError("RangeError", JS_RangeErrorPrototype, &error, 1, &message);
  RValue_Release(&message);
  RValue rangeError, errorCtor;
  JS_GetProperty(GlobalObject, &rangeError, "RangeError");
  JS_GetProperty(GlobalObject, &errorCtor, "Error");
  // The constructor comes first and the tested value second, the reverse of how the script
  // expression reads. The RangeError object is an instance of Error because Error's prototype lies
  // further up its chain.
  RValue r = Call(F_JS_InstanceOf, {errorCtor, error});
  EXPECT_EQ(r.real, 1.0);
  RValue typeError;
  JS_GetProperty(GlobalObject, &typeError, "TypeError");
  // TypeError is a sibling of RangeError and not on its chain, so the answer is a boolean false
  // and not an error.
  r = Call(F_JS_InstanceOf, {typeError, error});
  EXPECT_EQ(r.kind, (uint32_t)VALUE_BOOL);
  EXPECT_EQ(r.real, 0.0);
  // A function without a prototype cell: the has-instance handler answers 2.
  RValue bare = Obj(JS_NewBuiltinFunction(CountingGetter, 0, false));
  EXPECT_EQ(RaisedMessage([&] { Call(F_JS_InstanceOf, {bare, error}); }),
            "Unable to find a handler for exception TypeError: Left-hand side of instanceof is not an object\n"
            "allocated_outside_vm:-1\n");
  ClearPending();
}

// Drives the three iterator routines in the order a loop needs: create, take names until something
// other than a string comes back, then delete. The names are returned in visiting order, which the
// array check below relies on.
std::vector<std::string> ForIn(RValue subject) {
  std::vector<std::string> names;
  RValue it;
  RValue_SetUndefined(&it);
  F_JS_ForInIterator(it, nullptr, nullptr, 1, &subject);
  for (;;) {
    RValue name;
    // Each pass starts from undefined, so a routine that writes nothing at the end cannot make the
    // previous name look like a new one.
    RValue_SetUndefined(&name);
    // The iterator is passed by address in the argument slot, so the same value carries its
    // position from one pass to the next.
    F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &it);
    // The end of the loop is any result that is not a string. Each string before it belongs to
    // this function, which copies and then releases it.
    if (RValue_Kind(&name) != VALUE_STRING) break;
    names.push_back(RValue_Text(&name));
    RValue_Release(&name);
  }
  // Runs for empty subjects too, since the loop is left only by the break above. The value is both
  // the result and the argument, so it must not be used afterwards.
  F_JS_ForInIteratorDelete(it, nullptr, nullptr, 1, &it);
  return names;
}

TEST_F(JSSemanticsTest, ForInSkipsHiddenAndShadowedNamesAndListsElementsLast) {
  KXObjectBase* proto = JS_NewPlainObject();
  KXObjectBase* o = JS_NewPlainObject();
  o->m_prototype = proto;
  // The pair "shared" has different values (1 and 2) and is listed once, while "same" holds 5 on
  // both objects and is listed twice. Shadowing thus depends on the values as well as on the
  // names.
  KXObjectBase_AddReal(proto, "shared", 1, JS_FLAGS_ALL);
  KXObjectBase_AddReal(o, "shared", 2, JS_FLAGS_ALL);
  KXObjectBase_AddReal(proto, "same", 5, JS_FLAGS_ALL);
  KXObjectBase_AddReal(o, "same", 5, JS_FLAGS_ALL);
  KXObjectBase_AddReal(o, "hidden", 3, JS_FLAGS_HIDDEN);
  std::vector<std::string> names = ForIn(Obj(o));
  // Counting instead of comparing the whole list keeps the check free of any order between object
  // and prototype.
  EXPECT_EQ(std::count(names.begin(), names.end(), "shared"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "same"), 2);  // an equal value does not hide
  EXPECT_EQ(std::count(names.begin(), names.end(), "hidden"), 0);

  RValue number = Real(4);
  EXPECT_TRUE(ForIn(number).empty());  // "[[PrimitiveValue]]" stays internal

  RValue elements[2] = {Real(1), Real(2)};
  KXObjectBase* array = JS_NewBoundArgsArray(2, elements);
  // Added after the elements were created, yet listed before "0" and "1", so the order is not
  // simply the order of creation.
  KXObjectBase_AddReal(array, "extra", 1, JS_FLAGS_ALL);
  EXPECT_EQ(ForIn(Obj(array)), (std::vector<std::string>{"extra", "0", "1"}));

  RValue it = Kind(VALUE_UNDEFINED);
  EXPECT_EQ(RValue_Kind(&it), (uint32_t)VALUE_UNDEFINED);
  // The undefined value is no iterator. The text has no "Unable to find a handler" prefix, so this
  // is a plain runtime error and not a script exception.
  EXPECT_EQ(RaisedMessage([&] { Call(F_JS_ForInIteratorGetNext, {it}); }),
            "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

TEST_F(JSSemanticsTest, ObjectLiteralKeepsTheLastValueOfAName) {
  RValue a = Str("a");
  // The arguments are name and value pairs: "a" with 1, then "a" with 2. The second pair
  // overwrites the first, leaving 2.
  RValue r = Call(F_JS_NewObject, {a, Real(1), a, Real(2)});
  EXPECT_EQ(KXObjectBase_FindProperty(r.obj, "a")->real, 2.0);
  EXPECT_EQ(KXObjectBase_FindProperty(r.obj, "a")->flags, JS_FLAGS_ALL);
  // The literal does not take over the name string, so the test still has to release it.
  RValue_Release(&a);
}

// --- wrapper objects -------------------------------------------------------------------------

// "a", then U+1F600 (two UTF-16 units), then "b": reads by index go through the String hook.
TEST_F(JSSemanticsTest, StringObjectsReadTheirUnitsByIndex) {
  // The literal is split before the "b" because b is a hex digit and would otherwise be read as
  // part of the \x80 escape.
  RValue text = Str("a\xF0\x9F\x98\x80" "b");
  RValue s;
  RValue_SetUndefined(&s);
  JS_NewStringObject(&s, 1, &text);
  ASSERT_EQ(RValue_Kind(&s), (uint32_t)VALUE_OBJECT);
  RValue* view = KXObjectBase_FindProperty(s.obj, "[[PrimitiveValue_UTF16]]");
  ASSERT_TRUE(view);
  EXPECT_EQ(RValue_Kind(view), (uint32_t)VALUE_PTR);
  // The flags are exactly the ownership flag, so no attribute such as enumerable is set on the
  // internal view.
  EXPECT_EQ(view->flags, RVFLAG_OWNED_PTR);
  // The length counts UTF-16 units: 1 for "a", 2 for the code point and 1 for "b", although the
  // text is 6 bytes long.
  EXPECT_EQ(KXObjectBase_FindProperty(s.obj, "length")->real, 4.0);
  struct Read {
    const char* name;
    uint32_t kind;
    const char* text;
  };
  // Index 4 is well formed but one past the last unit and gives undefined. Names that are not a
  // plain index in range of the hook ("01" with its leading zero, "-1", an overlong number, a
  // word) give unset, meaning that there is no such own property.
  const Read reads[] = {
      {"0", VALUE_STRING, "a"},
      {"3", VALUE_STRING, "b"},
      {"1", VALUE_STRING, "\xED\xA0\xBD"},  // a lone high surrogate is a code point by itself
      {"2", VALUE_STRING, "\xED\xB8\x80"},
      {"0", VALUE_STRING, "a"},  // again: the kept unit
      {"4", VALUE_UNDEFINED, nullptr},
      {"01", VALUE_UNSET, nullptr},
      {"-1", VALUE_UNSET, nullptr},
      {"99999999999", VALUE_UNSET, nullptr},
      {"nosuch", VALUE_UNSET, nullptr},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    RValue out;
    JS_GetOwnProperty(s.obj, &out, r.name);
    EXPECT_EQ(RValue_Kind(&out), r.kind);
    if (r.text) {
      EXPECT_EQ(Text(out), r.text);
    }
  }
  RValue got;
  // The full lookup must give the same unit as the own-property read, so the index is answered
  // before the prototype matters.
  JS_GetProperty(s.obj, &got, "3");
  EXPECT_EQ(Text(got), "b");
  RValue_Release(&got);
  RValue_Release(&text);
}

TEST_F(JSSemanticsTest, NumberObjectKeepsAnInt64Result) {
  // The number is 4886718345, which does not fit in 32 bits. The wrapper must keep the integer
  // kind that the conversion gives and not turn it into a real.
  RValue text = Str("0x123456789");
  RValue n;
  RValue_SetUndefined(&n);
  JS_NewNumberObject(&n, 1, &text);
  RValue* primitive = KXObjectBase_FindProperty(n.obj, "[[PrimitiveValue]]");
  ASSERT_TRUE(primitive);
  ASSERT_EQ(RValue_Kind(primitive), (uint32_t)VALUE_INT64);
  EXPECT_EQ(primitive->v64, 0x123456789LL);
  RValue_Release(&text);
}

// --- calls through a stand-in runner -------------------------------------------------------

struct SeenCall {
  int32_t argc = -1;
  std::vector<uint32_t> kinds;
  KXObjectBase* locals = nullptr;
  KXObjectBase* self = nullptr;
} g_Seen;

// Takes the place of running code: it records what the caller set up and answers 7, so the test
// can check the calling convention alone. The locals pointer is kept only to ask later whether the
// object is alive and must not be followed after the call.
void StandIn(CCode*, CInstance* self, CInstance*, RValue* result, KXObjectBase* locals, int32_t argc, RValue* args, int32_t,
             KXObjectBase*) {
  g_Seen.argc = argc;
  // g_Seen outlives a call, so the kinds of an earlier one must go first.
  g_Seen.kinds.clear();
  for (int32_t i = 0; i < argc; ++i) g_Seen.kinds.push_back(RValue_Kind(&args[i]));
  g_Seen.locals = locals;
  g_Seen.self = (KXObjectBase*)self;
  RValue_SetReal(result, 7);
}

TEST_F(JSSemanticsTest, ScriptCallsPadMissingArgumentsWithUndefined) {
  g_VMExecuteStandIn = StandIn;
  // The code object is a local registered by address, so it has to exist for as long as the script
  // is called. Its argument count of 3 is what the padding is measured against.
  CCode code(CODE_INDEX_FLAG, 0);
  code.m_argCount = 3;
  Script_Add(0, "vll_Script_three", &code);
  RValue fn;
  RValue_SetUndefined(&fn);
  // The script was added at index 0, so its function id is the base itself.
  RValue id = Real(FUNCID_SCRIPT_BASE);
  F_JS_ScriptRef(fn, nullptr, nullptr, 1, &id);
  ASSERT_TRUE(JS_IsCallable(&fn));
  RValue result;
  RValue_SetUndefined(&result);
  RValue one = Real(1);
  KXObjectBase* self = JS_NewPlainObject();
  // One argument goes in and three arrive: the real 1 followed by two undefined values. Reading a
  // declared argument that was not passed therefore stays inside the array.
  EXPECT_EQ(JS_Call(self, &result, &fn, 1, &one), JS_OK);
  EXPECT_EQ(g_Seen.argc, 3);
  EXPECT_EQ(g_Seen.kinds, (std::vector<uint32_t>{VALUE_REAL, VALUE_UNDEFINED, VALUE_UNDEFINED}));
  EXPECT_EQ(g_Seen.self, self);
  EXPECT_EQ(result.real, 7.0);
  EXPECT_FALSE(Alive(g_Seen.locals));  // freed after the call
  // A value that is not callable makes JS_Call answer JS_FAILED, so callers have to check the
  // status before using the result.
  RValue notCallable = Real(1);
  EXPECT_EQ(JS_Call(self, &result, &notCallable, 0, nullptr), JS_FAILED);
}

// A native function raising a runtime error (which a script may catch) leaves the owner
// stack as it found it: a stale owner would be read by later writes after it is freed.
void RaisingRoutine(RValue&, CInstance*, CInstance*, int32_t, RValue*) { VM_Error("raised"); }

TEST_F(JSSemanticsTest, ANativeCallThatRaisesLeavesTheOwnerStackAsItWas) {
  // The top is compared with its earlier state and not with null, so the test holds even when an
  // owner was already on the stack.
  KXObjectBase* before = OwnerStack_Top();
  RValue fn = Obj(JS_NewBuiltinFunction(RaisingRoutine, 0, false)), result;
  RValue_SetUndefined(&result);
  KXObjectBase* self = JS_NewPlainObject();
  EXPECT_EQ(RaisedMessage([&] { JS_Call(self, &result, &fn, 0, nullptr); }), "raised");
  EXPECT_EQ(OwnerStack_Top(), before);
}

// Construction and accessors push the owner of the stores they make, then call a native
// routine. When the routine raises, the owner leaves the stack with the error: a stale one,
// freed later, would be read by the next store's barrier.
void RaisingConstruct(RValue*, KXObjectBase*, CInstance*, int32_t, RValue*) { VM_Error("raised"); }

TEST_F(JSSemanticsTest, AnOperationWhoseRoutineRaisesLeavesNoOwnerBehind) {
  // The lambdas capture nothing, as conversion to a plain function pointer requires; all they work
  // on comes in through owner.
  const struct {
    const char* what;
    void (*raise)(KXObjectBase* owner);
  } cases[] = {
      {"new", [](KXObjectBase* owner) {
         ((CScriptRef*)owner)->m_construct = RaisingConstruct;
         // The owner is itself the callee, so the construction runs the raising routine just
         // installed in it.
         RValue result, callee = JS_ObjectValue(owner);
         RValue_SetUndefined(&result);
         F_JS_New(result, nullptr, nullptr, 1, &callee);
       }},
      {"getter", [](KXObjectBase* owner) {
         // Only the getter raises; the read below must leave through the error while owner is the
         // object in use.
         RValue accessor = JS_ObjectValue(JS_NewAccessorPair(RaisingRoutine, RecordingSetter), RVFLAG_CONFIGURABLE);
         JS_DefineOwnProperty(owner, "p", &accessor, true);
         RValue got;
         JS_GetProperty(owner, &got, "p");
       }},
      {"setter", [](KXObjectBase* owner) {
         // The mirror case: the getter is harmless and the put reaches the raising setter.
         RValue accessor = JS_ObjectValue(JS_NewAccessorPair(CountingGetter, RaisingRoutine), RVFLAG_CONFIGURABLE);
         JS_DefineOwnProperty(owner, "p", &accessor, true);
         RValue five = Real(5);
         JS_Put(owner, &five, "p", true);
       }},
  };
  for (const auto& c : cases) {
    KXObjectBase* before = OwnerStack_Top();
    // A function object is used in every case because the "new" case casts it to CScriptRef.
    KXObjectBase* owner = JS_NewBuiltinFunction(CountingGetter, 0, false);  // deleted when freed, not pooled
    EXPECT_EQ(RaisedMessage([&] { c.raise(owner); }), "raised") << c.what;
    EXPECT_EQ(OwnerStack_Top(), before) << c.what;
    // Freed before the store below on purpose: an owner left on the stack would now be a dangling
    // pointer, and the barrier would read it.
    KXObjectBase_Free(owner, false);
    RValue cell, value = Obj(JS_NewPlainObject());
    RValue_SetUndefined(&cell);
    RValue_CopyShared(&cell, &value);  // the barrier reads the owner on top
  }
}

TEST_F(JSSemanticsTest, ArgumentsObjectHoldsTheArgumentsAndTheCallee) {
  KXObjectBase* function = JS_NewBuiltinFunction(CountingGetter, 2, false);
  RValue args[1] = {Real(8)};
  RValue out;
  RValue_SetUndefined(&out);
  JS_NewArgumentsObject(&out, function, 1, args, false);
  RValue v;
  JS_GetProperty(out.obj, &v, "0");
  EXPECT_EQ(v.real, 8.0);
  // Only one argument was passed, so index 1 is undefined: the object is not padded up to the 2
  // the function was created with.
  JS_GetProperty(out.obj, &v, "1");
  EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_UNDEFINED);
  JS_GetProperty(out.obj, &v, "length");
  // Counts the arguments passed, again 1 and not 2.
  EXPECT_EQ(v.real, 1.0);
  JS_GetProperty(out.obj, &v, "callee");
  EXPECT_EQ(v.obj, function);
}

// --- exceptions ---------------------------------------------------------------------------

class FakeRun : public IScriptRun {
 public:
  // One call level of the run. Each has its own list of try records, newest first, so a throw can
  // look through the levels one after another.
  struct Frame {
    JS_TryRecord* tries = nullptr;
  };
  // The run that started this one; it is where a throw goes on when this run has no record left.
  FakeRun* previous = nullptr;
  // Starts with one frame, because FrameTryList and PopFrame use the last element and need the
  // list not to be empty. CallDepth is then 0.
  std::vector<Frame> frames{Frame{}};
  // The value -1 means that no jump was asked for, as real positions in these tests are positive.
  int32_t jumpedTo = -1;
  int32_t stack = 10;

  // Frees the records that a test hooked and did not unhook.
  ~FakeRun() override {
    for (Frame& f : frames) FreeTries(f);
  }
  static void FreeTries(Frame& f) {
    while (f.tries) {
      // The next link is read before the delete, as the record may not be touched afterwards.
      JS_TryRecord* r = f.tries;
      f.tries = r->previous;
      delete r;
    }
  }
  IScriptRun* Previous() override { return previous; }
  bool HasFrame() override { return !frames.empty(); }
  uint32_t FrameMarker() override { return JS_FRAME_MARKER; }
  // Hands out the address of the list head, so the hook and unhook routines can change it in
  // place.
  JS_TryRecord** FrameTryList() override { return &frames.back().tries; }
  int32_t CallDepth() override { return (int32_t)frames.size() - 1; }
  void PopFrame() override {
    // The records are held by raw pointer, so dropping the frame alone would leak them.
    FreeTries(frames.back());
    frames.pop_back();
  }
  // Only notes the position; a test reads it to learn where execution would have resumed.
  void JumpTo(int32_t position) override { jumpedTo = position; }
  int32_t StackPosition() override { return stack; }
  int32_t CodePosition() override { return 0; }
  // This 2 and the stack position of 10 are the numbers the throw test expects back in the
  // JS_Resume values.
  int32_t ArgCount() override { return 2; }
  int32_t ArgBase() override { return 4; }
  CInstance* Self() override { return nullptr; }
  CInstance* Other() override { return nullptr; }
  void SetSelfOther(CInstance*, CInstance*) override {}
  KXObjectBase* Locals() override { return nullptr; }
  void KeepLocals() override {}
};

// Adds a try record to the top frame of the current run, so JS_SetCurrentRun must come first. A
// position of -1 means that the block has no catch or no finally part.
void Hook(int32_t catchPosition, int32_t finallyPosition) {
  RValue args[2] = {Real(catchPosition), Real(finallyPosition)};
  RValue r;
  RValue_SetUndefined(&r);
  F_JS_TryHook(r, nullptr, nullptr, 2, args);
}

TEST_F(JSSemanticsTest, ThrowUnwindsCalleeFramesToTheCatchRecord) {
  FakeRun outer, inner;
  inner.previous = &outer;
  JS_SetCurrentRun(&inner);
  Hook(120, -1);  // the caller's try block
  // The new top frame has no record, so the throw must drop it and find the one in the frame
  // below: the frame count goes from 2 to 1 and the jump goes to 120.
  inner.frames.push_back({});  // a called function without one
  RValue thrown = Str("boom");
  JS_ThrowValue(&thrown);
  // Released at once, so the pending exception has to keep the text alive by itself.
  RValue_Release(&thrown);
  EXPECT_TRUE(JS_Unwinding);
  EXPECT_TRUE(JS_ExceptionHeld);
  EXPECT_EQ(JS_CatchingRun, &inner);
  EXPECT_EQ(inner.frames.size(), 1u);
  EXPECT_EQ(inner.jumpedTo, 120);
  EXPECT_EQ(JS_ResumeStackPosition, 10);
  EXPECT_EQ(JS_ResumeArgCount, 2);
  RValue r = Kind(VALUE_UNDEFINED);
  // Finishing the catch lets go of the held exception but leaves the try record; the unhook after
  // it removes that one, and the list is empty.
  F_JS_FinishCatch(r, nullptr, nullptr, 0, nullptr);
  EXPECT_FALSE(JS_ExceptionHeld);
  F_JS_TryUnhook(r, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(*inner.FrameTryList(), nullptr);
}

// A script-standard operator whose operand's valueOf throws keeps that exception: its own
// type error is only for a conversion that fails without one.
TEST_F(JSSemanticsTest, OperatorConversionThatThrowsKeepsTheThrownValue) {
  FakeRun run;
  JS_SetCurrentRun(&run);
  // With a catch record in place the throw stays pending, where without one it would be reported
  // as unhandled.
  Hook(120, -1);
  KXObjectBase* object = JS_NewPlainObject();
  BuiltinRoutine thrower = [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    RValue boom = Str("boom");
    JS_ThrowValue(&boom);
    RValue_Release(&boom);
  };
  KXObjectBase_AddObject(object, "valueOf", JS_NewBuiltinFunction(thrower, 0, false), JS_FLAGS_HIDDEN);
  RValue left = Obj(object), right = Real(1);
  double a = 0, b = 0;
  // The conversion answers false because of the throw. The checks below tell the two causes apart:
  // the pending value is the string "boom" and not an error object made from "left failed".
  EXPECT_FALSE(VM_StandardNumbers(&left, &right, &a, &b, "left failed", "right failed"));
  ASSERT_TRUE(JS_Unwinding);
  EXPECT_EQ(RValue_Kind(&JS_PendingException), (uint32_t)VALUE_STRING);
  EXPECT_STREQ(RValue_Text(&JS_PendingException), "boom");
  // The global points at a local object, so it is cleared before run goes out of scope.
  JS_SetCurrentRun(nullptr);
}

TEST_F(JSSemanticsTest, FinallyOnlyRecordResumesThereAndRethrowsOutward) {
  FakeRun outer, inner;
  inner.previous = &outer;
  JS_SetCurrentRun(&outer);
  // Hook works on the current run, so each run is made current before its record is added: a catch
  // at 300 outside and a finally at 200 inside.
  Hook(300, -1);
  JS_SetCurrentRun(&inner);
  Hook(-1, 200);
  JS_ThrowTypeError("x");
  EXPECT_EQ(inner.jumpedTo, 200);
  EXPECT_EQ(JS_CatchingRun, &inner);
  RValue r = Kind(VALUE_UNDEFINED);
  // The inner record must go before the finally block ends. Otherwise the exception thrown on from
  // there would find the same record and jump to 200 again.
  F_JS_TryUnhook(r, nullptr, nullptr, 0, nullptr);
  F_JS_FinishFinally(r, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(JS_CatchingRun, &outer);
  EXPECT_EQ(outer.jumpedTo, 300);
  // The exception passed on is still the first one; the finally block did not replace it.
  EXPECT_EQ(PendingName(), "TypeError");
}

TEST_F(JSSemanticsTest, UncaughtThrowIsReportedWithItsTextAndCallstack) {
  // A plain number carries no call stack of its own, hence "NO CALLSTACK". The error object below
  // has one recorded at creation, which here names a place outside the running code.
  RValue thrown = Real(5);
  EXPECT_EQ(RaisedMessage([&] { JS_ThrowValue(&thrown); }), "Unable to find a handler for exception 5\nNO CALLSTACK\n");
  // With nobody to catch it there is nothing to unwind to, so the flag must not stay set.
  EXPECT_FALSE(JS_Unwinding);
  EXPECT_EQ(RaisedMessage([&] { JS_ThrowReferenceError("gone"); }),
            "Unable to find a handler for exception ReferenceError: gone\nallocated_outside_vm:-1\n");
  // Without the object semantics a TypeError is a plain runtime error.
  g_GameHeader.flags &= ~kHeaderFlagObjectSemantics;
  EXPECT_EQ(RaisedMessage([&] { JS_ThrowTypeError("plain"); }), "plain");
}

TEST_F(JSSemanticsTest, UnhandledHandlerSwapsAndRefusesStrings) {
  KXObjectBase* handler = JS_NewBuiltinFunction(CountingGetter, 0, false);
  RValue previous = Call(F_ExceptionUnhandledHandler, {Obj(handler)});
  EXPECT_EQ(RValue_Kind(&previous), (uint32_t)VALUE_UNDEFINED);
  // Setting undefined removes the handler, and the call still answers the one it replaced.
  previous = Call(F_ExceptionUnhandledHandler, {Kind(VALUE_UNDEFINED)});
  EXPECT_EQ(previous.obj, handler);
  EXPECT_EQ(RValue_Kind(&JS_UnhandledHandler), (uint32_t)VALUE_UNDEFINED);
  // A function's name as text is not accepted, only a callable value.
  RValue s = Str("f");
  EXPECT_EQ(RaisedMessage([&] { Call(F_ExceptionUnhandledHandler, {s}); }), "argument needs to be callable");
  RValue_Release(&s);
}

// --- standard objects and comparisons --------------------------------------------------------

TEST_F(JSSemanticsTest, ErrorObjectsConvertToTheirText) {
  RValue message = Str("x");
  RValue error;
  RValue_SetUndefined(&error);
  JS_TypeError(error, nullptr, nullptr, 1, &message);
  RValue text;
  ASSERT_EQ(JS_ToString(&text, &error), JS_OK);
  // The name and the message are joined with a colon and a space; with no message, as in the case
  // further down, only "Error" remains.
  EXPECT_EQ(Text(text), "TypeError: x");
  RValue_Release(&text);
  RValue* flags = KXObjectBase_FindProperty(error.obj, "message");
  EXPECT_EQ(flags->flags, 0u);
  RValue plain = Call([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { JS_NewError("Error", JS_ErrorPrototype, &r, 0, nullptr); }, {});
  JS_ToString(&text, &plain);
  EXPECT_EQ(Text(text), "Error");
  RValue_Release(&text);
  RValue_Release(&message);
  // Calling the routine with the prototype itself as self raises an error. Only part of its text
  // is compared, so the surrounding report may change.
  EXPECT_NE(RaisedMessage([&] { Call(JS_ErrorToString, {}, KXObjectBase_AsSelf(JS_ErrorPrototype)); }).find("NoMessage"), std::string::npos);
  ClearPending();
}

TEST_F(JSSemanticsTest, GlobalObjectHoldsTheStandardConstructorsWithTheirFlags) {
  for (const char* name : {"undefined", "NaN", "Infinity"})
    EXPECT_EQ(KXObjectBase_FindProperty(GlobalObject, name)->flags, 0u) << name;
  EXPECT_EQ(KXObjectBase_FindProperty(GlobalObject, "vl")->flags, (uint32_t)RVFLAG_ENUMERABLE);
  RValue object, length;
  JS_GetProperty(GlobalObject, &object, "Object");
  JS_GetProperty(object.obj, &length, "length");
  EXPECT_EQ(length.real, 1.0);
  // The method is looked up on Object.prototype as a script would do it, and the lambda passes
  // self on, so the prototype is also the object being described.
  RValue text = Call([](RValue& r, CInstance* self, CInstance* o, int32_t c, RValue* a) {
    RValue method;
    JS_GetProperty(JS_ObjectPrototype, &method, "toString");
    JS_CallFunctionObject((KXObjectBase*)self, (KXObjectBase*)o, &r, method.obj, c, a);
  }, {}, KXObjectBase_AsSelf(JS_ObjectPrototype));
  EXPECT_EQ(Text(text), "[object [[Object]]]");
  RValue_Release(&text);
  EXPECT_EQ(JS_VlObject->m_prototype, nullptr);
  EXPECT_TRUE(IsGlobalBuiltinVariableName("room"));
  EXPECT_TRUE(IsGlobalBuiltinVariableName("argument5"));
  EXPECT_FALSE(IsGlobalBuiltinVariableName("x"));
  EXPECT_FALSE(IsGlobalBuiltinVariableName("working_directory"));
}

// Two integers compare whole: a double holds neither 2^62 + 1 nor the order of -2^63 and 1 by
// a difference.
TEST_F(JSSemanticsTest, IntegersCompareWhole) {
  RValue high, low, lowest, one, out;
  // As a double this rounds to 2^62, the value of low, so a comparison through doubles would call
  // the two equal.
  RValue_SetInt64(&high, (INT64_C(1) << 62) + 1);
  RValue_SetInt64(&low, INT64_C(1) << 62);
  // Subtracting 1 from the lowest value overflows, so ordering by the sign of a difference would
  // fail here. The pair also mixes a 64-bit with a 32-bit integer.
  RValue_SetInt64(&lowest, INT64_MIN);
  RValue_SetInt32(&one, 1);
  // With these arguments 1 means that the first is less than the second; swapping them gives 0.
  ASSERT_EQ(JS_Compare(&out, &low, &high, true), JS_OK);
  EXPECT_EQ(out.real, 1.0);
  ASSERT_EQ(JS_Compare(&out, &high, &low, true), JS_OK);
  EXPECT_EQ(out.real, 0.0);
  ASSERT_EQ(JS_Compare(&out, &lowest, &one, true), JS_OK);
  EXPECT_EQ(out.real, 1.0);
  EXPECT_FALSE(JS_StrictEquals(&high, &low));
  ASSERT_EQ(JS_LooseEquals(&out, &high, &low), JS_OK);
  EXPECT_EQ(out.real, 0.0);
  RValue same;
  RValue_SetInt32(&same, 1);
  EXPECT_TRUE(JS_StrictEquals(&one, &same));
}

TEST_F(JSSemanticsTest, LooseEqualityAsksValueOf) {
  KXObjectBase* o = JS_NewPlainObject();
  KXObjectBase_AddObject(o, "valueOf", JS_NewBuiltinFunction([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 3); }, 0, false), JS_FLAGS_ALL);
  RValue out;
  RValue three = Real(3);
  RValue ov = Obj(o);
  ASSERT_EQ(JS_LooseEquals(&out, &ov, &three), JS_OK);
  EXPECT_EQ(out.real, 1.0);
  RValue other = Obj(JS_NewPlainObject());
  // Two objects are equal only when they are the same one, so no conversion makes these match.
  JS_LooseEquals(&out, &ov, &other);
  EXPECT_EQ(out.real, 0.0);
  // valueOf gives 3, and 3 is not less than 3, so the answer is 0.
  JS_Compare(&out, &ov, &three, true);
  EXPECT_EQ(out.real, 0.0);
}

}  // namespace
