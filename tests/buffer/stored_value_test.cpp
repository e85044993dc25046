// The stored form of a value in a saved block: a round trip of every kind, and damaged
// records refused.
#include "buffer/buffer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "value/value_test_support.h"

namespace {

using StoredValueTest = ValueTest;

TEST_F(StoredValueTest, StoredFormRoundTrips) {
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  RValue values[] = {Real(1.25), Kind(VALUE_BOOL), Str("hello"), Kind(VALUE_INT32, 0x12345678),
                     Kind(VALUE_INT64, -5), Kind(VALUE_UNDEFINED), Kind(VALUE_OBJECT, 0x1000), Kind(VALUE_PTR, 0x2000),
                     ValueArray({Real(2), Str("in"), ValueArray({Kind(VALUE_INT32, 9)})})};
  values[1].real = 1;
  values[0].flags = 7;
  for (RValue& v : values) RValue_WriteToBuffer(&v, &buffer);
  buffer.Seek(BUFFER_SEEK_START, 0);
  for (RValue& v : values) {
    RValue back;
    back.flags = 5;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_EQ(back.kind, v.kind);
    EXPECT_EQ(back.flags, 0u);
    EXPECT_EQ(ValueText(back), RValue_Kind(&v) == VALUE_PTR || RValue_Kind(&v) == VALUE_OBJECT ? "null" : ValueText(v));
    if (RValue_Kind(&v) == VALUE_OBJECT || RValue_Kind(&v) == VALUE_PTR) {
      EXPECT_EQ(back.ptr, nullptr);
    }
    RValue_Release(&back);
    RValue_Release(&v);
  }
}

TEST_F(StoredValueTest, StoredFormRefusesDamagedData) {
  // A refused read leaves undefined; the one sound record reads as a one-item array.
  auto readFrom = [](std::initializer_list<int32_t> words) {
    Buffer_Standard buffer((int32_t)words.size() * 4, BUFFER_FIXED, 1);
    for (int32_t w : words) {
      RValue v = Kind(VALUE_INT32, (uint32_t)w);
      buffer.Write(BUFFER_S32, &v);
    }
    buffer.Seek(BUFFER_SEEK_START, 0);
    RValue back;
    bool ok = RValue_ReadFromBuffer(&back, &buffer);
    EXPECT_EQ(back.kind, ok ? (uint32_t)VALUE_ARRAY : (uint32_t)VALUE_UNDEFINED);
    if (ok && back.kind == VALUE_ARRAY) {
      EXPECT_EQ(back.arr->m_length, 1);
      EXPECT_EQ(RValue_Kind(&back.arr->m_items[0]), (uint32_t)VALUE_UNDEFINED);
    }
    RValue_Release(&back);
    return ok;
  };
  EXPECT_FALSE(readFrom({99}));                         // unknown kind
  EXPECT_FALSE(readFrom({(int32_t)0x40000002, 0}));     // marked kind word
  EXPECT_FALSE(readFrom({VALUE_ARRAY, 0x7FFFFFFF}));    // count beyond the bytes left
  EXPECT_FALSE(readFrom({VALUE_ARRAY, -1}));
  EXPECT_FALSE(readFrom({VALUE_ARRAY, 2, VALUE_UNDEFINED}));  // runs out
  EXPECT_TRUE(readFrom({VALUE_ARRAY, 1, VALUE_UNDEFINED}));
  EXPECT_FALSE(readFrom({VALUE_REAL}));  // payload missing
  // deep nesting is refused instead of recursing without end
  std::vector<int32_t> deep;
  for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), {VALUE_ARRAY, 1});
  deep.push_back(VALUE_UNDEFINED);
  Buffer_Standard buffer((int32_t)deep.size() * 4, BUFFER_FIXED, 1);
  buffer.WriteBlock(deep.data(), 4, (int32_t)deep.size());
  buffer.Seek(BUFFER_SEEK_START, 0);
  RValue back;
  EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer));
}

// The writer stores no deeper than the reader reads: 256 nested arrays go and come back, one
// more (or an array holding itself) fails the write instead of writing what cannot be read.
TEST_F(StoredValueTest, WriterStopsWhereTheReaderWould) {
  auto nested = [](int levels) {
    RValue v = Real(7);
    for (int i = 0; i < levels; ++i) v = ValueArray({v});
    return v;
  };
  for (int levels : {256, 257}) {
    RValue v = nested(levels);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    EXPECT_EQ(RValue_WriteToBuffer(&v, &buffer), levels == 256) << levels;
    buffer.Seek(BUFFER_SEEK_START, 0);
    RValue back;
    EXPECT_EQ(RValue_ReadFromBuffer(&back, &buffer), levels == 256) << levels;
    RValue_Release(&back);
    RValue_Release(&v);
  }
  RValue self = ValueArray({Real(1)});
  RValue_Release(&self.arr->m_items[0]);
  RValue_CopyShared(&self.arr->m_items[0], &self);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  EXPECT_FALSE(RValue_WriteToBuffer(&self, &buffer));
  RValue inner = self.arr->m_items[0];  // the cycle broken, so the array can go
  RValue_SetReal(&self.arr->m_items[0], 0);
  RValue_Release(&inner);
  RValue_Release(&self);
}

}  // namespace
