// Container texts: the written forms byte for byte, the older versions and the legacy mode,
// the old map form, and damaged texts that must end in fewer values rather than a fault.
#include <gtest/gtest.h>

#include <string>

#include "ds_test_support.h"
#include "ds/ds_text.h"

namespace {

using DsText = DsTest;

// Goes through the fixture's Text, so a writer that answers no string fails the comparison with a
// visible "undefined", a number or "kind N" instead of an empty text.
std::string Write(const char* builtin, double id) { return DsTest::Text(builtin, {Real(id)}); }

// Passes no third argument, so the read is not in legacy mode; tests of that flag call Num with
// three values instead. The built-in's result is dropped, so callers judge a read by what the
// container holds afterwards. The text is owned here until the call has returned.
void Read(const char* builtin, double id, const std::string& text) {
  DsTest::OwnedText t(text.c_str());
  DsTest::Num(builtin, {Real(id), t});
}

// Little-endian hex of an int32.
std::string I32(int32_t v) {
  // Eight hex digits and the closing zero.
  char out[9];
  // Unsigned, so the top byte of a negative number shifts down without its sign: -2 gives
  // FEFFFFFF, and 303 (0x12F) gives 2F010000.
  uint32_t u = (uint32_t)v;
  snprintf(out, sizeof out, "%02X%02X%02X%02X", u & 255, (u >> 8) & 255, (u >> 16) & 255, u >> 24);
  return out;
}
// A real as the current versions write it: kind 0 in four bytes, then the double with its low word
// first. Number(1) is eight zero bytes followed by 0000F03F, because 1.0 has the bits
// 3FF0000000000000.
std::string Number(double d) {
  uint64_t bits;
  memcpy(&bits, &d, 8);
  return I32(0) + I32((int32_t)(uint32_t)bits) + I32((int32_t)(uint32_t)(bits >> 32));
}

// The expected texts are spelled out in hex rather than built with I32, so a mistake in the
// helpers cannot hide a change of format. An empty container is its version and a count of zero:
// 0x12F is 303 for a list, 0x193 is 403 for a map.
TEST_F(DsText, WrittenFormsByteForByte) {
  double l = Num("ds_list_create", {}), m = Num("ds_map_create", {});
  EXPECT_EQ(Write("ds_list_write", l), "2F01000000000000");
  EXPECT_EQ(Write("ds_map_write", m), "9301000000000000");
  Num("ds_list_add", {Real(l), Real(1)});
  EXPECT_EQ(Write("ds_list_write", l), "2F0100000100000000000000000000000000F03F");
  Num("ds_list_clear", {Real(l)});
  DsTest::OwnedText ab("ab");
  RValue i32, i64, b;
  RValue_SetInt32(&i32, -2);
  RValue_SetInt64(&i64, 5);
  RValue_SetBool(&b, true);
  Num("ds_list_add", {Real(l), ab, Kind(VALUE_UNDEFINED), i32, i64, b});
  // After version and count 5, the kinds carry different amounts of data: the string (1) a byte
  // length and its bytes, undefined (5) nothing, the int32 (7) four bytes, the int64 (10) eight,
  // and the bool (13) a double, here 1.0.
  EXPECT_EQ(Write("ds_list_write", l), "2F01000005000000" "01000000020000006162" "05000000" "07000000FEFFFFFF"
                                       "0A0000000500000000000000" "0D000000000000000000F03F");
  Num("ds_map_add", {Real(m), ab, Real(2)});
  // A map entry is its key followed by its value, both in the same form as list items.
  EXPECT_EQ(Write("ds_map_write", m), "9301000001000000" "01000000020000006162" + Number(2));
}

TEST_F(DsText, RoundTripsKeepValuesButNotMarksOrStructs) {
  double l = Num("ds_list_create", {}), inner = Num("ds_list_create", {});
  RValue array = Kind(VALUE_ARRAY);
  array.arr = RefArray_New();
  RefArray_SetLength(array.arr, 2);
  RValue_SetReal(&array.arr->m_items[0], 4);
  RValue_InitString(&array.arr->m_items[1], "x");
  RValue s = Kind(VALUE_OBJECT);
  s.obj = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  Num("ds_list_add", {Real(l), Real(inner), array, s});
  // Dropped before the list is written, so the text and the later checks depend on the reference
  // the list holds itself.
  RValue_Release(&array);
  Num("ds_list_mark_as_list", {Real(l), Real(0)});
  std::string text = Write("ds_list_write", l);
  double back = Num("ds_list_create", {});
  Read("ds_list_read", back, text);
  EXPECT_EQ(Num("ds_list_size", {Real(back)}), 3);
  // The text has no place for the mark set on item 0 above, so the nested list returns as a plain
  // number that still equals its id.
  EXPECT_EQ(Num("ds_list_is_list", {Real(back), Real(0)}), 0);
  EXPECT_EQ(Num("ds_list_find_value", {Real(back), Real(0)}), inner);
  RValue item = Call("ds_list_find_value", {Real(back), Real(1)});
  ASSERT_EQ(RValue_Kind(&item), (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(item.arr->m_length, 2);
  EXPECT_STREQ(RValue_Text(&item.arr->m_items[1]), "x");
  RValue_Release(&item);
  EXPECT_EQ(Text("ds_list_find_value", {Real(back), Real(2)}), "undefined");  // a struct: its kind only

  double m = Num("ds_map_create", {}), m2 = Num("ds_map_create", {});
  DsTest::OwnedText k("k");
  Num("ds_map_add_list", {Real(m), k, Real(inner)});
  // With the key "k" this makes 21 entries, enough to check a map of more than a few.
  for (int i = 0; i < 20; ++i) Num("ds_map_add", {Real(m), Real(i), Real(-i)});
  Read("ds_map_read", m2, Write("ds_map_write", m));
  // Comparing whole texts also checks the order of the entries, which a lookup by key would not
  // show.
  EXPECT_EQ(Write("ds_map_write", m2), Write("ds_map_write", m));
  EXPECT_EQ(Num("ds_map_is_list", {Real(m2), k}), 0);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m2), Real(19)}), -19);
}

