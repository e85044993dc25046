// Range operations of buffers: digests and Base64 against the RFC vectors, zlib against
// Python's (tests/buffer/data/make_fixtures.py), files, fills, copies and vertex transfers.
#include <cstring>
#include <fstream>
#include <sstream>

#include "buffer_test_support.h"
#include "graphics/vertex_format.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "../support/console_capture.h"
#include "../support/temp_dir.h"

namespace {

#include "data/buffer_fixtures.inc"

namespace buffer_range_test {

// Taking the array by reference makes N part of the type, so the length comes from the fixture
// itself and bytes of value 0 stay in the string. A plain pointer would not bind here.
template <size_t N>
std::string Of(const uint8_t (&bytes)[N]) {
  return std::string((const char*)bytes, N);
}

// A file that can't be opened also comes back as an empty string, so an empty result does not
// prove that the file exists. SaveAndLoadFiles opens its empty file itself for that reason.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(BufferTest, DigestsGiveTheRfcVectors) {
  struct Row {
    const char* text;
    const char* md5;
    const char* sha1;
  };
  const Row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
  };
  int32_t holder = Holding("x");  // empty ranges are asked of a buffer with a block
  for (const Row& row : rows) {
    // The first row has an empty text, so it borrows the buffer holding "x" and asks for 0 bytes
    // of it. The digest must then be that of no input, not that of "x".
    int32_t id = *row.text ? Holding(row.text) : holder;
    int32_t size = (int32_t)strlen(row.text);
    EXPECT_EQ(Text("buffer_md5", {Real(id), Real(0), Real(size)}), row.md5) << row.text;
    EXPECT_EQ(Text("buffer_sha1", {Real(id), Real(0), Real(size)}), row.sha1) << row.text;
  }
  int32_t abc = Holding("abc");
  // A size of -1 runs to the end of the buffer. The result is the CRC-32 register without the
  // usual final inversion: the common value for "abc" is 891568578, and 4294967295 - 891568578 =
  // 3403398717.
  EXPECT_EQ(Num("buffer_crc32", {Real(abc), Real(0), Real(-1)}), 3403398717.0);
  // An empty range leaves the register at its starting value, all 32 bits set. With the final
  // inversion it would be 0.
  EXPECT_EQ(Num("buffer_crc32", {Real(abc), Real(1), Real(0)}), 4294967295.0);
  // Past the end a wrap buffer goes on at 0; other buffers cut the range.
  int32_t wrap = Holding("cab", BUFFER_WRAP);
  // Offset -2 in three bytes comes round to 1, so the range reads "a", "b" and then "c" from index
  // 0. The CRC below starts at 1 directly and covers the same three bytes.
  EXPECT_EQ(Text("buffer_md5", {Real(wrap), Real(-2), Real(3)}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Num("buffer_crc32", {Real(wrap), Real(1), Real(3)}), 3403398717.0);
  int32_t fixed = Holding("xabc");
  // From offset 1 only three of the 100 bytes asked for exist, so the digest is that of "abc".
  EXPECT_EQ(Text("buffer_sha1", {Real(fixed), Real(1), Real(100)}), "a9993e364706816aba3e25717850c26c9cd0d89d");
  double r = 0;
  // The refusal is silent: no message is raised, and the result is left undefined, which the
  // helper reports as -99.
  EXPECT_EQ(Raise("buffer_md5", {Real(Buffer_Create(0, BUFFER_GROW, 1)), Real(0), Real(-1)}, &r), "");
  EXPECT_EQ(r, -99);  // a buffer of size 0 has no digest
}

TEST_F(BufferTest, Base64BothWays) {
  // The lengths 1 to 6 go twice through the three remainders of a division by 3, so two, one and
  // no padding signs are each met twice.
  const char* const rows[][2] = {{"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
                                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& row : rows) {
    int32_t id = Holding(row[0], BUFFER_GROW);
    EXPECT_EQ(Text("buffer_base64_encode", {Real(id), Real(0), Real(-1)}), row[1]);
    int32_t back = (int32_t)Num("buffer_base64_decode", {Str(row[1])});
    // Decoding without a target makes a new buffer that holds exactly the decoded bytes, padding
    // left out, and is of the grow kind.
    EXPECT_EQ(Bytes(back), row[0]);
    EXPECT_EQ(Num("buffer_get_type", {Real(back)}), BUFFER_GROW);
  }
  // Nothing has been written to these 8 bytes, so the whole range encodes to an empty text and not
  // to the code of eight zeros.
  EXPECT_EQ(Text("buffer_base64_encode", {Real(Buffer_Create(8, BUFFER_GROW, 1)), Real(0), Real(-1)}), "");
  // Counted before the call, so that a decode answering -1 can be shown to leave no buffer behind
  // in the table.
  int live = Buffer_CountLive();
  EXPECT_EQ(Num("buffer_base64_decode", {Str("")}), -1);
  EXPECT_EQ(Buffer_CountLive(), live);
  // Into an existing fixed buffer at an offset, cut at its end.
  int32_t fixed = Holding("........");
  // The text decodes to the six bytes "foobar", but from offset 4 only four places are left in the
  // eight. "foob" is stored, the rest is dropped, and the four dots before the offset stay as they
  // were.
  Num("buffer_base64_decode_ext", {Real(fixed), Str("Zm9vYmFy"), Real(4)});
  EXPECT_EQ(Bytes(fixed), "....foob");
}

TEST_F(BufferTest, CompressMatchesPythonsZlib) {
  int32_t source = Holding(Of(kZlibInput), BUFFER_FIXED, 4);
  Buffer_GetByIndex(source)->m_usedSize = (int32_t)sizeof kZlibInput;
  int32_t packed = (int32_t)Num("buffer_compress", {Real(source), Real(0), Real(-1)});
  // The packed bytes themselves are compared, not just the round trip. Another compression level
  // or another deflate implementation could fail here although its stream still unpacks to the
  // same input.
  EXPECT_EQ(Bytes(packed), Of(kZlibDefault));
  IBuffer* p = Buffer_GetByIndex(packed);
  // The kind and the alignment of 4 are those the source was created with. The used size equals
  // the full size, so the new buffer counts as completely filled.
  EXPECT_EQ(p->m_kind, BUFFER_FIXED);
  EXPECT_EQ(p->m_alignment, 4);
  EXPECT_EQ(p->m_usedSize, p->m_size);
  int32_t back = (int32_t)Num("buffer_decompress", {Real(packed)});
  EXPECT_EQ(Bytes(back), Of(kZlibInput));
  EXPECT_EQ(Buffer_GetByIndex(back)->m_kind, BUFFER_FIXED);
  const std::string levels[] = {Of(kZlibLevel0), Of(kZlibLevel1), Of(kZlibLevel2), Of(kZlibLevel3),
                                Of(kZlibLevel4), Of(kZlibLevel5), Of(kZlibLevel6), Of(kZlibLevel7),
                                Of(kZlibLevel8), Of(kZlibLevel9)};
  // The level matters only when packing. All ten streams hold the same input, so each must unpack
  // to the same bytes, including level 0, which stores them without compressing.
  for (const std::string& level : levels) {
    int32_t id = Holding(level);
    EXPECT_EQ(Bytes((int32_t)Num("buffer_decompress", {Real(id)})), Of(kZlibInput));
  }
  // A fast source gives a fast buffer positioned at its end.
  int32_t fast = Buffer_CreateFromMemory((uint8_t*)kZlibDefault, (int32_t)sizeof kZlibDefault, false, BUFFER_FAST, 1);
  int32_t fromFast = (int32_t)Num("buffer_decompress", {Real(fast)});
  EXPECT_EQ(Buffer_GetByIndex(fromFast)->m_position, (int32_t)sizeof kZlibInput);
}

TEST_F(BufferTest, DecompressRefusesOtherStreams) {
  CaptureLog log;
  // None of the three begins with a zlib header: the first has no header at all, the second has
  // that of gzip, and the third is plain text. A decoder that detects formats by itself would
  // accept the gzip stream and break this test.
  for (const std::string& stream : {Of(kRawDeflate), Of(kGzip), std::string("not zlib at all")}) {
    EXPECT_EQ(Num("buffer_decompress", {Real(Holding(stream))}), -1);
  }
  // Each refused stream logs exactly one line. ASSERT is needed here because the next line indexes
  // the list, and an EXPECT would go on into an empty one.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "inflate failed with error:-3 incorrect header check\n");
  // A truncated stream, an empty buffer and an empty compress range make nothing.
  std::string cut = Of(kZlibDefault).substr(0, 40);
  // The first 40 bytes lack the end of the stream, so the call must answer -1 and not hand out the
  // part it could unpack. The log is still being captured, but its lines are no longer checked.
  EXPECT_EQ(Num("buffer_decompress", {Real(Holding(cut))}), -1);
  EXPECT_EQ(Num("buffer_decompress", {Real(Buffer_Create(4, BUFFER_GROW, 1))}), -1);
  // The buffer has 4 bytes of room but nothing written to it, so the range up to the end is empty
  // and there is nothing to compress.
  EXPECT_EQ(Num("buffer_compress", {Real(Buffer_Create(4, BUFFER_GROW, 1)), Real(0), Real(-1)}), -1);
}

TEST_F(BufferTest, InflateStopsAtItsLimit) {
  // 1 MB of zeros in about a kilobyte: the limit, not the claim, decides what is made.
  std::string zeros(1 << 20, '\0');
  int32_t source = Holding(zeros, BUFFER_GROW);
  Buffer_GetByIndex(source)->m_usedSize = 1 << 20;
  int32_t length = 0;
  // The method is called directly and not through the built-in, so it returns a raw block with its
  // length. That block belongs to this test, which frees it at the end.
  uint8_t* packed = Buffer_GetByIndex(source)->Compress(0, -1, &length);
  ASSERT_NE(packed, nullptr);
  CaptureLog log;
  // Starts at -1 so that the 0 expected after the failure must have been written by Buffer_Inflate
  // itself.
  int32_t out = -1;
  // The limit is 524288 bytes, half of what the stream holds. Passing it returns no block at all,
  // so there is no partial output to free.
  EXPECT_EQ(Buffer_Inflate(packed, length, 1 << 19, &out), nullptr);
  EXPECT_EQ(out, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "inflate stopped: the output would pass 524288 bytes\n");
  // A limit equal to the output is enough: 1048576 bytes fit into a limit of 1048576. Only a
  // further byte would be refused.
  uint8_t* whole = Buffer_Inflate(packed, length, 1 << 20, &out);
  EXPECT_EQ(out, 1 << 20);
  MemoryManager::Free(whole);
  MemoryManager::Free(packed);
}

TEST_F(BufferTest, FillCases) {
  struct Row {
    int32_t alignment, offset, size, type;
    double value;
    const char* expect;  // ten bytes as hex
  };
  // Elements start at multiples of the alignment, and every byte of the range that no whole
  // element covers becomes 0. In the first row two 4-byte elements take bytes 0 to 7 and the last
  // two bytes are zeroed. With alignment 8 the second element would need bytes 8 to 11, so bytes 4
  // to 9 become 0. In the third row, byte 0 lies before the range and stays ff, bytes 1 to 3 are
  // the gap, and elements stand at 4 and 8.
  const Row rows[] = {
      {1, 0, 10, BUFFER_U32, 0x04030201, "01020304010203040000"},
      {8, 0, 10, BUFFER_U32, 0x04030201, "01020304000000000000"},
      {4, 1, 9, BUFFER_U16, 0x0201, "ff000000010200000102"},  // starts with a gap to 4
      {1, 2, -1, BUFFER_U8, 7, "ffff0707070707070707"},
      {1, 8, 5, BUFFER_S16, -1, "ffffffffffffffffffff"},  // cut at the end: one element
      {1, 10, 3, BUFFER_U8, 0, "ffffffffffffffffffff"},   // offset past the end: nothing
  };
  for (const Row& row : rows) {
    // Every buffer starts with all bytes at ff, so a byte the fill did not touch can be told from
    // one it set to 0.
    int32_t id = Holding(std::string(10, '\xff'), BUFFER_FIXED, row.alignment);
    // The built-in takes the type and the value between the offset and the size, unlike the order
    // of the fields in Row.
    Num("buffer_fill", {Real(id), Real(row.offset), Real(row.type), Real(row.value), Real(row.size)});
    std::string hex;
    for (unsigned char c : Bytes(id)) {
      char two[3];
      snprintf(two, 3, "%02x", c);
      hex += two;
    }
    EXPECT_EQ(hex, row.expect) << row.alignment << " " << row.offset;
  }
  // A wrap buffer runs on at 0; an empty text fills nothing.
  int32_t wrap = Holding("......", BUFFER_WRAP);
  // Six bytes from offset 4 are three copies of "ab": the first lands at 4 and 5, the next at 0
  // and 1, the last at 2 and 3.
  Num("buffer_fill", {Real(wrap), Real(4), Real(BUFFER_TEXT), Str("ab"), Real(6)});
  EXPECT_EQ(Bytes(wrap), "abab" "ab");
  Num("buffer_fill", {Real(wrap), Real(0), Real(BUFFER_TEXT), Str(""), Real(-1)});
  EXPECT_EQ(Bytes(wrap), "ababab");
}

TEST_F(BufferTest, CopiesWrapAndGrow) {
  // Byte k holds the value k, so each copied byte shows where it came from; \10 and \11 are octal
  // for 8 and 9. The length is given because the data starts with a 0, which would otherwise end
  // the string.
  int32_t src = Holding(std::string("\0\1\2\3\4\5\6\7\10\11", 10), BUFFER_WRAP);
  int32_t dst = Holding("----", BUFFER_WRAP);
  IBuffer* s = Buffer_GetByIndex(src);
  // Ten bytes go into four places starting at 1, so byte k lands at (1 + k) % 4 and later bytes
  // overwrite earlier ones. Place 0 receives 3 and then 7, and place 1 ends with 8. The result is
  // the place where the next byte would go: 11 % 4 = 3.
  EXPECT_EQ(IBuffer_CopyFromMemory(Buffer_GetByIndex(dst), s->m_data, 10, 0, 10, 1, false, true, true), 3);
  EXPECT_EQ(Bytes(dst), std::string("\7\10\11\6", 4));
  // Through the built-in, source offset wrapping too: 8, 9, 0 land at 2, 3, 0.
  Num("buffer_copy", {Real(src), Real(18), Real(3), Real(dst), Real(-2)});
  // Place 1 was not written this time and still has the 8 from the copy before.
  EXPECT_EQ(Bytes(dst), std::string("\0\10\10\11", 4));
  // A grow destination grows to exactly what is needed; a fixed one is cut.
  int32_t grow = Buffer_Create(2, BUFFER_GROW, 1);
  Num("buffer_copy", {Real(src), Real(4), Real(3), Real(grow), Real(5)});
  // Offset 5 plus three bytes makes a size of 8. Places 0 to 4, which the copy skipped, read as
  // zeros.
  EXPECT_EQ(Bytes(grow), std::string("\0\0\0\0\0\4\5\6", 8));
  EXPECT_EQ(Buffer_GetByIndex(grow)->m_usedSize, 8);
  int32_t fixed = Holding("xyz");
  Num("buffer_copy", {Real(src), Real(0), Real(10), Real(fixed), Real(1)});
  EXPECT_EQ(Bytes(fixed), std::string("x\0\1", 3));
  uint8_t plain[3] = {9, 9, 9};
  // Byte 9 of the source goes to place 2, then both sides wrap and byte 0 goes to place 0. The
  // next place is (2 + 2) % 3 = 1.
  EXPECT_EQ(CopyMemoryWrapped(plain, 3, s->m_data, 10, 9, 2, 2, true, true), 1);
  EXPECT_EQ(plain[2], 9);
  EXPECT_EQ(plain[0], 0);
  // Offset 3 is already the end of the three bytes, and without wrapping no byte can be placed,
  // which gives -1.
  EXPECT_EQ(CopyMemoryWrapped(plain, 3, s->m_data, 10, 0, 2, 3, false, false), -1);
}

TEST_F(BufferTest, SaveAndLoadFiles) {
  TestSupport::SaveAreaScope area;
  // The typed values of make_fixtures.py, as Python's struct writes them.
  int32_t row = (int32_t)Num("buffer_create", {Real(1), Real(BUFFER_GROW), Real(1)});
  // The order and types must stay in step with the fixture kStructRow, since the saved file is
  // compared with it byte for byte. The offsets used further down rest on this order too.
  const struct {
    int32_t type;
    RValue value;
  } values[] = {{BUFFER_U8, Real(200)},      {BUFFER_S8, Real(-5)},       {BUFFER_U16, Real(65000)},
                {BUFFER_S16, Real(-300)},    {BUFFER_U32, Real(4e9)},     {BUFFER_S32, Real(-123456)},
                {BUFFER_F16, Real(1.5)},     {BUFFER_F32, Real(0.1)},     {BUFFER_F64, Real(-2.25)},
                {BUFFER_BOOL, Real(1)},      {BUFFER_STRING, Str("hi")},  {BUFFER_U64, Real(1099511627783.0)},
                {BUFFER_TEXT, Str("end")}};
  // With an alignment of 1 the values follow each other without padding, and the buffer grows from
  // its single byte as they arrive. Each write answers 0 for success.
  for (const auto& v : values) EXPECT_EQ(Num("buffer_write", {Real(row), Real(v.type), v.value}), 0);
  EXPECT_EQ(Num("buffer_save", {Real(row), Str("Typed.bin")}), 0);
  // The file was saved as "Typed.bin" but is read in lower case: the save lowers the name, which
  // matters where file names are case-sensitive.
  std::string saved = ReadFile(std::string(GetSavePrePend()) + "typed.bin");
  EXPECT_EQ(saved, Of(kStructRow));
  // Back into a new buffer of exactly the file's length.
  int32_t loaded = (int32_t)Num("buffer_load", {Str("typed.bin")});
  EXPECT_EQ(Bytes(loaded), saved);
  EXPECT_EQ(Buffer_GetByIndex(loaded)->m_usedSize, (int32_t)saved.size());
  // Part of it into a fixed buffer at an offset; an offset past the used bytes is clamped.
  int32_t part = Holding("......");
  // The values before the bool take 28 bytes, so the three bytes from file offset 28 are the
  // bool's 1 and the "hi" of the string. They go to offset 2 of the buffer, and the dots around
  // them stay.
  Num("buffer_load_partial", {Real(part), Str("typed.bin"), Real(28), Real(3), Real(2)});
  EXPECT_EQ(Bytes(part), std::string("..\1hi.", 6));
  // The offset of 100 is pulled back to 5, the last byte, and not to the end. The size of 5 is
  // then cut to 1, so the file holds a single dot.
  Num("buffer_save_ext", {Real(part), Str("tail.bin"), Real(100), Real(5)});
  EXPECT_EQ(ReadFile(std::string(GetSavePrePend()) + "tail.bin"), ".");
  // An empty buffer writes an empty file; a missing file gives -1 and a line.
  Num("buffer_save", {Real(Buffer_Create(0, BUFFER_GROW, 1)), Str("empty.bin")});
  // Opened at its end, so the position is the length. ReadFile could not tell an empty file from a
  // missing one.
  std::ifstream empty(std::string(GetSavePrePend()) + "empty.bin", std::ios::binary | std::ios::ate);
  ASSERT_TRUE(empty.good());
  EXPECT_EQ((int)empty.tellg(), 0);
  CaptureLog log;
  int live = Buffer_CountLive();
  EXPECT_EQ(Num("buffer_load", {Str("missing.bin")}), -1);
  EXPECT_EQ(Num("buffer_load", {Str("http://example.invalid/x")}), -1);
  EXPECT_EQ(Buffer_CountLive(), live);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n");
}

// A vertex buffer of eight 12-byte vertices (three floats) whose bytes count up from 0.
struct Vertices {
  CVertexFormat* format = new CVertexFormat;
  int32_t id;
  // The format needs its element before it is registered, and its id is read only after that. The
  // fields are set by hand as if eight vertices had been written and ended, because the transfers
  // check the count and the format id. With 96 bytes no value repeats, so each byte equals its own
  // offset.
  Vertices() {
    format->AddElement(3, USAGE_POSITION, 1);
    VertexFormat_Register(format);
    id = VertexBuffer_Create(8 * 12);
    CVertexBuffer* vb = VertexBuffer_Get(id);
    vb->vertexCount = 8;
    vb->writePos = 8 * 12;
    for (int k = 0; k < 8 * 12; ++k) vb->data[k] = (uint8_t)k;
    vb->endedFormatId = format->id;
  }
  // The format is deleted through a raw pointer, so an object of this type must not be copied.
  ~Vertices() { VertexFormat_Delete(format); }
  CVertexBuffer* Get() const { return VertexBuffer_Get(id); }
};

TEST_F(BufferTest, VertexTransfers) {
  Vertices v;
  int32_t all = (int32_t)Num("buffer_create_from_vertex_buffer", {Real(v.id), Real(BUFFER_FIXED), Real(4)});
  EXPECT_EQ(Bytes(all), std::string((const char*)v.Get()->data, 96));
  // Of the 100 vertices asked for from vertex 5, only 5, 6 and 7 exist. That is 36 bytes starting
  // at byte 5 * 12 = 60.
  int32_t tail = (int32_t)Num("buffer_create_from_vertex_buffer_ext",
                              {Real(v.id), Real(BUFFER_GROW), Real(1), Real(5), Real(100)});
  EXPECT_EQ(Bytes(tail), std::string((const char*)v.Get()->data + 60, 36));
  int32_t dst = Buffer_Create(4, BUFFER_GROW, 1);
  // Vertices 6 and 7 are left of the nine, 24 bytes from byte 72. Placed at offset 2 they need 26
  // bytes, so the 4-byte buffer grows, and its first two bytes stay 0.
  Num("buffer_copy_from_vertex_buffer", {Real(v.id), Real(6), Real(9), Real(dst), Real(2)});
  EXPECT_EQ(Bytes(dst), std::string(2, '\0') + std::string((const char*)v.Get()->data + 72, 24));
}

TEST_F(BufferTest, VertexTransferChecksInOrder) {
  Vertices v;
  // Each of the following objects breaks a single condition, while v passes all of them and serves
  // the rows whose other arguments are wrong.
  Vertices frozen;
  frozen.Get()->frozen = true;
  Vertices empty;
  empty.Get()->vertexCount = 0;
  Vertices lost;
  lost.Get()->endedFormatId = 0x7777;  // no such format
  int32_t dst = Buffer_Create(4, BUFFER_GROW, 1);
  const char* const create = "buffer_create_from_vertex_buffer";
  const char* const ext = "buffer_create_from_vertex_buffer_ext";
  const char* const copy = "buffer_copy_from_vertex_buffer";
  struct Row {
    const char* name;
    std::vector<RValue> args;
    std::string raised;
  };
  auto Id = [](int32_t vb) { return Real(vb); };
  // Many rows are wrong in more than one way, and the message shows which check comes first. The
  // first row has an unknown vertex buffer and also an alignment of 0, yet the vertex buffer is
  // reported. Swapping two checks in a built-in can therefore fail a row even though the call is
  // still refused.
  const Row rows[] = {
      {create, {Real(99), Real(0), Real(0)}, "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
      {create, {Id(frozen.id), Real(0), Real(0)}, "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
      {create, {Id(empty.id), Real(0), Real(0)}, "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
      {create, {Id(v.id), Real(0), Real(0)}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
      {create, {Id(lost.id), Real(0), Real(1)}, "buffer_create_from_vertex_buffer: vertex format is invalid."},
      {create, {Id(v.id), Real(9), Real(1)}, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
      {ext, {Real(-1), Real(0), Real(0), Real(0), Real(0)}, "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
      {ext, {Id(frozen.id), Real(0), Real(0), Real(0), Real(0)}, "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
      {ext, {Id(empty.id), Real(0), Real(0), Real(0), Real(0)}, "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
      {ext, {Id(v.id), Real(0), Real(2000), Real(0), Real(0)}, "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
      {ext, {Id(v.id), Real(0), Real(1), Real(0), Real(0)}, "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
      {ext, {Id(v.id), Real(0), Real(1), Real(8), Real(1)}, "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
      {ext, {Id(lost.id), Real(0), Real(1), Real(0), Real(1)}, "buffer_create_from_vertex_buffer_ext: vertex format is invalid."},
      {copy, {Real(99), Real(0), Real(1), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
      {copy, {Id(frozen.id), Real(0), Real(1), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
      {copy, {Id(empty.id), Real(0), Real(1), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
      {copy, {Id(v.id), Real(0), Real(0), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
      {copy, {Id(v.id), Real(-1), Real(1), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
      {copy, {Id(lost.id), Real(0), Real(1), Real(dst), Real(0)}, "buffer_copy_from_vertex_buffer: vertex format is invalid."},
      {copy, {Id(v.id), Real(0), Real(1), Real(55), Real(0)}, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
  };
  for (const Row& row : rows) {
    double result = 0;
    EXPECT_EQ(Raise(row.name, row.args, &result), row.raised);
    // This compares pointers, not texts. It works because the rows use the variable copy itself; a
    // row that spelled the name out could miss the match. The copying built-in leaves its result
    // undefined, while the two creating ones answer -1.
    EXPECT_EQ(result, row.name == copy ? -99 : -1) << row.raised;
  }
  // Only dst is alive, so no refused creation left a buffer in the table.
  EXPECT_EQ(Buffer_CountLive(), 1);
}

}  // namespace

}  // namespace buffer_range_test
