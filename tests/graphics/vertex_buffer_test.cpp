// Vertex formats and vertex buffers through their built-ins on the recording GL: format ids,
// layouts and builder errors; buffer creation, both writer sets and their misuse, submit and
// its splitting at the batch limits, frozen buffers and their GL buffers, and the transfers
// from binary buffers.
#include "graphics/vertex_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer_table.h"
#include "graphics/batch_fixture.h"
#include "graphics/gl/gl_buffer.h"
#include "graphics/vertex_format.h"
#include "support/console_capture.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/object.h"

namespace vertex_buffer_test {

namespace {

// Drives the vertex built-ins by name with real arguments and checks the message raised, the
// result, the bytes held by the CVertexBuffer and the GL calls the fake has logged. A test makes a
// format with Format or Custom, gets a buffer through the writers or from Filled, and submits it
// inside Drawn before it reads DrawCalls. Call leaves the last result in m_Result, which Num and
// the error tables then read. VertexBuffer_SelectWriters takes no buffer: it changes what the
// writer names mean for whatever is called next, so a test that selects the fast set switches back
// before it expects messages again.
constexpr double kNoTexture = -1;
// One whole console line, newline included, because the captured lines are compared for equality.
// It names vertex_texcoord, so a warning from another writer does not match it.
constexpr const char* kOutOfOrder =
    "warning - vertex_texcoord - vertex buffer is being filled out of order, should be filled in same order as "
    "format declaration\n";

// Adds to the batch capture a fresh built-in table, the two sets of vertex built-ins and a hook on
// glBufferData that keeps the uploaded bytes. The fake's own log gives a size and "ptr" for an
// upload, not its contents.
class VertexBuffers : public BatchCaptureTest {
 protected:
  // The base runs first, so the function saved below is the one it leaves in g_GL. The table is
  // emptied before the two registrations so that rows from an earlier test cannot remain.
  void SetUp() override {
    BatchCaptureTest::SetUp();
    BuiltinTable_Free();
    VertexFormat_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
    // The list is static and outlives the fixture object, so uploads of the test before would
    // otherwise be counted here.
    Uploads().clear();
    // Must come before the assignment below. Saved afterwards, the pointer would be
    // CaptureBufferData itself, which would then call itself without end.
    FakeBufferData() = g_GL.BufferData;
    g_GL.BufferData = &CaptureBufferData;
  }
  // The kept result is released first, then buffers, tables and objects, and the base goes last,
  // so the vertex buffers are freed before the base takes its own state down.
  void TearDown() override {
    RValue_Release(&m_Result);
    VertexBuffer_FreeAll();
    Buffer_FreeAll();
    BuiltinTable_Free();
    ObjectTable_FreeAll();
    BatchCaptureTest::TearDown();
  }

  // The message raised, "" for none; the result is kept in m_Result.
  std::string Call(const char* name, std::vector<double> values) {
    // An empty list calls the built-in with no arguments, which is how the tests reach the
    // argument count errors.
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    return CallBuiltinCatching(name, std::move(args), &m_Result);
  }
  // For calls that must succeed: a message fails the test under the built-in's name, but the test
  // runs on. A result that is not a real comes back as -99, which cannot be mistaken for the 0 and
  // -1 that the built-ins answer.
  double Num(const char* name, std::vector<double> values = {}) {
    EXPECT_EQ(Call(name, std::move(values)), "") << name;
    return RValue_Kind(&m_Result) == VALUE_REAL ? m_Result.real : -99;
  }

  // A format of the adders (names less "vertex_format_add_"), ended.
  int32_t Format(std::initializer_list<const char*> adders) {
    // With an empty list this is a begin followed at once by an end, which gives a format without
    // elements and with stride 0.
    Num("vertex_format_begin");
    for (const char* adder : adders) Num(("vertex_format_add_" + std::string(adder)).c_str());
    return (int32_t)Num("vertex_format_end");
  }
  // One element of vertex_format_add_custom.
  int32_t Custom(double type, double usage) {
    // Type picks the data and usage the role. Custom(1, 1) makes a vertex of one four-byte float,
    // and Custom(6, 9) one that vertex_ubyte4 can fill.
    Num("vertex_format_begin");
    Num("vertex_format_add_custom", {type, usage});
    return (int32_t)Num("vertex_format_end");
  }
  // Position, colour and texture coordinate: 20 bytes.
  int32_t Textured() { return Format({"position", "colour", "texcoord"}); }

  // One textured vertex through the writers bound now.
  void TexturedVertex(double b, float x, float y) {
    // Keeps to the order Textured declares, so the checking writers have nothing to warn about and
    // the fast ones, which store in call order, put the bytes at the right offsets.
    Num("vertex_position", {b, x, y});
    Num("vertex_colour", {b, 0x0000FF, 1.0});
    Num("vertex_texcoord", {b, x / 16, y / 16});
  }