TEST_F(DsText, OlderVersionsAndTheLegacyMode) {
  double l = Num("ds_list_create", {});
  // The array layout of version 302: kind 2, the number of rows, then a length and the items for a
  // row. Here one row of three numbers, which is read as a flat array of length 3 and not as an
  // array inside an array.
  std::string row3 = I32(2) + I32(1) + I32(3) + Number(1) + Number(2) + Number(3);
  Read("ds_list_read", l, I32(302) + I32(1) + row3);
  RValue v = Call("ds_list_find_value", {Real(l), Real(0)});
  ASSERT_EQ(RValue_Kind(&v), (uint32_t)VALUE_ARRAY);
  EXPECT_EQ(v.arr->m_length, 3);
  EXPECT_EQ(v.arr->m_items[2].real, 3);
  RValue_Release(&v);

  // Two rows of lengths 1 and 2. With more than one row the result is an array of arrays, so item
  // 1 is the row holding 6 and 7.
  std::string rows2 = I32(2) + I32(2) + I32(1) + Number(5) + I32(2) + Number(6) + Number(7);
  Read("ds_list_read", l, I32(302) + I32(1) + rows2);
  v = Call("ds_list_find_value", {Real(l), Real(0)});
  ASSERT_EQ(RValue_Kind(&v), (uint32_t)VALUE_ARRAY);
  ASSERT_EQ(v.arr->m_length, 2);
  ASSERT_EQ(RValue_Kind(&v.arr->m_items[1]), (uint32_t)VALUE_ARRAY);
  EXPECT_EQ(v.arr->m_items[1].arr->m_length, 2);
  EXPECT_EQ(v.arr->m_items[1].arr->m_items[1].real, 7);
  RValue_Release(&v);

  // version 301: only numbers, strings and arrays carry data; an int32 is its kind alone
  Read("ds_list_read", l, I32(301) + I32(3) + I32(7) + Number(8) + I32(1) + I32(1) + "61");
  // The kind 7 in this text is followed directly by the next value. Taking four bytes of data for
  // it would shift the rest, and the 8 and the "a" checked below would be lost.
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 3);
  RValue first = Call("ds_list_find_value", {Real(l), Real(0)});
  EXPECT_EQ(first.kind, (uint32_t)VALUE_INT32);
  EXPECT_EQ(first.v32, 0);
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(1)}), 8);
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(2)}), "a");

  // the legacy flag reads kind, double and text: the number does not survive
  DsTest::OwnedText current("2F0100000100000000000000000000000000F03F");
  Num("ds_list_read", {Real(l), current, Real(1)});
  // The list held three items before, so a size of 1 shows that a read replaces the contents
  // rather than adding to them.
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 1);
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(0)}), "");

  // an unknown version leaves a list as it was and a map cleared
  Read("ds_list_read", l, I32(304) + I32(0));
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 1);
  double m = Num("ds_map_create", {});
  Num("ds_map_add", {Real(m), Real(1), Real(1)});
  // 303 is a list's version and so unknown to a map, whose own current version is 403.
  Read("ds_map_read", m, I32(303) + I32(0));
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 0);
  // Version 402 of a map holds arrays in the same row layout as version 302 of a list, so row3
  // serves for both.
  Read("ds_map_read", m, I32(402) + I32(1) + Number(1) + row3);
  v = Call("ds_map_find_value", {Real(m), Real(1)});
  EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_ARRAY);
  RValue_Release(&v);
}

