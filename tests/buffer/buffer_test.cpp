/*
 * Exercises the byte buffers directly: the fixed, growing, wrapping and fast kinds, the half-float
 * conversion and the reader for saved blocks. The tests write or seed bytes, move the cursor with
 * Seek, then check return codes together with the buffer's own fields. Reading and writing share
 * one cursor, so reading back usually needs a Seek first. Comparing single bytes also pins the
 * little-endian layout.
 */
#include "buffer/buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/memory.h"

namespace {

RValue Int(int32_t i) {
  RValue v;
  RValue_SetInt32(&v, i);
  return v;
}
RValue Num(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

TEST(Buffer, FixedAlignmentPastTheEndFails) {
  Buffer_Standard b(4, BUFFER_FIXED, 4);
  RValue one = Int(1);
  EXPECT_EQ(b.Write(BUFFER_U8, &one), 0);
  // The cursor at 1 is aligned up to 4, the very end. The write fails, yet the cursor keeps the
  // aligned place while the used size stays 1.
  EXPECT_EQ(b.Write(BUFFER_U16, &one), BUFFER_NO_ROOM);
  EXPECT_EQ(b.m_position, 4);
  EXPECT_EQ(b.m_usedSize, 1);
}

TEST(Buffer, GrowBufferDoublesToFit) {
  Buffer_Standard b(1, BUFFER_GROW, 8);
  RValue v = Int(0xAB);
  EXPECT_EQ(b.Write(BUFFER_U8, &v), 0);
  EXPECT_EQ(b.Write(BUFFER_U8, &v), 0);
  // Aligning 1 up to 8 makes the second byte need 9 bytes in all; doubling from 1 gives 2, 4, 8,
  // 16.
  EXPECT_EQ(b.m_size, 16);
  EXPECT_EQ(b.m_data[8], 0xAB);
  EXPECT_EQ(b.m_position, 9);
  EXPECT_EQ((uintptr_t)b.m_data % 8, 0u);
}

TEST(Buffer, WrapBufferKeepsStreamAlignment) {
  Buffer_Standard b(10, BUFFER_WRAP, 4);
  b.Seek(BUFFER_SEEK_START, 8);
  RValue v = Int(0x04030201);
  EXPECT_EQ(b.Write(BUFFER_U32, &v), 0);
  EXPECT_EQ(b.m_data[8], 1);
  EXPECT_EQ(b.m_data[9], 2);
  EXPECT_EQ(b.m_data[0], 3);
  EXPECT_EQ(b.m_data[1], 4);
  EXPECT_EQ(b.m_position, 2);
  // Ten bytes are not a multiple of 4, so each lap shifts alignment by 10 % 4 = 2. Position 2 plus
  // phase 2 is aligned; without the phase the next write would be padded to 4 and end at 8.
  EXPECT_EQ(b.m_wrapPhase, 2);
  EXPECT_EQ(b.Write(BUFFER_U32, &v), 0);  // stream offset 12 is aligned already
  EXPECT_EQ(b.m_position, 6);
  // relative seek back across the start
  Buffer_Standard c(10, BUFFER_WRAP, 4);
  c.Seek(BUFFER_SEEK_START, 1);
  EXPECT_EQ(c.Seek(BUFFER_SEEK_RELATIVE, -3), 8);
  EXPECT_EQ(c.m_wrapPhase, 2);
}

TEST(Buffer, ReadsAtTheEnd) {
  Buffer_Standard fixed(4, BUFFER_FIXED, 1);
  fixed.Seek(BUFFER_SEEK_START, 3);
  RValue out = Num(0);
  EXPECT_EQ(fixed.Read(BUFFER_U16, &out), BUFFER_BAD_TYPE);
  EXPECT_EQ(out.real, BUFFER_READ_FAILED);
  Buffer_Standard wrap(4, BUFFER_WRAP, 1);
  wrap.m_data[3] = 0x34;
  wrap.m_data[0] = 0x12;
  wrap.Seek(BUFFER_SEEK_START, 3);
  EXPECT_EQ(wrap.Read(BUFFER_U16, &out), 0);
  EXPECT_EQ(out.v32, 0x1234);
  wrap.Seek(BUFFER_SEEK_START, 3);
  EXPECT_EQ(wrap.Read(BUFFER_U8, &out), 0);
  // Reading the last byte wraps the cursor to 0 at once, whereas writing it, below, leaves the
  // cursor at 4.
  EXPECT_EQ(wrap.m_position, 0);
  wrap.Seek(BUFFER_SEEK_START, 3);
  RValue one = Int(1);
  EXPECT_EQ(wrap.Write(BUFFER_U8, &one), 0);
  EXPECT_EQ(wrap.m_position, 4);
}

TEST(Buffer, StringsAndKinds) {
  Buffer_Standard b(8, BUFFER_FIXED, 1);
  memcpy(b.m_data, "abcdefgh", 8);  // no zero before the end
  RValue out = Num(0);
  EXPECT_EQ(b.Read(BUFFER_STRING, &out), 0);
  EXPECT_STREQ(RValue_Text(&out), "abcdefgh");
  // Eight characters plus the absent zero: the cursor ends one past the size.
  EXPECT_EQ(b.m_position, 9);
  RValue_Release(&out);
  b.Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(b.Read(BUFFER_U8, &out), 0);
  EXPECT_EQ(out.kind, VALUE_INT32);
  b.Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(b.Read(BUFFER_U32, &out), 0);
  // An unsigned 32-bit value may exceed the int32 range, hence the wider kind.
  EXPECT_EQ(out.kind, VALUE_INT64);
  Buffer_Fast fast(2, BUFFER_FAST, 1);
  RValue v = Int(300);
  EXPECT_EQ(fast.Write(BUFFER_U16, &v), BUFFER_FAST_TYPE);
  EXPECT_EQ(fast.Write(BUFFER_U8, &v), 0);
  fast.Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(fast.Read(BUFFER_U8, &out), 0);
  EXPECT_EQ(out.kind, VALUE_REAL);
  // 300 keeps only its low byte: 300 - 256 = 44.
  EXPECT_EQ(out.real, 44);
}

TEST(Buffer, SeekEndPeekAndPoke) {
  Buffer_Standard b(10, BUFFER_FIXED, 1);
  EXPECT_EQ(b.Seek(BUFFER_SEEK_END, 3), 7);
  EXPECT_EQ(b.Seek(BUFFER_SEEK_END, 20), 0);
  EXPECT_EQ(b.Seek(BUFFER_SEEK_END, -5), 10);
  RValue v = Int(0x11223344);
  b.Poke(8, BUFFER_U32, &v);
  // Bytes 8 to 11 do not fit in 10, and a fixed buffer stores none of them, not even the two that
  // would fit.
  EXPECT_EQ(b.m_data[8], 0);
  Buffer_Standard w(10, BUFFER_WRAP, 1);
  w.Poke(8, BUFFER_U32, &v);
  EXPECT_EQ(w.m_data[8], 0x44);
  EXPECT_EQ(w.m_data[1], 0x11);
  RValue out = Num(0);
  // Offset 18 wraps to 18 % 10 = 8, where the poke began.
  w.Peek(18, BUFFER_U32, &out);
  EXPECT_EQ(out.v64, 0x11223344);
}

// 65504 is the largest finite half. 65520 lies midway to the next step, 65536, and rounds to
// infinity; 1e-20 is far below the smallest subnormal, 2^-24, and becomes zero.
TEST(Buffer, HalfFloats) {
  struct {
    double v;
    uint16_t bits;
  } cases[] = {{65504, 0x7BFF}, {65520, 0x7C00}, {100000, 0x7C00}, {1e-20, 0x0000}, {NAN, 0x7E00}, {1.0, 0x3C00}, {-2.0, 0xC000}};
  for (auto& c : cases) {
    Buffer_Standard b(2, BUFFER_FIXED, 1);
    RValue v = Num(c.v);
    EXPECT_EQ(b.Write(BUFFER_F16, &v), 0);
    EXPECT_EQ(b.m_data[0] | b.m_data[1] << 8, c.bits) << c.v;
  }
  EXPECT_EQ(Buffer_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(Buffer_HalfToFloat(0x7BFF), 65504.0f);
}

TEST(Buffer, SizeZeroBuffersStayInside) {
  Buffer_Standard wrap(0, BUFFER_WRAP, 4);
  RValue v = Int(1);
  RValue out = Num(0);
  EXPECT_EQ(wrap.Write(BUFFER_U32, &v), BUFFER_NO_ROOM);
  EXPECT_EQ(wrap.Read(BUFFER_U8, &out), BUFFER_BAD_TYPE);
  // These three calls have only to return: wrapping an offset by a size of 0 would divide by zero.
  wrap.Seek(BUFFER_SEEK_RELATIVE, -5);
  wrap.Peek(3, BUFFER_U8, &out);
  wrap.Poke(3, BUFFER_U8, &v);
  Buffer_Standard grow(0, BUFFER_GROW, 1);
  EXPECT_EQ(grow.Write(BUFFER_U32, &v), 0);
  EXPECT_EQ(grow.m_size, 4);
  EXPECT_EQ(grow.WriteBlock("abcdef", 1, 6), 6);
  // A block grows the buffer to exactly 4 + 6 = 10, not by doubling.
  EXPECT_EQ(grow.m_size, 10);
}

TEST(Buffer, BlocksAndRaw) {
  Buffer_Standard w(4, BUFFER_WRAP, 1);
  w.Seek(BUFFER_SEEK_START, 2);
  EXPECT_EQ(w.WriteBlock("wxyz", 1, 4), 4);
  EXPECT_EQ(memcmp(w.m_data, "yzwx", 4), 0);
  EXPECT_EQ(w.m_position, 2);
  char back[4];
  EXPECT_EQ(w.ReadBlock(back, 1, 4), 4);
  EXPECT_EQ(memcmp(back, "wxyz", 4), 0);
  Buffer_Standard f(4, BUFFER_FIXED, 1);
  EXPECT_EQ(f.WriteBlock("abcdef", 1, 6), 4);
  EXPECT_EQ(f.WriteRaw(BUFFER_U8, (const uint8_t*)"x", 1), BUFFER_NO_ROOM);
  // The buffer is full here too, so the type is refused before room is considered.
  EXPECT_EQ(f.WriteRaw(BUFFER_U16, (const uint8_t*)"x", 1), BUFFER_FAST_TYPE);
  char* text = nullptr;
  Buffer_Standard s(16, BUFFER_GROW, 1);
  s.WriteString("hello");
  s.Seek(BUFFER_SEEK_START, 0);
  text = s.ReadString();
  EXPECT_STREQ(text, "hello");
  // The caller owns the text ReadString returns.
  MemoryManager::Free(text);
  s.WriteString(nullptr);  // a missing text is written as the one character 0x04
  EXPECT_EQ(memcmp(s.m_data + 6, "\x04", 2), 0);
}

// Saved blocks are outside input: a read past the end, or a text without its zero, fails
// for good and every later read gives 0.
TEST(Buffer, ASavedBlockReaderKeepsItsFirstFailure) {
  Buffer_Standard b(16, BUFFER_GROW, 1);
  Buffer_WriteI32(&b, -7);
  Buffer_WriteF32(&b, 1.5f);
  Buffer_WriteU32(&b, 0xFFFFFFFFu);
  b.WriteRaw(BUFFER_U8, (const uint8_t*)"ab", 2);  // no zero: runs to the end
  // Cuts the size to the 14 bytes written, so the text meets the end of the block and not a spare
  // zero behind it.
  b.m_size = b.m_usedSize;
  b.Seek(BUFFER_SEEK_START, 0);
  BufferReader r{&b};
  EXPECT_EQ(r.I32(), -7);
  EXPECT_EQ(r.F32(), 1.5f);
  EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
  EXPECT_EQ(r.BytesLeft(), 2);
  EXPECT_EQ(r.Text(), nullptr);
  EXPECT_FALSE(r.ok);
  // Rewinding makes -7 readable again, but the failure sits in the reader, not the buffer.
  b.Seek(BUFFER_SEEK_START, 0);
  EXPECT_EQ(r.I32(), 0);
}

}  // namespace
