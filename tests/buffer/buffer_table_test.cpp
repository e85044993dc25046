// The buffer table (ids, reuse, growth) and the errors and results of the buffer built-ins.
#include <climits>
#include <cstring>

#include "platform/memory.h"

#include "buffer_test_support.h"
#include "../support/console_capture.h"

namespace {

// Stands for an argument without a value. The built-ins that receive it below must answer 0 or -1
// without raising an error.
RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}

TEST_F(BufferTest, IdsAreReusedAndTheTableDoubles) {
  // The exact ids expected here rely on each test starting with an empty table.
  EXPECT_EQ(Num("buffer_create", {Real(16), Real(BUFFER_GROW), Real(1)}), 0);
  EXPECT_EQ(Num("buffer_create", {Real(16), Real(BUFFER_GROW), Real(1)}), 1);
  Num("buffer_delete", {Real(0)});
  EXPECT_EQ(Num("buffer_create", {Real(16), Real(BUFFER_GROW), Real(1)}), 0);
  EXPECT_EQ(Buffer_TableCapacity(), kBufferTableFirstCapacity);
  // Ids 0 and 1 are taken, so this fills 2 to 31 and the table is exactly full at 32. It must not
  // grow yet; the next creation does that and doubles it to 64.
  for (int i = 2; i < 32; ++i) Buffer_Create(1, BUFFER_FIXED, 1);
  EXPECT_EQ(Buffer_TableCapacity(), 32);
  EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 32);
  EXPECT_EQ(Buffer_TableCapacity(), 64);
  EXPECT_EQ(Buffer_CountLive(), 33);
  Buffer_FreeAll();
  EXPECT_EQ(Buffer_CountLive(), 0);
  // Freeing everything also makes the ids start again at 0.
  EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 0);
}

