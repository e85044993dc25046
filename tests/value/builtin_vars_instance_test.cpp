// The instance built-in variables over a real instance: what each setter leaves in the
// instance and what the getters read back.
#include <cmath>
#include <string>

#include "instance/instance_test_support.h"
#include "layer/layer.h"
#include "linux/builtin_var_modules.h"
#include "runner/run.h"
#include "value/builtin_vars.h"
#include "value_test_support.h"

namespace {

// Checks the instance variables through the same records a script access uses: each test writes
// through a record's setter, then looks at the instance's fields and flags or reads back through a
// getter. Set, Get and GetReal all find their record by name, so the variable table has to be
// filled before the first of them runs and is emptied again after each test. Several tests also
// touch process-wide state, such as the running room, the current event and the delta time, and
// put it back themselves before they end.
class InstanceVarsTest : public InstanceTest {
 protected:
  void SetUp() override { BuiltinVarModules_Init(); }
  void TearDown() override {
    // The variable table goes first, while what the base fixture owns still exists.
    BuiltinVar_Shutdown();
    InstanceTest::TearDown();
  }

  // ASSERT_NE returns void and cannot be used in a function with a result, so an unknown name is
  // recorded here with EXPECT_NE.
  static const BuiltinVariableRecord* Record(const char* name) {
    const BuiltinVariableRecord* r = BuiltinVar_Get(BuiltinVar_Find(name));
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  static RValue Get(CInstance* self, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v;
    // Starting from unset means a getter that reports success without writing a result still fails
    // the kind check in GetReal.
    RValue_SetUnset(&v);
    EXPECT_TRUE(Record(name)->getter(self, index, &v)) << name;
    return v;
  }
  static double GetReal(CInstance* self, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v = Get(self, name, index);
    EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_REAL) << name;
    return v.real;
  }
  // Takes over the value and releases it after the setter has run, so a string argument can be
  // passed as a temporary and must not be used by the caller afterwards. A failed ASSERT_NE leaves
  // only this helper, not the test that called it.
  static void Set(CInstance* self, const char* name, RValue value, int32_t index = ARRAY_NO_INDEX) {
    ASSERT_NE(Record(name)->setter, nullptr) << name;
    EXPECT_TRUE(Record(name)->setter(self, index, &value)) << name;
    RValue_Release(&value);
  }
};

TEST_F(InstanceVarsTest, MotionSettersKeepSpeedsAndDirectionInStep) {
  CInstance* a = Make(-1);
  Set(a, "speed", Real(2));
  // Directions wrap into one turn: 370 reads as 10 and, below, -90 as 270. A positive angle points
  // up the screen, so vspeed is negative: speed 2 at 10 degrees gives about 1.97 and -0.35.
  Set(a, "direction", Real(370));
  EXPECT_EQ(GetReal(a, "direction"), 10);
  EXPECT_NEAR(GetReal(a, "hspeed"), 2 * cos(10 * M_PI / 180), 1e-5);
  EXPECT_NEAR(GetReal(a, "vspeed"), -2 * sin(10 * M_PI / 180), 1e-5);
  Set(a, "direction", Real(-90));
  EXPECT_EQ(GetReal(a, "direction"), 270);

  // The other way round, the components decide speed and direction: 3 across and 4 up give a
  // length of 5 at 53.13 degrees.
  Set(a, "hspeed", Real(3));
  Set(a, "vspeed", Real(-4));
  EXPECT_NEAR(GetReal(a, "direction"), 53.1301, 1e-4);
  EXPECT_NEAR(GetReal(a, "speed"), 5, 1e-5);

  Set(a, "x", Real(12.5));
  Set(a, "y", Str("7"));  // other kinds go through the real conversion
  EXPECT_EQ(a->x, 12.5f);
  EXPECT_EQ(a->y, 7.0f);
  Set(a, "gravity_direction", Real(180));
  EXPECT_EQ(a->gravityDirection, 180.0f);
}

TEST_F(InstanceVarsTest, DepthChangesQueueTheInstanceOnce) {
  CInstance* a = Make(-1);
  Set(a, "depth", Real(0));  // unchanged: nothing queued
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 0);
  Set(a, "depth", Real(10));
  // The instance is already queued by the write of 10, so the count stays at 1, while the getter
  // shows the latest depth without waiting for the queue to be worked off.
  Set(a, "depth", Real(-5));
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 1);
  EXPECT_EQ(GetReal(a, "depth"), -5);
}

