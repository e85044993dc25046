// Checks a family's rows in the built-in table against the list its registrar must enter.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "value/builtin_table.h"

// The table's rows from id first on are the expected names with their argument counts, in order.
template <size_t N>
void ExpectRowsFrom(int32_t first, const std::pair<const char*, int32_t> (&expected)[N]) {
  for (int32_t i = 0; i < (int32_t)N; ++i) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = -2;
    BuiltinTable_Get(first + i, &record, &routine, &count);
    ASSERT_NE(record, nullptr) << "row " << i + 1;
    EXPECT_STREQ(record->name, expected[i].first) << "row " << i + 1;
    EXPECT_EQ(count, expected[i].second) << expected[i].first;
    EXPECT_NE(routine, nullptr) << expected[i].first;
  }
}
