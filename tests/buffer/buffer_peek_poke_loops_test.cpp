// buffer_peek and buffer_poke called by scripts, on the pre-decoded loop (which takes their
// direct forms when the arguments allow) and on the debug loop (the call every time): each
// number type at the last bytes, misaligned, one past the end, through a wrap buffer and in a
// fast buffer gives the same value and kind, and stores the same bytes, on both loops; so do
// the arithmetic and comparisons of the int32 values the reads give, and the errors of
// arguments the direct forms leave to the call.
#include <cinttypes>
#include <cstdio>

#include "buffer/buffer_table.h"
#include "graphics/buffer_graphics_builtins.h"
#include "../vm/vm_test_support.h"

namespace {

// Bytes of the peeked buffers: 01 80 FF 7F 00 00 80 3F 00 C0.
const uint8_t kPeekedBytes[] = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0xC0};

class BufferLoopsTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    int32_t id;
    if (!FunctionId_FromName("buffer_create", &id)) Buffer_RegisterBuiltins();
    Buffer_FreeAll();
  }
  void TearDown() override {
    Buffer_FreeAll();
    VMTest::TearDown();
  }

  // A buffer of the kind holding kPeekedBytes (or zeros), its id in global name.
  void MakeBuffer(const char* name, int32_t kind, bool zeros = false) {
    int32_t id = Buffer_Create((int32_t)sizeof kPeekedBytes, kind, 1);
    IBuffer* b = Buffer_GetByIndex(id);
    if (!zeros) memcpy(b->m_data, kPeekedBytes, sizeof kPeekedBytes);
    RValue v;
    RValue_SetReal(&v, id);
    SetGlobal(name, v);
  }

  static std::string Describe(const RValue* v) {
    char text[64];
    switch (RValue_Kind(v)) {
      case VALUE_REAL: snprintf(text, sizeof text, "real %.17g", v->real); return text;
      case VALUE_INT32: return "int32 " + std::to_string(v->v32);
      case VALUE_INT64: snprintf(text, sizeof text, "int64 %" PRId64, v->v64); return text;
      case VALUE_BOOL: return v->real ? "bool true" : "bool false";
      case VALUE_UNDEFINED: return "undefined";
      default: return "kind " + std::to_string(RValue_Kind(v));
    }
  }

  // The bytes of the buffer global name holds, in hex, and its used size.
  std::string Bytes(const char* name) {
    IBuffer* b = Buffer_GetByIndex((int32_t)GlobalReal(name));
    if (!b) return "<none>";
    std::string out;
    char hex[4];
    for (int32_t i = 0; i < b->m_size; ++i) {
      snprintf(hex, sizeof hex, "%02X ", b->m_data[i]);
      out += hex;
    }
    return out + "used " + std::to_string(b->m_usedSize);
  }

  // Each case on both loops, from fresh buffers.
  template <typename Fresh, typename Outcome>
  void OnBothLoops(const std::vector<std::pair<std::string, std::string>>& cases, Fresh fresh, Outcome outcome) {
    VMTest::OnBothLoops(
        cases,
        [&] {
          Buffer_FreeAll();
          fresh();
        },
        outcome);
  }
};

// global.r = buffer_peek(global.<buffer>, offset, type), each argument a real
std::string PeekCode(const char* buffer, int64_t offset, int32_t type) {
  return "push.i " + std::to_string(type) + "\nconv.i.v\npush.d " + std::to_string(offset) + "\nconv.d.v\npush.v global." +
         buffer + "\ncall buffer_peek 3\npop.v.v global.r\n";
}

