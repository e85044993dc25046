// A room with physics at scale 0.1 holding two 20-pixel boxes 100 pixels apart (ids 100001
// and 100002) and an object without instances; physics built-ins are called by name as 100001.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "instance/instance_lists.h"
#include "linux/builtin_var_modules.h"
#include "physics/physics_world.h"
#include "runner/game_run_support.h"
#include "runner/physics_hooks.h"
#include "value/builtin_table.h"
#include "value/value_test_support.h"

namespace physics_test {

using namespace game_run_test;

// The two boxes are 100 pixels apart; obj_none has no instance in the room.
constexpr const char* kTwoBoxes = R"(.game name=t format=1
.object box sprite=0 physics=1 density=0.5 shape=1 points=0,0,20,0,20,20,0,20
.object obj_none
.room r0 speed=60 physics=1 gravityx=0 gravityy=0 scale=0.1
.instance box x=100 y=100 id=100001
.instance box x=200 y=100 id=100002
)";

class TwoBoxes : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    BuiltinVarModules_Init();
    if (Find("physics_joint_delete") < 0) Physics_RegisterBuiltins();
    Physics_InstallRunnerHooks();
    ASSERT_TRUE(Load(kTwoBoxes));
    CSprite* s = SpriteTable_Define(0, "box");
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = s->bboxBottom = 19;
    s->width = s->height = 20;
    s->frameCount = 1;
    Run_Start();
  }
  void TearDown() override {
    GameRun::TearDown();
    Runner_SetPhysicsHooks(RunnerPhysicsHooks());
    SpriteTable_Clear();
  }
  static int32_t Find(const char* name) {
    for (int32_t i = 0; i < BuiltinTable_Count(); ++i) {
      BuiltinRecord* r = nullptr;
      BuiltinRoutine f = nullptr;
      int32_t n = 0;
      BuiltinTable_Get(i, &r, &f, &n);
      if (r && std::strcmp(r->name, name) == 0) return i;
    }
    return -1;
  }
  // Runs the built-in as instance 100001; answers its real result (-1 for none).
  static double Call(const char* name, std::vector<double> args, std::string* error = nullptr) {
    BuiltinRecord* rec = nullptr;
    BuiltinRoutine f = nullptr;
    int32_t n = 0;
    BuiltinTable_Get(Find(name), &rec, &f, &n);
    EXPECT_NE(f, nullptr) << name;
    EXPECT_EQ(n, (int32_t)args.size()) << name;
    std::vector<RValue> a;
    for (double d : args) a.push_back(Real(d));
    RValue r;
    RValue_SetReal(&r, -1);
    CInstance* self = InstanceMap_Find(100001);
    std::string message = RaisedMessage([&] { f(r, self, self, (int32_t)a.size(), a.data()); });
    if (error) *error = message;
    else EXPECT_EQ(message, "") << name;
    return RValue_Kind(&r) == VALUE_REAL ? r.real : -1;
  }
  static double Get(double id, int selector) { return Call("physics_joint_get_value", {id, (double)selector}); }
  static int32_t JointCount() { return g_RunRoom->physicsWorld->world->GetJointCount(); }
};

}  // namespace physics_test
