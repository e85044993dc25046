/*
 * Exercises the byte stream against expected bytes, sizes and positions. Writers and readers share
 * one block, m_Data, and one cursor, so a test writes, moves the position back and then reads in
 * the same order. GetSize is the size of the block rather than the count of bytes written, which
 * is why the checks pass an explicit length. Stack streams that own their block give it back
 * through FreeData, while streams returned by readers are held in Owned. The compression tests
 * build their input with deterministic generators, and one of them exchanges data with Python
 * through files.
 */
#include "platform/byte_stream.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"

namespace {

// Copies from the start of the block, whatever the position is. The caller must keep n within
// GetSize; the explicit length preserves embedded zero bytes.
std::string Bytes(const CByteStream& s, int64_t n) { return std::string((const char*)s.m_Data, (size_t)n); }

// Varied, compressible but not trivial content.
std::vector<uint8_t> Pattern(size_t n) {
  // The fixed starting value makes the content the same on each run, so a failure can be repeated.
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The period of 97 gives the compressor repeats to find, while the three noisy bits keep those
    // repeats from being exact. Index 96 with noise 7, for example, gives 103.
    v[i] = (uint8_t)((i % 97) ^ ((x >> 16) & 7));
  }
  return v;
}

// Returns what system reports, so callers expect 0 for success. The quotes around the two file
// names keep spaces in a path from splitting the argument.
int RunZlibTool(const char* mode, const std::string& in, const std::string& out) {
  std::string command = std::string("python3 ") + RUNNER_SOURCE_DIR + "/tests/platform/zlib_tool.py " + mode + " '" +
                        in + "' '" + out + "'";
  return system(command.c_str());
}

struct Owned {  // frees a stream returned by the stream's readers
  CByteStream* s;
  // Runs even when a failed ASSERT leaves the test early. It also receives null in the broken-data
  // cases, where the reader returns no stream.
  ~Owned() { CByteStream::Delete(s); }
};

}  // namespace

