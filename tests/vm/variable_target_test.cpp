// Variable access by id and by target over real objects, instances, rooms and pending
// lists; the holder's name for error texts.
#include "vm/variable_target.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instance/instance_iterator.h"
#include "instance/instance_test_support.h"
#include "linux/builtin_var_modules.h"
#include "runner/run.h"
#include "value/builtin_vars.h"
#include "value/value_test_support.h"
#include "value/variables.h"
#include "vm/code_object.h"
#include "vm/exec.h"

namespace {

// The helpers reduce the access functions under test to plain doubles and booleans: Read and Write
// take an object, ReadOn and WriteOn a target number. Put and Cell go straight to an object's
// slots, so a test can prepare or inspect storage without relying on the code it checks.
class VariableAccessTest : public InstanceTest {
 protected:
  void SetUp() override {
    BuiltinVarModules_Init();
    VariableNames_Init(3, 8);
    GlobalObject = KXObjectBase_Alloc(8, VALUE_UNSET, OBJECT_KIND_PLAIN);
  }
  void TearDown() override {
    BuiltinVar_Shutdown();
    VariableNames_Free();
    VariableSetFlags_Free();
    GlobalObject = nullptr;
    // Tests point this at a CCode on their own stack, so it must be cleared before another test
    // reads it.
    g_RunningCode = nullptr;
    g_VariableNoInstance = false;
    g_VMErrorQuiet = g_VMErrorSeen = false;
    InstanceTest::TearDown();
  }

  static int32_t Id(const char* builtin) { return BuiltinVar_Find(builtin); }
  static KXObjectBase* Struct() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN); }
  static void Put(KXObjectBase* o, int32_t id, double d) { RValue_SetReal(KXObjectBase_FindOrAddSlot(o, id), d); }
  // Looks at the object's own slots only, so null here shows that a value was inherited or handled
  // elsewhere and not stored on the object.
  static RValue* Cell(KXObjectBase* o, int32_t id) { return KXObjectBase_FindSlot(o, id); }

  // Reads id of object; NaN when the read answers false.
  static double Read(KXObjectBase* object, int32_t id, int32_t index = ARRAY_NO_INDEX) {
    // Left uninitialized on purpose of the check: Variable_GetById fills it even when it answers
    // false, as the built-in test confirms, so the release below has a valid value.
    RValue v;
    bool ok = Variable_GetById(object, id, index, &v, false, false);
    double d = ok && RValue_Kind(&v) == VALUE_REAL ? v.real : NAN;
    RValue_Release(&v);
    return d;
  }
  static double ReadOn(int32_t target, int32_t id) {
    RValue v;
    // Set beforehand so that the release is valid even if no instance is found and nothing is
    // written to v.
    RValue_SetUnset(&v);
    bool ok = Variable_GetOnTarget(target, id, ARRAY_NO_INDEX, &v, false, false);
    double d = ok && RValue_Kind(&v) == VALUE_REAL ? v.real : NAN;
    RValue_Release(&v);
    return d;
  }
  static bool Write(KXObjectBase* object, int32_t id, double d, int32_t index = ARRAY_NO_INDEX) {
    RValue v = Real(d);
    return Variable_SetById(object, id, index, &v);
  }
  static bool WriteOn(int32_t target, int32_t id, double d) {
    RValue v = Real(d);
    return Variable_SetOnTarget(target, id, ARRAY_NO_INDEX, &v);
  }
};

// An id in the range of named variables. The tests use it and the next one as two separate members
// without registering names for them.
constexpr int32_t kNamed = VARID_NAMED_BASE + 5;

TEST_F(VariableAccessTest, BuiltinIdsGoToGettersOnInstancesAndToMembersOnStructs) {
  g_RoomIndex = 3;
  EXPECT_EQ(Read(nullptr, Id("room")), 3);  // global built-ins need no object
  g_RoomIndex = -1;

  CInstance* inst = Make(-1, 40, 0);
  EXPECT_EQ(Read(inst, Id("x")), 40);

  KXObjectBase* byId = Struct();
  // Stored under the built-in's own id; the next object stores it under the ordinary id of the
  // same name. A read by the built-in id has to find either form, and through a prototype too.
  Put(byId, Id("x"), 5);
  EXPECT_EQ(Read(byId, Id("x")), 5);

  KXObjectBase* byName = Struct();
  Put(byName, VariableId_FindOrAdd(nullptr, "x"), 6);
  EXPECT_EQ(Read(byName, Id("x")), 6);

  KXObjectBase* inheriting = Struct();
  inheriting->m_prototype = byName;
  EXPECT_EQ(Read(inheriting, Id("x")), 6);

  KXObjectBase* without = Struct();
  RValue v;
  EXPECT_FALSE(Variable_GetById(without, Id("x"), ARRAY_NO_INDEX, &v, false, false));
  EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_UNSET);
  // Even with the make-array argument set, the read fails and adds no member, which the check of
  // the cell confirms.
  EXPECT_FALSE(Variable_GetById(without, Id("x"), ARRAY_NO_INDEX, &v, true, false));  // no array for a built-in name
  EXPECT_EQ(Cell(without, Id("x")), nullptr);
  EXPECT_FALSE(Variable_GetById(without, BuiltinVar_Count() + 5, ARRAY_NO_INDEX, &v, false, false));  // never issued
}