// A record of the old form is a digit, a key and a value. The digit tells which fields are text: 0
// neither, 1 the key, 2 the value, 3 both. Text is hex of its bytes, and a number is the hex of
// its double with the high byte first, the reverse of Number.
TEST_F(DsText, TheOldMapForm) {
  double m = Num("ds_map_create", {});
  Read("ds_map_read", m, "3:6162:6364");
  DsTest::OwnedText ab("ab");
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), ab}), "cd");
  Read("ds_map_read", m, "0:3FF0000000000000:4000000000000000");
  // The "ab" entry of the read before is gone: a read clears the map first.
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 1);
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), Real(1)}), 2);
  // 4000 stands for 4000000000000000, which is 2.0, and 3FF0 likewise for 1.0. The fields may be
  // parted by a comma as well as by a colon.
  Read("ds_map_read", m, "1:6162,4000:2:3FF0,7879");  // two records; a short number fills the high bytes
  EXPECT_EQ(Num("ds_map_find_value", {Real(m), ab}), 2);
  EXPECT_EQ(Text("ds_map_find_value", {Real(m), Real(1)}), "xy");
  // broken fields stay inside the text and the double
  for (const char* broken : {"0:3FF00000000000001122334455:1", "1:616", "3:", "2:,", "0:G1:Z", "1:", "0:1"}) {
    Read("ds_map_read", m, broken);
    // The map held two entries before the loop, and a broken text has at most one record, so the
    // bound also fails if a read does not clear the map.
    EXPECT_LE(Num("ds_map_size", {Real(m)}), 1) << broken;
  }
  // The key has 26 digits where a double takes 16. The first 16 give 1.0 and the rest are skipped,
  // so the entry is found under 1.
  Read("ds_map_read", m, "0:3FF00000000000001122334455:1");
  EXPECT_EQ(Num("ds_map_exists", {Real(m), Real(1)}), 1);
}

TEST_F(DsText, DamagedTextsGiveFewerValuesNeverAFault) {
  double l = Num("ds_list_create", {});
  // The bytes give 0x8000012D: the low half is that of the valid version 301, and only the top bit
  // makes it unknown.
  Read("ds_list_read", l, "2D010080");  // a version near -2^31 is no version
  Read("ds_list_read", l, "2F010000FFFFFF7F");  // a count of 2^31 - 1 with nothing after it
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 0);
  Read("ds_list_read", l, "2F0100000300000000000000000000000000F03Fzz");  // three claimed, one there
  // The claimed count stands, and the two values that the text lacks become zeros.
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 3);
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(0)}), 1);
  EXPECT_EQ(Num("ds_list_find_value", {Real(l), Real(2)}), 0);
  Read("ds_list_read", l, "2F0100000100000001000000FFFFFF7F6162");  // a string longer than the text
  EXPECT_EQ(Text("ds_list_find_value", {Real(l), Real(0)}), "ab");
  Read("ds_list_read", l, "2F01000001000000020000000A000000FFFFFF7F");  // nested array counts bounded
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 1);
  // arrays nested deeper than the limit stop the read
  std::string deep = I32(303) + I32(1);
  // One level is kind 2 and a length of 1, so the text stays short while the nesting goes ten
  // levels past the limit.
  for (int i = 0; i < DS_TEXT_MAX_DEPTH + 10; ++i) deep += I32(2) + I32(1);
  deep += Number(1);
  Read("ds_list_read", l, deep);
  // Stopping inside the nested arrays still leaves the outermost one as the list's single item.
  EXPECT_EQ(Num("ds_list_size", {Real(l)}), 1);
  double m = Num("ds_map_create", {});
  Read("ds_map_read", m, "930100");  // short of the count
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 0);
  Read("ds_map_read", m, "9");
  Read("ds_map_read", m, "");
  EXPECT_EQ(Num("ds_map_size", {Real(m)}), 0);
}