TEST_F(BufferLoopsTest, PeeksOfEachTypeAtTheEdgesGiveTheSameValueOnBothLoops) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {PeekCode("f", 9, BUFFER_U8), "int32 192"},  // the last byte
      {PeekCode("f", 9, BUFFER_S8), "int32 -64"},
      {PeekCode("f", 9, BUFFER_BOOL), "int32 192"},
      {PeekCode("f", 8, BUFFER_U16), "int32 49152"},  // the last two bytes
      {PeekCode("f", 9, BUFFER_U16), "undefined"},    // one byte short
      {PeekCode("f", 1, BUFFER_S16), "int32 -128"},   // misaligned
      {PeekCode("f", 6, BUFFER_U32), "int64 3221241728"},
      {PeekCode("f", 7, BUFFER_U32), "undefined"},
      {PeekCode("f", 3, BUFFER_S32), "int32 -2147483521"},
      {PeekCode("f", 8, BUFFER_F16), "real -2"},
      {PeekCode("f", 4, BUFFER_F32), "real 1"},
      {PeekCode("f", 6, BUFFER_F32), "real -2.003875732421875"},
      {PeekCode("f", 2, BUFFER_F64), "real -2.0310058593895515"},
      {PeekCode("f", 3, BUFFER_F64), "undefined"},
      {PeekCode("f", 2, BUFFER_U64), "int64 -4611616199438991361"},
      {PeekCode("f", -1, BUFFER_U16), "undefined"},
      {PeekCode("f", 10, BUFFER_U8), "undefined"},
      {PeekCode("f", 0, 99), "real 0"},  // no such type
      {PeekCode("g", 8, BUFFER_U16), "int32 49152"},
      {PeekCode("g", 9, BUFFER_U16), "undefined"},
      {PeekCode("w", 9, BUFFER_U16), "int32 448"},  // a wrap buffer reads the last byte and the first
      {PeekCode("w", 18, BUFFER_U32), "int64 2147598336"},
      {PeekCode("w", 8, BUFFER_F32), "real -1.6071211827648462e-40"},
      {PeekCode("w", 10, BUFFER_U8), "int32 1"},
      {PeekCode("x", 9, BUFFER_U8), "real 192"},  // a fast buffer: bytes only, as reals
      {PeekCode("x", 0, BUFFER_U16), "real 0"},
      {PeekCode("x", 10, BUFFER_U8), "real 0"},
      // arguments the direct form leaves to the call
      {"push.i 3\nconv.i.v\npush.v global.i8\npush.v global.f\ncall buffer_peek 3\npop.v.v global.r\n", "int32 49152"},
      {PeekCode("bad", 0, BUFFER_U16), "Illegal Buffer Index 99"},
      {PeekCode("f", 4294967304, BUFFER_U16), "buffer_peek: Illegal offset 4294967304"},
  };
  OnBothLoops(
      cases,
      [&] {
        MakeBuffer("f", BUFFER_FIXED);
        MakeBuffer("g", BUFFER_GROW);
        MakeBuffer("w", BUFFER_WRAP);
        MakeBuffer("x", BUFFER_FAST);
        RValue v;
        RValue_SetInt32(&v, 8);
        SetGlobal("i8", v);
        RValue_SetReal(&v, 99);
        SetGlobal("bad", v);
        RValue_SetReal(&v, -999);
        SetGlobal("r", v);
      },
      [&] { return Describe(Global("r")); });
}

// buffer_poke(global.<buffer>, offset, type, <the value pushed>)
std::string PokeCode(const char* buffer, int64_t offset, int32_t type, const std::string& value) {
  return value + "push.i " + std::to_string(type) + "\nconv.i.v\npush.d " + std::to_string(offset) + "\nconv.d.v\npush.v global." +
         buffer + "\ncall buffer_poke 4\npopz.v\n";
}

std::string RealPush(const char* d) { return std::string("push.d ") + d + "\nconv.d.v\n"; }