TEST_F(VariableAccessTest, NamedReadsFallBackToThePrototypeThenTheStatics) {
  KXObjectBase* proto = Struct();
  KXObjectBase* s = Struct();
  s->m_prototype = proto;
  Put(proto, kNamed, 1);
  EXPECT_EQ(Read(s, kNamed), 1);
  // From here the object's own value hides the prototype's 1.
  Put(s, kNamed, 2);
  EXPECT_EQ(Read(s, kNamed), 2);
  EXPECT_EQ(g_CurrentHolder, nullptr);

  CCode code(0, 0);
  // This object is not linked to s in any way. Its members become readable only through
  // g_RunningCode, which is why the same read gives NaN first and 7 once the code is set.
  code.m_methodPrototype = Struct();
  Put(code.m_methodPrototype, kNamed + 1, 7);
  EXPECT_TRUE(std::isnan(Read(s, kNamed + 1)));  // no code running
  g_RunningCode = &code;
  EXPECT_EQ(Read(s, kNamed + 1), 7);
  EXPECT_EQ(Cell(s, kNamed + 1), nullptr);  // read in place, nothing copied
}

TEST_F(VariableAccessTest, MakeArrayCreatesAnEmptyOwnArray) {
  KXObjectBase* s = Struct();
  RValue v;
  // The member does not exist yet, so the fifth argument makes the read succeed by storing an
  // empty array on s itself.
  EXPECT_TRUE(Variable_GetById(s, kNamed, ARRAY_NO_INDEX, &v, true, false));
  RValue* cell = Cell(s, kNamed);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(RValue_Kind(cell), (uint32_t)VALUE_ARRAY);
  EXPECT_EQ(cell->arr->m_length, 0);
  RValue_Release(&v);

  RValue grown;
  // Asking for element 2 extends the new array to cover indices 0 to 2, hence the length of 3.
  EXPECT_TRUE(Variable_GetById(s, kNamed + 1, 2, &grown, true, true));  // element 2 of a new array
  EXPECT_EQ(Cell(s, kNamed + 1)->arr->m_length, 3);
  RValue_Release(&grown);
}

TEST_F(VariableAccessTest, WritesShadowInheritedNamesButReachBuiltinNamedMembersInPlace) {
  KXObjectBase* proto = Struct();
  KXObjectBase* s = Struct();
  s->m_prototype = proto;
  Put(proto, kNamed, 1);
  EXPECT_TRUE(Write(s, kNamed, 2));
  EXPECT_EQ(Cell(s, kNamed)->real, 2);
  EXPECT_EQ(Cell(proto, kNamed)->real, 1);

  // Contrast with the named write above: for a built-in name the member found on the prototype is
  // changed from 10 to 11 and s gets no copy.
  Put(proto, Id("x"), 10);
  EXPECT_TRUE(Write(s, Id("x"), 11));
  EXPECT_EQ(Cell(proto, Id("x"))->real, 11);
  EXPECT_EQ(Cell(s, Id("x")), nullptr);

  KXObjectBase* plain = Struct();
  EXPECT_TRUE(Write(plain, Id("y"), 3));  // a new own member named like the built-in
  EXPECT_EQ(Cell(plain, Id("y"))->real, 3);
  EXPECT_EQ(Cell(plain, Id("y"))->flags, RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE);

  g_RunState.score = 0;
  // The score is kept as a whole number, so 12.4 arrives as 12, and the object passed in plays no
  // part.
  EXPECT_TRUE(Write(plain, Id("score"), 12.4));  // global built-ins apply to any object
  EXPECT_EQ(g_RunState.score, 12);
  g_RunState.score = 0;
  EXPECT_FALSE(Write(plain, BuiltinVar_Count() + 5, 1));
}

double s_PropertyWritten = 0;
void PropertySetter(KXObjectBase*, KXObjectBase*, RValue&, int32_t, RValue** args) { s_PropertyWritten = args[0]->real; }

