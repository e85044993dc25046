#include <cstring>
#include <vector>

#include "buffer/buffer.h"
#include "instance/instance_test_support.h"
#include "io/instance_save.h"
#include "lang/js_property.h"
#include "linux/builtin_var_modules.h"
#include "value/array.h"
#include "value/builtin_vars.h"
#include "value/variables.h"

namespace instance_save_test {

namespace {

constexpr int32_t kVarA = VARID_NAMED_BASE + 1;
constexpr int32_t kVarB = VARID_NAMED_BASE + 2;

std::vector<uint8_t> Saved(CInstance* instance) {
  IBuffer buffer(64, BUFFER_GROW, 1);
  CInstance_WriteState(instance, &buffer);
  return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.m_position);
}

// A fixed buffer over a copy of the bytes.
struct Fixed {
  explicit Fixed(const std::vector<uint8_t>& bytes) : buffer(bytes.empty() ? 1 : (int32_t)bytes.size(), BUFFER_FIXED, 1) {
    if (!bytes.empty()) memcpy(buffer.m_data, bytes.data(), bytes.size());
    buffer.m_size = (int32_t)bytes.size();
  }
  IBuffer buffer;
};

int32_t I32At(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t v;
  memcpy(&v, bytes.data() + offset, 4);
  return v;
}

void PutI32(std::vector<uint8_t>& bytes, size_t offset, int32_t v) { memcpy(bytes.data() + offset, &v, 4); }

void AppendI32(std::vector<uint8_t>& bytes, int32_t v) {
  bytes.resize(bytes.size() + 4);
  PutI32(bytes, bytes.size() - 4, v);
}

// The ids of an object's properties in its map's order (the order names are listed in).
std::vector<int32_t> PropertyOrder(const KXObjectBase* object) {
  std::vector<int32_t> ids;
  const PropertyMap::Element* e = object->m_map->Elements();
  for (int32_t i = 0; i < object->m_map->Capacity(); ++i)
    if (e[i].hash > 0) ids.push_back(e[i].key);
  return ids;
}

// Instances under the object semantics: each built-in variable is an accessor of its own.
class ObjectSemanticsSaveTest : public InstanceTest {
 protected:
  void SetUp() override {
    BuiltinVarModules_Init();
    g_GameHeader.flags |= kHeaderFlagObjectSemantics;
    JS_InitStandardObjects();
  }
  void TearDown() override {
    BuiltinVar_Shutdown();
    InstanceTest::TearDown();
  }
};

}  // namespace

TEST_F(InstanceTest, SavedRecordLayoutAndRoundTrip) {
  MakeSprite(1, 0, 0, 15, 15);
  MakeObject(2, 1, OBJECT_VISIBLE | OBJECT_PERSISTENT, 3);
  CInstance* src = Make(2, 40, 50, 100123);
  src->imageXScale = -2;
  src->imageBlend = 0x123456;
  src->direction = 45;
  src->alarms[3] = 17;
  src->layer = 9;
  RValue_SetReal(KXObjectBase_GetCell(src, kVarA), 2.5);
  RValue_InitString(KXObjectBase_GetCell(src, kVarB), "hello");
  std::vector<uint8_t> bytes = Saved(src);
  EXPECT_FALSE(src->flags & INSTFLAG_BBOX_DIRTY);  // the stored box is current
  ASSERT_GE(bytes.size(), 184u);
  EXPECT_EQ(I32At(bytes, 0), 100123);
  EXPECT_EQ(I32At(bytes, 8), 2);
  EXPECT_EQ(I32At(bytes, 12), 1);
  EXPECT_EQ(I32At(bytes, 40), 0x123456);
  EXPECT_EQ(I32At(bytes, 104), src->bbox.left);
  EXPECT_EQ(I32At(bytes, 108), src->bbox.right);
  EXPECT_EQ(I32At(bytes, 112), src->bbox.top);
  EXPECT_EQ(I32At(bytes, 120), 1);  // persistent
  EXPECT_EQ(I32At(bytes, 124 + 3 * 4), 17);
  EXPECT_EQ(I32At(bytes, 172), 0);  // no path record
  EXPECT_EQ(I32At(bytes, 176), 9);  // layer
  EXPECT_EQ(I32At(bytes, 180), 2);  // variables

  CInstance* dst = Make(-1, 0, 0, 100999);
  Fixed in(bytes);
  ASSERT_TRUE(CInstance_ReadState(dst, &in.buffer, true));
  EXPECT_EQ(in.buffer.m_position, (int32_t)bytes.size());
  EXPECT_EQ(dst->id, 100123);  // the stored id, not a new one
  EXPECT_EQ(dst->objectDef, Object_Get(2));
  EXPECT_TRUE(Object_HasInstance(Object_Get(2), dst, true));
  EXPECT_EQ(dst->x, 40.0f);
  EXPECT_EQ(dst->imageXScale, -2.0f);
  EXPECT_EQ(dst->imageBlend, 0x123456u);
  EXPECT_EQ(dst->direction, 45.0f);
  EXPECT_EQ(dst->alarms[3], 17);
  EXPECT_EQ(dst->layer, 9);
  EXPECT_EQ(dst->bbox.left, src->bbox.left);
  EXPECT_EQ(dst->bbox.bottom, src->bbox.bottom);
  EXPECT_EQ(dst->pathState, nullptr);
  EXPECT_TRUE(dst->flags & INSTFLAG_PERSISTENT);
  EXPECT_EQ(KXObjectBase_FindSlot(dst, kVarA)->real, 2.5);
  EXPECT_STREQ(RValue_Text(KXObjectBase_FindSlot(dst, kVarB)), "hello");
  EXPECT_EQ(Saved(dst), bytes);  // byte for byte
}