  // An ended buffer of count vertices of the format, made without the writers: vertex k
  // starts with the float k.
  static int32_t Filled(int32_t format, int32_t count) {
    // The looked-up format is used without a check, so it must still be registered.
    const int32_t stride = VertexFormat_Find(format)->stride;
    const int32_t id = VertexBuffer_Create((uint32_t)(count * stride));
    CVertexBuffer* vb = VertexBuffer_Get(id);
    // Sets the first four bytes of a vertex and leaves the rest as VertexBuffer_Create made them.
    // A test can then tell from that float which vertex it is looking at.
    for (int32_t k = 0; k < count; ++k) {
      const float x = (float)k;
      memcpy(vb->data + (size_t)k * stride, &x, sizeof x);
    }
    // Stands in for begin, the writers and end: bytes used, whole vertices, and the format that
    // submit reads them by. Without endedFormatId, submit would refuse the buffer as not ended.
    vb->writePos = (uint32_t)(count * stride);
    vb->vertexCount = count;
    vb->endedFormatId = format;
    return id;
  }

  // Covers the log since the last GLFake_Clear, so a test with several submits clears between
  // them.
  static std::vector<std::string> DrawCalls() { return GLFake_Calls("glDrawArrays"); }

  // The bytes of every glBufferData since set-up.
  static std::vector<std::vector<uint8_t>>& Uploads() {
    static std::vector<std::vector<uint8_t>> uploads;
    return uploads;
  }

  // Starts as undefined, a valid value for the release in TearDown even if a test makes no call.
  RValue m_Result = {{0}, 0, VALUE_UNDEFINED};

 private:
  using BufferDataFunction = void(GLAPIENTRY*)(GLenum, GLsizeiptr, const void*, GLenum);
  // Held in a static because a plain GL function pointer carries no fixture object for
  // CaptureBufferData to find it through.
  static BufferDataFunction& FakeBufferData() {
    static BufferDataFunction fake = nullptr;
    return fake;
  }
  // Has to match the GL signature and calling convention to fit in g_GL. It passes the call on, so
  // glBufferData still shows up in the fake's log.
  static void GLAPIENTRY CaptureBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    FakeBufferData()(target, size, data, usage);
    const auto* bytes = (const uint8_t*)data;
    // Copies the bytes during the call, since the caller may change or free them afterwards. data
    // must point at size readable bytes.
    Uploads().emplace_back(bytes, bytes + size);
  }
};

// ---- formats

TEST_F(VertexBuffers, FormatIdsCountUpAndADeletedIdIsNotGivenAgain) {
  const int32_t first = Format({"position"});
  // Just the marker bit is compared, so the test does not depend on how many ids were handed out
  // before.
  EXPECT_EQ(first & kVertexFormatIdBit, kVertexFormatIdBit);
  Num("vertex_format_delete", {(double)first});
  EXPECT_EQ(VertexFormat_Find(first), nullptr);
  // The same layout again, and still a new id. A buffer or script that holds the deleted id finds
  // no format, rather than a different one.
  EXPECT_EQ(Format({"position"}), first + 1);
  Num("vertex_format_delete", {(double)first});  // no longer registered: nothing happens
  Num("vertex_format_delete", {12345});
}

TEST_F(VertexBuffers, ElementsArePackedInTheOrderTheyWereAdded) {
  const CVertexFormat* f = VertexFormat_Find(Textured());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->elementCount, 3);
  // An offset is the sum of the sizes before it: two floats end at 8, the four colour bytes at 12,
  // and two more floats at the stride of 20.
  EXPECT_EQ(f->elements[0].offset, 0);
  EXPECT_EQ(f->elements[1].offset, 8);
  EXPECT_EQ(f->elements[2].offset, 12);
  EXPECT_EQ(f->stride, 20);
  // One bit for each element by its position, so three elements give 1 + 2 + 4 = 7. The usage mask
  // below goes by usage number instead.
  EXPECT_EQ(f->elementMask, 7);
  EXPECT_EQ(f->usageMask, 1 << USAGE_POSITION | 1 << USAGE_COLOUR | 1 << USAGE_TEXCOORD);
  // The GL description: two floats, four normalised bytes, two floats.
  EXPECT_EQ(f->glAttributes[0].components, 2);
  // Normalised bytes reach the shader as 0 to 1 rather than 0 to 255.
  EXPECT_TRUE(f->glAttributes[1].normalised);
  EXPECT_EQ(f->glAttributes[1].glType, (uint32_t)GL_UNSIGNED_BYTE);

  // Custom elements keep the type and usage numbers the script passed. Both types here take four
  // bytes, hence the stride of 8.
  Num("vertex_format_begin");
  Num("vertex_format_add_custom", {5, 6});
  Num("vertex_format_add_custom", {1, 14});
  const CVertexFormat* custom = VertexFormat_Find((int32_t)Num("vertex_format_end"));
  EXPECT_EQ(custom->elements[0].type, 5);
  EXPECT_EQ(custom->elements[0].usage, USAGE_TEXCOORD);
  EXPECT_EQ(custom->elements[1].usage, 14);
  EXPECT_EQ(custom->stride, 8);

