// The id table under the ds and buffer tables: growth, lowest-first reuse, bad ids.
#include <gtest/gtest.h>

#include "platform/slot_array.h"

namespace {

// Each filled slot holds the address of marker, so a stored entry can be told from an empty slot,
// which reads as null.
struct Table {
  SlotArray slots;
  int marker = 0;
  ~Table() { SlotArray_Free(&slots); }
  int32_t Add() {
    int32_t id = SlotArray_Reserve(&slots, 4, "Tests/SlotArray");
    slots.slots[id] = &marker;
    return id;
  }
};

TEST(SlotArray, GrowsToTheFirstCapacityThenDoubles) {
  Table t;
  EXPECT_EQ(t.slots.capacity, 0);
  const struct {
    int32_t adds;
    // Adds are running totals, since made carries over between rows: {5, 8} adds one entry to the
    // four already there, and that fifth one forces the doubling.
    int32_t capacity;
  } rows[] = {{1, 4}, {4, 4}, {5, 8}, {9, 16}, {17, 32}};
  int32_t made = 0;
  for (const auto& row : rows) {
    while (made < row.adds) EXPECT_EQ(t.Add(), made++);
    EXPECT_EQ(t.slots.capacity, row.capacity) << row.adds;
    EXPECT_EQ(t.slots.count, row.adds);
  }
  for (int32_t id = t.slots.count; id < t.slots.capacity; ++id) EXPECT_EQ(t.slots.slots[id], nullptr) << id;
}

TEST(SlotArray, TakenIdsComeBackLowestFirstAndTheCountNeverShrinks) {
  Table t;
  for (int i = 0; i < 100; ++i) t.Add();
  for (int id : {99, 40, 7, 41, 8}) EXPECT_EQ(SlotArray_Take(&t.slots, id), &t.marker) << id;
  // Id 7 was taken just above, so a second take finds nothing, and 100 equals the count, one past
  // the last id handed out.
  for (int id : {-1, 7, 100, 1 << 30}) EXPECT_EQ(SlotArray_Take(&t.slots, id), nullptr) << id;
  EXPECT_EQ(SlotArray_Get(&t.slots, 8), nullptr);
  EXPECT_EQ(SlotArray_Get(&t.slots, 100), nullptr);
  EXPECT_EQ(t.slots.count, 100);
  // Freed ids return in ascending order, whatever order they were taken in. With those five used
  // up, the next id is 100.
  for (int id : {7, 8, 40, 41, 99, 100}) EXPECT_EQ(t.Add(), id);
  EXPECT_EQ(SlotArray_Get(&t.slots, 100), &t.marker);
}

}  // namespace
