// The drawing built-ins as scripts call them, on the recording GL: colour arithmetic and the
// colour twins, the draw colour under the draw alpha, outline flags read as bools or reals,
// clears, free primitives, paths, the texture questions about sprites and texture handles,
// and their errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/font.h"
#include "graphics/batch_fixture.h"
#include "graphics/draw_builtins.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "runner/path.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/array.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "value/value_test_support.h"

namespace {

constexpr int kFrames = 3;
constexpr int16_t kSide = 16;

class DrawBuiltins : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    BuiltinTable_Free();
    Draw_RegisterBuiltins();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
  }
  void TearDown() override {
    RValue_Release(&m_Result);
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
    Texture_SetGlobalScale(1);
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    Object_FreeAll();
    SpriteTable_Clear();
    Path_FreeAll();
    TextureHandle_ClearEntries();
    Texture_Shutdown();
    BuiltinTable_Free();
    BatchCaptureTest::TearDown();
  }

  // Calls a built-in with numbers, as the interpreter would; the message it raised, or "".
  // The result is kept in m_Result.
  std::string Call(const char* name, std::vector<double> values, CInstance* self = nullptr) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    return CallWith(name, args, self);
  }
  std::string CallWith(const char* name, std::vector<RValue>& args, CInstance* self = nullptr) {
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    RValue_Release(&m_Result);
    RValue_SetUndefined(&m_Result);
    if (!routine) return "no routine";
    return RaisedMessage([&] {
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(m_Result, self, nullptr, (int32_t)args.size(), args.data());
    });
  }
  double Number(const char* name, std::vector<double> values) {
    EXPECT_EQ(Call(name, std::move(values)), "") << name;
    return m_Result.real;
  }
  std::vector<double> Items() const {
    std::vector<double> out;
    if (RValue_Kind(&m_Result) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < m_Result.arr->m_length; ++i) out.push_back(m_Result.arr->m_items[i].real);
    return out;
  }
  // The kinds of the draws a call made.
  std::vector<int> Kinds(const char* name, std::vector<double> values) {
    std::vector<int> kinds;
    for (const CapturedDraw& d : Drawn([&] { EXPECT_EQ(Call(name, values), "") << name; })) kinds.push_back(d.kind);
    return kinds;
  }

  RValue m_Result = {};
};

const std::vector<double> kWhole = {0, 0, 1, 1, 0, 0, 1, 1};

TEST_F(DrawBuiltins, ColourArithmeticAndTheColourGetters) {
  const struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } rows[] = {
      {"make_colour_rgb", {300, 0, 0}, 300},  // red spills into green
      {"make_colour_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
      {"make_colour_hsv", {0, 255, 255}, 0x0000FF},
      {"make_colour_hsv", {-5, 300, 255}, 0x0000FF},  // clamped first
      {"colour_get_red", {0x123456}, 0x56},
      {"colour_get_green", {0x123456}, 0x34},
      {"colour_get_blue", {0x123456}, 0x12},
      {"colour_get_hue", {0x0000FF}, 0},
      {"colour_get_saturation", {0x0000FF}, 255},
      {"colour_get_value", {0x800000}, 128},
      {"merge_colour", {0x0000FF, 0xFF0000, 0.5}, 0x800080},  // 127.5 rounds to even
      {"merge_colour", {0x000000, 0xFFFFFF, 0.25}, 0x404040},
  };
  for (const auto& r : rows) EXPECT_EQ(Number(r.name, r.args), r.expected) << r.name;
}

TEST_F(DrawBuiltins, EveryColourNameHasAColorTwinJustAheadOnTheSameRoutine) {
  int twins = 0;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    std::string name = record->name;
    const size_t at = name.find("colour");
    if (at == std::string::npos) continue;
    BuiltinRecord* twin = nullptr;
    BuiltinRoutine twinRoutine = nullptr;
    int32_t twinArgc = 0;
    BuiltinTable_Get(id - 1, &twin, &twinRoutine, &twinArgc);
    EXPECT_EQ(std::string(twin->name), name.replace(at, 6, "color")) << record->name;
    EXPECT_EQ(twinRoutine, routine) << record->name;
    EXPECT_EQ(twinArgc, argc) << record->name;
    ++twins;
  }
  EXPECT_EQ(twins, 22);
}

