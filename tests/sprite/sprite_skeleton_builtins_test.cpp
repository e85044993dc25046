// The skeleton built-ins called as the interpreter calls them, by instances of a loaded game:
// the own skeleton's animations, attachments, slots and bounds, the list and draw built-ins,
// and their errors and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_loop.h"
#include "ds/ds_list.h"
#include "app/graphic_builtins.h"
#include "graphics/vertex_batch.h"
#include "runner/game_run_support.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"
#include "sprite/page_sprite_support.h"
#include "support/console_capture.h"
#include "support/gl_fake.h"
#include "texture/texture.h"
#include "value/array.h"
#include "value/builtin_call_support.h"
#include "value/conversions.h"

namespace {

// A skeletal sprite line over a skeleton of tests/skeleton/data and the red page.
std::string SkeletalSprite(const std::string& name, const std::string& json) {
  return ".sprite " + name + " version=1 kind=2 skeletal=2 json=" + SkeletonDataPath(json) +
         " atlas=" + SkeletonDataPath("walker.atlas") + " spages=" + SkeletonDataPath("walker_red.png") + "\n";
}

constexpr int32_t kWalker = 100001, kBoxes = 100002, kPlain = 100003;
constexpr int32_t kBitmapSprite = 2;

// One argument: a real, or a string when text is given.
struct Arg {
  double real = 0;
  const char* text = nullptr;
  Arg(double r) : real(r) {}  // NOLINT: a table of mixed arguments reads best without casts
  Arg(int r) : real(r) {}     // NOLINT
  Arg(const char* t) : text(t) {}  // NOLINT
};

class SkeletonBuiltins : public game_run_test::GameRun {
 protected:
  GLFakeScope m_Fake;
  RValue m_Result;

  void SetUp() override {
    GameRun::SetUp();
    RValue_SetUndefined(&m_Result);
    int32_t id;
    if (!FunctionId_FromName("skeleton_animation_set", &id)) Graphic_RegisterBuiltins();
    ASSERT_TRUE(Load(".game name=t format=1\n" + SkeletalSprite("w", "walker.json") +
                     SkeletalSprite("b", "bounds.json") + ".object o sprite=0\n.event other animationupdate\n.object p sprite=1\n.object q\n"
                     ".room r0\n.instance o id=100001\n.instance p id=100002\n.instance q id=100003\n"));
    Run_Start();
    const uint8_t pixels[16 * 4] = {};
    MakePageSprite(kBitmapSprite, "spr_bitmap", TextureTable_CreateFromPixels(4, 4, pixels, 64), 1, 4);
  }
  void TearDown() override {
    RValue_Release(&m_Result);
    g_SkeletonBlendModes = false;
    ResetBatch();
    GameRun::TearDown();
    spBone_setYDown(false);
  }

  // The runtime error raised, "" when none; the result stays in m_Result.
  std::string Call(const char* name, const std::vector<Arg>& args, int32_t self) {
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
      if (args[i].text)
        RValue_SetString(&values[i], args[i].text);
      else
        RValue_SetReal(&values[i], args[i].real);
    RValue_Release(&m_Result);
    RValue_SetUndefined(&m_Result);
    CInstance* instance = InstanceMap_Find(self);
    std::string raised = RaisedMessage([&] {
      BuiltinCallScope call(name, (int32_t)values.size(), values.data());
      routine(m_Result, instance, instance, (int32_t)values.size(), values.data());
    });
    for (RValue& v : values) RValue_Release(&v);
    return raised;
  }

  // The result as text: a number, a string in quotes, an array in brackets.
  std::string Shown() const { return Show(m_Result); }
  static std::string Show(const RValue& v) {
    if (RValue_Kind(&v) == VALUE_STRING) return std::string("\"") + (RValue_Text(&v) ? RValue_Text(&v) : "") + "\"";
    if (RValue_Kind(&v) == VALUE_ARRAY) {
      std::string out = "[";
      for (int32_t i = 0; i < v.arr->m_length; ++i) out += (i ? ", " : "") + Show(v.arr->m_items[i]);
      return out + "]";
    }
    char text[64];
    snprintf(text, sizeof text, "%.10g", RValue_AsReal(&v));
    return text;
  }

  static CSpineInstance* Skeleton(int32_t id) { return CInstance_GetSkeleton(InstanceMap_Find(id)); }
};

TEST_F(SkeletonBuiltins, OwnSkeletonRoutinesAsATable) {
  InstanceMap_Find(kWalker)->imageIndex = 5;
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int32_t self;
    const char* result;
  };
  const Case cases[] = {
      {"skeleton_animation_set", {"walk"}, kPlain, "0"},
      {"skeleton_animation_set", {"nope"}, kWalker, "1"},  // unknown: image_index back to 0
      {"skeleton_animation_get", {1, 5}, kWalker, "\"walk\""},  // two arguments: track 0
      {"skeleton_animation_get", {1}, kWalker, "\"\""},
      {"skeleton_animation_get", {}, kPlain, "\"\""},
      {"skeleton_slot_colour_get", {"body"}, kWalker, "4294967295"},
      {"skeleton_slot_colour_get", {"body"}, kPlain, "-1"},
      {"skeleton_attachment_set", {"body", -1}, kWalker, "1"},  // a missing sprite empties the slot
      {"skeleton_attachment_get", {"body"}, kWalker, "\"\""},
      {"skeleton_attachment_create", {"a", kBitmapSprite, -1, 0, 0, 1, 1, 0}, kWalker, "-1"},
      {"skeleton_attachment_create", {"a", 0, 0, 0, 0, 1, 1, 0}, kWalker, "-1"},  // not a bitmap
      {"skeleton_get_num_bounds", {}, kBoxes, "2"},
      {"skeleton_get_bounds", {99}, kBoxes, "[0, \"\"]"},
      {"skeleton_get_bounds", {0}, kPlain, "[0, \"\"]"},
      {"skeleton_get_minmax", {}, kWalker, "[0, 0, 0, 0]"},
      {"skeleton_skin_set", {"fancy", 0}, kWalker, "1"},
      {"skeleton_skin_get", {0, 0}, kWalker, "\"fancy\""},
      {"draw_enable_skeleton_blendmodes", {1}, kPlain, "-1"},
      {"draw_get_enable_skeleton_blendmodes", {}, kPlain, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.name, c.args, c.self), "") << c.name;
    EXPECT_EQ(Shown(), c.result) << c.name << " by " << c.self;
  }
  EXPECT_EQ(InstanceMap_Find(kWalker)->imageIndex, 0.0f);
  EXPECT_TRUE(Skeleton(kWalker)->createdAttachments.empty());
  EXPECT_EQ(Call("skeleton_get_bounds", {0}, kBoxes), "");
  EXPECT_EQ(Shown(), "[4, \"square\", 0, 0, 10, 0, 10, -10, 0, -10]");
}