TEST_F(VariableAccessTest, APrototypePropertyTakesTheWriteThroughItsSetter) {
  KXObjectBase* proto = Struct();
  KXObjectBase* s = Struct();
  s->m_prototype = proto;
  // The slot on the prototype holds a property, not a plain value. A write through s must
  // therefore run the setter and leave s without a member, where a plain value would have been
  // shadowed.
  PropertyObject_NewValue(KXObjectBase_FindOrAddSlot(proto, kNamed), nullptr, nullptr, PropertySetter);
  EXPECT_TRUE(Write(s, kNamed, 42));
  EXPECT_EQ(s_PropertyWritten, 42);
  EXPECT_EQ(Cell(s, kNamed), nullptr);
}

TEST_F(VariableAccessTest, InstanceWritesCallSettersAndRefuseReadOnlyVariables) {
  CInstance* inst = Make(-1);
  EXPECT_TRUE(Write(inst, Id("speed"), 3));
  // Only the setter derives hspeed from speed, so this shows that the write did more than store a
  // number.
  EXPECT_EQ(inst->hspeed, 3.0f);
  EXPECT_TRUE(Write(inst, kNamed, 8));
  EXPECT_EQ(Read(inst, kNamed), 8);

  EXPECT_EQ(RaisedMessage([&] { Write(inst, Id("id"), 1); }), "unable to set built in variable id\n");
  // With errors quiet the refusal is visible only as a false result; the line above checks the
  // message raised otherwise.
  VMErrorQuietScope quiet;
  EXPECT_FALSE(Write(inst, Id("id"), 1));
  EXPECT_FALSE(Write(inst, Id("fps"), 1));
  EXPECT_EQ(inst->id, 100000);
}

TEST_F(VariableAccessTest, TargetReadsFindTheFirstUsableInstance) {
  CObject* parent = MakeObject(1);
  MakeObject(2)->parent = parent;
  MakeObject(3);
  CRoom room;
  g_RunRoom = &room;
  CInstance* off = Make(3, 1, 0, 100001);
  CInstance* on = Make(3, 2, 0, 100002);
  for (CInstance* i : {off, on}) {
    CInstance_SetId(i, i->id, true);
    // TARGET_ALL goes through the running room, so both instances must be in it. The one with x =
    // 1 comes first in creation order and is deactivated next, so an answer of 2 proves that it
    // was skipped.
    Room_InsertInstanceByDepth(&room, i);
  }
  CInstance_SetDeactivated(off, true);
  EXPECT_EQ(ReadOn(TARGET_ALL, Id("x")), 2);
  EXPECT_EQ(ReadOn(3, Id("x")), 2);
  EXPECT_EQ(ReadOn(100002, Id("x")), 2);
  EXPECT_FALSE(g_VariableNoInstance);

  // An instance changing into object 2 is reached through the pending change list, also by
  // the index of its new object's parent.
  CInstance_ChangeObject(on, 2);
  EXPECT_EQ(ReadOn(2, Id("x")), 2);
  EXPECT_EQ(ReadOn(1, Id("x")), 2);

  on->flags |= INSTFLAG_DESTROYED;
  // These targets fail for different reasons: a destroyed instance, an unused id, an object whose
  // only candidate is destroyed, an object that does not exist, and two special targets that name
  // no instance here.
  for (int32_t target : {100002, 100009, 2, 7, TARGET_SELF, TARGET_NOONE}) {
    EXPECT_TRUE(std::isnan(ReadOn(target, Id("x")))) << target;
    EXPECT_TRUE(g_VariableNoInstance) << target;
  }
  EXPECT_EQ(ReadOn(100001, Id("x")), 1);  // by id only a destroyed instance is refused
  g_RunRoom = nullptr;
  EXPECT_TRUE(std::isnan(ReadOn(TARGET_ALL, Id("x"))));
}