TEST_F(InstanceVarsTest, AlphaAndBlendDecideTheUntransformedFlagAlone) {
  CInstance* a = Make(-1);
  // Cleared by hand so that the later check can prove no alpha or blend write sets it.
  a->flags &= ~INSTFLAG_BBOX_DIRTY;
  Set(a, "image_alpha", Real(1));
  EXPECT_TRUE(a->flags & INSTFLAG_UNTRANSFORMED);
  Set(a, "image_alpha", Real(0.5));
  EXPECT_FALSE(a->flags & INSTFLAG_UNTRANSFORMED);
  Set(a, "image_alpha", Real(1));
  // Alpha is back at 1 here, so only the blend keeps the flag off.
  Set(a, "image_blend", Real(255));
  EXPECT_FALSE(a->flags & INSTFLAG_UNTRANSFORMED);
  // All 32 bits set: a signed read would give -1.
  Set(a, "image_blend", Real(4294967295.0));
  EXPECT_EQ(GetReal(a, "image_blend"), 4294967295.0);  // unsigned
  Set(a, "image_blend", Real(0xFFFFFF));
  EXPECT_TRUE(a->flags & INSTFLAG_UNTRANSFORMED);
  EXPECT_FALSE(a->flags & INSTFLAG_BBOX_DIRTY);
  Set(a, "image_xscale", Real(2));  // the scales do change the box
  EXPECT_FALSE(a->flags & INSTFLAG_UNTRANSFORMED);
  EXPECT_TRUE(a->flags & INSTFLAG_BBOX_DIRTY);
}

TEST_F(InstanceVarsTest, ImageIndexSingleAndSpriteExtents) {
  // Origin 4, 2 and four frames; the scales 1.5 and -2 below turn the origin into offsets 6 and
  // -4.
  CSprite* s = MakeSprite(0, 0, 0, 15, 7, 4, 2, 4);
  MakeObject(0, 0);
  CInstance* a = Make(0);
  EXPECT_EQ(GetReal(a, "image_single"), -1);  // animating
  // Writing a frame also stops the animation by setting image_speed to 0; writing -1 starts it
  // again at speed 1.
  Set(a, "image_single", Real(3));
  EXPECT_EQ(GetReal(a, "image_index"), 3);
  EXPECT_EQ(GetReal(a, "image_speed"), 0);
  EXPECT_EQ(GetReal(a, "image_single"), 3);
  Set(a, "image_single", Real(-1));
  EXPECT_EQ(GetReal(a, "image_speed"), 1);
  Set(a, "image_index", Real(7.5));  // not wrapped by the write
  EXPECT_EQ(GetReal(a, "image_index"), 7.5);
  EXPECT_EQ(GetReal(a, "image_number"), 4);

  Set(a, "image_xscale", Real(1.5));
  Set(a, "image_yscale", Real(-2));
  EXPECT_EQ(GetReal(a, "sprite_width"), s->width * 1.5);
  EXPECT_EQ(GetReal(a, "sprite_height"), -2.0 * s->height);
  EXPECT_EQ(GetReal(a, "sprite_xoffset"), 6);
  EXPECT_EQ(GetReal(a, "sprite_yoffset"), -4);
  // The index is kept even though no sprite has it; the size and frame count then read 0.
  Set(a, "sprite_index", Real(9));  // no such sprite
  EXPECT_EQ(GetReal(a, "sprite_index"), 9);
  EXPECT_EQ(GetReal(a, "sprite_width"), 0);
  EXPECT_EQ(GetReal(a, "image_number"), 0);
  Set(a, "mask_index", Real(2.5));
  EXPECT_EQ(a->maskIndex, 2);
}

TEST_F(InstanceVarsTest, BoundingBoxIsRecomputedWhenOutOfDate) {
  MakeSprite(0, 2, 3, 9, 12);
  MakeObject(0, 0);
  CInstance* a = Make(0, 100, 50);
  Set(a, "x", Real(200));
  EXPECT_TRUE(a->flags & INSTFLAG_BBOX_DIRTY);
  // The write to x only marked the box; this read recomputes it and clears the mark. Left is 200 +
  // 2, right 200 + 9, top 50 + 3 and bottom 50 + 12.
  EXPECT_EQ(GetReal(a, "bbox_left"), 202);
  EXPECT_FALSE(a->flags & INSTFLAG_BBOX_DIRTY);
  EXPECT_EQ(GetReal(a, "bbox_right"), 209);
  EXPECT_EQ(GetReal(a, "bbox_top"), 53);
  EXPECT_EQ(GetReal(a, "bbox_bottom"), 62);
}

