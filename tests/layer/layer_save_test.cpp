// The layer block of saved games: a round trip through a buffer, the bytes of one small
// layer, and damaged blocks that must fail without linking anything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "instance/instance.h"
#include "lang/js_call.h"
#include "lang/js_test_support.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "runner/room.h"

namespace {

class SavedLayers : public JSTest {
 protected:
  void TearDown() override {
    Room_ClearLayers(&m_Room);
    Room_ClearLayers(&m_Loaded);
    Layer_DropScriptInstance();
    CInstance_FreeAll();
    JSTest::TearDown();
  }
  static RValue Method() { return JS_ObjectValue(JS_NewBuiltinFunction(Nothing, 0, false), 0); }
  static void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

  std::vector<uint8_t> Write(CLayer* layer) {
    IBuffer b(64, BUFFER_GROW, 1);
    Layer_WriteToBuffer(layer, &b);
    return std::vector<uint8_t>(b.m_data, b.m_data + b.m_position);
  }
  // Reads one block from exactly these bytes; the reader must stop at their end.
  bool Read(CRoom* room, std::vector<uint8_t> bytes, int32_t* position = nullptr) {
    IBuffer b;
    b.InitFromMemory(bytes.data(), (int32_t)bytes.size(), BUFFER_FIXED, 1, false);
    bool ok = Layer_ReadFromBuffer(room, &b);
    if (position) *position = b.m_position;
    return ok;
  }
  static void ExpectSound(CRoom* room) {
    char fault[256];
    EXPECT_EQ(Layer_ValidateRoom(room, fault, sizeof fault), 0) << fault;
  }
  // Kind letter and a distinguishing field of each element, in list order.
  static std::vector<std::string> Elements(const CLayer* layer) {
    std::vector<std::string> out;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
      switch (e->kind) {
        case LAYER_ELEMENT_BACKGROUND: out.push_back("B" + std::to_string(static_cast<CLayerBackgroundElement*>(e)->data->sprite)); break;
        case LAYER_ELEMENT_TILEMAP: out.push_back("M" + std::to_string(static_cast<CLayerTilemapElement*>(e)->tileset)); break;
        case LAYER_ELEMENT_SPRITE: out.push_back("S" + std::to_string(static_cast<CLayerSpriteElement*>(e)->sprite)); break;
        case LAYER_ELEMENT_TILE: out.push_back("T" + std::to_string((int)static_cast<CLayerTileElement*>(e)->x)); break;
        default: out.push_back("I"); break;
      }
    }
    return out;
  }
  template <typename T>
  T* Add(CLayer* layer, const char* name = nullptr) {
    T* e = Layer_AllocElement<T>();
    e->name = name;
    Layer_AddElement(&m_Room, layer, e, false);
    return e;
  }
  CRoom m_Room, m_Loaded;
};

