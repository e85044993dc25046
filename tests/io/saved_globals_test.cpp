// The global-variable section of a saved game: a round trip, and damaged or foreign
// sections refused without a change.
#include "io/saved_globals.h"

#include <cstring>
#include <vector>

#include "buffer/buffer.h"
#include "value/error.h"
#include "value/object.h"
#include "value/value_test_support.h"
#include "value/variables.h"

namespace {

class SavedGlobalsTest : public ::testing::Test {
 protected:
  // Three globals are declared but only cells 0 and 1 get values. Cell 2 is left for the save to
  // create. The object must exist before GlobalVarCell is used.
  void SetUp() override {
    VariableNames_Init(3, 8);
    GlobalObject = KXObjectBase_Alloc(8, VALUE_UNSET, OBJECT_KIND_PLAIN);
    RValue_SetReal(GlobalVarCell(0), 1.5);
    RValue_InitString(GlobalVarCell(1), "hi");
    VariableSetFlags_Resize(4);
    VariableSetFlag_Set(VARID_NAMED_BASE + 2);
  }
  void TearDown() override {
    VariableNames_Free();
    VariableSetFlags_Free();
    GlobalObject = nullptr;
    // The error marks are global, so one test's raised error would otherwise reach the next.
    g_VMErrorQuiet = g_VMErrorSeen = false;
  }
  // A lookup adds the cell when it is absent, so even reading one through this can change the
  // object.
  static RValue* GlobalVarCell(int32_t i) { return KXObjectBase_FindOrAddSlot(GlobalObject, VARID_NAMED_BASE + i); }

  // The saved section's bytes.
  static std::vector<uint8_t> Saved() {
    IBuffer b;
    EXPECT_TRUE(GlobalVars_Save(&b));
    return std::vector<uint8_t>(b.m_data, b.m_data + b.m_usedSize);
  }
  static bool Load(const std::vector<uint8_t>& bytes) {
    // The buffer is fixed at exactly the given size, so a shortened section cannot be read past
    // its end.
    IBuffer b((int32_t)bytes.size(), BUFFER_FIXED, 1);
    // An empty vector may have a null data pointer, which memcpy must not get.
    if (!bytes.empty()) memcpy(b.m_data, bytes.data(), bytes.size());
    return GlobalVars_Load(&b);
  }
  // Makes both values and the flag table differ from what SetUp saved, so a load that restores or
  // changes part of them shows.
  static void Scramble() {
    RValue_SetReal(GlobalVarCell(0), -1);
    RValue_Release(GlobalVarCell(1));
    VariableSetFlags_Resize(2);
    VariableSetFlags_SetAt(0, true);
  }
  static void ExpectScrambled() {
    EXPECT_EQ(GlobalVarCell(0)->real, -1);
    EXPECT_EQ(RValue_Kind(GlobalVarCell(1)), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(VariableSetFlags_Length(), 2);
    EXPECT_TRUE(VariableSetFlags_GetAt(0));
  }
};

TEST_F(SavedGlobalsTest, RoundTrip) {
  std::vector<uint8_t> saved = Saved();
  Scramble();
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(GlobalVarCell(0)->real, 1.5);
  EXPECT_STREQ(RValue_Text(GlobalVarCell(1)), "hi");
  EXPECT_EQ(RValue_Kind(GlobalVarCell(2)), (uint32_t)VALUE_UNSET);  // created for the save
  EXPECT_EQ(VariableSetFlags_Length(), 4);
  EXPECT_TRUE(VariableSetFlag_Get(VARID_NAMED_BASE + 2));
  EXPECT_FALSE(VariableSetFlag_Get(VARID_NAMED_BASE + 0));
}

TEST_F(SavedGlobalsTest, NoSetFlagsLeaveTheTableEmpty) {
  VariableSetFlags_Resize(0);
  std::vector<uint8_t> saved = Saved();
  // A table of three makes sure that the load itself empties it.
  VariableSetFlags_Resize(3);
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(VariableSetFlags_Length(), 0);
}

TEST_F(SavedGlobalsTest, ADifferentGlobalCountIsReported) {
  std::vector<uint8_t> saved = Saved();
  int32_t two = 2;
  // The section starts with the global count, here changed from 3 to 2.
  memcpy(saved.data(), &two, 4);
  Scramble();
  EXPECT_EQ(RaisedMessage([&] { Load(saved); }), "Save game format has changed");
  ExpectScrambled();
}

TEST_F(SavedGlobalsTest, DamagedSectionsAreRefusedWithoutChanges) {
  std::vector<uint8_t> saved = Saved();
  Scramble();
  // Tries each proper prefix, from no bytes up to all but the last one.
  for (size_t n = 0; n < saved.size(); ++n) {
    EXPECT_FALSE(Load(std::vector<uint8_t>(saved.begin(), saved.begin() + (long)n))) << n;
    ExpectScrambled();
  }

  std::vector<uint8_t> badKind = saved;
  int32_t kind = 99;
  // The first value's kind follows the four-byte count.
  memcpy(badKind.data() + 4, &kind, 4);
  EXPECT_FALSE(Load(badKind));

  std::vector<uint8_t> hugeCount = saved;
  int32_t m = 0x7FFFFFFF;
  // The section ends with the flag count and four flags of four bytes each, so the count lies 20
  // bytes before the end. This count times four does not fit in 32 bits.
  memcpy(hugeCount.data() + saved.size() - 4 * 5, &m, 4);
  EXPECT_FALSE(Load(hugeCount));
  m = -1;
  memcpy(hugeCount.data() + saved.size() - 4 * 5, &m, 4);
  EXPECT_FALSE(Load(hugeCount));
  ExpectScrambled();
}

}  // namespace
