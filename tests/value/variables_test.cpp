#include "value/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "value_test_support.h"

namespace {

class VariablesTest : public ValueTest {
 protected:
  void SetUp() override { VariableNames_Init(0, 8); }
  void TearDown() override {
    VariableNames_Free();
    VariableSetFlags_Free();
    while (OwnerStack_Pop(1) > 0) {
    }
    GlobalObject = GlobalScopeObject = nullptr;
    ValueTest::TearDown();
  }
};

// A variable chunk as the loader sees it: header, then 20-byte entries naming strings.
struct VariChunk {
  std::vector<uint8_t> image;
  std::vector<uint32_t> entries;  // name offsets etc. flattened

  uint32_t AddString(const char* s) {
    uint32_t at = (uint32_t)image.size();
    image.insert(image.end(), s, s + strlen(s) + 1);
    return at;
  }
};

TEST_F(VariablesTest, RegistersTheEntriesOfAVariableChunk) {
  struct Entry {
    const char* name;
    int32_t kind, index;
    int32_t expect;
  };
  const Entry entries[] = {
      {"hp", VARKIND_GLOBAL, 3, 100003},       {"speed_x", VARKIND_INSTANCE, 0, 100000},
      {"counter", VARKIND_STATIC, 7, 100007},  {"mystery", VARKIND_BUILTIN, 7, 1000007},
      {"ghost_a", VARKIND_BUILTIN, -6, 999994}, {"ghost_b", VARKIND_BUILTIN, -6, 999994},
      {"tmp", VARKIND_LOCAL, 12, 100012},
  };
  // names live in an image the way the loader hands them over
  VariChunk chunk;
  chunk.image.push_back(0);
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) offsets.push_back(chunk.AddString(e.name));
  for (size_t k = 0; k < std::size(entries); ++k)
    EXPECT_EQ(VariableNames_Register((const char*)chunk.image.data() + offsets[k], entries[k].kind, entries[k].index),
              entries[k].expect)
        << entries[k].name;
  chunk.image.clear();  // the tables keep their own copies

  EXPECT_EQ(VariableId_Lookup("hp"), 100003);
  EXPECT_STREQ(VariableId_GetName(nullptr, 100003), "hp");
  EXPECT_EQ(VariableId_Lookup("mystery"), 1000007);
  EXPECT_STREQ(VariableId_GetName(nullptr, 100007), "mystery");  // index 7 inside the array
  EXPECT_EQ(VariableId_Lookup("tmp"), -1);                       // locals are not registered
  EXPECT_STREQ(VariableId_GetName(nullptr, 123456789), "<unknown variable>");
  EXPECT_STREQ(VariableId_GetName(nullptr, 99999), "<unknown built-in variable>");
  // a name that is looked up again is answered from the map
  EXPECT_EQ(VariableNames_Register("mystery", VARKIND_BUILTIN, 2), 1000007);
}

// Names past the table's range continue above every id a word of bytecode holds, and never
// meet the ids of unknown built-ins or "arguments".
TEST_F(VariablesTest, NamedIdsWidenPastTheTablesRange) {
  struct Case {
    int32_t index, id;
  } cases[] = {{0, 100000}, {899993, 999993}, {899994, 1 << 27}, {899995, (1 << 27) + 1},
               {VARID_NAMED_LIMIT - 1, INT32_MAX - 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(VariableId_OfNamed(c.index), c.id) << c.index;
    EXPECT_EQ(VariableId_NamedIndex(c.id), c.index) << c.id;
  }
  for (int32_t id : {-1, 99999, 999994, 1000000, 1000007, 10100000, (1 << 27) - 1})
    EXPECT_EQ(VariableId_NamedIndex(id), -1) << id;
}

// A million names made while the game runs (JSON keys, struct members) all keep ids of their
// own, none of them an id the game's table gives unknown built-ins or "arguments".
TEST_F(VariablesTest, AMillionNamesKeepIdsOfTheirOwn) {
  constexpr int32_t kNames = 1000000;
  VariableNames_Register("ghost", VARKIND_BUILTIN, -6);
  VariableNames_Register("arguments", VARKIND_INSTANCE, 10000000);
  std::vector<int32_t> ids;
  ids.reserve(kNames);
  char name[32];
  for (int32_t i = 0; i < kNames; ++i) {
    snprintf(name, sizeof name, "member%d", i);
    ids.push_back(VariableId_FindOrAdd(nullptr, name));
  }
  for (int32_t i = 0; i < kNames; i += 997) {
    snprintf(name, sizeof name, "member%d", i);
    ASSERT_EQ(VariableId_Lookup(name), ids[i]) << name;
    ASSERT_STREQ(VariableId_GetName(nullptr, ids[i]), name);
  }
  std::vector<int32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two names share an id";
  EXPECT_GE(sorted.front(), VARID_NAMED_BASE);
  for (int32_t taken : {VariableId_Lookup("ghost"), VariableId_Lookup("arguments")})
    EXPECT_FALSE(std::binary_search(sorted.begin(), sorted.end(), taken)) << taken;
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "member999999"), ids.back());
}