TEST_F(SavedLayers, ARoundTripKeepsTheFieldsDropsMethodsAndNamesAndReversesEachGroup) {
  CLayer* layer = Layer_Create(&m_Room, 7, "Art");
  layer->x = 1.5f, layer->vspeed = -2, layer->shader = 2, layer->visible = false;
  RValue method = Method();
  Layer_SetBeginScript(layer, &method);
  RValue three;
  RValue_SetReal(&three, 3);
  Layer_SetEndScript(layer, &three);
  for (int32_t sprite : {1, 2}) {
    auto* bg = Add<CLayerBackgroundElement>(layer, "Art");
    bg->data = new CLayerBackgroundData;
    bg->data->sprite = sprite;
    bg->data->alpha = 0.25f;
  }
  auto* map = Add<CLayerTilemapElement>(layer, "Ground");
  map->tileset = 9, map->width = 2, map->height = 3, map->mask = 0xFF;
  map->cells = (uint32_t*)MemoryManager::Alloc(6 * 4, "test", __LINE__, false);
  map->ownsCells = true;
  for (uint32_t i = 0; i < 6; ++i) map->cells[i] = 10 + i;
  for (int32_t sprite : {5, 6}) {
    auto* s = Add<CLayerSpriteElement>(layer, "S");
    s->sprite = sprite;
    s->index = s->head_position = 2.5f;
    s->blend = -1;
  }
  for (float x : {10.0f, 20.0f}) Add<CLayerTileElement>(layer, "T")->x = x;
  auto* instance = Layer_AllocElement<CLayerInstanceElement>();
  instance->instanceId = 100001;
  Layer_AddElement(&m_Room, layer, instance, false);  // not saved
  std::vector<std::string> written = Elements(layer);
  EXPECT_EQ(written, (std::vector<std::string>{"I", "T20", "T10", "S6", "S5", "M9", "B2", "B1"}));

  std::vector<uint8_t> bytes = Write(layer);
  int32_t position = 0;
  ASSERT_TRUE(Read(&m_Loaded, bytes, &position));
  EXPECT_EQ(position, (int32_t)bytes.size());
  CLayer* back = Layer_FindById(&m_Loaded, layer->id);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "Art");
  EXPECT_EQ(back->depth, 7);
  EXPECT_EQ(back->x, 1.5f);
  EXPECT_EQ(back->vspeed, -2.0f);
  EXPECT_FALSE(back->visible);
  EXPECT_EQ(back->shader, 2);
  EXPECT_EQ(RValue_Kind(&back->scriptBegin), (uint32_t)VALUE_REAL);
  EXPECT_EQ(back->scriptBegin.real, -1.0);
  EXPECT_EQ(back->scriptEnd.real, 3.0);
  EXPECT_EQ(back->proxy, nullptr);
  EXPECT_NE(g_LayerScriptInstance, nullptr);
  // Tiles first, then sprites, tilemaps and backgrounds, each group reversed.
  EXPECT_EQ(Elements(back), (std::vector<std::string>{"T10", "T20", "S5", "S6", "M9", "B1", "B2"}));
  for (CLayerElement* e = back->elements.first; e; e = e->next) {
    EXPECT_NE(Layer_FindElementById(&m_Loaded, e->id, nullptr), nullptr);
    if (e->kind == LAYER_ELEMENT_TILEMAP) {
      auto* t = static_cast<CLayerTilemapElement*>(e);
      EXPECT_STREQ(t->name, "Ground");
      EXPECT_EQ(std::vector<uint32_t>(t->cells, t->cells + 6), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15}));
      EXPECT_EQ(t->mask, 0xFFu);
      continue;
    }
    EXPECT_EQ(e->name, nullptr);  // backgrounds, sprites and tiles come back unnamed
    if (e->kind == LAYER_ELEMENT_SPRITE) {
      auto* s = static_cast<CLayerSpriteElement*>(e);
      EXPECT_EQ(s->index, 0.0f);
      EXPECT_EQ(s->head_position, 0.0f);
      EXPECT_EQ(s->blend, -1);
    }
    if (e->kind == LAYER_ELEMENT_BACKGROUND) {
      EXPECT_EQ(static_cast<CLayerBackgroundElement*>(e)->data->alpha, 0.25f);
    }
  }
  ExpectSound(&m_Loaded);
  // Without a room the block is read whole and freed.
  ASSERT_TRUE(Read(nullptr, bytes, &position));
  EXPECT_EQ(position, (int32_t)bytes.size());
}