TEST(ByteStream, LittleEndianRecordsAndDoublingGrowth) {
  CByteStream s;
  s.WriteInt32(0x01020304);
  EXPECT_EQ(Bytes(s, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(s.GetSize(), 4);
  EXPECT_EQ(s.GetPosition(), 4);
  s.WriteInt32(5);
  EXPECT_EQ(s.GetSize(), 8);
  uint8_t b = 9;
  // The ninth byte does not fit in 8, so the block doubles to 16 instead of growing to 9. From
  // here on the size is larger than the data written.
  s.WriteBytes(&b, 1);
  EXPECT_EQ(s.GetSize(), 16);
  s.WriteInt64(-2);
  s.WriteDouble(3.25);
  s.WriteBool(true);
  s.WriteBool(false);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInt32(), 0x01020304);
  EXPECT_EQ(s.ReadInt32(), 5);
  uint8_t back = 0;
  EXPECT_EQ(s.ReadBytes(&back, 1), 1);
  EXPECT_EQ(back, 9);
  EXPECT_EQ(s.ReadInt64(), -2);
  EXPECT_EQ(s.ReadDouble(), 3.25);
  EXPECT_TRUE(s.ReadBool());
  EXPECT_FALSE(s.ReadBool());
  s.FreeData();
}

TEST(ByteStream, ReadsPastTheEndGiveZeroAndKeepThePosition) {
  CByteStream s;
  s.WriteBytes("\x01\x02\x03", 3);  // grows to exactly 3
  s.SetPosition(1);
  EXPECT_EQ(s.ReadInt32(), 0);  // only two bytes left
  // A fixed-size read takes all its bytes or none: the two bytes left are not consumed, so the
  // caller can still read them another way.
  EXPECT_EQ(s.GetPosition(), 1);
  s.SetPosition(3);
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_FALSE(s.ReadBool());
  EXPECT_EQ(s.ReadNewString(), nullptr);
  EXPECT_EQ(s.GetPosition(), 3);
  s.SetPosition(-8);  // a negative position reads and writes nothing
  EXPECT_EQ(s.ReadInt32(), 0);
  EXPECT_EQ(s.WriteBytes("x", 1), 0);
  uint8_t out[4];
  EXPECT_EQ(s.ReadBytes(out, 4), 0);
  s.SetPosition(1);
  // Unlike the fixed-size reads, ReadBytes accepts a short result: from position 1 in 3 bytes it
  // delivers 2 and returns that count.
  EXPECT_EQ(s.ReadBytes(out, 100), 2);
  EXPECT_EQ(s.ReadBytes(nullptr, 1), 0);
  s.FreeData();
}

TEST(ByteStream, StringsAndHex) {
  CByteStream s;
  s.WriteString(nullptr);
  // A null string is stored as a zero length word alone, and the reader turns that back into null,
  // not into an empty text.
  EXPECT_EQ(Bytes(s, 4), std::string(4, '\0'));
  s.WriteString("hello");
  s.SetPosition(0);
  EXPECT_EQ(s.ReadNewString(), nullptr);
  char* text = nullptr;
  s.ReadString(&text);
  EXPECT_STREQ(text, "hello");
  // Strings handed out by the readers belong to the caller and go back through MemoryManager.
  MemoryManager::Free(text);
  // A stored length beyond the data gives what remains, never more.
  s.SetPosition(4);
  // Overwrites just the length word of "hello", which starts at 4 because the null string before
  // it took four bytes.
  s.WriteInt32(1000000000);
  s.SetPosition(4);
  text = s.ReadNewString();
  EXPECT_STREQ(text, "hello");
  MemoryManager::Free(text);
  s.FreeData();

  CByteStream h;
  EXPECT_EQ(h.ToHex(), nullptr);
  h.WriteInt32(255);
  char* hex = h.ToHex();
  // The digits follow memory order, so the little-endian 255 has its FF first.
  EXPECT_STREQ(hex, "FF000000");
  CByteStream back;
  back.FromHex(hex);
  MemoryManager::Free(hex);
  EXPECT_EQ(back.GetSize(), 4);
  // Works without a SetPosition because FromHex leaves the position at the start.
  EXPECT_EQ(back.ReadInt32(), 255);
  // Two digits make a byte, so the odd last digit C is dropped; the new content also replaces the
  // earlier four bytes.
  back.FromHex("ABC");
  EXPECT_EQ(back.GetSize(), 1);
  EXPECT_EQ(back.m_Data[0], 0xAB);
  back.FromHex("zz");
  EXPECT_EQ(back.GetSize(), 0);
  back.FromHex("");  // unchanged
  EXPECT_EQ(back.GetSize(), 0);
  back.FromHex("0aFf");
  EXPECT_EQ(Bytes(back, 2), "\x0a\xff");
  h.FreeData();
  back.FreeData();
}

TEST(ByteStream, SeekAndReserve) {
  CByteStream s;
  s.Init(10);
  // The second argument picks the origin: 2 counts from the end (10 - 4 = 6), 1 from the current
  // position (6 + 2 = 8) and 0 from the start. An unknown origin such as 7 leaves the position
  // alone.
  EXPECT_EQ(s.Seek(-4, 2), 6);
  EXPECT_EQ(s.Seek(2, 1), 8);
  EXPECT_EQ(s.Seek(3, 0), 3);
  EXPECT_EQ(s.Seek(5, 7), 3);
  EXPECT_EQ(s.Reserve(0), 0);
  EXPECT_EQ(s.Reserve(100), 100);
  // Reserve counts from the position, so 100 bytes at position 3 need a block of at least 103.
  EXPECT_GE(s.GetSize(), 103);
  EXPECT_EQ(s.m_Data[50], 0);  // grown bytes read as zero
  s.FreeData();
}

TEST(ByteStream, SubStreams) {
  CByteStream s;
  // The records take 4+3, 4 and 4+2 bytes. An exact block matters here: spare bytes after "xy"
  // would count as remaining data and the cut stream would be longer than 2.
  s.Init(17);  // exactly the records below
  s.WriteInt32(3);
  s.WriteBytes("abc", 3);
  s.WriteInt32(0);  // an empty sub-stream
  s.WriteInt32(7);  // longer than what remains
  s.WriteBytes("xy", 2);
  ASSERT_EQ(s.GetSize(), 17);
  s.SetPosition(0);
  Owned first{s.ReadStream()};
  EXPECT_EQ(first.s->GetPosition(), 0);
  EXPECT_EQ(Bytes(*first.s, 3), "abc");
  Owned empty{s.ReadStream()};
  EXPECT_EQ(empty.s->GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 11);  // just after the zero length word
  Owned cut{s.ReadStream()};
  EXPECT_EQ(cut.s->GetSize(), 2);
  EXPECT_EQ(Bytes(*cut.s, 2), "xy");
  EXPECT_EQ(s.GetPosition(), 17);
  // With not even a length word left, the reader still returns an empty stream rather than null.
  Owned atEnd{s.ReadStream()};
  EXPECT_EQ(atEnd.s->GetSize(), 0);
  s.FreeData();
}

TEST(ByteStream, CopyFromWrapsOrAppends) {
  CByteStream source;
  source.WriteBytes("0123456789", 10);
  source.SetPosition(2);
  CByteStream borrowed;
  EXPECT_EQ(CByteStream::CopyFrom(&borrowed, &source, 3, true), 3);
  EXPECT_TRUE(borrowed.m_External);
  // Borrowing shares the source's bytes from its position instead of copying them, so the source
  // block must outlive the borrower.
  EXPECT_EQ(borrowed.m_Data, source.m_Data + 2);
  EXPECT_EQ(source.GetPosition(), 5);
  // Wrapping again replaces the earlier view. The source stands at 5 of 10, so 5 bytes remain.
  EXPECT_EQ(CByteStream::CopyFrom(&borrowed, &source, 100, true), 5);  // only what remains
  EXPECT_EQ(borrowed.GetSize(), 5);
  borrowed.FreeData();  // borrowed bytes are never freed

  CByteStream copy;
  source.SetPosition(8);
  EXPECT_EQ(CByteStream::AppendFrom(&copy, &source, 5), 2);
  EXPECT_EQ(Bytes(copy, 2), "89");
  // A count of 0 means everything from the start, even though the source is already at its end.
  // The ten bytes land after the "89" appended before.
  EXPECT_EQ(CByteStream::AppendFrom(&copy, &source, 0), 10);  // the whole source
  EXPECT_EQ(Bytes(copy, 12), "890123456789");
  EXPECT_EQ(source.GetPosition(), 10);
  copy.FreeData();
  source.FreeData();
}

TEST(ByteStream, BorrowingStreamsNeverGrow) {
  CByteStream source;
  source.WriteBytes("abcd", 4);
  source.SetPosition(0);
  CByteStream view;
  CByteStream::CopyFrom(&view, &source, 2, true);
  view.SetPosition(0);
  EXPECT_EQ(view.WriteBytes("XY", 2), 2);  // within the borrowed bytes
  EXPECT_EQ(view.WriteBytes("Z", 1), 0);   // would grow someone else's block
  // The write went through the view into the source's own block, and the refused "Z" left "cd"
  // untouched.
  EXPECT_EQ(Bytes(source, 4), "XYcd");
  source.FreeData();
}

TEST(ByteStream, CompressedRoundTripsLargerThanTheWindow) {
  for (size_t n : {size_t(0), size_t(1), size_t(16384), size_t(100000)}) {
    std::vector<uint8_t> data = Pattern(n);
    CByteStream source;
    source.WriteBytes(data.data(), (int64_t)data.size());
    // The writer must compress the whole source regardless of its position and put that position
    // back afterwards.
    source.SetPosition(1);
    CByteStream packed;
    packed.WriteInt32(42);
    packed.WriteCompressedStream(&source);
    EXPECT_EQ(source.GetPosition(), 1);
    int64_t end = packed.GetPosition();
    // A marker right behind the compressed record: reading 43 later proves that the reader
    // consumed exactly its own bytes.
    packed.WriteInt32(43);
    packed.SetPosition(4);
    Owned result{packed.ReadCompressedStream()};
    ASSERT_NE(result.s, nullptr) << n;
    EXPECT_EQ(packed.GetPosition(), end);
    EXPECT_EQ(packed.ReadInt32(), 43);
    ASSERT_GE(result.s->GetSize(), (int64_t)n);
    EXPECT_EQ(result.s->GetPosition(), 0);
    // For n of 0 the vector's data pointer may be null, which memcmp does not allow even with a
    // zero length.
    if (n) {
      EXPECT_EQ(memcmp(result.s->m_Data, data.data(), n), 0) << n;
    }
    // The result's block may be larger than the content, so the bytes past n must be zero.
    for (int64_t i = (int64_t)n; i < result.s->GetSize(); ++i) ASSERT_EQ(result.s->m_Data[i], 0);
    source.FreeData();
    packed.FreeData();
  }
}

TEST(ByteStream, IncompressibleDataLargerThanTheWindow) {
  std::vector<uint8_t> data(70000);
  uint32_t x = 1;
  // Takes the top byte because the low bits of this kind of generator repeat after short periods
  // and would compress.
  for (auto& b : data) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
  CByteStream source, packed;
  source.WriteBytes(data.data(), (int64_t)data.size());
  packed.WriteCompressedStream(&source);
  packed.SetPosition(0);
  // The length word counts the compressed bytes, so a value above 16384 shows that the output
  // itself passed one window. The position then goes back to 0 because the reader needs that word
  // again.
  EXPECT_GT(packed.ReadInt32(), 16384);
  packed.SetPosition(0);
  Owned result{packed.ReadCompressedStream()};
  ASSERT_NE(result.s, nullptr);
  EXPECT_EQ(memcmp(result.s->m_Data, data.data(), data.size()), 0);
  source.FreeData();
  packed.FreeData();
}

TEST(ByteStream, BrokenCompressedDataFailsCleanly) {
  std::vector<uint8_t> data = Pattern(50000);
  CByteStream source, packed;
  source.WriteBytes(data.data(), (int64_t)data.size());
  packed.WriteCompressedStream(&source);
  int64_t total = packed.GetPosition();
  std::string good = Bytes(packed, total);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"no data after the length", good.substr(0, 4)},
      {"corrupted header", [&] { std::string b = good; b[4] = 0x12; return b; }()},
      {"corrupted body", [&] { std::string b = good; for (size_t i = 40; i < 60; ++i) b[i] ^= 0x5A; return b; }()},
      {"zero length", std::string(4, '\0')},
      {"negative length", std::string("\xff\xff\xff\xff", 4) + good.substr(4)},
  };
  for (const Case& c : cases) {
    CByteStream broken;
    broken.WriteBytes(c.bytes.data(), (int64_t)c.bytes.size());
    broken.SetPosition(0);
    Owned result{broken.ReadCompressedStream()};
    EXPECT_EQ(result.s, nullptr) << c.what;
    broken.FreeData();
  }
  source.FreeData();
  packed.FreeData();
}