TEST_F(VariablesTest, RefusesIndicesOutsideTheNamedRange) {
  EXPECT_LT(VariableNames_Register("neg", VARKIND_GLOBAL, -1), 0);
  EXPECT_LT(VariableNames_Register("huge", VARKIND_INSTANCE, 900000), 0);
  // the last id below the one every unknown name of a table entry without an index takes
  EXPECT_LT(VariableNames_Register("clash", VARKIND_INSTANCE, 899994), 0);
  EXPECT_EQ(VariableNames_Register("last", VARKIND_INSTANCE, 899993), 999993);
  EXPECT_EQ(VariableNames_Register("arguments", VARKIND_INSTANCE, 10000000), 10100000);
  EXPECT_EQ(VariableId_Lookup("arguments"), 10100000);
  EXPECT_STREQ(VariableId_GetName(nullptr, 10100000), "arguments");
}

// An entry and its map key share one copy of the name: renaming the entry, or entering a name
// again under another index, must leave every name readable and findable.
TEST_F(VariablesTest, RenamedAndReenteredNamesStayReadable) {
  EXPECT_EQ(VariableNames_Register("first", VARKIND_GLOBAL, 2), 100002);
  EXPECT_EQ(VariableNames_Register("second", VARKIND_INSTANCE, 2), 100002);
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "third"), 100000);
  EXPECT_EQ(VariableNames_Register("third", VARKIND_STATIC, 5), 100005);
  const struct {
    const char* name;
    int32_t id;
  } found[] = {{"first", 100002}, {"second", 100002}, {"third", 100005}};
  for (const auto& f : found) EXPECT_EQ(VariableId_Lookup(f.name), f.id) << f.name;
  const char* const named[] = {"third", nullptr, "second", nullptr, nullptr, "third"};
  ASSERT_EQ(VariableNames_NamedCount(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(VariableNames_NameAt(i), named[i]) << i;
}

TEST_F(VariablesTest, FindOrAddFillsFreeEntriesThenGrowsByEight) {
  for (int i = 0; i < 8; ++i) {
    char name[16];
    snprintf(name, sizeof name, "v%d", i);
    EXPECT_EQ(VariableId_FindOrAdd(nullptr, name), 100000 + i);
  }
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "ninth"), 100008);
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "v3"), 100003);
  EXPECT_STREQ(VariableId_GetName(nullptr, 100008), "ninth");
}

// Holes the variable table leaves are filled lowest first, then names are appended; a name
// met again keeps its id, however many names came in between.
TEST_F(VariablesTest, FindOrAddFillsHolesInOrderThenAppendsManyNames) {
  for (int32_t index : {1, 2, 5}) VariableNames_Register(("loaded" + std::to_string(index)).c_str(), VARKIND_GLOBAL, index);
  const int32_t expected[] = {0, 3, 4, 6, 7, 8, 9};
  for (int32_t index : expected) EXPECT_EQ(VariableId_FindOrAdd(nullptr, ("n" + std::to_string(index)).c_str()), 100000 + index);
  constexpr int32_t kMany = 200000;
  for (int32_t i = 10; i < kMany; ++i) ASSERT_EQ(VariableId_FindOrAdd(nullptr, ("k" + std::to_string(i)).c_str()), 100000 + i);
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "k12345"), 100000 + 12345);
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "n3"), 100003);
  EXPECT_EQ(VariableId_FindOrAdd(nullptr, "loaded5"), 100005);
  EXPECT_STREQ(VariableId_GetName(nullptr, 100000 + kMany - 1), ("k" + std::to_string(kMany - 1)).c_str());
  EXPECT_EQ(VariableNames_NamedCount(), kMany);
}

// Room made ahead (as the loader does for the resource names) changes no id, name or count,
// whether it covers the names added or falls short of them.
TEST_F(VariablesTest, ReservedRoomGivesTheIdsOfTheUnreservedTable) {
  auto run = [](int32_t reserve) {
    VariableNames_Init(0, 8);
    VariableNames_Register("loaded2", VARKIND_GLOBAL, 2);
    VariableNames_Reserve(reserve);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 3000; ++i) ids.push_back(VariableId_FindOrAdd(nullptr, ("r" + std::to_string(i % 2500)).c_str()));
    ids.push_back(VariableId_FindOrAdd(nullptr, "loaded2"));
    ids.push_back(VariableNames_NamedCount());
    EXPECT_STREQ(VariableId_GetName(nullptr, ids[2499]), "r2499");
    return ids;
  };
  const std::vector<int32_t> plain = run(0);
  EXPECT_EQ(plain[2], 100003);  // entry 2 is taken
  for (int32_t reserve : {1, 100, 2500, 100000}) EXPECT_EQ(run(reserve), plain) << reserve;
}