// The search for a free id starts past the ids known to be taken; the lowest free one still
// wins, whichever order buffers were deleted in, and a refused creation leaves its id free.
TEST_F(BufferTest, TheLowestFreeIdIsReusedFirstAmongMany) {
  auto make = [] { return Num("buffer_create", {Real(1), Real(BUFFER_FIXED), Real(1)}); };
  // ASSERT stops at the first wrong id, since all later expectations build on the ids 0 to 999
  // being taken.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(make(), i);
  for (int id : {700, 12, 999, 0, 13}) Num("buffer_delete", {Real(id)});
  EXPECT_EQ(Num("buffer_exists", {Real(12)}), 0);
  // Id 0 is free at this point and the lowest one. The refused call must not use it up, which the
  // next loop shows by getting 0 first.
  EXPECT_EQ(Raise("buffer_create", {Real(1), Real(7), Real(1)}),
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
  // The five deleted ids come back in rising order, not in the order of deletion. Only when no gap
  // is left does a new id, 1000, follow.
  for (int id : {0, 12, 13, 700, 999, 1000}) EXPECT_EQ(make(), id);
  EXPECT_EQ(Buffer_CountLive(), 1001);
  EXPECT_EQ(Buffer_TableCapacity(), 1024);
}

TEST_F(BufferTest, ErrorTextsAndTheirResults) {
  int32_t a = Buffer_Create(16, BUFFER_FIXED, 1);
  int32_t busy = Buffer_Create(4, BUFFER_GROW, 1);
  // A count of 2 set by hand makes the buffer look used elsewhere, so buffer_delete must refuse it
  // and name that number.
  Buffer_GetByIndex(busy)->m_refCount = 2;
  int32_t gone = Buffer_Create(4, BUFFER_GROW, 1);
  // The freed buffer had id 2, after a at 0 and busy at 1. The rows that use it test an id that
  // was once valid.
  Buffer_Free(gone);
  struct Row {
    const char* name;
    std::vector<RValue> args;
    const char* raised;
    double result;  // -99: left undefined
  };
  // The large numbers would look legal if cut to 32 bits: 4294967312 is 2^32 + 16 and would become
  // 16, and the alignment 4294967300 would become 4. The messages must show the full number. Where
  // two arguments are wrong, as with buffer 99 and surface 12345, the buffer is reported first.
  // The text "0" counts as id 0, which is a, while "zero" names no buffer.
  const Row rows[] = {
      {"buffer_create", {Real(-1), Real(1), Real(1)}, "buffer_create: Illegal size -1", -1},
      {"buffer_create", {Real(INT_MAX), Real(1), Real(1)}, "buffer_create: Illegal size 2147483647", -1},
      {"buffer_create", {Real(4294967312.0), Real(1), Real(1)}, "buffer_create: Illegal size 4294967312", -1},
      {"buffer_create", {Real(4294967296.0), Real(1), Real(1)}, "buffer_create: Illegal size 4294967296", -1},
      {"buffer_create", {Real(1099511627776.0), Real(1), Real(1)}, "buffer_create: Illegal size 1099511627776", -1},
      {"buffer_resize", {Real(a), Real(1099511627776.0)}, "buffer_resize: Illegal size 1099511627776", -99},
      {"buffer_resize", {Real(a), Real(-1)}, "buffer_resize: Illegal size -1", -99},
      {"buffer_create", {Real(16), Real(1), Real(0)}, "buffer_create: Illegal alignment size 0", -1},
      {"buffer_create", {Real(16), Real(1), Real(1025)}, "buffer_create: Illegal alignment size 1025", -1},
      {"buffer_create", {Real(16), Real(1), Real(4294967300.0)}, "buffer_create: Illegal alignment size 4294967300", -1},
      {"buffer_create",
       {Real(16), Real(7), Real(1)},
       "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer",
       -1},
      {"buffer_write", {Real(99), Real(1), Real(1)}, "Illegal Buffer Index 99", -1},
      {"buffer_seek", {Real(-1), Real(0), Real(0)}, "Illegal Buffer Index -1", -1},
      {"buffer_tell", {Real(gone), }, "Illegal Buffer Index 2", -1},
      {"buffer_get_size", {Real(1000)}, "Illegal Buffer Index 1000", -1},
      {"buffer_copy", {Real(a), Real(0), Real(10), Real(a), Real(20)}, "Source and Destination buffers can't be the same", 0},
      {"buffer_copy", {Real(99), Real(0), Real(10), Real(a), Real(0)}, "Illegal Source Buffer Index 99", 0},
      {"buffer_copy", {Real(a), Real(0), Real(10), Real(98), Real(0)}, "Illegal Destination Buffer Index 98", 0},
      {"buffer_delete", {Real(busy)}, "Cannot delete buffer, it's in use by 2 others", -99},
      {"buffer_delete", {Real(77)}, "", -99},
      {"buffer_read", {Real(busy), Real(BUFFER_U8)}, "", 0},  // grow, size 4, fresh: reads 0
      {"buffer_compress", {Real(99), Real(0), Real(-1)}, "Error in buffer_compress(): Illegal Buffer Index", -1},
      {"buffer_decompress", {Real(99)}, "Error in buffer_compress(): Illegal Buffer Index", -1},
      {"buffer_get_surface", {Real(99), Real(12345), Real(0)}, "Illegal Buffer Index 99", -99},
      {"buffer_get_surface", {Real(a), Real(12345), Real(0)}, "surface does not exist 12345", -99},
      {"buffer_set_surface", {Real(a), Real(12345), Real(0)}, "surface does not exist 12345", -99},
      {"buffer_exists", {Undefined()}, "", 0},
      {"buffer_exists", {Str("zero")}, "", 0},
      {"buffer_exists", {Str("0")}, "", 1},
      {"buffer_get_type", {Real(gone)}, "", -1},
      {"buffer_get_alignment", {Undefined()}, "", -1},
      {"buffer_sizeof", {Real(BUFFER_F64)}, "", 8},
      {"buffer_sizeof", {Real(BUFFER_TEXT)}, "", 0},
  };
  for (const Row& row : rows) {
    // No row expects -98, so a result that was never filled in would be noticed.
    double result = -98;
    EXPECT_EQ(Raise(row.name, row.args, &result), row.raised) << row.name;
    EXPECT_EQ(result, row.result) << row.name << " " << row.raised;
  }
  // The two are a and busy. A creation that got through, or a deletion of the busy buffer, would
  // change the count.
  EXPECT_EQ(Buffer_CountLive(), 2);  // nothing made, nothing deleted
  EXPECT_EQ(Buffer_GetByIndex(a)->m_size, 16);  // nor resized
}

// An offset or a size past 32 bits once wrapped onto other bytes (2^32 + 8 filled 8 of them);
// it is refused, and nothing is read, written or moved.
TEST_F(BufferTest, OffsetsAndSizesPast32BitsAreRefused) {
  const double k = 4294967296.0;
  int32_t a = Holding("abcdefghijklmnop"), b = Holding("ABCDEFGHIJKLMNOP");
  // The position is moved off 0 so that a seek cut to 32 bits would show: 2^32 + 1 would move it
  // to 1.
  Buffer_GetByIndex(a)->Seek(BUFFER_SEEK_START, 3);
  // Each row has one number outside 32 bits, and the message must name the argument and the uncut
  // number. Taken as 32 bits, -k would be offset 0 and k + 4 a size of 4, both of which would work
  // on these 16 bytes.
  const struct {
    const char* name;
    std::vector<double> args;  // after the buffer's id
    const char* raised;
  } rows[] = {
      {"buffer_fill", {0, BUFFER_U8, 42, k + 8}, "buffer_fill: Illegal size 4294967304"},
      {"buffer_fill", {k + 2, BUFFER_U8, 42, 4}, "buffer_fill: Illegal offset 4294967298"},
      {"buffer_copy", {0, k + 8, (double)a, 0}, "buffer_copy: Illegal size 4294967304"},
      {"buffer_copy", {0, 8, (double)a, k + 4}, "buffer_copy: Illegal offset 4294967300"},
      {"buffer_copy", {-k, 8, (double)a, 0}, "buffer_copy: Illegal offset -4294967296"},
      {"buffer_poke", {k + 1, BUFFER_U8, 42}, "buffer_poke: Illegal offset 4294967297"},
      {"buffer_peek", {k + 1, BUFFER_U8}, "buffer_peek: Illegal offset 4294967297"},
      {"buffer_seek", {BUFFER_SEEK_START, k + 1}, "buffer_seek: Illegal offset 4294967297"},
      {"buffer_md5", {0, k + 4}, "buffer_md5: Illegal size 4294967300"},
      {"buffer_crc32", {k, 4}, "buffer_crc32: Illegal offset 4294967296"},
      {"buffer_compress", {0, k + 4}, "buffer_compress: Illegal size 4294967300"},
  };
  for (const auto& row : rows) {
    // The copy rows name a as the destination, and a buffer can't be copied onto itself, so b is
    // the source there.
    int32_t target = !strcmp(row.name, "buffer_copy") ? b : a;
    std::vector<RValue> args = {Real(target)};
    for (double d : row.args) args.push_back(Real(d));
    EXPECT_EQ(Raise(row.name, args), row.raised) << row.name;
  }
  // These two calls take a text among their arguments, which the table of plain numbers above
  // can't hold.
  EXPECT_EQ(Raise("buffer_base64_decode_ext", {Real(a), Str("QUJD"), Real(k)}), "buffer_base64_decode_ext: Illegal offset 4294967296");
  EXPECT_EQ(Raise("buffer_save_ext", {Real(a), Str("part.bin"), Real(0), Real(k + 4)}), "buffer_save_ext: Illegal size 4294967300");
  // The letters would show any fill, poke, copy or decode that got through to a. The count further
  // down would show a buffer made by buffer_compress.
  EXPECT_EQ(Bytes(a), "abcdefghijklmnop");
  EXPECT_EQ(Buffer_GetByIndex(a)->m_position, 3);
  EXPECT_EQ(Buffer_CountLive(), 2);
}

TEST_F(BufferTest, ReadingPastTheEnd) {
  int32_t fixed = Holding("ab");
  int32_t fast = Buffer_Create(1, BUFFER_FAST, 1);
  double r = -1;
  EXPECT_EQ(Raise("buffer_read", {Real(fixed), Real(BUFFER_U16)}, &r), "");
  // The lower byte comes first: 97 + 256 * 98 = 25185. This read uses up both bytes, so the next
  // one starts at the end.
  EXPECT_EQ(r, 'a' + 256 * 'b');
  EXPECT_EQ(Raise("buffer_read", {Real(fixed), Real(BUFFER_U8)}, &r),
            "Attempting to read from outside the buffer, returning 0");
  EXPECT_EQ(Raise("buffer_read", {Real(fast), Real(BUFFER_U8)}, &r), "");
  // The first read took the only byte. A fast buffer answers 0 past its end without a message,
  // where the fixed one raises an error.
  EXPECT_EQ(Raise("buffer_read", {Real(fast), Real(BUFFER_U8)}, &r), "");
  EXPECT_EQ(r, 0);
  {
    // Within this scope the message of the fixed buffer is held back, but the answer is still 0.
    // The inner braces end the scope right after the check.
    VMErrorQuietScope quiet;
    EXPECT_EQ(Raise("buffer_read", {Real(fixed), Real(BUFFER_U8)}, &r), "");
    EXPECT_EQ(r, 0);
  }
}

TEST_F(BufferTest, WritesPeeksAndPokesThroughTheTable) {
  int32_t id = (int32_t)Num("buffer_create", {Real(0), Real(BUFFER_GROW), Real(1)});
  EXPECT_EQ(Num("buffer_write", {Real(id), Real(BUFFER_STRING), Str("hello")}), 0);
  EXPECT_EQ(Num("buffer_write", {Real(id), Real(BUFFER_S32), Real(-7)}), 0);
  // The string takes 6 bytes with its closing zero and the integer 4. The size is only checked to
  // be at least 10, because a grow buffer may hold more room than it uses.
  EXPECT_EQ(Num("buffer_tell", {Real(id)}), 10);
  EXPECT_GE(Num("buffer_get_size", {Real(id)}), 10);
  Num("buffer_poke", {Real(id), Real(0), Real(BUFFER_U8), Real('j')});
  EXPECT_EQ(Text("buffer_peek", {Real(id), Real(0), Real(BUFFER_STRING)}), "jello");
  // Nothing to read: undefined; an unknown type where bytes are: 0.
  EXPECT_EQ(Num("buffer_peek", {Real(id), Real(-1), Real(BUFFER_U8)}), -99);
  // Two bytes from offset 1 would need byte 2, which this buffer doesn't have. A value that only
  // partly fits gives undefined, not the part that is there.
  EXPECT_EQ(Num("buffer_peek", {Real(Holding("ab")), Real(1), Real(BUFFER_U16)}), -99);
  EXPECT_EQ(Num("buffer_peek", {Real(id), Real(1), Real(99)}), 0);
  // Offset 6 is the first byte after the string's closing zero, where the integer begins. The call
  // returns the new position.
  EXPECT_EQ(Num("buffer_seek", {Real(id), Real(BUFFER_SEEK_START), Real(6)}), 6);
  EXPECT_EQ(Num("buffer_read", {Real(id), Real(BUFFER_S32)}), -7);
  EXPECT_EQ(Num("buffer_get_type", {Real(id)}), BUFFER_GROW);
  EXPECT_EQ(Num("buffer_exists", {Real(id)}), 1);
  RValue bang = Str("!");
  EXPECT_EQ(Buffer_WriteById(id, BUFFER_TEXT, &bang), BUFFER_OK);
  // The value stays with the caller after the write, so it is released here.
  RValue_Release(&bang);
  EXPECT_EQ(RaisedMessage([] { Buffer_WriteRawById(5, (const uint8_t*)"x", 1); }), "Illegal Buffer Index 5");
  RValue address;
  RValue_SetUndefined(&address);
  // The result is a pointer, which neither the number nor the text helper can return, so the value
  // is fetched directly.
  CallBuiltinCatching("buffer_get_address", {Real(id)}, &address);
  EXPECT_EQ(address.ptr, Buffer_GetByIndex(id)->m_data);
}

// A string peeked at the buffer's size reads the empty range up to it: the empty string;
// one byte further there is nothing to read. A wrap buffer's offset comes round to the start.
TEST_F(BufferTest, StringPeekedAtTheSizeIsEmpty) {
  // At offset 3 of "abcd" the string has no closing zero and ends with the buffer, giving "d". In
  // a buffer of size 0, offset 0 is already its end, so the text is empty there too.
  struct {
    int32_t kind, size, offset, type;
    const char* text;  // nullptr: undefined
  } cases[] = {
      {BUFFER_FIXED, 4, 4, BUFFER_STRING, ""}, {BUFFER_FIXED, 4, 4, BUFFER_TEXT, ""},
      {BUFFER_GROW, 4, 4, BUFFER_STRING, ""},  {BUFFER_GROW, 4, 4, BUFFER_TEXT, ""},
      {BUFFER_FIXED, 4, 5, BUFFER_STRING, nullptr}, {BUFFER_GROW, 4, 5, BUFFER_TEXT, nullptr},
      {BUFFER_FIXED, 4, 3, BUFFER_STRING, "d"}, {BUFFER_WRAP, 4, 4, BUFFER_STRING, "abcd"},
      {BUFFER_FIXED, 0, 0, BUFFER_STRING, ""}, {BUFFER_GROW, 0, 0, BUFFER_TEXT, ""},
  };
  for (const auto& c : cases) {
    const int32_t id = Holding(std::string("abcd").substr(0, (size_t)c.size), c.kind);
    const std::vector<RValue> args = {Real(id), Real(c.offset), Real(c.type)};
    const std::string where = "kind " + std::to_string(c.kind) + " size " + std::to_string(c.size) + " at " +
                              std::to_string(c.offset) + " type " + std::to_string(c.type);
    if (c.text) {
      EXPECT_EQ(Text("buffer_peek", args), c.text) << where;
    } else {
      // Undefined is asked for through the number helper, which gives -99, so that it can't be
      // confused with an empty string.
      EXPECT_EQ(Num("buffer_peek", args), -99) << where;
    }
  }
}

TEST_F(BufferTest, CreateFromMemoryWrapsOrCopies) {
  // The block comes from MemoryManager because the buffer takes it over with true, and this test
  // never frees it itself.
  uint8_t* owned = (uint8_t*)MemoryManager::Alloc(3, "test", __LINE__, false);
  memcpy(owned, "xyz", 3);
  int32_t wrapped = Buffer_CreateFromMemory(owned, 3, true, BUFFER_FIXED, 4);
  // The pointer must be the very one passed in, which shows that the bytes were not copied.
  EXPECT_EQ(Buffer_GetByIndex(wrapped)->m_data, owned);
  EXPECT_EQ(Buffer_GetByIndex(wrapped)->m_usedSize, 3);
  EXPECT_EQ(Buffer_GetByIndex(wrapped)->m_position, 0);
  int32_t fast = Buffer_CreateFromMemory((uint8_t*)"xyz", 3, false, BUFFER_FAST, 1);
  EXPECT_EQ(Bytes(fast), "xyz");
  // A fast buffer made from memory starts at its end, 3, while the fixed one above starts at 0.
  // Reading the bytes back needs a seek first.
  EXPECT_EQ(Buffer_GetByIndex(fast)->m_position, 3);
}

}  // namespace