TEST_F(BufferLoopsTest, PokesOfEachTypeAtTheEdgesStoreTheSameBytesOnBothLoops) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {PokeCode("f", 8, BUFFER_U16, RealPush("65537")), "00 00 00 00 00 00 00 00 01 00 used 10"},
      {PokeCode("f", 9, BUFFER_U16, RealPush("1")), "00 00 00 00 00 00 00 00 00 00 used 0"},  // does not fit
      {PokeCode("f", 1, BUFFER_S16, RealPush("-2")), "00 FE FF 00 00 00 00 00 00 00 used 3"},
      {PokeCode("f", 6, BUFFER_U32, RealPush("-1")), "00 00 00 00 00 00 FF FF FF FF used 10"},
      {PokeCode("f", 3, BUFFER_S32, RealPush("305419896")), "00 00 00 78 56 34 12 00 00 00 used 7"},
      {PokeCode("f", 6, BUFFER_F32, RealPush("1.5")), "00 00 00 00 00 00 00 00 C0 3F used 10"},
      {PokeCode("f", 2, BUFFER_F64, RealPush("-2.5")), "00 00 00 00 00 00 00 00 04 C0 used 10"},
      {PokeCode("f", 3, BUFFER_F64, RealPush("1")), "00 00 00 00 00 00 00 00 00 00 used 0"},
      {PokeCode("f", 8, BUFFER_F16, RealPush("65504")), "00 00 00 00 00 00 00 00 FF 7B used 10"},
      {PokeCode("f", 9, BUFFER_U8, RealPush("300")), "00 00 00 00 00 00 00 00 00 2C used 10"},
      {PokeCode("f", -1, BUFFER_U8, RealPush("1")), "00 00 00 00 00 00 00 00 00 00 used 0"},
      {PokeCode("f", 8, BUFFER_U16, "push.v global.i7\n"), "00 00 00 00 00 00 00 00 07 00 used 10"},  // an int32 value
      {PokeCode("g", 9, BUFFER_U16, RealPush("1")), "00 00 00 00 00 00 00 00 00 00 used 0"},  // a poke never grows
      {PokeCode("f", 8, BUFFER_TEXT, RealPush("7")), "00 00 00 00 00 00 00 00 37 00 used 9"},   // a number as text
      {PokeCode("w", 8, BUFFER_U32, RealPush("287454020")), "22 11 00 00 00 00 00 00 44 33 used 10"},
      {PokeCode("x", 9, BUFFER_U8, RealPush("255")), "00 00 00 00 00 00 00 00 00 FF used 10"},
      {PokeCode("x", 0, BUFFER_U16, RealPush("255")), "00 00 00 00 00 00 00 00 00 00 used 0"},
      {PokeCode("bad", 0, BUFFER_U8, RealPush("1")), "Illegal Buffer Index 99"},
      {PokeCode("f", 0, BUFFER_U16, "push.v global.nothing\n"),
       "buffer_poke argument 1 incorrect type (undefined) expecting a Number (KXGU32)"},
  };
  OnBothLoops(
      cases,
      [&] {
        MakeBuffer("f", BUFFER_FIXED, true);
        MakeBuffer("g", BUFFER_GROW, true);
        MakeBuffer("w", BUFFER_WRAP, true);
        MakeBuffer("x", BUFFER_FAST, true);
        RValue v;
        RValue_SetInt32(&v, 7);
        SetGlobal("i7", v);
        RValue_SetReal(&v, 99);
        SetGlobal("bad", v);
        RValue_SetUndefined(&v);
        SetGlobal("nothing", v);
      },
      [&] {
        std::string bytes;
        for (const char* name : {"f", "g", "w", "x"})
          if (Bytes(name) != "00 00 00 00 00 00 00 00 00 00 used 0") bytes += Bytes(name);
        return bytes.empty() ? "00 00 00 00 00 00 00 00 00 00 used 0" : bytes;
      });
}

// The int32 values u16 and s32 reads give, times a constant, with a real and with each other,
// and compared: the handlers' values and kinds on both loops (two int32s wrap).
TEST_F(BufferLoopsTest, ArithmeticOnTheReadsGivesTheHandlersValuesOnBothLoops) {
  const std::string u16 = "push.i 3\nconv.i.v\npush.d 8\nconv.d.v\npush.v global.f\ncall buffer_peek 3\n";
  const std::string s32 = "push.i 6\nconv.i.v\npush.d 3\nconv.d.v\npush.v global.f\ncall buffer_peek 3\n";
  std::vector<std::pair<std::string, std::string>> cases = {
      {u16 + "push.i 16\nmul.i.v\npush.v global.m\nadd.v.v\npop.v.v global.r\n", "real 786437"},
      {u16 + "pop.v.v global.t\npush.v global.t\npush.i 16\nmul.i.v\npop.v.v global.r\n", "int32 786432"},
      {u16 + "push.i 1\nsub.i.v\npop.v.v global.r\n", "int32 49151"},
      {s32 + "push.i 16\nmul.i.v\npop.v.v global.r\n", "int32 2032"},  // wrapped
      {s32 + "push.i -1\nadd.i.v\npop.v.v global.r\n", "int32 -2147483522"},
      {u16 + u16 + "add.v.v\npop.v.v global.r\n", "int32 98304"},
      {s32 + s32 + "add.v.v\npop.v.v global.r\n", "int32 254"},  // wrapped
      {u16 + "push.v global.m\nmul.v.v\npop.v.v global.r\n", "real 245760"},
      {u16 + u16 + "cmp.v.v eq\nconv.b.v\npop.v.v global.r\n", "bool true"},
      {u16 + s32 + "cmp.v.v gt\nconv.b.v\npop.v.v global.r\n", "bool true"},
      {s32 + u16 + "cmp.v.v eq\nconv.b.v\npop.v.v global.r\n", "bool false"},
  };
  OnBothLoops(
      cases,
      [&] {
        MakeBuffer("f", BUFFER_FIXED);
        RValue v;
        RValue_SetReal(&v, 5);
        SetGlobal("m", v);
      },
      [&] { return Describe(Global("r")); });
}