TEST_F(VariablesTest, OldFormatListAppendsInOrder) {
  VariableNames_SetOldFormat(true);
  EXPECT_EQ(VariableId_FindOld("a"), -1);
  EXPECT_EQ(VariableId_FindOrAppend("a"), 100000);
  EXPECT_EQ(VariableId_FindOrAppend("b"), 100001);
  EXPECT_EQ(VariableId_FindOrAppend("a"), 100000);
  EXPECT_EQ(VariableId_FindOld("b"), 100001);
  EXPECT_STREQ(VariableId_GetName(nullptr, 100001), "b");
  EXPECT_STREQ(VariableId_GetName(nullptr, 100002), "<unknown variable>");
  VariableNames_SetOldFormat(false);
}

TEST_F(VariablesTest, OwnerStackAndSetFlags) {
  EXPECT_EQ(OwnerStack_Top(), nullptr);
  KXObjectBase* a = KXObjectBase_Alloc(0, VALUE_UNSET, 0);
  OwnerStack_Push(a);
  OwnerStack_Push(nullptr);
  EXPECT_EQ(OwnerStack_Top(), nullptr);
  EXPECT_EQ(OwnerStack_Pop(1), 1);
  EXPECT_EQ(OwnerStack_Top(), a);
  OwnerStack_Push(a);
  EXPECT_EQ(OwnerStack_Pop(5), 0);
  EXPECT_EQ(OwnerStack_Top(), nullptr);

  VariableSetFlags_Init();
  EXPECT_FALSE(VariableSetFlag_Get(99999));
  VariableSetFlag_Set(99999);
  EXPECT_FALSE(VariableSetFlag_Get(99999));
  EXPECT_FALSE(VariableSetFlag_Get(100000 + 25000));
  VariableSetFlag_Set(100000 + 25000);
  EXPECT_TRUE(VariableSetFlag_Get(100000 + 25000));
  EXPECT_FALSE(VariableSetFlag_Get(100000 + 25001));
}