  // An end right after a begin registers an empty format.
  const CVertexFormat* empty = VertexFormat_Find(Format({}));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->elementCount, 0);
  EXPECT_EQ(empty->stride, 0);
}

TEST_F(VertexBuffers, TheBuilderRefusesWhatItCannotTrack) {
  EXPECT_EQ(Call("vertex_format_end", {}), "vertex_format_end(): Can't end format, you haven't started one yet.");
  // The name called and the name reported differ for two rows: the color and texcoord spellings
  // share a routine with colour and textcoord, and the message carries that routine's name.
  const struct {
    const char* name;
    const char* routine;
  } adders[] = {
      {"vertex_format_add_position", "vertex_format_add_position"},
      {"vertex_format_add_position_3d", "vertex_format_add_position_3d"},
      {"vertex_format_add_colour", "vertex_format_add_colour"},
      {"vertex_format_add_color", "vertex_format_add_colour"},
      {"vertex_format_add_normal", "vertex_format_add_normal"},
      {"vertex_format_add_textcoord", "vertex_format_add_textcoord"},
      {"vertex_format_add_texcoord", "vertex_format_add_textcoord"},
  };
  for (const auto& a : adders)
    EXPECT_EQ(Call(a.name, {}), std::string(a.routine) + "(): haven't started a new format.");
  EXPECT_EQ(Call("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): haven't started a new format.");

  Num("vertex_format_begin");
  Num("vertex_format_add_position");
  EXPECT_EQ(Call("vertex_format_begin", {}),
            "vertex_format_begin(): Can't start a new format, still creating another one.");
  // The four refused values lie one step outside the limits: types 1 and 6 and usages 1 and 14 are
  // accepted in other tests. A refusal adds no element, as the count of 32 below confirms.
  EXPECT_EQ(Call("vertex_format_add_custom", {0, 1}), "vertex_format_add_custom(): illegal types");
  EXPECT_EQ(Call("vertex_format_add_custom", {7, 1}), "vertex_format_add_custom(): illegal types");
  EXPECT_EQ(Call("vertex_format_add_custom", {1, 0}), "vertex_format_add_custom(): illegal usage");
  EXPECT_EQ(Call("vertex_format_add_custom", {1, 15}), "vertex_format_add_custom(): illegal usage");
  // Starts at 1 because the position is already element 0. With 31 normals the format reaches 32
  // elements, as many as a 32-bit element mask has bits.
  for (int k = 1; k < 32; ++k) Num("vertex_format_add_normal");
  EXPECT_EQ(Call("vertex_format_add_normal", {}), "vertex_format_add_normal(): Too many elements");
  EXPECT_EQ(Call("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): Too many elements");
  const CVertexFormat* f = VertexFormat_Find((int32_t)Num("vertex_format_end"));
  // The first format was kept under construction through the second begin.
  ASSERT_EQ(f->elementCount, 32);
  // Type 2 is the position's two floats. A second begin that had started over would have left a
  // normal in first place.
  EXPECT_EQ(f->elements[0].type, 2);
  // Element 31 takes the top bit, which is the sign bit of an int32_t, hence the cast. With all 32
  // bits set the signed mask reads as -1.
  EXPECT_EQ((uint32_t)f->elements[31].bit, 0x80000000u);
  EXPECT_EQ(f->elementMask, -1);
}

TEST_F(VertexBuffers, AFormatLeftUnderConstructionIsFreedWithTheRegistry) {
  Num("vertex_format_begin");
  Num("vertex_format_add_position");
  VertexFormat_FreeAll();  // the sanitizer build reports the format if it leaks
  // This begin would raise "still creating another one" if freeing the registry had left the old
  // construction marked as open.
  Num("vertex_format_begin");
  Num("vertex_format_end");
}

// ---- buffers and the checking writers

TEST_F(VertexBuffers, CreationSizesAndIdsAsOneTable) {
  const int32_t a = (int32_t)Num("vertex_create_buffer");
  EXPECT_EQ(Num("vertex_get_buffer_size", {(double)a}), 32768);
  // Requests below 256 bytes, negative ones included, are raised to 256. Larger ones are kept
  // exactly, so 1000 stays 1000 and is not rounded up.
  const int32_t b = (int32_t)Num("vertex_create_buffer_ext", {100});
  EXPECT_EQ(Num("vertex_get_buffer_size", {(double)b}), 256);
  EXPECT_EQ(Num("vertex_get_buffer_size", {(double)Num("vertex_create_buffer_ext", {1000})}), 1000);
  EXPECT_EQ(Num("vertex_get_buffer_size", {(double)Num("vertex_create_buffer_ext", {-1})}), 256);
  // Deleting answers -1 on success as well as on failure, so the message is what tells them apart.
  EXPECT_EQ(Num("vertex_delete_buffer", {(double)a}), -1);
  EXPECT_EQ(Num("vertex_create_buffer"), a);  // the lowest empty slot
  EXPECT_EQ(Num("vertex_get_number", {(double)b}), 0);

  // 4294967312 is 2^32 + 16. Cut to 32 bits it would be a harmless 16, so the size has to be
  // checked before it is narrowed.
  const struct {
    const char* name;
    std::vector<double> args;
    const char* raised;
    double result;
  } errors[] = {
      {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count", -1},
      {"vertex_delete_buffer", {99}, "vertex_delete_buffer: Invalid vertex buffer specified", -1},
      {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count", -1},
      {"vertex_get_number", {-1}, "vertex_get_number: specified vertex buffer doesn't exists", 0},
      {"vertex_get_number", {}, "vertex_get_number: Illegal argument count", 0},
      {"vertex_get_buffer_size", {99}, "Vertex Buffer index is out of range", -1},
      {"vertex_begin", {99, (double)Textured()}, "Illegal vertex buffer specified", -99},
      {"vertex_begin", {(double)b, 42}, "Illegal vertex format specified", -99},
      {"vertex_end", {99}, "Illegal vertex buffer specified.", -99},
      {"vertex_create_buffer_ext", {4294967312.0}, "vertex_create_buffer_ext :: vertex buffer of 4294967312 bytes exceeds 1 GiB", -1},
  };
  for (const auto& e : errors) {
    RValue_Release(&m_Result);
    // Planted before the call, so that a row expecting -99 passes when the built-in leaves the
    // result alone. The comparison below gives -99 for a result that is not a real, too.
    RValue_SetReal(&m_Result, -99);
    EXPECT_EQ(Call(e.name, e.args), e.raised);
    EXPECT_EQ(RValue_Kind(&m_Result) == VALUE_REAL ? m_Result.real : -99, e.result) << e.raised;
  }
}

TEST_F(VertexBuffers, ElementsOutOfOrderAreWarnedAboutAndStillCompleteTheVertex) {
  const int32_t b = (int32_t)Num("vertex_create_buffer");
  Num("vertex_begin", {(double)b, (double)Textured()});
  CaptureLog log;
  // One warning comes for each earlier element still unwritten, so writing the third element first
  // gives two.
  Num("vertex_texcoord", {(double)b, 0.25, 0.5});
  EXPECT_EQ(log.lines, (std::vector<std::string>{kOutOfOrder, kOutOfOrder}));  // position and colour missing
  Num("vertex_colour", {(double)b, 0x00FF00, 1.0});
  Num("vertex_position", {(double)b, 3, 4});
  EXPECT_EQ(log.lines.size(), 3u);  // the colour comes after the missing position
  // The vertex counts once its last missing element arrives, whichever one that is.
  EXPECT_EQ(Num("vertex_get_number", {(double)b}), 1);
  const CVertexBuffer* vb = VertexBuffer_Get(b);
  float pos[2], uv[2];
  uint32_t colour;
  memcpy(pos, vb->data, 8);
  memcpy(&colour, vb->data + 8, 4);
  memcpy(uv, vb->data + 12, 8);
  EXPECT_EQ(pos[0], 3.0f);
  EXPECT_EQ(pos[1], 4.0f);
  // The alpha of 1.0 becomes 0xFF in the top byte, above the colour 0x00FF00.
  EXPECT_EQ(colour, 0xFF00FF00u);
  EXPECT_EQ(uv[1], 0.5f);
  // The position went in last but at offset 0, so the write position moves on by the whole stride,
  // not to the end of the latest element.
  EXPECT_EQ(vb->writePos, 20u);
}

TEST_F(VertexBuffers, TheCheckingWritersFindTheirElementOrRefuse) {
  const int32_t b = (int32_t)Num("vertex_create_buffer");
  const double bb = b;
  Num("vertex_begin", {bb, (double)Format({"position", "texcoord", "texcoord"})});
  Num("vertex_position", {bb, 1, 2});
  // A repeated element is refused, not overwritten: the format has a single position and it is
  // already marked as written.
  EXPECT_EQ(Call("vertex_position", {bb, 1, 2}),
            "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
  EXPECT_EQ(Call("vertex_colour", {bb, 0, 1}), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  EXPECT_EQ(Call("vertex_position", {bb, 1}), "VERTEX BUILDER: Illegal argument count");
  EXPECT_EQ(Call("vertex_position", {99, 1, 2}), "VERTEX BUILDER: Illegal vertex buffer specified.");
  // Two texture coordinates take two calls and fill the elements in order.
  Num("vertex_texcoord", {bb, 5, 6});
  EXPECT_EQ(Num("vertex_get_number", {bb}), 0);
  Num("vertex_texcoord", {bb, 7, 8});
  EXPECT_EQ(Num("vertex_get_number", {bb}), 1);
  // Six floats are the 24 bytes of this format's stride, 8 for each of its three elements.
  float v[6];
  memcpy(v, VertexBuffer_Get(b)->data, sizeof v);
  EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 2, 5, 6, 7, 8}));
  // The float writers match by type only: vertex_float2 fills the unwritten position.
  Num("vertex_float2", {bb, 9, 10});
  // Byte 24 is where the second vertex starts.
  memcpy(v, VertexBuffer_Get(b)->data + 24, 8);
  EXPECT_EQ(v[0], 9.0f);
  // Half a vertex cannot be ended.
  EXPECT_EQ(Call("vertex_end", {bb}), "Must finish writing vertex before end.");
  // A refused end keeps the format in place, so the script can still write the missing elements.
  EXPECT_NE(VertexBuffer_Get(b)->formatId, -1);  // still open

  // Before begin, and a format deleted under the writing.
  const int32_t c = (int32_t)Num("vertex_create_buffer");
  EXPECT_EQ(Call("vertex_position", {(double)c, 1, 2}),
            "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  const int32_t doomed = Textured();
  Num("vertex_begin", {(double)c, (double)doomed});
  // The buffer holds the format's id and not its layout, so the deletion is noticed at the next
  // write.
  Num("vertex_format_delete", {(double)doomed});
  EXPECT_EQ(Call("vertex_position", {(double)c, 1, 2}), "VERTEX BUILDER: vertex format invalid\n\n");
  EXPECT_EQ(VertexBuffer_Get(c)->writtenMask, 0);  // errors change nothing
}

TEST_F(VertexBuffers, ColoursBecomeTheBatchColourWord) {
  const int32_t b = (int32_t)Num("vertex_create_buffer");
  const double bb = b;
  Num("vertex_begin", {bb, (double)Format({"colour"})});
  // Alpha is clamped to 0..1 and replaces the top byte of the colour. 1.5 gives 0xFF, and -0.1
  // gives 0x00 even though the colour passed in had 0xFF there.
  Num("vertex_colour", {bb, 0x123456, 1.5});
  Num("vertex_color", {bb, 0xFF123456, -0.1});
  // 0.5 x 255 is 127.5, cut down to 127, which is 0x7F.
  Num("vertex_colour", {bb, 0x123456, 0.5});
  // Here the alpha is part of the value, and red and blue change places: 0x80112233 is stored as
  // 0x80332211.
  Num("vertex_argb", {bb, 0x80112233});
  Num("vertex_end", {bb});
  uint32_t words[4];
  memcpy(words, VertexBuffer_Get(b)->data, sizeof words);
  EXPECT_EQ(words[0], 0xFF123456u);
  EXPECT_EQ(words[1], 0x00123456u);
  EXPECT_EQ(words[2], 0x7F123456u);
  EXPECT_EQ(words[3], 0x80332211u);

  // Beginning again on an ended buffer writes from the start of the block, so the new bytes are
  // read at data[0].
  Num("vertex_begin", {bb, (double)Custom(6, 9)});
  // 258 does not fit a byte and keeps its low eight bits, 2. The arguments land in memory in call
  // order.
  Num("vertex_ubyte4", {bb, 1, 2, 258, 255});
  EXPECT_EQ(std::vector<uint8_t>(VertexBuffer_Get(b)->data, VertexBuffer_Get(b)->data + 4),
            (std::vector<uint8_t>{1, 2, 2, 255}));
}

TEST_F(VertexBuffers, TheBlockGrowsByHalfAndAStride) {
  // 256 bytes hold twelve vertices of 20 bytes (240), and the thirteenth would end at 260.
  const int32_t b = (int32_t)Num("vertex_create_buffer_ext", {256});
  Num("vertex_begin", {(double)b, (double)Textured()});
  for (int k = 0; k < 12; ++k) TexturedVertex(b, (float)k, 0);
  EXPECT_EQ(VertexBuffer_Get(b)->capacity, 256u);  // 240 bytes written
  TexturedVertex(b, 12, 0);  // 260 bytes do not fit
  const CVertexBuffer* vb = VertexBuffer_Get(b);
  // The old size, half of it, and one stride: 404 bytes. The stride term leaves room for one more
  // vertex however small the block was.
  ASSERT_EQ(vb->capacity, 256u + 128u + 20u);
  float x;
  memcpy(&x, vb->data + 12 * 20, 4);
  EXPECT_EQ(x, 12.0f);
  // Byte 403 lies far beyond the 260 bytes written, so its value comes from the growth itself.
  EXPECT_EQ(vb->data[vb->capacity - 1], 0);  // the growth is zero-filled
}

TEST_F(VertexBuffers, EndingTwiceForgetsTheFormatAndSubmitRefuses) {
  const double b = Num("vertex_create_buffer");
  Num("vertex_begin", {b, (double)Textured()});
  TexturedVertex(b, 0, 0);
  Num("vertex_end", {b});
  // The first end turned the open format into the one to read by. The second finds none open and
  // puts -1 in its place.
  Num("vertex_end", {b});
  EXPECT_EQ(VertexBuffer_Get((int32_t)b)->endedFormatId, -1);
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_TRIANGLE_LIST, kNoTexture}),
            "vertex_submit: Must finish with vertex_end() before submitting.");
  EXPECT_EQ(m_Result.real, -1);
  EXPECT_EQ(Call("vertex_submit", {99, PRIM_TRIANGLE_LIST, kNoTexture}),
            "vertex_submit: Illegal vertex buffer specified.");
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_TRIANGLE_LIST}), "vertex_submit: Illegal argument count");

  // Begun again with a narrower format, the buffer no longer has the wide one to be read by.
  Num("vertex_begin", {b, (double)Textured()});
  TexturedVertex(b, 0, 0);
  Num("vertex_end", {b});
  // Three vertices of 4 bytes fill 12 bytes. Read by the 20-byte format of the earlier end they
  // would be taken for 60, so begin has to drop that format.
  Num("vertex_begin", {b, (double)Custom(1, 1)});
  for (int k = 0; k < 3; ++k) Num("vertex_float1", {b, 1});
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_POINT_LIST, kNoTexture}),
            "vertex_submit: Must finish with vertex_end() before submitting.");
}