// The autotile pass of tests/games/buffer_number_peeks.game (a 12 x 7 map of u16 tiles of
// types 0 to 3; each tile becomes its type * 16 plus the mask of its neighbours of the same
// type, poked into a second map, which is folded to one number): the number the runner printed
// before the direct forms, on both loops.
TEST_F(BufferLoopsTest, AnAutotilePassGivesTheSameNumberOnBothLoops) {
  const int32_t w = 12, h = 7;
  int32_t labels = 0;
  auto loop = [&](const std::string& var, int32_t n, const std::string& body) {
    std::string top = "top" + std::to_string(++labels), done = "done" + std::to_string(labels);
    return "push.d 0\nconv.d.v\npop.v.v local." + var + "\n" + top + ":\npush.v local." + var + "\npush.i " + std::to_string(n) +
           "\ncmp.i.v lt\nbf " + done + "\n" + body + "push.v local." + var + "\npush.i 1\nadd.i.v\npop.v.v local." + var +
           "\nb " + top + "\n" + done + ":\n";
  };
  auto peek = [](const char* buffer, const std::string& offset) {
    return "push.i 3\nconv.i.v\n" + offset + "push.v global." + buffer + "\ncall buffer_peek 3\n";
  };
  auto poke = [](const char* buffer, const std::string& offset, const std::string& value) {
    return value + "push.i 3\nconv.i.v\n" + offset + "push.v global." + buffer + "\ncall buffer_poke 4\npopz.v\n";
  };
  auto same = [&](const std::string& test, int32_t by, int32_t bit) {
    std::string skip = "skip" + std::to_string(++labels);
    std::string offset = "push.v local.o\npush.i " + std::to_string(by < 0 ? -by : by) + (by < 0 ? "\nsub.i.v\n" : "\nadd.i.v\n");
    return test + "bf " + skip + "\n" + peek("map", offset) + "push.v local.t\ncmp.v.v eq\nbf " + skip + "\npush.v local.m\npush.i " +
           std::to_string(bit) + "\nadd.i.v\npop.v.v local.m\n" + skip + ":\n";
  };
  auto test = [](const char* var, int32_t k, const char* mode) {
    return std::string("push.v local.") + var + "\npush.i " + std::to_string(k) + "\ncmp.i.v " + mode + "\n";
  };
  std::string fill = loop("i", w * h, "push.v local.s\npush.i 16807\nmul.i.v\npush.i 2147483647\nmod.i.v\npop.v.v local.s\n" +
                                          poke("map", "push.v local.i\npush.i 2\nmul.i.v\n", "push.v local.s\npush.i 4\nmod.i.v\n"));
  std::string tile = "push.v local.row\npush.v local.b\npush.i 2\nmul.i.v\nadd.v.v\npop.v.v local.o\n" +
                     peek("map", "push.v local.o\n") + "pop.v.v local.t\npush.i 0\npop.v.i local.m\n" +
                     same(test("a", 0, "gt"), -2 * w, 1) + same(test("b", w - 1, "lt"), 2, 2) + same(test("a", h - 1, "lt"), 2 * w, 4) +
                     same(test("b", 0, "gt"), -2, 8) +
                     poke("out", "push.v local.o\n", "push.v local.t\npush.i 16\nmul.i.v\npush.v local.m\nadd.v.v\n");
  std::string pass = loop("a", h, "push.v local.a\npush.i " + std::to_string(2 * w) + "\nmul.i.v\npop.v.v local.row\n" + loop("b", w, tile));
  std::string fold = loop("i", w * h, "push.v local.c\npush.i 31\nmul.i.v\n" + peek("out", "push.v local.i\npush.i 2\nmul.i.v\n") +
                                          "add.v.v\npush.i 1000000007\nmod.i.v\npop.v.v local.c\n");
  std::string code = "push.d 1\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.c\n" + fill + pass + fold +
                     "push.v local.c\npop.v.v global.r\n";
  OnBothLoops(
      {{code, "real 20116315"}},
      [&] {
        for (const char* name : {"map", "out"}) {
          RValue v;
          RValue_SetReal(&v, Buffer_Create(2 * w * h, BUFFER_FIXED, 2));
          SetGlobal(name, v);
        }
      },
      [&] { return Describe(Global("r")); });
}

}  // namespace
