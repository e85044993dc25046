#include "value/args.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "value/builtin_table.h"
#include "value_test_support.h"

namespace args_test {

namespace {

class ArgsTest : public ValueTest {
 protected:
  void TearDown() override {
    TempString_Reset();
    ValueTest::TearDown();
  }
};

enum Reader { R, I32, U32, I64, F, B, PTR, PTRINT, S };
const char* kExpecting[] = {"a Number (KXGR)",     "a Number (KXGI32)", "a Number (KXGU32)", "a Number",
                            "a Number (KXGF)",     "a Boolean (KXGB)",  "a Pointer",         "a Number or Pointer",
                            "a String (KXGS)"};

void Read(Reader reader, RValue* args, int i) {
  switch (reader) {
    case R: KXGR(args, i); break;
    case I32: KXGI32(args, i); break;
    case U32: KXGU32(args, i); break;
    case I64: KXGI64(args, i); break;
    case F: KXGF(args, i); break;
    case B: KXGB(args, i); break;
    case PTR: KXGPtr(args, i); break;
    case PTRINT: KXGPtrOrInt(args, i); break;
    case S: KXGS(args, i); break;
  }
}

// Which reader accepts which kind: the table of the readers.
TEST_F(ArgsTest, EveryReaderAcceptsItsKindsAndNamesTheOthers) {
  const uint32_t kinds[] = {VALUE_REAL,  VALUE_STRING, VALUE_ARRAY, VALUE_PTR,  VALUE_VEC3,  VALUE_UNDEFINED,
                            VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_NULL, VALUE_BOOL,  VALUE_UNSET};
  // accepted[reader] lists the kinds read without a message (the string holds "7")
  const std::vector<uint32_t> accepted[] = {
      {VALUE_REAL, VALUE_STRING, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL},
      {VALUE_REAL, VALUE_STRING, VALUE_INT32, VALUE_INT64, VALUE_BOOL},  // a struct converts to nan: message
      {VALUE_REAL, VALUE_STRING, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL},
      {VALUE_REAL, VALUE_STRING, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL},
      {VALUE_REAL, VALUE_STRING, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL},
      {VALUE_REAL, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL, VALUE_UNDEFINED},
      {VALUE_PTR},
      {VALUE_REAL, VALUE_PTR, VALUE_INT32, VALUE_INT64},
      {VALUE_REAL, VALUE_STRING, VALUE_OBJECT, VALUE_INT32, VALUE_INT64, VALUE_BOOL},
  };
  KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, 0);
  BuiltinCallScope call("test_builtin", 1, nullptr);
  for (int reader = R; reader <= S; ++reader) {
    for (uint32_t kind : kinds) {
      RValue v = Kind(kind, 7);
      if (kind == VALUE_REAL || kind == VALUE_BOOL) v.real = 7;
      if (kind == VALUE_OBJECT) v.obj = object;
      if (kind == VALUE_ARRAY) v.arr = nullptr;
      if (kind == VALUE_STRING) v = Str("7");
      std::string message = RaisedMessage([&] { Read((Reader)reader, &v, 0); });
      bool ok = std::find(accepted[reader].begin(), accepted[reader].end(), kind) != accepted[reader].end();
      if (ok) {
        EXPECT_EQ(message, "") << reader << " kind " << kind;
      } else if (reader == I32 && kind == VALUE_OBJECT) {
        EXPECT_EQ(message, "test_builtin argument 1 unable to convert to integer, result is nan");
      } else {
        EXPECT_EQ(message, std::string("test_builtin argument 1 incorrect type (") + RValue_KindName(&v) + ") expecting " +
                               kExpecting[reader])
            << reader << " kind " << kind;
      }
      TempString_Reset();
      RValue_Release(&v);
    }
  }
}

// A built-in's texts outlive the built-ins a script it runs calls: each releases to its own
// mark, whatever it took (here enough to need more blocks), and the caller's text stays.
TEST_F(ArgsTest, NestedBuiltinsReleaseOnlyTheirOwnTexts) {
  RValue number = Real(12345);
  TempString_Alloc(0);  // a block to mark, as after a game's first text, whatever ran before
  TempStringMark outer = TempString_Mark();
  const char* kept = KXGS(&number, 0);
  for (int call = 0; call < 3; ++call) {
    TempStringMark inner = TempString_Mark();
    for (int i = 0; i < 200; ++i) memset(TempString_Alloc(100), 'x', 100);  // past several blocks
    TempString_Release(inner);
    EXPECT_STREQ(kept, "12345") << call;
  }
  TempString_Release(outer);
  EXPECT_EQ(TempString_Mark().end, outer.end);
}

// The same through calls, which mark where their texts begin when they take their first: a
// call's texts go at its return (here enough to need more blocks), its caller's stay, whether
// the caller took its text before the inner calls or after, and a call that took none leaves
// the arena alone.
TEST_F(ArgsTest, ACallsTextsGoAtItsReturnAndItsCallersStay) {
  RValue number = Real(12345), other = Real(678);
  TempString_Alloc(0);
  TempStringMark before = TempString_Mark();
  {
    BuiltinCallScope outer("outer", 1, &number);
    const char* kept = KXGS(&number, 0);
    for (int call = 0; call < 3; ++call) {
      BuiltinCallScope inner("inner", 1, &other);
      for (int i = 0; i < 200; ++i) memset(TempString_Alloc(100), 'x', 100);
    }
    EXPECT_STREQ(kept, "12345");
    {
      BuiltinCallScope idle("idle", 0, nullptr);
    }
    EXPECT_STREQ(KXGS(&other, 0), "678");  // a second text of its own
    EXPECT_STREQ(kept, "12345");
  }
  EXPECT_EQ(TempString_Mark().end, before.end);
  {
    BuiltinCallScope outer("outer", 1, &number);
    {
      BuiltinCallScope inner("inner", 1, &other);
      EXPECT_STREQ(KXGS(&other, 0), "678");
    }
    EXPECT_EQ(TempString_Mark().end, before.end);
    const char* late = KXGS(&number, 0);
    {
      BuiltinCallScope inner("inner", 1, &other);
      for (int i = 0; i < 200; ++i) memset(TempString_Alloc(100), 'x', 100);
    }
    EXPECT_STREQ(late, "12345");
  }
  EXPECT_EQ(TempString_Mark().end, before.end);
}

// A mark taken when the newest block is exactly full names that block's end: a release to it
// frees only the blocks taken since and keeps the full one's texts.
TEST_F(ArgsTest, AReleaseToTheEndOfAFullBlockKeepsThatBlock) {
  char* last = TempString_Alloc(1);
  TempStringMark full = TempString_Mark();
  for (int i = 0; i < 1 << 24; ++i) {  // one byte at a time until one comes from a new block
    full = TempString_Mark();
    char* p = TempString_Alloc(1);
    if (p != last + 1) break;
    last = p;
  }
  *last = 'k';
  TempString_Release(full);
  EXPECT_EQ(TempString_Mark().end, full.end);
  EXPECT_EQ(*last, 'k');
}

TEST_F(ArgsTest, NumericWrapCases) {
  auto r = [](double d) { return Real(d); };
  RValue v = r(4294967297.0);
  EXPECT_EQ(KXGI32(&v, 0), 1);
  v = r(-1.5);
  EXPECT_EQ(KXGI32(&v, 0), -1);
  v = r(NAN);
  EXPECT_EQ(KXGI32(&v, 0), 0);
  v = r(1e30);
  EXPECT_EQ(KXGI32(&v, 0), 0);
  v = r(-1.0);
  EXPECT_EQ(KXGU32(&v, 0), 4294967295u);
  v = r(-1e12);
  EXPECT_EQ(KXGU32(&v, 0), 0x80000000u);
  v = r(4294967296.0);
  EXPECT_EQ(KXGU32(&v, 0), 0u);
  v = r(NAN);
  EXPECT_EQ(KXGI64(&v, 0), INT64_MIN);
  v = r(0.5);
  EXPECT_FALSE(KXGB(&v, 0));
  v = r(0.51);
  EXPECT_TRUE(KXGB(&v, 0));
  v = Kind(VALUE_BOOL);
  v.real = NAN;
  EXPECT_TRUE(KXGB(&v, 0));
  v = Kind(VALUE_INT64, 0x100000005);
  EXPECT_EQ(KXGI32(&v, 0), 5);
  v = Kind(VALUE_INT32, -3);
  EXPECT_EQ(KXGI64(&v, 0), -3);
  EXPECT_EQ(KXGPtrOrInt(&v, 0), -3);
}

// Sizes read as the 32-bit reader reads them, without its wrap: past 64 bits the nearest end.
TEST_F(ArgsTest, SizesAreNotWrapped) {
  const struct {
    double real;
    int64_t size;
  } cases[] = {{4294967312.0, 4294967312ll}, {-1.5, -1}, {NAN, 0}, {1e30, INT64_MAX}, {-1e30, INT64_MIN},
               {INFINITY, INT64_MAX}};
  for (const auto& c : cases) {
    RValue v = Real(c.real);
    EXPECT_EQ(KXGSize(&v, 0), c.size) << c.real;
  }
  RValue v = Kind(VALUE_INT64, 0x100000005);
  EXPECT_EQ(KXGSize(&v, 0), 0x100000005);
  v = Str("4294967312");
  EXPECT_EQ(KXGSize(&v, 0), 4294967312ll);
  RValue_Release(&v);
  BuiltinCallScope call("fn", 1, nullptr);
  v = Str("12abc");
  EXPECT_EQ(RaisedMessage([&] { KXGSize(&v, 0); }),
            "fn argument 1 unable to convert to integer from provided string (12abc), result is nan");
  RValue_Release(&v);
}

// Indexes read whole as sizes are; the 32-bit form keeps one past the range at its nearest end.
TEST_F(ArgsTest, IndexesAreNotWrapped) {
  const struct {
    double real;
    int64_t whole;
    int32_t narrow;
  } cases[] = {{4294967297.0, 4294967297ll, INT32_MAX},      {-9223372036854775808.0, INT64_MIN, INT32_MIN},
               {-4294967295.0, -4294967295ll, INT32_MIN},    {2147483647.0, INT32_MAX, INT32_MAX},
               {-2147483648.0, INT32_MIN, INT32_MIN},        {7.9, 7, 7},
               {-1.5, -1, -1},                               {NAN, 0, 0}};
  for (const auto& c : cases) {
    RValue v = Real(c.real);
    EXPECT_EQ(KXGIndex(&v, 0), c.whole) << c.real;
    EXPECT_EQ(KXGIndex32(&v, 0), c.narrow) << c.real;
  }
}

// Ids read whole: one outside the int32 range (infinity too) reads as kNoId, which names
// nothing, instead of wrapping onto another id; NaN reads as 0, as the 32-bit reader's.
TEST_F(ArgsTest, IdsOutsideTheInt32RangeNameNothing) {
  const struct {
    double real;
    int32_t id;
  } cases[] = {{5.0, 5},          {5.9, 5},           {-1.0, -1},           {-4.0, -4},
               {4294967296.0, kNoId}, {4294967301.0, kNoId}, {-4294967291.0, kNoId}, {2147483648.0, kNoId},
               {-2147483649.0, kNoId}, {-2147483648.0, INT32_MIN}, {INFINITY, kNoId}, {-INFINITY, kNoId},
               {1e300, kNoId},    {NAN, 0}};
  for (const auto& c : cases) {
    RValue v = Real(c.real);
    EXPECT_EQ(KXGId(&v, 0), c.id) << c.real;
  }
  RValue v = Kind(VALUE_INT64, 0x100000005);
  EXPECT_EQ(KXGId(&v, 0), kNoId);
  v = Kind(VALUE_INT64, 7);
  EXPECT_EQ(KXGId(&v, 0), 7);
  v = Str("4294967301");
  EXPECT_EQ(KXGId(&v, 0), kNoId);
  RValue_Release(&v);
  BuiltinCallScope call("fn", 1, nullptr);
  v = Str("abc");
  EXPECT_EQ(RaisedMessage([&] { KXGId(&v, 0); }), "fn argument 1 incorrect type (string) expecting a Number (KXGI32)");
  RValue_Release(&v);
}

TEST_F(ArgsTest, NumericTextGoesThroughToNumber) {
  BuiltinCallScope call("fn", 1, nullptr);
  RValue v = Str("12abc");
  EXPECT_EQ(RaisedMessage([&] { KXGI32(&v, 0); }),
            "fn argument 1 unable to convert to integer from provided string (12abc), result is nan");
  RValue_Release(&v);
  for (const char* text : {"abc", " 12", "-5", "", "+1", ".5"}) {
    v = Str(text);
    EXPECT_EQ(RaisedMessage([&] { KXGI32(&v, 0); }), "fn argument 1 incorrect type (string) expecting a Number (KXGI32)")
        << text;
    RValue_Release(&v);
  }
  v = Str("-5");
  EXPECT_EQ(KXGF(&v, 0), -5.0f);
  RValue_Release(&v);
  for (const char* text : {"-", "-x"}) {
    v = Str(text);
    EXPECT_NE(RaisedMessage([&] { KXGF(&v, 0); }), "");
    RValue_Release(&v);
  }
  v = Str("0x1F");
  EXPECT_EQ(KXGR(&v, 0), 31.0);
  RValue_Release(&v);
  v = Str("0xFFFFFFFFFF");
  EXPECT_EQ(KXGI64(&v, 0), 0xFFFFFFFFFFll);
  RValue_Release(&v);
  v = Str("true");
  EXPECT_EQ(RaisedMessage([&] { KXGB(&v, 0); }), "fn argument 1 incorrect type (string) expecting a Boolean (KXGB)");
  RValue_Release(&v);
}

TEST_F(ArgsTest, QuietModeGivesTheFallBacks) {
  VMErrorQuietScope quiet;
  RValue boolean = Kind(VALUE_BOOL);
  EXPECT_EQ(KXGPtrOrInt(&boolean, 0), -1);
  EXPECT_TRUE(g_VMErrorSeen);
  RValue undefined = Kind(VALUE_UNDEFINED);
  EXPECT_EQ(KXGR(&undefined, 0), 0.0);
  EXPECT_EQ(KXGPtr(&undefined, 0), nullptr);
  EXPECT_STREQ(KXGS(&undefined, 0), "");
  RValue text = Str("12abc");
  EXPECT_EQ(KXGI32(&text, 0), 0);
  RValue_Release(&text);
}

TEST_F(ArgsTest, QuietScopeRestoresBothFlags) {
  {
    VMErrorQuietScope quiet;
    VM_Error("ignored %d", 1);
    EXPECT_TRUE(g_VMErrorSeen);
  }
  EXPECT_FALSE(g_VMErrorQuiet);
  EXPECT_FALSE(g_VMErrorSeen);
  EXPECT_EQ(RaisedMessage([] { VM_Error("%s", "%s%n"); }), "%s%n");
}

TEST_F(ArgsTest, QuietScopeSeesOnlyErrorsRaisedInside) {
  g_VMErrorSeen = true;  // left by an earlier error
  {
    VMErrorQuietScope quiet;
    EXPECT_FALSE(g_VMErrorSeen);
  }
  EXPECT_TRUE(g_VMErrorSeen);
  g_VMErrorSeen = false;
}

TEST_F(ArgsTest, StringReaderTextForms) {
  RValue v = Real(2);
  EXPECT_STREQ(KXGS(&v, 0), "2");
  v = Real(2.25);
  EXPECT_STREQ(KXGS(&v, 0), "2.25");
  v = Kind(VALUE_INT64, -9000000000ll);
  EXPECT_STREQ(KXGS(&v, 0), "-9000000000");
  v = Kind(VALUE_BOOL);
  v.real = 1;
  EXPECT_STREQ(KXGS(&v, 0), "1");
  v = Kind(VALUE_STRING);  // no holder
  EXPECT_STREQ(KXGS(&v, 0), "");
  v = Kind(VALUE_UNDEFINED);
  BuiltinCallScope call("show", 1, nullptr);
  EXPECT_EQ(RaisedMessage([&] { KXGS(&v, 0); }), "show argument 1 incorrect type (undefined) expecting a String (KXGS)");
}

// Inside a call the readers take their common kinds inline: each value reads the same there as
// through the general path outside every call.
TEST_F(ArgsTest, ReadersInsideACallReadAsOutside) {
  const double reals[] = {0.0,          -0.0,          1.9,           -1.9,         2147483647.9, -2147483648.9,
                          2147483648.0, -2147483649.0, 4294967297.0, 1e30,         -1e30,        NAN,
                          INFINITY};
  // Inside a call given the value, and inside one given other arguments (a built-in handing
  // its own value to a reader, as a buffer's encoder does).
  for (double d : reals) {
    RValue v = Real(d), other = Real(7);
    int32_t i32 = KXGI32(&v, 0), id = KXGId(&v, 0);
    uint32_t u32 = KXGU32(&v, 0);
    uint32_t f = std::bit_cast<uint32_t>(KXGF(&v, 0));
    int64_t index = KXGIndex(&v, 0);
    for (RValue* given : {&v, &other}) {
      BuiltinCallScope call("reals", 1, given);
      EXPECT_EQ(KXGI32(&v, 0), i32) << d;
      EXPECT_EQ(KXGU32(&v, 0), u32) << d;
      EXPECT_EQ(KXGId(&v, 0), id) << d;
      EXPECT_EQ(KXGIndex(&v, 0), index) << d;
      EXPECT_EQ(std::bit_cast<uint32_t>(KXGF(&v, 0)), f) << d;
      EXPECT_EQ(std::bit_cast<uint64_t>(KXGR(&v, 0)), std::bit_cast<uint64_t>(d)) << d;
    }
  }
  RValue texts[] = {Str("word"), Str(""), Kind(VALUE_STRING, 0), Real(2.5), Kind(VALUE_INT32, 7)};
  for (RValue& v : texts) {
    std::string outside = KXGS(&v, 0);
    BuiltinCallScope call("texts", 1, &v);
    EXPECT_EQ(KXGS(&v, 0), outside);
  }
  for (RValue& v : texts) RValue_Release(&v);
  RValue undefinedValue = Kind(VALUE_UNDEFINED);
  BuiltinCallScope call("reads", 1, &undefinedValue);
  EXPECT_EQ(RaisedMessage([&] { KXGI32(&undefinedValue, 0); }),
            "reads argument 1 incorrect type (undefined) expecting a Number (KXGI32)");
  EXPECT_EQ(RaisedMessage([&] { KXGS(&undefinedValue, 0); }), "reads argument 1 incorrect type (undefined) expecting a String (KXGS)");
}

TEST_F(ArgsTest, TextsStayValidUntilTheReset) {
  RValue a = Real(1.5);
  const char* first = KXGS(&a, 0);
  std::string big(5000, 'x');
  RValue b = Str(big.c_str());
  RValue c = Real(123456789.25);
  const char* second = KXGS(&c, 0);
  for (int i = 0; i < 100; ++i) KXGS(&c, 0);
  char* large = TempString_Alloc(100000);  // forces a new block
  memset(large, 'y', 100000);
  EXPECT_STREQ(first, "1.50");
  EXPECT_STREQ(second, "123456789.25");
  RValue_Release(&b);
}

TEST_F(ArgsTest, MissingArgumentsReadAsUndefined) {
  RValue args[3] = {Real(1), Real(2), Real(3)};
  BuiltinCallScope call("short_call", 2, args);
  EXPECT_EQ(KXGR(args, 1), 2.0);
  EXPECT_EQ(RaisedMessage([&] { KXGR(args, 2); }), "short_call argument 3 incorrect type (undefined) expecting a Number (KXGR)");
  EXPECT_FALSE(KXGB(args, 5));
  EXPECT_EQ(RaisedMessage([&] { KXGI32(args, -1); }),
            "short_call argument 0 incorrect type (undefined) expecting a Number (KXGI32)");
  RValue own = Real(4);  // not the call's arguments: read whole, but never before them
  EXPECT_EQ(KXGU32(&own, 0), 4u);
  EXPECT_EQ(RaisedMessage([&] { KXGU32(&own + 1, -1); }),
            "short_call argument 0 incorrect type (undefined) expecting a Number (KXGU32)");
}


// A resource freed inside a built-in waits only for the calls that looked it up (pinned it):
// until the return of the oldest of them, whatever runs inside it, and not a moment longer.
std::vector<int> s_Freed;
void FreeA(void*) { s_Freed.push_back('a'); }
void FreeB(void*) { s_Freed.push_back('b'); }
std::string Freed() { return std::string(s_Freed.begin(), s_Freed.end()); }

TEST_F(ArgsTest, AFreeWaitsOnlyForTheCallsThatPinnedIt) {
  int a = 0, b = 0;
  s_Freed.clear();
  Builtin_Pin(&a);  // outside every call: nothing to pin for
  Builtin_DeferFree(&a, FreeA);
  EXPECT_EQ(Freed(), "a");
  {
    BuiltinCallScope runner("script_execute", 0, nullptr);  // pins nothing: a destroy inside goes at once
    for (int i = 0; i < 3; ++i) {
      BuiltinCallScope destroy("buffer_delete", 0, nullptr);
      Builtin_DeferFree(&a, FreeA);
      EXPECT_EQ(Freed().size(), 2u + i);
    }
  }
  s_Freed.clear();
  {
    BuiltinCallScope holder("draw_sprite", 0, nullptr);
    Builtin_Pin(&a);
    {
      BuiltinCallScope runner("script_execute", 0, nullptr);
      {
        BuiltinCallScope destroy("sprite_delete", 0, nullptr);
        Builtin_Pin(&a);  // the destroy's own look-up: the holder's pin stays the first
        Builtin_Pin(&b);
        Builtin_DeferFree(&a, FreeA);
        Builtin_DeferFree(&b, FreeB);
      }
      EXPECT_EQ(Freed(), "b");  // b was the destroy's own: freed at its return
    }
    EXPECT_EQ(Freed(), "b");
  }
  EXPECT_EQ(Freed(), "ba");
  s_Freed.clear();
  {
    BuiltinCallScope holder("path_change_point", 0, nullptr);
    {
      BuiltinCallScope looker("path_get_x", 0, nullptr);
      Builtin_Pin(&a);  // its pin goes with it: a later destroy waits for nobody
    }
    BuiltinCallScope destroy("path_delete", 0, nullptr);
    Builtin_DeferFree(&a, FreeA);
    EXPECT_EQ(Freed(), "a");
  }
  s_Freed.clear();
  {
    BuiltinCallScope outer("array_sort", 0, nullptr);
    Builtin_Pin(&b);
    {
      BuiltinCallScope inner("buffer_read", 0, nullptr);
      Builtin_Pin(&a);
      Builtin_DeferFree(&b, FreeB);  // waits for outer, which pinned it first
      Builtin_DeferFree(&a, FreeA);
    }
    EXPECT_EQ(Freed(), "a");
  }
  EXPECT_EQ(Freed(), "ab");
}

// A look-up loop inside one call pins each object once in a row; a call's first pin takes its
// record's slot, the others the stack, which keeps every pin across a move past its first block.
TEST_F(ArgsTest, PinsOutgrowTheFirstBlockAndGoWithTheirCall) {
  std::vector<int> objects(5000);
  s_Freed.clear();
  const int32_t before = Builtin_PinHeight();
  {
    BuiltinCallScope call("ds_map_secure_save", 0, nullptr);
    for (int i = 0; i < 100; ++i) Builtin_Pin(&objects[0]);
    Builtin_Pin(&objects[1]);
    for (int i = 0; i < 100; ++i) Builtin_Pin(&objects[1]);
    EXPECT_EQ(Builtin_PinHeight(), before + 1);
    {
      BuiltinCallScope inner("ds_map_find_value", 0, nullptr);
      for (int& o : objects) Builtin_Pin(&o);
      // the first in its slot, the second already the newest pin (the outer call's)
      EXPECT_EQ(Builtin_PinHeight(), before + 1 + (int32_t)objects.size() - 2);
      Builtin_DeferFree(&objects[4999], FreeA);
      Builtin_DeferFree(&objects[1], FreeB);  // the outer call pinned it too, on the stack
    }
    EXPECT_EQ(Builtin_PinHeight(), before + 2);  // its pin, and the one that says what waits for it
    EXPECT_EQ(Freed(), "a");
  }
  EXPECT_EQ(Builtin_PinHeight(), before);
  EXPECT_EQ(Freed(), "ab");
  EXPECT_EQ(g_BuiltinWaiting, 0);
}

}  // namespace

}  // namespace args_test