TEST_F(InstanceTest, SavedPathRecordAndClamping) {
  CInstance* src = Make(-1);
  CInstance_GetPathState(src)->timelineIndex = 4;  // timeline only: the full record, path -1
  std::vector<uint8_t> bytes = Saved(src);
  EXPECT_EQ(I32At(bytes, 172), 1);
  EXPECT_EQ(I32At(bytes, 176), -1);
  EXPECT_EQ(I32At(bytes, 212), 4);
  float over = 1.5f;
  memcpy(bytes.data() + 180, &over, 4);
  CInstance* dst = Make(-1);
  Fixed in(bytes);
  ASSERT_TRUE(CInstance_ReadState(dst, &in.buffer, false));
  ASSERT_NE(dst->pathState, nullptr);
  EXPECT_EQ(dst->pathState->pathPosition, 1.0f);
  EXPECT_EQ(dst->pathState->timelineIndex, 4);
}

TEST_F(InstanceTest, SavedFlagsRestoreStateBitsOnly) {
  MakeObject(1, -1, OBJECT_VISIBLE);
  CInstance* src = Make(1);
  src->flags &= ~INSTFLAG_VISIBLE;  // switched off by script
  const uint32_t bookkeeping = INSTFLAG_IN_COLLISION_TREE | INSTFLAG_CHANGE_PENDING | 0x80000000u;
  // Destroyed and deactivated are state: an instance gone in the saving step stays gone.
  const uint32_t gone = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED;
  for (uint32_t state : {0u, gone}) {
    std::vector<uint8_t> bytes = Saved(src);
    uint32_t stored = state | bookkeeping | INSTFLAG_TIMELINE_RUNNING | INSTFLAG_CREATED;
    memcpy(bytes.data() + 4, &stored, 4);
    CInstance* dst = Make(-1);
    dst->flags |= INSTFLAG_ON_LAYER;
    Fixed in(bytes);
    ASSERT_TRUE(CInstance_ReadState(dst, &in.buffer, true));
    EXPECT_TRUE(dst->flags & INSTFLAG_ON_LAYER);  // kept from the receiving instance
    EXPECT_TRUE(dst->flags & INSTFLAG_VISIBLE);   // from the object
    EXPECT_TRUE(dst->flags & INSTFLAG_TIMELINE_RUNNING);
    EXPECT_TRUE(dst->flags & INSTFLAG_CREATED);
    EXPECT_EQ(dst->flags & gone, state);
    EXPECT_FALSE(dst->flags & bookkeeping);
    // A deactivated instance is on no object list.
    EXPECT_EQ(Object_HasInstance(Object_Get(1), dst, true), state == 0);
  }
}