TEST(ByteStream, InteroperatesWithPythonZlib) {
  TestSupport::TempDir dir;
  std::vector<uint8_t> data = Pattern(40000);
  // Ours to Python.
  CByteStream source, packed;
  source.WriteBytes(data.data(), (int64_t)data.size());
  packed.WriteCompressedStream(&source);
  packed.SetPosition(0);
  int32_t length = packed.ReadInt32();
  // The tool expects a bare zlib stream, so the four-byte length word is cut off here and put in
  // front again for the way back.
  TestSupport::WriteTextFile(dir.Join("ours.z"), Bytes(packed, 4 + length).substr(4));
  ASSERT_EQ(RunZlibTool("inflate", dir.Join("ours.z"), dir.Join("ours.out")), 0);
  EXPECT_EQ(TestSupport::ReadTextFile(dir.Join("ours.out")), std::string(data.begin(), data.end()));

  // Python to ours.
  TestSupport::WriteTextFile(dir.Join("raw"), std::string(data.begin(), data.end()));
  ASSERT_EQ(RunZlibTool("deflate", dir.Join("raw"), dir.Join("theirs.z")), 0);
  std::string theirs = TestSupport::ReadTextFile(dir.Join("theirs.z"));
  CByteStream wrapped;
  wrapped.WriteInt32((int32_t)theirs.size());
  wrapped.WriteBytes(theirs.data(), (int64_t)theirs.size());
  wrapped.SetPosition(0);
  Owned result{wrapped.ReadCompressedStream()};
  ASSERT_NE(result.s, nullptr);
  EXPECT_EQ(memcmp(result.s->m_Data, data.data(), data.size()), 0);
  source.FreeData();
  packed.FreeData();
  wrapped.FreeData();
}