TEST_F(VariablesTest, GlobalVariablesKeepTheirFlags) {
  GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(16, VALUE_UNSET, 0);
  int32_t id = VariableNames_Register("lives", VARKIND_GLOBAL, 1);
  RValue three = Real(3);
  three.flags = 1;
  GlobalVar_Set(id, ARRAY_NO_INDEX, &three);
  RValue out;
  RValue_SetUnset(&out);
  EXPECT_TRUE(GlobalVar_Get(id, ARRAY_NO_INDEX, &out, false, false));
  EXPECT_EQ(out.real, 3);
  EXPECT_EQ(out.flags, 7u);
  GlobalScope_Set(id, ARRAY_NO_INDEX, &three);
  EXPECT_TRUE(GlobalScope_Get(id, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.flags, 7u);

  // not configurable: cannot be deleted
  KXObjectBase_FindSlot(GlobalObject, id)->flags = 5;
  EXPECT_FALSE(GlobalScope_Delete(id, ARRAY_NO_INDEX));
  KXObjectBase_FindSlot(GlobalObject, id)->flags = 7;
  EXPECT_TRUE(GlobalScope_Delete(id, ARRAY_NO_INDEX));
  EXPECT_EQ(RValue_Kind(KXObjectBase_FindSlot(GlobalObject, id)), VALUE_UNSET);
  EXPECT_TRUE(GlobalScope_Delete(id, ARRAY_NO_INDEX));  // absent everywhere
}

TEST_F(VariablesTest, GlobalScopeChainFindsTheFirstSetCell) {
  KXObjectBase* global = KXObjectBase_Alloc(16, VALUE_UNSET, 0);
  KXObjectBase* scope = KXObjectBase_Alloc(16, VALUE_UNSET, 0);
  scope->m_secondLink = global;
  GlobalObject = global;
  GlobalScopeObject = scope;
  int32_t id = VariableNames_Register("shared", VARKIND_GLOBAL, 2);
  RValue text = Str("deep");
  GlobalVar_Set(id, ARRAY_NO_INDEX, &text);  // on the global object behind the scope
  RValue out;
  EXPECT_TRUE(GlobalScope_Get(id, ARRAY_NO_INDEX, &out));
  EXPECT_STREQ(RValue_Text(&out), "deep");
  RValue other = Str("changed");
  GlobalScope_Set(id, ARRAY_NO_INDEX, &other);  // writes where it was found
  EXPECT_STREQ(RValue_Text(KXObjectBase_FindSlot(global, id)), "changed");
  EXPECT_EQ(RValue_Kind(KXObjectBase_FindSlot(scope, id)), VALUE_UNSET);
  RValue_Release(&out);
  RValue_Release(&text);
  RValue_Release(&other);
}

// An accessor on the chain is read through its getter and written through its setter, each
// with the object that holds it as this.
struct AccessorCalls {
  KXObjectBase* getterThis = nullptr;
  KXObjectBase* setterThis = nullptr;
  double set = 0;
  bool getterGivesUnset = false;
} g_Accessor;

TEST_F(VariablesTest, GlobalScopeRunsAccessorsFoundOnTheChain) {
  g_Accessor = AccessorCalls{};  // a run before this one left its calls
  GlobalVarHooks hooks;
  hooks.accessorGet = [](KXObjectBase* self, RValue* out, const RValue*) {
    g_Accessor.getterThis = self;
    if (g_Accessor.getterGivesUnset) RValue_SetUnset(out);
    else RValue_SetReal(out, 42);
  };
  hooks.accessorSet = [](KXObjectBase* self, const RValue* value, const RValue*) {
    g_Accessor.setterThis = self;
    g_Accessor.set = value->real;
  };
  GlobalVar_SetHooks(hooks);
  KXObjectBase* global = KXObjectBase_Alloc(16, VALUE_UNSET, 0);
  KXObjectBase* scope = KXObjectBase_Alloc(16, VALUE_UNSET, 0);
  scope->m_secondLink = global;
  GlobalObject = global;
  GlobalScopeObject = scope;
  int32_t id = VariableNames_Register("prop", VARKIND_GLOBAL, 3);
  RValue* cell = KXObjectBase_GetCell(global, id);
  cell->obj = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
  cell->flags = 0;
  cell->kind = VALUE_OBJECT;
  RValue out;
  EXPECT_TRUE(GlobalScope_Get(id, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(RValue_Kind(&out), (uint32_t)VALUE_REAL);
  EXPECT_EQ(out.real, 42);
  EXPECT_EQ(g_Accessor.getterThis, global);
  g_Accessor.getterGivesUnset = true;
  GlobalScope_Get(id, ARRAY_NO_INDEX, &out);
  EXPECT_EQ(RValue_Kind(&out), (uint32_t)VALUE_UNSET);
  RValue seven;
  RValue_SetReal(&seven, 7);
  GlobalScope_Set(id, ARRAY_NO_INDEX, &seven);
  EXPECT_EQ(g_Accessor.setterThis, global);
  EXPECT_EQ(g_Accessor.set, 7);
  EXPECT_EQ(RValue_Kind(KXObjectBase_FindSlot(global, id)), (uint32_t)VALUE_OBJECT);  // the accessor stays
  GlobalVar_SetHooks(GlobalVarHooks{});
}

TEST_F(VariablesTest, StringHashIsMurmur3WithTheTopBitCleared) {
  // reference values of MurmurHash3_x86_32 with seed 0
  EXPECT_EQ(String_Hash(""), 0);
  EXPECT_EQ((uint32_t)String_Hash("hello"), 0x248bfa47u & 0x7FFFFFFFu);
  EXPECT_EQ((uint32_t)String_Hash("The quick brown fox jumps over the lazy dog"), 0x2e4ff723u & 0x7FFFFFFFu);
  // the lengths around where short names stop being measured in place
  const struct {
    const char* text;
    uint32_t hash;
  } around[] = {{"a", 0x3c2569b2u}, {"abcdefg", 0x883c9b06u}, {"abcdefgh", 0x49ddccc4u}, {"abcdefghi", 0x421406f0u}};
  for (const auto& c : around) EXPECT_EQ((uint32_t)String_Hash(c.text), c.hash & 0x7FFFFFFFu) << c.text;
}

// The last name's ids are kept between look-ups: each change that gives a name other ids must
// show in the next look-up, for names kept (up to 15 bytes) and not.
TEST_F(VariablesTest, BothIdsOfANameFollowItsNewIds) {
  for (const char* name : {"a", "fifteen_letters", "sixteen_letters_"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(VariableId_FindBoth(name).named, -1);
    int32_t added = VariableId_FindOrAddBoth(name).named;  // a name never used gets its id here
    EXPECT_GE(added, VARID_NAMED_BASE);
    EXPECT_EQ(VariableId_FindBoth(name).named, added);
    EXPECT_EQ(VariableId_FindBoth(name).builtin, -1);
    EXPECT_EQ(VariableNames_Register(name, VARKIND_GLOBAL, 6), 100006);  // entered again under another index
    EXPECT_EQ(VariableId_FindBoth(name).named, 100006);
    EXPECT_EQ(VariableId_FindOrAddBoth(name).named, 100006);
    VariableNames_Free();
    VariableNames_Init(0, 8);
    EXPECT_EQ(VariableId_FindBoth(name).named, -1);
  }
}

}  // namespace
