// Shared fixture of the instance tests: object definitions, sprites and paths made per test
// and everything freed after it.
#pragma once

#include <gtest/gtest.h>

#include "instance/instance_lists.h"
#include "lang/js_global.h"
#include "instance/instance.h"
#include "instance/collision_tree.h"
#include "value/game_header.h"
#include "instance/object.h"
#include "runner/path.h"
#include "runner/room.h"
#include "sprite/sprite.h"
#include "value/object.h"

class InstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    JS_ForgetStandardObjects();
    Pending_FreeAll();
    RTree_Clear();
    Object_FreeAll();
    SpriteTable_Clear();
    Path_FreeAll();
    g_RunRoom = nullptr;
    g_CollisionAllInstances = false;
    g_GameHeader = GameHeaderValues();
  }

  // A sprite with the given box (inclusive sprite pixels), origin and frame count.
  static CSprite* MakeSprite(int32_t index, int32_t l, int32_t t, int32_t r, int32_t b, int32_t ox = 0, int32_t oy = 0,
                             int32_t frames = 1) {
    CSprite* s = SpriteTable_Define(index, "spr");
    s->bboxLeft = l, s->bboxTop = t, s->bboxRight = r, s->bboxBottom = b;
    s->originX = ox, s->originY = oy;
    s->width = r + 1, s->height = b + 1;
    s->frameCount = frames;
    return s;
  }

  static CObject* MakeObject(int32_t index, int32_t sprite = -1, uint32_t flags = OBJECT_VISIBLE, int32_t depth = 0) {
    CObject* o = Object_Define(index, "obj");
    o->spriteIndex = sprite;
    o->flags = flags;
    o->depth = depth;
    return o;
  }

  static CInstance* Make(int32_t objectIndex, float x = 0.0f, float y = 0.0f, int32_t id = 100000) {
    return CInstance_New(id, objectIndex, true, x, y);
  }
};