// A stack has version 103 and a priority queue 503, both followed by a count. A queue has version
// 203 and three numbers: tail, head and capacity, all zero before the first value is added.
TEST_F(DsText, StackQueueAndPriorityFormsByteForByte) {
  double s = Num("ds_stack_create", {}), q = Num("ds_queue_create", {}), p = Num("ds_priority_create", {});
  EXPECT_EQ(Write("ds_stack_write", s), "6700000000000000");
  EXPECT_EQ(Write("ds_queue_write", q), "CB000000000000000000000000000000");
  EXPECT_EQ(Write("ds_priority_write", p), "F701000000000000");
  Num("ds_stack_push", {Real(s), Real(1)});
  EXPECT_EQ(Write("ds_stack_write", s), "670000000100000000000000000000000000F03F");
  // all priorities, then all values
  Num("ds_priority_add", {Real(p), Real(10), Real(2)});
  // The second entry has the lower priority, yet is written second: the order is that of adding,
  // not of priority.
  Num("ds_priority_add", {Real(p), Real(20), Real(1)});
  EXPECT_EQ(Write("ds_priority_write", p), I32(503) + I32(2) + Number(2) + Number(1) + Number(10) + Number(20));
  // 20 values dequeued: compacted on the 17th, every slot still written, head equal to tail
  for (int i = 1; i <= 20; ++i) Num("ds_queue_enqueue", {Real(q), Real(i)});
  for (int i = 1; i <= 20; ++i) Num("ds_queue_dequeue", {Real(q)});
  // When 17 values are gone, 18 to 20 move to slots 0 to 2 and head restarts at 0; the last three
  // dequeues bring it to 3, level with the tail. Slots 3 to 19 keep their old values 4 to 20, and
  // the twelve slots up to the capacity of 32 are zero.
  std::string slots = Number(18) + Number(19) + Number(20);
  for (int v = 4; v <= 20; ++v) slots += Number(v);
  for (int i = 20; i < 32; ++i) slots += Number(0);
  EXPECT_EQ(Write("ds_queue_write", q), I32(203) + I32(3) + I32(3) + I32(32) + slots);
}

TEST_F(DsText, StackQueueAndPriorityRoundTripsVersionsAndLegacyFlags) {
  DsTest::OwnedText word("word");
  // Inside this test the name hides the helper Kind() that other tests use to make a value.
  struct Kind {
    const char* create;
    const char* add;
    const char* write;
    const char* read;
    const char* size;
  } kinds[] = {
      {"ds_stack_create", "ds_stack_push", "ds_stack_write", "ds_stack_read", "ds_stack_size"},
      {"ds_queue_create", "ds_queue_enqueue", "ds_queue_write", "ds_queue_read", "ds_queue_size"},
      {"ds_priority_create", "ds_priority_add", "ds_priority_write", "ds_priority_read", "ds_priority_size"},
  };
  for (const Kind& k : kinds) {
    double a = Num(k.create, {}), b = Num(k.create, {});
    // For the priority queue the pair is a value and its priority, so these two calls give it one
    // text priority and one numeric priority.
    Num(k.add, {Real(a), Real(1.5), word});
    Num(k.add, {Real(a), word, Real(3)});
    std::string text = Write(k.write, a);
    Read(k.read, b, text);
    EXPECT_EQ(Write(k.write, b), text) << k.create;
    // a list's text is no version of these kinds: nothing changes
    Read(k.read, b, "2F0100000100000000000000000000000000F03F");
    EXPECT_EQ(Write(k.write, b), text) << k.create;
    // 0.75 is legacy for the boolean reader of the priority queue only
    DsTest::OwnedText t(text.c_str());
    Num(k.read, {Real(b), t, Real(0.75)});
    // The priority queue takes the flag as a boolean, where 0.75 is true; the stack and the queue
    // take it as a whole number, where 0.75 is 0 and the read is a normal one.
    bool legacy = std::string(k.read) == "ds_priority_read";
    EXPECT_EQ(Write(k.write, b) == text, !legacy) << k.create;
    Num(k.read, {Real(b), t, Real(1)});
    EXPECT_NE(Write(k.write, b), text) << k.create << ": 1 is legacy for all";
  }
}