TEST_F(SavedLayers, TheBytesOfOneSmallLayer) {
  CLayer* layer = Layer_Create(&m_Room, 10, "L");
  RValue three;
  RValue_SetReal(&three, 3);
  Layer_SetEndScript(layer, &three);
  auto* s = Add<CLayerSpriteElement>(layer);
  s->sprite = 2, s->x = 4, s->y = 8;
  const uint8_t expected[] = {
      0x01, 0x00, 0x00, 0x00,  // id
      'L',  0x00,              // name
      0x0A, 0x00, 0x00, 0x00,  // depth 10
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // x, y
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // hspeed, vspeed
      0x01, 0x00, 0x00, 0x00,  // visible
      0x00, 0x00, 0x00, 0x00,  // managed
      0xFF, 0xFF, 0xFF, 0xFF,  // begin script -1
      0x03, 0x00, 0x00, 0x00,  // end script 3
      0xFF, 0xFF, 0xFF, 0xFF,  // shader -1
      0x00, 0x00, 0x00, 0x00,  // no backgrounds
      0x00, 0x00, 0x00, 0x00,  // no tilemaps
      0x01, 0x00, 0x00, 0x00,  // one sprite:
      0x02, 0x00, 0x00, 0x00,  //   sprite 2
      0x00, 0x00, 0x80, 0x3F,  //   speed 1
      0x00, 0x00, 0x00, 0x00,  //   speed type 0
      0x00, 0x00, 0x80, 0x3F,  //   xscale 1
      0x00, 0x00, 0x80, 0x3F,  //   yscale 1
      0x00, 0x00, 0x00, 0x00,  //   angle 0
      0xFF, 0xFF, 0xFF, 0xFF,  //   blend, as u32
      0x00, 0x00, 0x80, 0x3F,  //   alpha 1
      0x00, 0x00, 0x80, 0x40,  //   x 4
      0x00, 0x00, 0x00, 0x41,  //   y 8
      0x00, 0x00, 0x00, 0x00,  // no tiles
  };
  layer->id = 1;  // the ids counter is the run's: the fixture names its own
  std::vector<uint8_t> bytes = Write(layer);
  EXPECT_EQ(bytes, std::vector<uint8_t>(expected, expected + sizeof expected));
  // An unnamed, empty layer: the name 0x04 and four zero counts.
  CLayer* empty = Layer_Create(&m_Room, 0, nullptr);
  empty->id = 500;
  bytes = Write(empty);
  ASSERT_EQ(bytes.size(), 4u + 2 + 4 + 16 + 8 + 12 + 16);
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 16, bytes.end()), std::vector<uint8_t>(16, 0));
  ASSERT_TRUE(Read(&m_Loaded, bytes));
  EXPECT_STREQ(Layer_FindById(&m_Loaded, 500)->name, "\x04");
}

// A damaged block fails and leaves the room as it was; nothing is read outside the bytes.
TEST_F(SavedLayers, ADamagedBlockFailsTheLoadWithNothingLinked) {
  CLayer* layer = Layer_Create(&m_Room, 0, "L");
  auto* map = Add<CLayerTilemapElement>(layer, "G");
  map->width = 2, map->height = 2;
  map->cells = (uint32_t*)MemoryManager::Alloc(16, "test", __LINE__, true);
  map->ownsCells = true;
  const std::vector<uint8_t> good = Write(layer);
  // Layout: header to 46, background count 46, tilemap count 50, tileset 54, name 58, x 60,
  // y 64, width 68, height 72, frame 76, cells 80, mask 96, sprite count 100, tile count 104.
  ASSERT_EQ(good.size(), 108u);
  struct Case {
    const char* what;
    size_t at;  // SIZE_MAX: no change
    uint32_t value;
    size_t size;
  };
  const Case cases[] = {
      {"the mask cut off", SIZE_MAX, 0, 99},
      {"the name without its zero", SIZE_MAX, 0, 5},
      {"a negative background count", 46, 0xFFFFFFFF, 108},
      {"a tilemap count past the bytes left", 50, 0x10000000, 108},
      {"a negative width", 68, 0xFFFFFFFF, 108},
      {"cells past the bytes left", 72, 0x7FFFFFFF, 108},
      {"cells wrapping 32 bits", 68, 0x10000, 108},
      {"a tile count of one", 104, 1, 108},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.at != SIZE_MAX) memcpy(bytes.data() + c.at, &c.value, 4);
    if (strcmp(c.what, "cells wrapping 32 bits") == 0) memcpy(bytes.data() + 72, &c.value, 4);
    bytes.resize(c.size);
    EXPECT_FALSE(Read(&m_Loaded, bytes)) << c.what;
    EXPECT_EQ(m_Loaded.layerCount, 0) << c.what;
    EXPECT_EQ(m_Loaded.elementMap.Count(), 0) << c.what;
  }
  // The same layer twice: the second would share the first one's id.
  ASSERT_TRUE(Read(&m_Loaded, good));
  EXPECT_FALSE(Read(&m_Loaded, good));
  EXPECT_EQ(m_Loaded.layerCount, 1);
  ExpectSound(&m_Loaded);
}

}  // namespace