TEST(ByteStream, LoadAndSaveFiles) {
  TestSupport::SaveAreaScope scope;
  TestSupport::WriteTextFile(scope.Bundle() + "/data.bin", "HEADbody");
  CByteStream s;
  s.LoadFile("data.bin", 4);
  EXPECT_EQ(s.GetSize(), 4);
  EXPECT_EQ(Bytes(s, 4), "body");
  ASSERT_TRUE(LoadSave_ReplaceFile("data.bin", "SAVEDcopy", 9));  // the save area shadows the bundle
  s.LoadFile("data.bin", 5);
  EXPECT_EQ(Bytes(s, 4), "copy");
  s.LoadFile("data.bin", 50);  // skipping past the end leaves it empty
  EXPECT_EQ(s.GetSize(), 0);
  s.LoadFile("missing.bin", 0);
  EXPECT_EQ(s.GetSize(), 0);
  // After the failed load the stream is empty with its position at 0, so these three bytes become
  // its whole content and the saved file holds exactly "out".
  s.WriteBytes("out", 3);
  s.SaveFile((scope.Home() + "/out.bin").c_str());
  EXPECT_EQ(TestSupport::ReadTextFile(scope.Home() + "/out.bin"), "out");
  s.FreeData();
}

TEST(ByteStream, ScramblerIsReversible) {
  std::string text = "function hello() { return 42; } // script text";
  CByteStream s;
  s.WriteBytes(text.data(), (int64_t)text.size());
  s.Scramble(kScriptTextScrambleSeed, 0, s.GetSize());
  EXPECT_NE(Bytes(s, (int64_t)text.size()), text);
  CByteStream other;
  other.WriteBytes(text.data(), (int64_t)text.size());
  // A neighbouring seed must give different bytes for the same text, so the result depends on the
  // seed.
  other.Scramble(kScriptTextScrambleSeed + 1, 0, other.GetSize());
  EXPECT_NE(Bytes(other, (int64_t)text.size()), Bytes(s, (int64_t)text.size()));
  s.Unscramble(kScriptTextScrambleSeed, 0, s.GetSize());
  EXPECT_EQ(Bytes(s, (int64_t)text.size()), text);
  s.Scramble(7, 5, 1000);  // clamped to the data
  // Unscrambling needs the same seed, offset and length as before; both calls clamp the range
  // alike, from byte 5 to the end of the data.
  s.Unscramble(7, 5, 1000);
  EXPECT_EQ(Bytes(s, (int64_t)text.size()), text);
  s.Scramble(7, -1, 5);  // out of range: nothing
  EXPECT_EQ(Bytes(s, (int64_t)text.size()), text);
  // A seed of 0 must still yield a nonzero key.
  EXPECT_NE(ByteStream_ScrambleKey(0), 0u);
  s.FreeData();
  other.FreeData();
}