TEST_F(InstanceVarsTest, FlagsRoundTheirValue) {
  CInstance* a = Make(-1);
  // The rows pin the threshold and the sign: 0.5 still counts as false for persistent, while a
  // negative value turns visible on but timeline_running off. They share one instance, so the -3
  // row also shows a set flag being cleared.
  struct Case {
    const char* name;
    uint32_t flag;
    double written;
    bool set;
  } cases[] = {
      {"visible", INSTFLAG_VISIBLE, 0.4, false},           {"visible", INSTFLAG_VISIBLE, 0.6, true},
      {"visible", INSTFLAG_VISIBLE, -1, true},             {"persistent", INSTFLAG_PERSISTENT, 1, true},
      {"persistent", INSTFLAG_PERSISTENT, 0.5, false},     {"timeline_running", INSTFLAG_TIMELINE_RUNNING, 0.6, true},
      {"timeline_running", INSTFLAG_TIMELINE_RUNNING, -3, false}, {"timeline_loop", INSTFLAG_TIMELINE_LOOPS, 2, true},
      {"timeline_loop", INSTFLAG_TIMELINE_LOOPS, 0.4, false},
  };
  for (const Case& c : cases) {
    Set(a, c.name, Real(c.written));
    EXPECT_EQ((a->flags & c.flag) != 0, c.set) << c.name << " " << c.written;
    EXPECT_EQ(GetReal(a, c.name), c.set ? 1 : 0) << c.name;
  }
}

TEST_F(InstanceVarsTest, SolidLeavesTheTreeOnlyWhenNothingElseKeepsIt) {
  MakeSprite(0, 0, 0, 7, 7);
  MakeObject(0, 0, OBJECT_VISIBLE | OBJECT_NEW);
  // Differs from object 0 only in having collision events, which is what the last check depends
  // on.
  MakeObject(1, 0, OBJECT_VISIBLE | OBJECT_NEW | OBJECT_COLLISION_EVENTS);
  CInstance* plain = Make(0);
  CInstance* colliding = Make(1, 0, 0, 100001);
  Set(plain, "solid", Real(1));
  EXPECT_TRUE(plain->flags & INSTFLAG_SOLID);
  EXPECT_TRUE(plain->flags & INSTFLAG_BBOX_DIRTY);
  // The tree is checked only after the boxes are brought up to date, as setting solid has just
  // marked the box dirty.
  for (CInstance* a : {plain, colliding}) CInstance_UpdateBBox(a, true);
  EXPECT_EQ(GetReal(plain, "in_collision_tree"), 1);
  EXPECT_EQ(GetReal(colliding, "in_collision_tree"), 1);

  Set(plain, "solid", Real(0.4));
  EXPECT_EQ(GetReal(plain, "solid"), 0);
  EXPECT_EQ(GetReal(plain, "in_collision_tree"), 0);
  Set(colliding, "solid", Real(0));
  EXPECT_EQ(GetReal(colliding, "in_collision_tree"), 1);  // its object has collision events
}

TEST_F(InstanceVarsTest, PathAndTimelineStateIsMadeByTheFirstWrite) {
  CInstance* a = Make(-1);
  EXPECT_EQ(GetReal(a, "path_index"), -1);
  EXPECT_EQ(GetReal(a, "path_scale"), 0);
  EXPECT_EQ(GetReal(a, "path_position"), 0);
  EXPECT_EQ(GetReal(a, "timeline_index"), -1);
  EXPECT_EQ(GetReal(a, "timeline_position"), -1);
  EXPECT_EQ(GetReal(a, "timeline_speed"), -1);
  // The reads above gave defaults without creating any path state.
  EXPECT_EQ(a->pathState, nullptr);

  // The first timeline write also moves the position from -1 to 0 and the speed from -1 to 1.
  Set(a, "timeline_index", Real(2.5));
  EXPECT_EQ(GetReal(a, "timeline_index"), 2);
  EXPECT_EQ(GetReal(a, "timeline_position"), 0);
  EXPECT_EQ(GetReal(a, "timeline_speed"), 1);
  // Positions are clamped to 0..1, so 1.5 becomes 1 and -0.5 becomes 0.
  Set(a, "path_position", Real(1.5));
  EXPECT_EQ(GetReal(a, "path_position"), 1);
  Set(a, "path_positionprevious", Real(-0.5));
  EXPECT_EQ(GetReal(a, "path_positionprevious"), 0);
  // Rounded, not truncated: 2.6 gives 3.
  Set(a, "path_endaction", Real(2.6));
  EXPECT_EQ(GetReal(a, "path_endaction"), 3);
  Set(a, "path_speed", Real(4.25));
  EXPECT_EQ(GetReal(a, "path_speed"), 4.25);
  EXPECT_EQ(GetReal(a, "path_index"), -1);  // paths start through the path functions
}