// ---- the fast writers

TEST_F(VertexBuffers, TheFastWritersStoreInOrderAndIgnoreWritesWithNowhereToGo) {
  const int32_t format = Textured();
  const double b = Num("vertex_create_buffer");
  // From here on the same names reach the writers that raise no messages. Ids that are missing or
  // negative must still not be used to reach a buffer.
  VertexBuffer_SelectWriters(false);
  // Outside begin..end and to a missing buffer: nothing is written anywhere.
  Num("vertex_position", {b, 1, 2});
  Num("vertex_position", {99, 1, 2});
  Num("vertex_position", {-5, 1, 2});
  Num("vertex_freeze", {99});
  Num("vertex_submit", {99, PRIM_TRIANGLE_LIST, kNoTexture});
  EXPECT_EQ(VertexBuffer_Get((int32_t)b)->writePos, 0u);

  Num("vertex_begin", {b, (double)format});
  TexturedVertex(b, 1, 2);
  Num("vertex_position", {b, 3, 4});  // half a vertex ends without complaint
  Num("vertex_end", {b});
  const CVertexBuffer* vb = VertexBuffer_Get((int32_t)b);
  // One vertex of 20 bytes plus a lone position of 8 leaves the write position at 28, but only
  // whole vertices are counted.
  EXPECT_EQ(vb->vertexCount, 1);
  EXPECT_EQ(vb->writePos, 28u);
  EXPECT_EQ(vb->writtenMask, 0);
  VertexBuffer_SelectWriters(true);
  EXPECT_EQ(Call("vertex_position", {b, 1, 2}), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  // Switched back, the checking writers return 0; the fast ones left the result alone.
  Num("vertex_begin", {b, (double)format});
  EXPECT_EQ(Num("vertex_position", {b, 1, 2}), 0);
}

TEST_F(VertexBuffers, FastElementsLargerThanTheFormatsNeverWritePastTheBlock) {
  const double b = Num("vertex_create_buffer_ext", {256});
  Num("vertex_begin", {b, (double)Format({})});  // stride 0, no elements
  VertexBuffer_SelectWriters(false);
  // 40 writes of 16 bytes make 640, more than the 256-byte block, and a stride of 0 gives them no
  // vertex to go into.
  for (int k = 0; k < 40; ++k) Num("vertex_float4", {b, 1, 2, 3, 4});
  Num("vertex_begin", {b, (double)Custom(1, 1)});
  // Sixteen bytes into four-byte vertices: each vertex is cut to its stride.
  for (int k = 0; k < 100; ++k) Num("vertex_float4", {b, (float)k, 0, 0, 0});
  Num("vertex_end", {b});
  VertexBuffer_SelectWriters(true);
  const CVertexBuffer* vb = VertexBuffer_Get((int32_t)b);
  // 100 vertices of 4 bytes are 400, so the block has to grow on the way. Uncut writes would have
  // taken 1600.
  EXPECT_EQ(vb->vertexCount, 100);
  EXPECT_EQ(vb->writePos, 400u);
  float last;
  memcpy(&last, vb->data + 99 * 4, 4);
  EXPECT_EQ(last, 99.0f);
}

// ---- submit

TEST_F(VertexBuffers, LongListsAreSplitAtTheBatchLimitsInWholePrimitives) {
  const int32_t textured = Textured();
  const double list = Filled(textured, 20000);
  // A batch takes 16384 vertices, which is not a multiple of 3, so the first part stops at 5461
  // triangles, or 16383 vertices. The remaining 3617 follow in a second batch, again starting at
  // 0.
  Drawn([&] { Num("vertex_submit", {list, PRIM_TRIANGLE_LIST, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), (GLLog{"glDrawArrays(GL_TRIANGLES, 0, 16383)", "glDrawArrays(GL_TRIANGLES, 0, 3617)"}));
  GLFake_Clear();
  // Neighbouring triangles of a strip share vertices, so a cut would lose some of them. A strip
  // over the limit is left out entirely.
  Drawn([&] { Num("vertex_submit", {list, PRIM_TRIANGLE_STRIP, kNoTexture}); });
  EXPECT_TRUE(DrawCalls().empty());  // a strip cannot be cut
  GLFake_Clear();
  // 16384 is even, so lines fill the batch completely.
  Drawn([&] { Num("vertex_submit", {list, PRIM_LINE_LIST, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), (GLLog{"glDrawArrays(GL_LINES, 0, 16384)", "glDrawArrays(GL_LINES, 0, 3616)"}));

  GLFake_Clear();
  const int32_t wide = Format({"position_3d", "normal", "colour", "texcoord"});
  ASSERT_EQ(VertexFormat_Find(wide)->stride, 36);
  const double whole = Filled(wide, 16383);  // 16383 x 36 bytes, just under the byte limit
  Drawn([&] { Num("vertex_submit", {whole, PRIM_TRIANGLE_STRIP, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), GLLog{"glDrawArrays(GL_TRIANGLE_STRIP, 0, 16383)"});
  // The batch holds the buffer's bytes in one piece.
  float x;
  // Vertex 16382 is the last one. Finding its number at 16382 strides from the start shows that
  // nothing was inserted or dropped before it.
  memcpy(&x, Batch_State().buffer + 16382 * 36, 4);
  EXPECT_EQ(x, 16382.0f);
}

TEST_F(VertexBuffers, SubmitGoesThroughTheTextureHandleCheck) {
  const int32_t format = Textured();
  const double b = Filled(format, 3);
  // 1e12 matches no texture handle and is refused, while -1 is accepted as drawing without a
  // texture.
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_TRIANGLE_LIST, 1e12}), "Illegal texture supplied.");
  EXPECT_EQ(Call("vertex_submit", {b, 0, kNoTexture}), "vertex_submit: Primitive type error.");
  EXPECT_EQ(Call("vertex_submit", {b, 7, kNoTexture}), "vertex_submit: Primitive type error.");
  // The format is looked up at submit, so deleting it afterwards makes even an ended buffer
  // undrawable.
  Num("vertex_format_delete", {(double)format});
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_TRIANGLE_LIST, kNoTexture}), "vertex_submit: vertex format invalid");
  // The fast form ignores what it cannot draw with.
  VertexBuffer_SelectWriters(false);
  const double c = Filled(Textured(), 3);
  const auto d = Drawn([&] {
    Num("vertex_submit", {c, PRIM_TRIANGLE_LIST, 1e12});
    Num("vertex_submit", {c, 9, kNoTexture});
  });
  VertexBuffer_SelectWriters(true);
  // Two submits, one draw: the bad texture handle falls back to no texture, while the unknown
  // primitive type drops its submit.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, nullptr);
}

// ---- frozen buffers

TEST_F(VertexBuffers, AFrozenBufferDrawsFromItsGLBufferAndKeepsItsVertices) {
  const double b = Num("vertex_create_buffer");
  Num("vertex_begin", {b, (double)Textured()});
  for (int k = 0; k < 3; ++k) TexturedVertex(b, (float)k, 1);
  EXPECT_EQ(Call("vertex_freeze", {b}), "vertex_freeze: must end the vertex builder first");
  Num("vertex_end", {b});
  // Copied before the freeze, as the reference for both uploads. Three vertices of 20 bytes are
  // 60.
  const std::vector<uint8_t> vertices(VertexBuffer_Get((int32_t)b)->data, VertexBuffer_Get((int32_t)b)->data + 60);
  GLFake_Clear();
  EXPECT_EQ(Num("vertex_freeze", {b}), -1);
  // The upload covers the 60 bytes in use, not the 32768 the block was created with.
  EXPECT_EQ(GLFake_Calls("glBufferData"), GLLog{"glBufferData(GL_ARRAY_BUFFER, 60, ptr, GL_STATIC_DRAW)"});
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0], vertices);

  // Frozen: only submit and delete take it.
  EXPECT_EQ(Call("vertex_freeze", {b}), "vertex_freeze: Illegal vertex buffer specified.");
  EXPECT_EQ(Call("vertex_begin", {b, (double)Textured()}), "Illegal vertex buffer specified");
  EXPECT_EQ(Call("vertex_end", {b}), "Illegal vertex buffer specified.");
  EXPECT_EQ(Call("vertex_position", {b, 0, 0}), "VERTEX BUILDER: Illegal vertex buffer specified.");
  // The buffer itself is accepted here; it is the fan that a frozen buffer cannot be drawn as.
  EXPECT_EQ(Call("vertex_submit", {b, PRIM_TRIANGLE_FAN, kNoTexture}), "vertex_submit: Primitive type error.");

  GLFake_Clear();
  Drawn([&] { Num("vertex_submit", {b, PRIM_TRIANGLE_LIST, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
  const uint32_t name = *VertexBuffer_Get((int32_t)b)->glBuffer->name;
  // The first bind has to be the buffer's own GL name, so that the draw reads from it.
  EXPECT_EQ(GLFake_Calls("glBindBuffer").front(), "glBindBuffer(GL_ARRAY_BUFFER, " + std::to_string(name) + ")");
  EXPECT_TRUE(GLFake_Calls("glBufferData").empty());  // no copy

  // The GL buffer lost: the next submit makes it again from the real vertices.
  VertexBuffer_ReleaseAllGL();
  EXPECT_EQ(VertexBuffer_Get((int32_t)b)->glBuffer, nullptr);
  GLFake_Clear();
  Drawn([&] { Num("vertex_submit", {b, PRIM_TRIANGLE_LIST, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
  // GLFake_Clear does not touch Uploads, so the one from the freeze is still counted beside the
  // new one.
  ASSERT_EQ(Uploads().size(), 2u);
  EXPECT_EQ(Uploads()[1], vertices);
  GLFake_Clear();
  Num("vertex_delete_buffer", {b});
  EXPECT_EQ(GLFake_Calls("glDeleteBuffers").size(), 1u);
}

// ---- transfers from binary buffers

TEST_F(VertexBuffers, BuffersFromBinaryBuffersTakeTheUsedBytes) {
  const int32_t format = Textured();
  const int32_t source = Buffer_Create(200, BUFFER_FIXED, 1);
  IBuffer* s = Buffer_GetByIndex(source);
  for (int k = 0; k < 50; ++k) s->WriteRaw(BUFFER_U8, (const uint8_t*)"\x01", 1);  // 50 used bytes: 2 vertices
  // Marks the first byte of the second vertex, so a copy that starts at offset 20 can be
  // recognised by its first byte.
  s->m_data[20] = 7;
  const double whole = Num("vertex_create_buffer_from_buffer", {(double)source, (double)format});
  const CVertexBuffer* vb = VertexBuffer_Get((int32_t)whole);
  EXPECT_EQ(vb->capacity, 256u);
  // The 10 bytes after the second vertex are copied too, but make no vertex.
  EXPECT_EQ(vb->writePos, 50u);
  EXPECT_EQ(vb->vertexCount, 2);
  EXPECT_EQ(vb->endedFormatId, format);
  EXPECT_EQ(vb->formatId, -1);
  EXPECT_EQ(vb->data[20], 7);
  // An empty format makes no vertices of the bytes.
  EXPECT_EQ(VertexBuffer_Get((int32_t)Num("vertex_create_buffer_from_buffer", {(double)source, (double)Format({})}))
                ->vertexCount,
            0);

  const double tail = Num("vertex_create_buffer_from_buffer_ext", {(double)source, (double)format, 20, 1});
  vb = VertexBuffer_Get((int32_t)tail);
  // The ranged form allocates exactly stride x count, without the 256-byte minimum seen above.
  EXPECT_EQ(vb->capacity, 20u);
  EXPECT_EQ(vb->vertexCount, 1);
  EXPECT_EQ(vb->data[0], 7);
  Drawn([&] { Num("vertex_submit", {tail, PRIM_POINT_LIST, kNoTexture}); });
  EXPECT_EQ(DrawCalls(), GLLog{"glDrawArrays(GL_POINTS, 0, 1)"});

  const char* ext = "vertex_create_buffer_from_buffer_ext";
  const char* create = "vertex_create_buffer_from_buffer";
  const std::string range = std::string(ext) + ": offset and vertex count pass the end of the buffer";
  // Ranges are measured against the 50 bytes used, not the 200 allocated: offset 30 would be the
  // last to fit one vertex, and 3 vertices would need 60.
  const struct {
    const char* name;
    std::vector<double> args;
    std::string raised;
  } errors[] = {
      {create, {99, (double)format}, std::string(create) + ": specified buffer doesn't exists"},
      {create, {(double)source, 5}, std::string(create) + ": specified vertex format doesn't exist"},
      {create, {(double)source}, std::string(create) + ": Illegal argument count"},
      {ext, {99, (double)format, 0, 1}, std::string(ext) + ": specified buffer doesn't exists"},
      {ext, {(double)source, 5, 0, 1}, std::string(ext) + ": specified vertex format doesn't exist"},
      {ext, {(double)source, (double)format, 0}, std::string(ext) + ": Illegal argument count"},
      {ext, {(double)source, (double)format, 31, 1}, range},  // one byte past the used ones
      {ext, {(double)source, (double)format, 0, 3}, range},
      {ext, {(double)source, (double)format, -1, 1}, range},
      {ext, {(double)source, (double)format, 0, -1}, range},
      {ext, {(double)source, (double)format, 0, 0x7FFFFFFF}, range},  // stride x count past 32 bits
      {ext, {(double)source, (double)format, 4294967296.0 + 20, 1}, range},  // not wrapped onto 20
  };
  for (const auto& e : errors) {
    EXPECT_EQ(Call(e.name, e.args), e.raised);
    EXPECT_EQ(m_Result.real, -1) << e.raised;
  }
}

}  // namespace

}  // namespace vertex_buffer_test