TEST_F(VariableAccessTest, TargetWritesReachEveryUsableInstanceOrReport) {
  MakeObject(4);
  CInstance* a = Make(4, 0, 0, 100001);
  CInstance* b = Make(4, 0, 0, 100002);
  CInstance_SetId(b, b->id, true);
  // One write to an object index must reach both instances, not just the first as a read would.
  EXPECT_TRUE(WriteOn(4, Id("x"), 9));
  EXPECT_EQ(a->x, 9.0f);
  EXPECT_EQ(b->x, 9.0f);
  EXPECT_TRUE(WriteOn(100002, Id("y"), 4));
  EXPECT_EQ(b->y, 4.0f);

  CInstance_SetDeactivated(a, true);
  CInstance_SetDeactivated(b, true);
  // An object index with no usable instance raises an error that includes the object's name. For
  // the missing object 77 the name prints as (null), and an instance id is reported without a
  // name.
  EXPECT_EQ(RaisedMessage([&] { WriteOn(4, Id("x"), 1); }), "Unable to find any instance for object index '4' name 'obj'");
  Pending_Add(PENDING_DEACTIVATE, b);  // matched through the pending list, but not written
  // The pending entry counts as a match and suppresses the error, yet x keeps the 9 written
  // earlier.
  EXPECT_EQ(RaisedMessage([&] { WriteOn(4, Id("x"), 1); }), "");
  EXPECT_EQ(b->x, 9.0f);
  EXPECT_EQ(RaisedMessage([&] { WriteOn(77, Id("x"), 1); }),
            "Unable to find any instance for object index '77' name '(null)'");
  EXPECT_EQ(RaisedMessage([&] { WriteOn(100050, Id("x"), 1); }), "Unable to find any instance for object index '100050'");

  b->flags |= INSTFLAG_DESTROYED;
  // A destroyed instance found by its id makes the write fail silently, unlike the unknown id
  // 100050 just above.
  EXPECT_EQ(RaisedMessage([&] { EXPECT_FALSE(WriteOn(100002, Id("x"), 1)); }), "");
  EXPECT_EQ(RaisedMessage([&] { EXPECT_FALSE(WriteOn(TARGET_ALL, Id("x"), 1)); }), "");  // no room
  EXPECT_EQ(RaisedMessage([&] { EXPECT_FALSE(WriteOn(TARGET_OTHER, Id("x"), 1)); }), "");
  CRoom room;
  g_RunRoom = &room;
  Room_InsertInstanceByDepth(&room, a);
  // Now there is a room, but its only instance is deactivated, so the same target that failed
  // silently without a room raises an error.
  EXPECT_EQ(RaisedMessage([&] { WriteOn(TARGET_ALL, Id("x"), 1); }), "Unable to find any instance for object index '-3'");
  CInstance_SetDeactivated(a, false);
  EXPECT_TRUE(WriteOn(TARGET_ALL, Id("x"), 5));
  EXPECT_EQ(a->x, 5.0f);
  // The room is a local variable, so the global pointer must be cleared before the test returns.
  g_RunRoom = nullptr;
}

TEST_F(VariableAccessTest, DescribesTheHolderOfAVariable) {
  MakeObject(6);
  CInstance* named = Make(6, 0, 0, 100001);
  // Has no object and therefore no object name, so describing it gives the unknown text.
  CInstance* bare = Make(-1, 0, 0, 100002);
  CInstance_SetId(named, named->id, true);
  KXObjectBase* global = GlobalObject;
  KXObjectBase* function = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF);
  KXObjectBase* accessor = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
  // Each row swaps in a global object and a class name. For TARGET_GLOBAL a class name is used
  // first, without its script prefix and with generated struct names shortened to "struct"; with
  // no class name, the kind of object decides. The last field tells whether the failure flag must
  // be raised.
  struct Case {
    KXObjectBase* globalObject;
    const char* className;
    int32_t target;
    const char* expected;
    bool noInstance;
  } cases[] = {
      {global, nullptr, TARGET_SELF, "obj", false},
      {global, nullptr, TARGET_OTHER, "<unknown_object>", true},
      {global, nullptr, 100001, "obj", false},
      {global, nullptr, TARGET_NOONE, "<unknown_object>", true},
      {global, "vll_Script_Enemy", TARGET_GLOBAL, "Enemy", false},
      {global, "___struct___12", TARGET_GLOBAL, "struct", false},
      {global, "vll_Script____struct___3", TARGET_GLOBAL, "struct", false},
      {global, "Object", TARGET_GLOBAL, "Object", false},
      {global, nullptr, TARGET_GLOBAL, "<unknown_object>", true},
      {function, nullptr, TARGET_GLOBAL, "function", false},
      {accessor, nullptr, TARGET_GLOBAL, "accessor", false},
  };
  for (const Case& c : cases) {
    GlobalObject = c.globalObject;
    GlobalObject->m_className = c.className;
    // Cleared for each row, so a flag raised by one case cannot be mistaken for the result of the
    // next.
    g_VariableNoInstance = false;
    // The instance without an object is passed only for the TARGET_OTHER row, so its unknown text
    // cannot come from the other instance.
    CInstance* other = c.target == TARGET_OTHER ? bare : named;
    EXPECT_STREQ(Object_DescribeForError(named, other, c.target), c.expected) << c.target << " " << (c.className ? c.className : "");
    EXPECT_EQ(g_VariableNoInstance, c.noInstance) << c.expected;
  }
  GlobalObject = global;
}

}  // namespace