TEST_F(DsText, QueueAndPriorityHeadersThatDoNotFitLeaveTheContainerUnchanged) {
  double q = Num("ds_queue_create", {});
  Num("ds_queue_enqueue", {Real(q), Real(7)});
  std::string before = Write("ds_queue_write", q);
  std::string four = Number(1) + Number(2) + Number(3) + Number(4);
  // In the order of the text. The rows break one rule at a time: head past tail, tail past
  // capacity, negative positions, and a capacity beyond the text. A slot takes at least the 4
  // bytes of its kind, so the 48 bytes of "four" could hold 12 slots but not 13.
  struct Header {
    int32_t tail, head, capacity;
  } bad[] = {{2, 3, 4}, {5, 0, 4}, {2, -1, 4}, {-1, -2, 4}, {0, 0, 13}, {0, 0, 0x7FFFFFFF}};
  for (const Header& h : bad) {
    Read("ds_queue_read", q, I32(203) + I32(h.tail) + I32(h.head) + I32(h.capacity) + four);
    EXPECT_EQ(Write("ds_queue_write", q), before) << h.tail << " " << h.head << " " << h.capacity;
  }
  Read("ds_queue_read", q, I32(203) + I32(3) + I32(1) + I32(4) + four);
  // Head 1 and tail 3 leave slots 1 and 2 in use, so the size is 2 and the first value out is the
  // 2 in slot 1.
  EXPECT_EQ(Num("ds_queue_size", {Real(q)}), 2);
  EXPECT_EQ(Num("ds_queue_head", {Real(q)}), 2);

  double p = Num("ds_priority_create", {});
  Num("ds_priority_add", {Real(p), Real(1), Real(1)});
  before = Write("ds_priority_write", p);
  // The 48 bytes of "four" allow at most 6 entries, so 7 is the first count to be refused.
  for (int32_t count : {-1, 7, 0x7FFFFFFF}) {  // each entry takes at least 8 bytes
    Read("ds_priority_read", p, I32(503) + I32(count) + four);
    EXPECT_EQ(Write("ds_priority_write", p), before) << count;
  }
  Read("ds_priority_read", p, I32(503) + I32(2) + four);
  // The first two numbers are the priorities 1 and 2, the next two their values 3 and 4, so the
  // lowest priority belongs to 3.
  EXPECT_EQ(Num("ds_priority_find_min", {Real(p)}), 3);

  // a stack's count is bounded by the text like a list's
  double s = Num("ds_stack_create", {});
  Read("ds_stack_read", s, I32(103) + I32(0x7FFFFFFF));
  EXPECT_EQ(Num("ds_stack_size", {Real(s)}), 0);
  Read("ds_stack_read", s, I32(103) + I32(9) + four);  // what the text lacks reads as zeros
  EXPECT_EQ(Num("ds_stack_size", {Real(s)}), 9);
  // The top is the ninth value, one of the five beyond the four in the text.
  EXPECT_EQ(Num("ds_stack_top", {Real(s)}), 0);
}

TEST_F(DsText, GridFormsVersionsAndSizesTheTextCannotHold) {
  double g = Num("ds_grid_create", {Real(3), Real(2)});
  // The value names its cell, x in the tens and y in the units, so a writer that swapped the axes
  // would give another order.
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) Num("ds_grid_set", {Real(g), Real(x), Real(y), Real(10 * x + y)});
  std::string cells = Number(0) + Number(1) + Number(10) + Number(11) + Number(20) + Number(21);
  EXPECT_EQ(Write("ds_grid_write", g), I32(603) + I32(3) + I32(2) + cells) << "column by column";
  double h = Num("ds_grid_create", {Real(1), Real(1)});
  // The target starts as 1 by 1, so equal texts show that the read also takes over the size.
  Read("ds_grid_read", h, Write("ds_grid_write", g));
  EXPECT_EQ(Write("ds_grid_write", h), Write("ds_grid_write", g));
  Read("ds_grid_read", h, I32(601) + I32(1) + I32(1) + Number(4));
  EXPECT_EQ(Num("ds_grid_get", {Real(h), Real(0), Real(0)}), 4);
  // A width of 0 needs no cells, and the height is still kept.
  Read("ds_grid_read", h, I32(603) + I32(0) + I32(5));
  EXPECT_EQ(Num("ds_grid_height", {Real(h)}), 5);
  EXPECT_EQ(Write("ds_grid_write", h), I32(603) + I32(0) + I32(5));
  // another kind's version, a count the text cannot hold and one past an int32 change nothing
  std::string before = Write("ds_grid_write", g);
  // 30 by 3 asks for 90 cells where the text has 6. 65536 by 65536 is 2 to the power 32, which a
  // 32-bit product would turn into 0 and so let pass as a grid without cells.
  for (const std::string& text :
       {I32(503) + I32(0), I32(603) + I32(30) + I32(3) + cells, I32(603) + I32(65536) + I32(65536) + cells}) {
    Read("ds_grid_read", g, text);
    EXPECT_EQ(Write("ds_grid_write", g), before) << text;
  }
  DsTest::OwnedText t(before.c_str());
  Num("ds_grid_read", {Real(g), t, Real(0.75)});
  EXPECT_EQ(Write("ds_grid_write", g), before) << "0.75 reads as 0: not legacy";
}

}  // namespace