TEST_F(SkeletonBuiltins, ABitmapSpriteSetTwiceMakesOneAttachment) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Call("skeleton_attachment_set", {"head", kBitmapSprite}, kWalker), "");
    EXPECT_EQ(Shown(), "1");
  }
  EXPECT_EQ(Skeleton(kWalker)->createdAttachments.size(), 1u);
  EXPECT_EQ(Call("skeleton_attachment_get", {"head"}, kWalker), "");
  EXPECT_EQ(Shown(), "\"spr_bitmap\"");
}

TEST_F(SkeletonBuiltins, ListErrorsAndTheSlotSearch) {
  EXPECT_EQ(Call("skeleton_animation_list", {-1, 0}, kPlain), "skeleton_animation_list: Sprite is not a Skeleton");
  EXPECT_EQ(Call("skeleton_slot_data", {kBitmapSprite, 0}, kPlain), "skeleton_slot_map: Sprite is not a Skeleton");
  EXPECT_EQ(Call("skeleton_find_slot", {0, 0, 77}, kBoxes), "Data structure with index does not exist.");
  const int32_t list = DsList_Create();
  EXPECT_EQ(Call("skeleton_animation_list", {0, list}, kPlain), "");
  EXPECT_EQ(DsList_Get(list)->Size(), 2);
  // bounds.json's square holds (5, -5): the names come back through the list.
  EXPECT_EQ(Call("skeleton_find_slot", {5, -5, list}, kBoxes), "");
  EXPECT_EQ(Shown(), "[]");
  ASSERT_EQ(DsList_Get(list)->Size(), 1);
  EXPECT_STREQ(RValue_Text(DsList_Get(list)->GetPtr(0)), "a");
  DsList_Destroy(list);
}

TEST_F(SkeletonBuiltins, DrawingBuiltins) {
  // The caller's own sprite: its skeleton takes the animation and skin drawn.
  EXPECT_EQ(Call("draw_skeleton", {0, "run", "fancy", 3, 10, 10, 1, 1, 0, 0xffffff, 1}, kWalker), "");
  EXPECT_EQ(Shown(), "-1");
  EXPECT_STREQ(Skeleton(kWalker)->GetTrackAnimationName(0), "run");
  EXPECT_STREQ(Skeleton(kWalker)->GetSkinName(), "fancy");
  // Another sprite's skeleton is drawn with a temporary record.
  EXPECT_EQ(Call("draw_skeleton", {0, "walk", "default", 3, 10, 10, 1, 1, 0, 0xffffff, 1}, kBoxes), "");
  EXPECT_STREQ(Skeleton(kWalker)->GetTrackAnimationName(0), "run");

  FlushBatch();
  const int32_t before = Batch_State().count;
  CaptureLog log;
  const std::vector<Arg> rest = {"", "", 0, 0, 0, 1, 1, 0, 0xffffff, 1};
  std::vector<Arg> args = {kPlain};
  args.insert(args.end(), rest.begin(), rest.end());
  EXPECT_EQ(Call("draw_skeleton_instance", args, kWalker), "");
  args[0] = Arg(5);
  EXPECT_EQ(Call("draw_skeleton_instance", args, kWalker), "");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "skeleton_draw_instance: specified instance 100003 does not have skeleton data\n",
                           "skeleton_draw_instance: could not find specified instance 5\n"}));
  EXPECT_EQ(Batch_State().count, before);
}

// Sprite drawing of an instance poses the instance's own skeleton with the instance as owner
// (its update event runs) and draws it; draw_self does the same.
TEST_F(SkeletonBuiltins, DrawingAnInstancePosesItsOwnSkeleton) {
  CInstance* walker = InstanceMap_Find(kWalker);
  walker->x = 40;
  ClearTrace();
  FlushBatch();
  SpriteTable_Get(0)->DrawInstance(walker);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Object_o_Other_58 100001"}));
  EXPECT_EQ(g_CurrentSkeletonInstance, nullptr);
  EXPECT_EQ(Skeleton(kWalker)->skeleton->x, 40.0f);
  EXPECT_EQ(Batch_State().count, 6);  // the body's box
  ClearTrace();
  walker->x = 50;
  EXPECT_EQ(Call("draw_self", {}, kWalker), "");
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Object_o_Other_58 100001"}));
  EXPECT_EQ(Skeleton(kWalker)->skeleton->x, 50.0f);
}

}  // namespace