TEST_F(DrawBuiltins, TheDrawColourKeepsTheDrawAlphaInItsTopByte) {
  EXPECT_EQ(Call("draw_set_colour", {0xFF123456u}), "");
  EXPECT_EQ(Number("draw_get_colour", {}), 0x123456);
  EXPECT_EQ(GR_GetDrawColour(), 0xFF123456u);
  EXPECT_EQ(Call("draw_set_alpha", {0.5}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0x7F123456u);
  EXPECT_FLOAT_EQ((float)Number("draw_get_alpha", {}), 127.0f / 255.0f);
  EXPECT_EQ(Call("draw_set_color", {0x00FF00}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0x7F00FF00u);  // a new colour keeps the alpha
  EXPECT_EQ(Call("draw_set_alpha", {7}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0xFF00FF00u);
}

TEST_F(DrawBuiltins, OutlineFlagsReadAsBoolsOrAsRealsAboveZero) {
  // 0.3 is not above 0.5 as a bool but is above 0 as a real.
  EXPECT_EQ(Kinds("draw_rectangle", {0, 0, 9, 9, 0.3}), std::vector<int>{PRIM_TRIANGLE_LIST});
  EXPECT_EQ(Kinds("draw_rectangle", {0, 0, 9, 9, 0.6}), (std::vector<int>{PRIM_LINE_STRIP, PRIM_POINT_LIST}));
  EXPECT_EQ(Kinds("draw_triangle", {0, 0, 9, 0, 0, 9, 0.3}), std::vector<int>{PRIM_LINE_STRIP});
  EXPECT_EQ(Kinds("draw_triangle", {0, 0, 9, 0, 0, 9, 0}), std::vector<int>{PRIM_TRIANGLE_LIST});
  EXPECT_EQ(Kinds("draw_roundrect_ext", {0, 0, 20, 20, 4, 4, 0.3}), std::vector<int>{PRIM_LINE_STRIP});
  EXPECT_EQ(Kinds("draw_roundrect_colour_ext", {0, 0, 20, 20, 4, 4, 0xFF, 0xFF00, 0}),
            std::vector<int>{PRIM_TRIANGLE_FAN});
  // Registered with 5, draw_roundrect_ext reads the radius it was not given as undefined.
  EXPECT_EQ(Call("draw_roundrect_ext", {0, 0, 20, 20, 1}),
            "draw_roundrect_ext argument 6 incorrect type (undefined) expecting a Number (KXGF)");
}

TEST_F(DrawBuiltins, ShapesDrawInTheirColoursUnderTheDrawAlpha) {
  Call("draw_set_alpha", {0.5});
  auto d = Drawn([&] { Call("draw_line_colour", {0, 0, 10, 0, 0x0000FF, 0x00FF00}); });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 2u);
  EXPECT_EQ(d[0].v[0].colour, 0x7F0000FFu);
  EXPECT_EQ(d[0].v[1].colour, 0x7F00FF00u);
  // The health bar's middle colour lies halfway between its min and max colours.
  d = Drawn([&] { Call("draw_healthbar", {0, 0, 9, 9, 50, 0, 0x0000FF, 0x00FF00, 0, 0, 0}); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].v[0].colour, 0x7F008080u);
}

TEST_F(DrawBuiltins, ClearsAreOpaqueOrCarryTheirAlpha) {
  const auto clearColour = [] {
    for (const std::string& line : GLFake_Log())
      if (line.rfind("glClearColor", 0) == 0) return line;
    return std::string("none");
  };
  GLFake_Clear();
  EXPECT_EQ(Call("draw_clear_alpha", {0, 0.5}), "");
  EXPECT_EQ(clearColour(), "glClearColor(0, 0, 0, 0.498039)");
  GLFake_Clear();
  EXPECT_EQ(Call("draw_clear", {0x0000FF}), "");
  EXPECT_EQ(clearColour(), "glClearColor(1, 0, 0, 1)");
}

TEST_F(DrawBuiltins, CirclePrecisionAndFreePrimitives) {
  EXPECT_EQ(Call("draw_set_circle_precision", {30}), "");
  EXPECT_EQ(Number("draw_get_circle_precision", {}), 28);
  const auto d = Drawn([&] {
    Call("draw_primitive_begin", {PRIM_TRIANGLE_LIST});
    Call("draw_vertex", {0, 0});
    Call("draw_vertex_colour", {10, 0, 0x00FF00, 0.5});
    Call("draw_vertex_texture", {0, 10, 0.5, 0.25});
    Call("draw_primitive_end", {});
  });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 3u);
  EXPECT_EQ(d[0].v[1].colour, 0x7F00FF00u);
  EXPECT_FLOAT_EQ(d[0].v[2].u, 0.5f);
  EXPECT_EQ(Call("draw_primitive_begin_texture", {PRIM_TRIANGLE_LIST, 1e12}), "Illegal texture supplied.");
}

TEST_F(DrawBuiltins, APathIsDrawnAQuarterOfItsLengthInPointsFromWhereItIsOrFromAPoint) {
  CPath* path = Path_Get(Path_Add());
  path->SetClosed(false);
  path->AddPoint(0, 0, 100);
  path->AddPoint(40, 0, 100);
  auto d = Drawn([&] { EXPECT_EQ(Call("draw_path", {0, 100, 50, 0}), ""); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, PRIM_LINE_STRIP);
  ASSERT_EQ(d[0].v.size(), 10u);  // 40 / 4, the end left out
  EXPECT_FLOAT_EQ(d[0].v[0].x, 100);
  EXPECT_FLOAT_EQ(d[0].v[0].y, 50);
  EXPECT_NEAR(d[0].v[9].x, 136, 1e-4);
  d = Drawn([&] { EXPECT_EQ(Call("draw_path", {0, 100, 50, 1}), ""); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].v[0].x, 0);
  EXPECT_EQ(Call("draw_path", {3, 0, 0, 1}), "Trying to drawn non-existing path.");
}

TEST_F(DrawBuiltins, SpriteAndTextureUVsAndTextures) {
  // Three 16 x 16 frames side by side on a 64 x 16 page.
  const int32_t page = TextureTable_AddTexture(CreateBlankTexture(64, kSide, 1, 0, 6), 64, kSide);
  CSprite* sprite = MakePageSprite(0, "spr", page, kFrames, kSide);
  sprite->pageEntries[1]->targetX = 2;
  sprite->pageEntries[1]->sourceWidth = 8;  // trimmed to half its width
  for (int f = 0; f < kFrames; ++f) TextureHandle_AddEntry(sprite->pageEntries[f]);
  const std::vector<double> frame1 = {0.25, 0, 0.5, 1, 2, 0, 0.5, 1};

  EXPECT_EQ(Call("sprite_get_uvs", {0, 7}), "");  // frame 7 of 3 is frame 1
  EXPECT_EQ(Items(), frame1);
  Object_Define(0, "obj");
  CInstance* self = CInstance_New(100000, 0, true, 0, 0);
  self->imageIndex = 1.7f;
  EXPECT_EQ(Call("sprite_get_uvs", {0, -1}, self), "");  // the caller's image index, floored
  EXPECT_EQ(Items(), frame1);

  EXPECT_EQ(Call("sprite_get_texture", {0, 4}), "");
  ASSERT_EQ(RValue_Kind(&m_Result), (uint32_t)VALUE_PTR);
  std::vector<RValue> handle(1);
  RValue_SetPtr(&handle[0], m_Result.ptr);
  EXPECT_EQ(CallWith("texture_get_uvs", handle), "");
  EXPECT_EQ(Items(), frame1);
  // An entry is no texture id: its width and height read as whole.
  EXPECT_EQ(CallWith("texture_get_width", handle), "");
  EXPECT_EQ(m_Result.real, 1.0);

  for (double id : {0.0, -1.0, (double)page}) {
    EXPECT_EQ(Call("texture_get_uvs", {id}), "") << id;
    EXPECT_EQ(Items(), kWhole) << id;
  }

  sprite->frameCount = 0;  // no frames: the whole texture
  EXPECT_EQ(Call("sprite_get_uvs", {0, 0}), "");
  EXPECT_EQ(Items(), kWhole);
  sprite->kind = SPRITE_KIND_VECTOR;
  EXPECT_EQ(Call("sprite_get_uvs", {0, 0}), "sprite_get_uvs: not supported for vector sprites");
  EXPECT_EQ(Call("sprite_get_texture", {0, 0}), "sprite_get_texture: not supported for vector sprites");
  EXPECT_EQ(m_Result.real, -1.0);
  sprite->kind = SPRITE_KIND_SKELETAL;
  EXPECT_EQ(Call("sprite_get_texture", {0, 0}), "sprite_get_texture: not supported for skeleton based sprites");
  sprite->kind = SPRITE_KIND_BITMAP;
  EXPECT_EQ(Call("sprite_get_uvs", {5, 0}), "Trying to get texture from non-existing sprite.");
  EXPECT_EQ(Call("sprite_get_texture", {5, 0}), "Trying to get texture from non-existing sprite.");
  EXPECT_EQ(Call("font_get_texture", {0}), "trying to get texture from non-existing font");
  EXPECT_EQ(Call("font_get_uvs", {0}), "trying to get texture from non-existing font");

  // A font on frame 1's entry answers that entry's first four values; one on a texture id, the whole texture.
  FontTable_SetSlots(2);
  auto* onEntry = new CFontVL;
  onEntry->pageEntry = sprite->pageEntries[1];
  FontTable_Put(0, onEntry, "fnt_entry");
  auto* onTexture = new CFontVL;
  onTexture->textureId = page;
  FontTable_Put(1, onTexture, "fnt_texture");
  EXPECT_EQ(Call("font_get_uvs", {0}), "");
  EXPECT_EQ(Items(), std::vector<double>(frame1.begin(), frame1.begin() + 4));
  EXPECT_EQ(Call("font_get_texture", {0}), "");
  EXPECT_EQ(m_Result.ptr, (void*)sprite->pageEntries[1]);
  EXPECT_EQ(Call("font_get_uvs", {1}), "");
  EXPECT_EQ(Items(), std::vector<double>(kWhole.begin(), kWhole.begin() + 4));
  EXPECT_EQ(Call("font_get_texture", {1}), "");
  EXPECT_EQ(m_Result.ptr, (void*)(intptr_t)page);
  onTexture->textureId = -1;  // the texture belongs to the test
  FontTable_Reset();
}

TEST_F(DrawBuiltins, TheGlobalTextureScaleTakesOnlyPositivePowersOfTwo) {
  EXPECT_EQ(Call("texture_global_scale", {4}), "");
  EXPECT_EQ(Texture_GetGlobalScale(), 4);
  for (double bad : {3.0, 0.0, -2.0}) {
    EXPECT_EQ(Call("texture_global_scale", {bad}),
              "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)")
        << bad;
    EXPECT_EQ(Texture_GetGlobalScale(), 4) << bad;
  }
  // A game page that allows scaling is decoded a quarter the size at its first upload.
  std::vector<uint8_t> rgba((size_t)512 * 512 * 4, 0x80);
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), 512, 512, &size);
  ASSERT_NE(png, nullptr);
  CreateWhiteTexture();
  const int32_t page = TextureTable_CreateFromImageData(png, (uint32_t)size, true);
  BindTexture(0, TextureTable_GetGPUTexture(page));
  EXPECT_EQ(TextureTable_GetGPUTexture(page)->width, 128);
  EXPECT_EQ(TextureTable_GetGPUTexture(page)->height, 128);
  FreeWhiteTexture();
  Texture_Shutdown();
  MemoryManager::Free(png);
}

}  // namespace