TEST_F(InstanceTest, TruncatedOrDamagedRecordsAreRefused) {
  CInstance* src = Make(-1, 3, 4, 100001);
  CInstance_GetPathState(src);
  RValue_InitString(KXObjectBase_GetCell(src, kVarA), "text");
  std::vector<uint8_t> bytes = Saved(src);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CInstance* dst = Make(-1, 7, 8, 100002);
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + (ptrdiff_t)cut);
    Fixed in(part);
    EXPECT_FALSE(CInstance_ReadState(dst, &in.buffer, true)) << cut;
    EXPECT_EQ(dst->id, 100002) << cut;  // untouched
    EXPECT_EQ(dst->x, 7.0f) << cut;
    EXPECT_EQ(KXObjectBase_FindSlot(dst, kVarA), nullptr) << cut;
  }
  const size_t countOffset = 232;  // after the path record and the layer
  ASSERT_EQ(I32At(bytes, countOffset), 1);
  const int32_t badCounts[] = {-1, 0x7fffffff, 2};
  for (int32_t n : badCounts) {
    std::vector<uint8_t> damaged = bytes;
    PutI32(damaged, countOffset, n);
    Fixed in(damaged);
    EXPECT_FALSE(CInstance_ReadState(Make(-1), &in.buffer, true)) << n;
  }
  std::vector<uint8_t> badId = bytes;
  PutI32(badId, countOffset + 4, -5);
  Fixed inId(badId);
  EXPECT_FALSE(CInstance_ReadState(Make(-1), &inId.buffer, true));
  std::vector<uint8_t> badKind = bytes;
  PutI32(badKind, countOffset + 8, 0x1234);
  Fixed inKind(badKind);
  EXPECT_FALSE(CInstance_ReadState(Make(-1), &inKind.buffer, true));
}

// The built-ins' values are the record's fixed fields: only the instance's own variables are
// stored, and an older record that also held each built-in as a kind word alone loads the same:
// the receiving instance keeps its accessors, in their order, and the own variable comes back
// as a script would have made it.
TEST_F(ObjectSemanticsSaveTest, BuiltinAccessorsAreNotStoredAndSurviveOlderRecords) {
  const int32_t x = VariableId_FindOrAdd(nullptr, "x"), tag = VariableId_FindOrAdd(nullptr, "tag");
  CInstance* src = Make(-1, 40, 50, 100123);
  ASSERT_TRUE(JS_IsAccessor(KXObjectBase_FindSlot(src, x)));
  RValue five;
  RValue_SetReal(&five, 5);
  Variable_WriteCell(src, KXObjectBase_GetCell(src, tag), &five, ARRAY_NO_INDEX);
  const std::vector<int32_t> order = PropertyOrder(src);
  std::vector<uint8_t> bytes = Saved(src);
  const size_t countOffset = 180;
  ASSERT_EQ(bytes.size(), countOffset + 4 + 4 + 4 + 8);  // one entry: id, kind, double
  EXPECT_EQ(I32At(bytes, countOffset), 1);
  EXPECT_EQ(I32At(bytes, countOffset + 4), tag);

  std::vector<uint8_t> older = bytes;
  int32_t entries = 1;
  for (int32_t id : order) {
    if (id == tag) continue;
    AppendI32(older, id);
    AppendI32(older, (int32_t)VALUE_OBJECT);
    ++entries;
  }
  PutI32(older, countOffset, entries);
  for (const std::vector<uint8_t>* record : {&bytes, &older}) {
    CInstance* dst = Make(-1, 0, 0, 100999);
    Fixed in(*record);
    ASSERT_TRUE(CInstance_ReadState(dst, &in.buffer, false));
    EXPECT_EQ(in.buffer.m_position, (int32_t)record->size());
    EXPECT_EQ(PropertyOrder(dst), order);
    EXPECT_TRUE(JS_IsAccessor(KXObjectBase_FindSlot(dst, x)));
    EXPECT_EQ(dst->x, 40.0f);
    const RValue* cell = KXObjectBase_FindSlot(dst, tag);
    EXPECT_EQ(RValue_Kind(cell), (uint32_t)VALUE_REAL);
    EXPECT_EQ(cell->real, 5.0);
    EXPECT_EQ(cell->flags, KXObjectBase_FindSlot(src, tag)->flags);
    EXPECT_EQ(Saved(dst), bytes);
  }
}

}  // namespace instance_save_test