TEST_F(InstanceVarsTest, LayerShowsOnlyLayersTheScriptCanSee) {
  CRoom room;
  g_RunRoom = &room;
  CLayer* managed = Layer_CreateManaged(&room, 0);
  CLayer* named = Layer_Create(&room, 300, "Instances");
  CInstance* a = Make(-1);
  // The instance is on a layer now, but a managed one, which the getter hides behind -1.
  Layer_AddInstance(&room, managed, a);
  EXPECT_EQ(GetReal(a, "layer"), -1);

  // Rounding would give the next id up. The move also takes the instance's depth from the layer,
  // 300.
  Set(a, "layer", Real(named->id + 0.7));  // truncated
  EXPECT_EQ(GetReal(a, "layer"), named->id);
  EXPECT_EQ(a->depth, 300.0f);
  EXPECT_EQ(room.layerCount, 1);  // the emptied managed layer is gone

  Set(a, "layer", Real(-7));  // no such layer: off every layer
  EXPECT_EQ(GetReal(a, "layer"), -1);
  EXPECT_FALSE(a->flags & INSTFLAG_ON_LAYER);
  // The field keeps the number as written; the getter answers -1 because the instance is on no
  // layer.
  EXPECT_EQ(a->layer, -7);
  // The room is a local, so the global must let go of it before the test returns.
  g_RunRoom = nullptr;
}

TEST_F(InstanceVarsTest, IdentityEventAndFrameState) {
  CInstance* a = Make(-1, 0, 0, 100123);
  EXPECT_EQ(GetReal(a, "id"), 100123);
  EXPECT_EQ(GetReal(a, "object_index"), 0);
  // With this class name set, id reads -1 instead of the instance's number; the name is reset
  // before the remaining checks.
  a->m_className = "Object";
  EXPECT_EQ(GetReal(a, "id"), -1);
  a->m_className = nullptr;

  EXPECT_EQ(GetReal(a, "async_load"), -1);
  g_CurrentEvent.asyncLoad = 4;
  EXPECT_EQ(GetReal(a, "async_load"), 4);
  g_CurrentEvent.asyncLoad = -1;
  EXPECT_EQ(GetReal(a, "event_data"), -1);
  EXPECT_EQ(GetReal(a, "iap_data"), -1);
  g_DeltaTime = 16667;
  // These three getters need no instance, unlike the ones in the next test.
  EXPECT_EQ(GetReal(nullptr, "delta_time"), 16667);
  g_DeltaTime = 0;
  EXPECT_EQ(GetReal(nullptr, "webgl_enabled"), 1);
  EXPECT_EQ(GetReal(nullptr, "display_aa"), 0);

  EXPECT_EQ(GetReal(a, "in_sequence"), 0);
  RValue none = Get(a, "sequence_instance");
  EXPECT_EQ(RValue_Kind(&none), (uint32_t)VALUE_UNDEFINED);
  KXObjectBase* sequence = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  a->sequenceInstance = sequence;
  RValue held = Get(a, "sequence_instance");
  EXPECT_EQ(RValue_Kind(&held), (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(held.obj, sequence);
  // Unlinked by hand, so the instance no longer refers to the sequence object at teardown.
  a->sequenceInstance = nullptr;
}

TEST_F(InstanceVarsTest, WithoutAnInstanceReadsUndefinedAndWritesNothing) {
  for (const char* name : {"x", "alarm", "bbox_left", "layer", "path_speed", "phy_mass"}) {
    RValue v = Get(nullptr, name);
    EXPECT_EQ(RValue_Kind(&v), (uint32_t)VALUE_UNDEFINED) << name;
  }
  // The setter still reports success, which Set checks; with an instance, a changed depth would
  // have been queued.
  Set(nullptr, "depth", Real(3));
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 0);
}

}  // namespace
