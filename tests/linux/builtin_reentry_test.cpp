// Every built-in that takes an id, walked from the registry: each other argument in turn is a
// struct whose valueOf and toString destroy the resource, shrink it, or destroy it and make a
// new one (which may take its id). The call goes through the interpreter's callv, as a game
// makes it; under the sanitizers a read of freed memory fails the test, and the resource made
// in the conversion must come out as it was made.
//
// And every built-in, with each argument in turn a struct whose valueOf and toString throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "audio/emitter.h"
#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "font/font.h"
#include "graphics/camera.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "instance/instance_lists.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "io/file_builtins.h"
#include "linux/startup.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "physics/physics_world.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "sequence/anim_curve.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "support/temp_dir.h"
#include "texture/texture.h"
#include "value/builtin_call_support.h"
#include "value/constants.h"
#include "value/game_header.h"
#include "value/late_binding.h"
#include "vm/vm_test_support.h"

namespace builtin_reentry_test {

namespace {

// A resource kind: how the walk makes one, destroys it, shrinks it, and what of it a write
// would change. Ids are values, as an array is its own id.
struct ResourceKind {
  const char* name;
  std::vector<const char*> families;  // name prefixes of the built-ins taking it as argument 0
  std::function<RValue()> make;
  std::function<void(const RValue&)> destroy;  // null: the kind is not destroyed by id
  std::function<void(const RValue&)> shrink;   // null: nothing shrinks it
  std::function<std::string(const RValue&)> print;
};

// Calls a built-in by name, whatever it raises.
RValue Call(const char* name, std::vector<RValue> args) {
  RValue result;
  RValue_SetUndefined(&result);
  CallBuiltinCatching(name, std::move(args), &result);
  return result;
}
double CallReal(const char* name, std::vector<RValue> args) {
  RValue r = Call(name, std::move(args));
  double d = RValue_Kind(&r) == VALUE_REAL ? r.real : -999;
  RValue_Release(&r);
  return d;
}
RValue Copy(const RValue& v) {
  RValue c;
  RValue_SetUndefined(&c);
  RValue_CopyShared(&c, &v);
  return c;
}
// The getters' answers for an id, each after its extra arguments.
std::string Print(const RValue& id, std::initializer_list<std::pair<const char*, std::vector<double>>> getters) {
  std::string out;
  for (const auto& [name, extra] : getters) {
    std::vector<RValue> args{Copy(id)};
    for (double d : extra) args.push_back(Real(d));
    RValue r = Call(name, std::move(args));
    out += std::string(name) + "=" + ValueText(r) + " ";
    RValue_Release(&r);
  }
  return out;
}
std::function<void(const RValue&)> By(const char* name) {
  return [name](const RValue& id) {
    RValue r = Call(name, {Copy(id)});
    RValue_Release(&r);
  };
}
std::function<RValue()> Made(const char* create, std::vector<double> args, std::function<void(const RValue&)> fill) {
  return [=] {
    std::vector<RValue> a;
    for (double d : args) a.push_back(Real(d));
    RValue id = Call(create, std::move(a));
    if (fill) fill(id);
    return id;
  };
}
void Do(const char* name, std::vector<RValue> args) {
  RValue r = Call(name, std::move(args));
  RValue_Release(&r);
}

int32_t s_Page = -1;  // the texture page the sprites are cut from

std::vector<ResourceKind> Kinds() {
  std::vector<ResourceKind> kinds;
  kinds.push_back({"sprite", {"sprite_", "draw_sprite"},
                   [] {  // a page sprite in the first free slot, offsets and speed of its own
                     int32_t index = 0;
                     while (SpriteTable_Has(index)) ++index;
                     MakePageSprite(index, "spr_made", s_Page, 4, 16);
                     RValue id = Real(index);
                     Do("sprite_set_offset", {Copy(id), Real(7), Real(9)});
                     Do("sprite_set_speed", {Copy(id), Real(13), Real(1)});
                     return id;
                   },
                   By("sprite_delete"), nullptr, [](const RValue& id) {
                     return Print(id, {{"sprite_get_xoffset", {}}, {"sprite_get_yoffset", {}}, {"sprite_get_speed", {}},
                                       {"sprite_get_number", {}}, {"sprite_get_bbox_left", {}},
                                       {"sprite_get_bbox_mode", {}}, {"sprite_get_width", {}}});
                   }});
  kinds.push_back({"path", {"path_"},
                   Made("path_add", {},
                        [](const RValue& id) {
                          for (double x : {500.0, 600.0, 700.0}) Do("path_add_point", {Copy(id), Real(x), Real(x), Real(50)});
                        }),
                   By("path_delete"), By("path_clear_points"), [](const RValue& id) {
                     return Print(id, {{"path_get_number", {}}, {"path_get_point_x", {0}}, {"path_get_point_y", {0}},
                                       {"path_get_point_speed", {0}}, {"path_get_kind", {}}, {"path_get_precision", {}},
                                       {"path_get_closed", {}}, {"path_get_length", {}}});
                   }});
  kinds.push_back({"camera", {"camera_"}, Made("camera_create_view", {300, 400, 50, 60, 0, -1, -1, -1, 0, 0}, nullptr),
                   By("camera_destroy"), nullptr, [](const RValue& id) {
                     return Print(id, {{"camera_get_view_x", {}}, {"camera_get_view_y", {}}, {"camera_get_view_width", {}},
                                       {"camera_get_view_height", {}}, {"camera_get_view_angle", {}},
                                       {"camera_get_view_speed_x", {}}, {"camera_get_view_border_x", {}},
                                       {"camera_get_view_target", {}}});
                   }});
  kinds.push_back({"timeline", {"timeline_"},
                   Made("timeline_add", {},
                        [](const RValue& id) {
                          for (double t : {5.0, 8.0}) Do("timeline_moment_add_script", {Copy(id), Real(t), Real(100000)});
                        }),
                   By("timeline_delete"), By("timeline_clear"),
                   [](const RValue& id) { return Print(id, {{"timeline_size", {}}, {"timeline_max_moment", {}}}); }});
  kinds.push_back({"vertex buffer", {"vertex_"},
                   Made("vertex_create_buffer", {},
                        [](const RValue& id) {
                          RValue format = Call("vertex_format_end", {});
                          Do("vertex_format_begin", {});
                          Do("vertex_format_add_position", {});
                          Do("vertex_format_add_colour", {});
                          RValue_Release(&format);
                          format = Call("vertex_format_end", {});
                          Do("vertex_begin", {Copy(id), Copy(format)});
                          for (int i = 0; i < 3; ++i) {
                            Do("vertex_position", {Copy(id), Real(i), Real(i)});
                            Do("vertex_colour", {Copy(id), Real(255), Real(1)});
                          }
                          Do("vertex_end", {Copy(id)});
                          RValue_Release(&format);
                        }),
                   By("vertex_delete_buffer"), nullptr, [](const RValue& id) {
                     return Print(id, {{"vertex_get_number", {}}, {"vertex_get_buffer_size", {}}});
                   }});
  kinds.push_back({"physics fixture", {"physics_fixture_"},
                   Made("physics_fixture_create", {},
                        [](const RValue& id) {
                          Do("physics_fixture_set_box_shape", {Copy(id), Real(8), Real(8)});
                          Do("physics_fixture_set_density", {Copy(id), Real(0.25)});
                        }),
                   By("physics_fixture_delete"), nullptr, [](const RValue& id) {
                     const CPhysicsFixture* f = CPhysicsFixture_Find((int32_t)id.real);
                     if (!f) return std::string("gone");
                     return std::to_string(f->definition.density) + " " + std::to_string(f->definition.friction) + " " +
                            std::to_string(f->definition.restitution) + " " + std::to_string(f->pointCount);
                   }});
  kinds.push_back({"text file", {"file_text_"},
                   [] {
                     RValue id = Call("file_text_open_write", {Str("reentry.txt")});
                     Do("file_text_write_string", {Copy(id), Str("kept")});
                     return id;
                   },
                   By("file_text_close"), nullptr, nullptr});
  kinds.push_back({"binary file", {"file_bin_"},
                   [] {
                     RValue id = Call("file_bin_open", {Str("reentry.bin"), Real(2)});
                     for (double b : {1.0, 2.0, 3.0}) Do("file_bin_write_byte", {Copy(id), Real(b)});
                     return id;
                   },
                   By("file_bin_close"), nullptr,
                   [](const RValue& id) { return Print(id, {{"file_bin_position", {}}, {"file_bin_size", {}}}); }});
  auto list = [] {
    RValue id = Call("ds_list_create", {});
    for (double v : {10.0, 11.0, 12.0, 13.0}) Do("ds_list_add", {Copy(id), Real(v)});
    return id;
  };
  kinds.push_back({"list", {"ds_list_"}, list, By("ds_list_destroy"), By("ds_list_clear"), [](const RValue& id) {
                     return Print(id, {{"ds_list_size", {}}, {"ds_list_find_value", {0}}, {"ds_list_find_value", {3}}});
                   }});
  kinds.push_back({"map", {"ds_map_"},
                   [] {
                     RValue id = Call("ds_map_create", {});
                     for (double k : {1.0, 2.0, 3.0}) Do("ds_map_add", {Copy(id), Real(k), Real(k * 10)});
                     return id;
                   },
                   By("ds_map_destroy"), By("ds_map_clear"), [](const RValue& id) {
                     return Print(id, {{"ds_map_size", {}}, {"ds_map_find_value", {1}}, {"ds_map_find_value", {3}}});
                   }});
  kinds.push_back({"grid", {"ds_grid_"},
                   [] {
                     RValue id = Call("ds_grid_create", {Real(4), Real(4)});
                     Do("ds_grid_clear", {Copy(id), Real(5)});
                     return id;
                   },
                   By("ds_grid_destroy"), [](const RValue& id) { Do("ds_grid_resize", {Copy(id), Real(1), Real(1)}); },
                   [](const RValue& id) {
                     return Print(id, {{"ds_grid_width", {}}, {"ds_grid_height", {}}, {"ds_grid_get", {0, 0}},
                                       {"ds_grid_get", {3, 3}}});
                   }});
  for (const char* family : {"stack", "queue", "priority"}) {
    std::string prefix = std::string("ds_") + family + "_";
    static std::set<std::string> names;  // the kinds keep their texts
    const char* create = names.insert(prefix + "create").first->c_str();
    const char* destroy = names.insert(prefix + "destroy").first->c_str();
    const char* clear = names.insert(prefix + "clear").first->c_str();
    const char* size = names.insert(prefix + "size").first->c_str();
    const char* add = names.insert(std::string(family) == "stack" ? "ds_stack_push"
                                   : std::string(family) == "queue" ? "ds_queue_enqueue"
                                                                    : "ds_priority_add")
                          .first->c_str();
    bool priority = std::string(family) == "priority";
    kinds.push_back({names.insert(prefix).first->c_str(), {names.insert(prefix).first->c_str()},
                     [=] {
                       RValue id = Call(create, {});
                       for (double v : {1.0, 2.0, 3.0}) {
                         std::vector<RValue> args{Copy(id), Real(v)};
                         if (priority) args.push_back(Real(v));
                         Do(add, std::move(args));
                       }
                       return id;
                     },
                     By(destroy), By(clear), [=](const RValue& id) { return Print(id, {{size, {}}}); }});
  }
  kinds.push_back({"buffer", {"buffer_"},
                   [] {
                     RValue id = Call("buffer_create", {Real(64), Real(1), Real(1)});
                     Do("buffer_fill", {Copy(id), Real(0), Real(1), Real(77), Real(64)});
                     Do("buffer_seek", {Copy(id), Real(0), Real(5)});
                     return id;
                   },
                   By("buffer_delete"), [](const RValue& id) { Do("buffer_resize", {Copy(id), Real(1)}); },
                   [](const RValue& id) {
                     return Print(id, {{"buffer_get_size", {}}, {"buffer_tell", {}}, {"buffer_peek", {0, 1}},
                                       {"buffer_peek", {63, 1}}});
                   }});
  kinds.push_back({"surface", {"surface_", "draw_surface"}, Made("surface_create", {32, 16}, nullptr), By("surface_free"),
                   [](const RValue& id) { Do("surface_resize", {Copy(id), Real(1), Real(1)}); },
                   [](const RValue& id) { return Print(id, {{"surface_get_width", {}}, {"surface_get_height", {}}}); }});
  kinds.push_back({"motion grid", {"mp_grid_"},
                   [] {
                     RValue id = Call("mp_grid_create", {Real(0), Real(0), Real(8), Real(8), Real(16), Real(16)});
                     Do("mp_grid_add_cell", {Copy(id), Real(2), Real(2)});
                     return id;
                   },
                   By("mp_grid_destroy"), nullptr, [](const RValue& id) {
                     return Print(id, {{"mp_grid_get_cell", {2, 2}}, {"mp_grid_get_cell", {1, 1}}});
                   }});
  kinds.push_back({"particle system", {"part_system_", "part_particles_"}, Made("part_system_create", {}, nullptr),
                   By("part_system_destroy"), By("part_system_clear"),
                   [](const RValue& id) { return Print(id, {{"part_system_get_layer", {}}, {"part_particles_count", {}}}); }});
  kinds.push_back({"particle type", {"part_type_"}, Made("part_type_create", {}, nullptr), By("part_type_destroy"),
                   By("part_type_clear"), nullptr});
  kinds.push_back({"array", {"array_"},
                   [] {
                     RValue a = ValueArray({Real(0), Real(1), Real(2), Real(3), Real(4), Real(5), Real(6), Real(7), Real(8), Real(9)});
                     return a;
                   },
                   nullptr, [](const RValue& a) { Do("array_resize", {Copy(a), Real(3)}); }, nullptr});
  return kinds;
}

enum Op { OP_DESTROY, OP_SHRINK, OP_REMAKE, OP_GROW };
const char* const kOpNames[] = {"destroys", "shrinks", "destroys and remakes", "grows"};

// What the struct's conversion does, once.
struct Plan {
  const ResourceKind* kind = nullptr;
  Op op = OP_DESTROY;
  RValue id = Kind(VALUE_UNDEFINED);
  bool armed = false;
  RValue remade = Kind(VALUE_UNDEFINED);
  std::string printed;  // the remade resource as made
  double answer = 1;
  int64_t fired = 0;  // conversions that ran the plan, over the walk
  int64_t calls = 0;  // conversions of the struct
};
Plan s_Plan;

void F_TestSabotage(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  const bool text = KXGR(args, 0) != 0;
  ++s_Plan.calls;
  if (s_Plan.armed) {
    s_Plan.armed = false;
    ++s_Plan.fired;
    const ResourceKind& kind = *s_Plan.kind;
    switch (s_Plan.op) {
      case OP_DESTROY: kind.destroy(s_Plan.id); break;
      case OP_SHRINK: kind.shrink(s_Plan.id); break;
      case OP_GROW:
        for (int i = 0; i < 100; ++i) Do("array_push", {Copy(s_Plan.id), Real(100 + i)});
        break;
      case OP_REMAKE:
        kind.destroy(s_Plan.id);
        s_Plan.remade = kind.make();
        if (kind.print) s_Plan.printed = kind.print(s_Plan.remade);
        break;
    }
  }
  RValue_Release(&r);
  if (text)
    RValue_SetString(&r, std::to_string((int64_t)s_Plan.answer).c_str());
  else
    RValue_SetReal(&r, s_Plan.answer);
}

constexpr int kMostArguments = 12;

std::string Game() {
  std::string source =
      ".script sab_num\npush.d 0\nconv.d.v\ncall test_sabotage 1\nret.v\n"
      ".script sab_text\npush.d 1\nconv.d.v\ncall test_sabotage 1\nret.v\n"
      ".script make_hostile\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.hostile\n";
  for (int n = 0; n <= kMostArguments; ++n) {
    source += ".script call" + std::to_string(n) + "\n";
    for (int i = n - 1; i >= 0; --i) source += "push.v global.a" + std::to_string(i) + "\n";
    source += "push.v global.f\npush.v global.f\ncallv " + std::to_string(n) + "\npopz.v\n";
  }
  // churn (100016) makes and frees global.n buffers of 64 KB and counts its runs; a churner's
  // valueOf and toString, and the churning function (which answers 0, as a comparator), run it.
  source +=
      ".script churn start=body\nexit\nbody:\npush.d 0\nconv.d.v\npop.v.v local.i\n"
      "loop:\npush.v local.i\npush.v global.n\ncmp.v.v lt\nbf done\n"
      "push.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.i 65536\nconv.i.v\ncall buffer_create 3\n"
      "call buffer_delete 1\npopz.v\npush.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
      "done:\npush.v global.churns\npush.i 1\nadd.i.v\npop.v.v global.churns\n"
      ".script churn_num\ncall churn 0\npopz.v\npush.d 1\nconv.d.v\nret.v\n"
      ".script churn_text\ncall churn 0\npopz.v\npush.s \"1\"\nconv.s.v\nret.v\n"
      ".script churn_fn args=2\ncall churn 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
      ".script make_churners\n"
      "push.i 100017\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100018\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.churner\n"
      "push.i 100019\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.churn_fn\n";
  return source;
}

// The built-in table of a game of the new format under the newer header (true) or the older.
class BuiltinReentry : public VMTest, public ::testing::WithParamInterface<bool> {
 protected:
  void Put(const char* name, RValue v) {
    SetGlobal(name, v);
    RValue_Release(&v);
  }
  void SetUp() override {
    VMTest::SetUp();
    FakeGL_ResetAll();
    Texture_Shutdown();
    ResetBatch();
    BuiltinTable_Free();
    g_GameHeader.newFormat = true;
    g_GameHeader.gen8 = GetParam();
    Camera_RegisterBuiltins();  // first, as the runner's start does
    RegisterAllBuiltins();
    const BuiltinRow kRows[] = {{"test_sabotage", F_TestSabotage, 1}};
    BuiltinTable_AddRows(kRows);
  }
  void TearDown() override {
    RValue_Release(&s_Plan.id);
    RValue_Release(&s_Plan.remade);
    s_Plan = Plan{};
    Script_Free();
    SpriteTable_Clear();
    DS_FreeAll();
    Buffer_FreeAll();
    MPGrid_FreeAll();
    File_CloseAll();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    Constant_FreeAll();
    VMTest::TearDown();
    FakeGL_ResetAll();
  }
};

bool OfKind(const char* name, const ResourceKind& kind) {
  for (const char* family : kind.families)
    if (strncmp(name, family, strlen(family)) == 0) return true;
  return false;
}

TEST_P(BuiltinReentry, EveryBuiltinTakingAnIdOutlivesAConversionThatDestroysItsResource) {
  TestSupport::SaveAreaScope saveArea("reentry");
  ASSERT_EQ(Load(Game()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_hostile"), "");
  RValue hostile = Copy(*Global("hostile"));
  ASSERT_EQ(RValue_Kind(&hostile), VALUE_OBJECT);
  s_Page = TextureTable_AddTexture(CreateBlankTexture(64, 16, 1, 0, 6), 64, 16);  // after the load, which empties the table
  {  // the walk's own check: the struct converts through its script, as text and as a number
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName("string", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    Put("a0", Copy(hostile));
    ASSERT_EQ(Run("call1"), "");
    ASSERT_TRUE(FunctionId_FromName("abs", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    ASSERT_EQ(Run("call1"), "");
    ASSERT_EQ(s_Plan.calls, 2);
  }
  std::map<std::string, int32_t> errors;  // what the calls raised, for a failure's message
  const std::vector<ResourceKind> kinds = Kinds();
  std::set<std::string> walked;
  int64_t cases = 0;
  std::vector<std::string> faults;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@') continue;
    for (const ResourceKind& kind : kinds) {
      if (!OfKind(record->name, kind)) continue;
      const int32_t argc = record->argCount < 0 ? 4 : std::min(record->argCount, kMostArguments);
      if (argc < 2) break;
      walked.insert(record->name);
      for (int32_t at = 1; at < argc; ++at) {
        for (Op op : {OP_DESTROY, OP_SHRINK, OP_REMAKE, OP_GROW}) {
          if ((op == OP_DESTROY || op == OP_REMAKE) && !kind.destroy) continue;
          if (op == OP_SHRINK && !kind.shrink) continue;
          if (op == OP_GROW && strcmp(kind.name, "array") != 0) continue;
          ++cases;
          RValue resource = kind.make();
          RValue spare = kind.make();  // what a struct's number names: an id of the same kind
          s_Plan.kind = &kind;
          s_Plan.op = op;
          s_Plan.id = Copy(resource);
          s_Plan.answer = RValue_Kind(&spare) == VALUE_REAL ? spare.real : 1;
          s_Plan.armed = true;
          Put("f", JS_ObjectValue(Method_ForFunction(id)));
          for (int32_t i = 0; i < argc; ++i)
            Put(("a" + std::to_string(i)).c_str(), i == 0 ? Copy(resource) : i == at ? Copy(hostile) : Real(1));
          std::string raised = Run(("call" + std::to_string(argc)).c_str());
          if (!raised.empty()) ++errors[raised.substr(0, 60)];
          g_VMErrorSeen = false;
          if (op == OP_REMAKE && kind.print && RValue_Kind(&s_Plan.remade) != VALUE_UNDEFINED) {
            std::string now = kind.print(s_Plan.remade);
            // Changed, the new resource must be as the same call leaves it given the number
            // after the remake: a built-in that reads its arguments before it looks its id up
            // acts on what the id names then, as when a script reads them before the call.
            if (now != s_Plan.printed) {
              RValue again = kind.make();
              RValue extra = kind.make();
              kind.destroy(again);
              RValue remade = kind.make();
              for (int32_t i = 0; i < argc; ++i)
                Put(("a" + std::to_string(i)).c_str(), i == 0 ? Copy(again) : Real(i == at ? s_Plan.answer : 1));
              Run(("call" + std::to_string(argc)).c_str());
              g_VMErrorSeen = false;
              std::string expected = kind.print(remade);
              if (now != expected)
                faults.push_back(std::string(record->name) + " argument " + std::to_string(at + 1) + " " + kOpNames[op] +
                                 ": made " + s_Plan.printed + "-> " + now + "; read first: " + expected);
              kind.destroy(remade);
              kind.destroy(extra);
              for (RValue* v : {&again, &extra, &remade}) RValue_Release(v);
            }
          }
          if (kind.destroy) {
            kind.destroy(resource);
            kind.destroy(spare);
            if (RValue_Kind(&s_Plan.remade) != VALUE_UNDEFINED) kind.destroy(s_Plan.remade);
          }
          for (int32_t i = 0; i < argc; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
          RValue_Release(&resource);
          RValue_Release(&spare);
          RValue_Release(&s_Plan.id);
          RValue_Release(&s_Plan.remade);
          s_Plan.printed.clear();
        }
      }
      break;
    }
  }
  RValue_Release(&hostile);
  int32_t unused = -1;
  for (const std::string& fault : faults) ADD_FAILURE() << "a write into another resource: " << fault;
  // The built-ins the sweep of the issue found, each among those walked when the header has it.
  for (const char* name :
       {"draw_sprite", "draw_sprite_ext", "draw_sprite_general", "draw_sprite_part", "draw_sprite_part_ext",
        "draw_sprite_pos", "draw_sprite_stretched", "draw_sprite_stretched_ext", "draw_sprite_tiled",
        "draw_sprite_tiled_ext", "sprite_set_offset", "sprite_set_speed", "sprite_set_bbox", "sprite_set_bbox_mode",
        "sprite_collision_mask", "sprite_get_texture", "sprite_get_uvs", "sprite_merge", "sprite_save",
        "sprite_save_strip", "sprite_set_alpha_from_sprite", "sprite_add_from_surface", "path_add_point", "path_append",
        "path_change_point", "path_delete_point", "path_insert_point", "path_get_point_x", "path_get_point_y",
        "path_get_point_speed", "path_get_x", "path_get_y", "path_get_speed", "path_rescale", "path_rotate",
        "path_set_kind", "path_set_precision", "path_shift", "camera_set_view_pos", "camera_set_view_size",
        "camera_set_view_speed", "camera_set_view_border", "camera_set_view_angle", "camera_set_view_target",
        "timeline_moment_add_script", "timeline_moment_clear", "vertex_submit", "vertex_position", "vertex_colour",
        "physics_fixture_set_density", "file_bin_seek", "array_delete"})
    EXPECT_TRUE(walked.count(name) || !FunctionId_FromName(name, &unused)) << name;
  // most cases reach the conversion (the others end at an error before it)
  std::string common;
  for (const auto& [text, count] : errors)
    if (count > cases / 20) common += "\n" + std::to_string(count) + " x " + text;
  EXPECT_GT(s_Plan.fired, cases / 2) << "the commonest errors:" << common;
  printf("[ walked ] %s: %zu built-ins, %lld cases, %lld conversions ran the plan\n",
         GetParam() ? "newer header" : "older header", walked.size(), (long long)cases,
         (long long)s_Plan.fired);
}

// Frees wait only for the calls that looked the resource up. Every built-in of the walked
// families with an argument position is called three ways that run code of the game inside it:
// every argument a churner (a conversion runs the churn), and an array of two numbers first with
// the churning function after it, or the function first and the arrays after (a callback, a
// comparator, a script it runs). The churn makes and frees kSmallN buffers of 64 KB; each must
// go at its buffer_delete's return, so at most two wait at once (one the built-in itself
// destroyed). A few built-ins then run the churn with 2,000 and with 20,000 buffers: what waits
// at the peak stays within 16 MB.
class BuiltinDeferredFrees : public BuiltinReentry {
 protected:
  enum Shape { CONVERTED, ARRAY_THEN_FUNCTION, FUNCTION_THEN_ARRAYS };
  struct Outcome {
    int64_t peak;    // objects waiting at once, at most
    double churns;   // churns the call ran
  };
  Outcome CallWith(int32_t id, int32_t argc, Shape shape, double n) {
    Put("n", Real(n));
    Put("churns", Real(0));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    for (int32_t i = 0; i < argc; ++i) {
      RValue a = shape == CONVERTED                           ? Copy(*Global("churner"))
                 : (shape == ARRAY_THEN_FUNCTION) == (i == 0) ? ValueArray({Real(1), Real(2)})
                                                              : Copy(*Global("churn_fn"));
      Put(("a" + std::to_string(i)).c_str(), a);
    }
    Builtin_ResetWaitingPeak();
    Run(("call" + std::to_string(argc)).c_str());
    g_VMErrorSeen = false;
    Outcome out{Builtin_WaitingPeak(), GlobalReal("churns")};
    for (int32_t i = 0; i < argc; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
    return out;
  }
};

// The families walked: built-ins that need no instance for self (the walk calls them with
// none) and neither end nor hold the process nor reach files, windows or the network.
bool Walked(const char* name) {
  static const char* const kPrefixes[] = {"array_", "ds_", "buffer_", "string", "path_", "mp_grid_", "timeline_",
                                          "camera_", "part_", "vertex_", "sprite_", "font_", "surface_", "script_",
                                          "method_", "struct_", "json_", "variable_struct", "real", "int64", "is_",
                                          "base64", "md5", "sha1", "ord", "chr", "abs", "sqrt", "power", "min", "max",
                                          "clamp", "lerp", "floor", "round", "ceil", "sign", "frac", "dot_",
                                          "point_", "lengthdir", "angle_", "degtorad", "radtodeg", "typeof",
                                          "instanceof", "bool", "ptr", "weak_ref", "matrix_", "color_", "colour_",
                                          "make_colo", "draw_sprite", "draw_text", "draw_surface", "physics_fixture_"};
  if (strncmp(name, "buffer_save", 11) == 0 || strncmp(name, "buffer_load", 11) == 0) return false;
  if (strncmp(name, "sprite_save", 11) == 0 || strncmp(name, "surface_save", 12) == 0) return false;
  for (const char* prefix : kPrefixes)
    if (strncmp(name, prefix, strlen(prefix)) == 0) return true;
  return false;
}

TEST_P(BuiltinDeferredFrees, CodeABuiltinRunsFreesWhatNoCallLookedUpAtItsDestroy) {
  TestSupport::SaveAreaScope saveArea("deferred");
  ASSERT_EQ(Load(Game()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_churners"), "");
  constexpr double kSmallN = 8;
  int32_t withArguments = 0, skipped = 0, churned = 0, byFunction = 0;
  std::vector<std::string> faults;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@' || record->argCount == 0 || !strcmp(record->name, "test_sabotage"))
      continue;
    if (!Walked(record->name)) {
      ++skipped;
      continue;
    }
    ++withArguments;
    const int32_t argc = record->argCount < 0 ? 3 : std::min(record->argCount, kMostArguments);
    bool ran = false;
    for (Shape shape : {CONVERTED, ARRAY_THEN_FUNCTION, FUNCTION_THEN_ARRAYS}) {
      Outcome out = CallWith(id, argc, shape, kSmallN);
      if (out.churns == 0) continue;
      ran = true;
      if (shape != CONVERTED) ++byFunction;
      if (out.peak > 2)
        faults.push_back(std::string(record->name) + " shape " + std::to_string(shape) + ": " +
                         std::to_string(out.peak) + " waited at once");
    }
    churned += ran;
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(churned, withArguments / 2);
  // what waits at the peak does not grow with the buffers a long run makes and frees
  struct Large {
    const char* name;
    int32_t argc;
    Shape shape;
  };
  for (const Large& large : {Large{"array_sort", 2, ARRAY_THEN_FUNCTION}, Large{"string", 1, CONVERTED}}) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(large.name, &id)) << large.name;
    Outcome few = CallWith(id, large.argc, large.shape, 2000);
    Outcome many = CallWith(id, large.argc, large.shape, 20000);
    EXPECT_GE(many.churns, 1) << large.name;
    EXPECT_LE(std::abs(many.peak - few.peak) * 65536, 16 << 20) << large.name << ": " << few.peak << " then " << many.peak;
  }
  printf("[ walked ] %d built-ins with arguments (%d of other families not), %d ran the churn (%d by a function argument)\n",
         withArguments, skipped, churned, byFunction);
}

INSTANTIATE_TEST_SUITE_P(Header, BuiltinDeferredFrees, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Gen8"; });

INSTANTIATE_TEST_SUITE_P(Headers, BuiltinReentry, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gen8" : "Gen7"; });

// --- a conversion that throws ---------------------------------------------------------------
// Every built-in, with each argument in turn a struct whose valueOf and toString throw, the call
// inside a try as a game makes it. The throw must leave the built-in before it makes or writes
// anything: no kind of resource changes its count, the struct and the resources the other
// arguments name stay as they were, and nothing leaks (LeakSanitizer, in the sanitized build).
// The other arguments are 0, which names the first resource of each kind, made beforehand; or
// the first is a plain struct, a member's target.

// Built-ins no test process can call: they end the process or the game's run, wait for a
// person or another program, or open something outside the process.
const char* const kSkipped[] = {
    "game_end", "game_restart", "game_load", "game_load_buffer",  // end or replace the run
    "show_message", "show_question", "get_string", "get_integer", "get_open_filename", "get_save_filename",
    "get_open_filename_ext", "get_save_filename_ext",  // modal dialogs
    "url_open", "url_open_ext", "url_open_full",       // a browser
};

// What counts the resources of one kind, by its table.
struct Census {
  const char* name;
  std::function<int64_t()> count;
};

// Ids below this are probed for kinds without a count of their own.
constexpr int32_t kProbedIds = 64;
template <class Find>
int64_t Probed(Find find) {
  int64_t n = 0;
  for (int32_t id = 0; id < kProbedIds; ++id) n += find(id) != nullptr;
  return n;
}

std::vector<Census> Censuses() {
  return {
      {"instances", [] { return (int64_t)InstanceMap_Count(); }},
      {"ds lists", [] { return (int64_t)DsList_CountLive(); }},
      {"ds maps", [] { return (int64_t)DsMap_CountLive(); }},
      {"ds queues", [] { return (int64_t)g_DsQueues.CountLive(); }},
      {"ds grids", [] { return (int64_t)g_DsGrids.CountLive(); }},
      {"ds priorities", [] { return (int64_t)g_DsPriorities.CountLive(); }},
      {"ds stacks", [] { return (int64_t)g_DsStacks.CountLive(); }},
      {"paths", [] { return (int64_t)Path_CountLive(); }},
      {"sprites", [] { return (int64_t)SpriteTable_CountLive(); }},
      {"timelines", [] { return (int64_t)TimeLine_CountLive(); }},
      {"particle systems", [] { return (int64_t)ParticleSystem_Count(); }},
      {"particle types", [] { return (int64_t)ParticleType_Count(); }},
      {"particle emitters", [] { return (int64_t)ParticleEmitter_LiveCount(); }},
      {"audio emitters", [] { return (int64_t)Audio_CountEmitters(); }},
      {"buffers", [] { return (int64_t)Buffer_CountLive(); }},
      {"motion grids", [] { return (int64_t)MPGrid_CountExisting(); }},
      {"fonts", [] { return (int64_t)FontTable_LiveCount(); }},
      {"rooms", [] { return (int64_t)Room_CountExisting(); }},
      {"animation curves", [] { return (int64_t)AnimCurveTable_LiveCount(); }},
      {"surfaces", [] { return (int64_t)Surface_Ids().size(); }},
      {"cameras", [] { return Probed([](int32_t id) { return g_CameraManager.FindCamera(id); }); }},
      {"vertex buffers", [] { return Probed(VertexBuffer_Get); }},
      {"vertex formats", [] { return Probed(VertexFormat_Find); }},
      {"physics fixtures", [] { return Probed(CPhysicsFixture_Find); }},
  };
}


// What a write into the first resource of a kind, or into the target struct, would change:
// the answers of their getters.
std::string State(const RValue& target) {
  std::string out;
  auto print = [&](const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(Real(d));
    RValue r = Call(name, std::move(values));
    // a struct stored there (the thrower itself, as a value) is not converted
    out += std::string(name) + "=" + (RValue_Kind(&r) == VALUE_OBJECT ? "struct" : ValueText(r)) + " ";
    RValue_Release(&r);
  };
  for (const char* getter : {"path_get_number", "path_get_kind", "path_get_closed", "path_get_precision", "camera_get_view_x",
                             "camera_get_view_y", "camera_get_view_width", "camera_get_view_height", "camera_get_view_angle",
                             "camera_get_view_speed_x", "camera_get_view_speed_y", "camera_get_view_border_x",
                             "camera_get_view_border_y", "camera_get_view_target", "ds_list_size", "ds_map_size",
                             "ds_grid_width", "ds_grid_height", "ds_stack_size", "ds_queue_size", "ds_priority_size",
                             "buffer_get_size", "buffer_tell", "timeline_size", "vertex_get_number", "sprite_get_xoffset",
                             "sprite_get_yoffset", "sprite_get_speed", "sprite_get_number", "surface_get_width"})
    print(getter, {0});
  print("path_get_point_x", {0, 0});
  print("ds_list_find_value", {0, 0});
  print("ds_grid_get", {0, 0, 0});
  print("buffer_peek", {0, 0, 1});
  RValue names = Call("variable_struct_get_names", {Copy(target)});
  out += "target=" + ValueText(names);
  RValue_Release(&names);
  return out;
}

int64_t s_Conversions = 0;  // conversions of the struct that threw, over the walk

void F_TestConverted(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++s_Conversions; }

constexpr int kVariadicArguments = 4;

// callN: f(a0 .. aN-1) inside a try; global.thrown holds what it threw, undefined when nothing.
std::string ThrowingGame() {
  std::string source =
      ".object obj_first\n.object obj_self\n"  // 0 names no instance: a call given 0 leaves self alone
      ".script boom\ncall test_converted 0\npopz.v\npush.s \"boom\"\nconv.s.v\ncall @@throw@@ 1\n"
      "push.d 0\nconv.d.v\nret.v\n"
      ".script make_hostile\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.hostile\n"
      "push.d 1\nconv.d.v\npush.s \"kept\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v global.target\n";
  for (int n = 0; n <= kMostArguments; ++n) {
    source += ".script call" + std::to_string(n) + "\n";
    source += "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n";
    for (int i = n - 1; i >= 0; --i) source += "push.v global.a" + std::to_string(i) + "\n";
    source += "push.v global.me\npush.v global.f\ncallv " + std::to_string(n) + "\npopz.v\n";
    source += "call @@try_unhook@@ 0\npopz.v\nb end\n";
    source += "catch:\ncaught\npop.v.v global.thrown\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\n";
    source += "end:\nexit\n";
  }
  return source;
}

class BuiltinArgumentThrow : public VMTest {
 protected:
  void Put(const char* name, RValue v) {
    SetGlobal(name, v);
    RValue_Release(&v);
  }
  void SetUp() override {
    VMTest::SetUp();
    FakeGL_ResetAll();
    Texture_Shutdown();
    ResetBatch();
    BuiltinTable_Free();
    g_GameHeader.newFormat = true;
    g_GameHeader.gen8 = true;
    Camera_RegisterBuiltins();  // first, as the runner's start does
    RegisterAllBuiltins();
    const BuiltinRow kRows[] = {{"test_converted", F_TestConverted, 0}};
    BuiltinTable_AddRows(kRows);
  }
  void TearDown() override {
    s_Conversions = 0;
    Script_Free();
    SpriteTable_Clear();
    DS_FreeAll();
    Buffer_FreeAll();
    MPGrid_FreeAll();
    File_CloseAll();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    Constant_FreeAll();
    VMTest::TearDown();
    FakeGL_ResetAll();
  }
};

TEST_F(BuiltinArgumentThrow, EveryBuiltinLeftByAThrowingConversionMakesAndWritesNothing) {
  TestSupport::SaveAreaScope saveArea("argthrow");
  ASSERT_EQ(Load(ThrowingGame()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_hostile"), "");
  // the first resource of each kind the getters read, which 0 names
  for (const char* make : {"path_add", "camera_create", "ds_list_create", "ds_map_create", "ds_stack_create",
                           "ds_queue_create", "ds_priority_create", "timeline_add", "vertex_create_buffer"})
    Do(make, {});
  Do("ds_grid_create", {Real(2), Real(2)});
  Do("buffer_create", {Real(16), Real(1), Real(1)});
  Do("surface_create", {Real(8), Real(8)});
  Do("path_add_point", {Real(0), Real(5), Real(6), Real(100)});
  Do("ds_list_add", {Real(0), Real(7)});
  s_Page = TextureTable_AddTexture(CreateBlankTexture(64, 16, 1, 0, 6), 64, 16);
  MakePageSprite(0, "spr_first", s_Page, 2, 16);
  // the instance the calls run in, as a game's code runs in one
  CInstance* self = CInstance_New(100001, 1, true, 0, 0);
  Put("me", JS_ObjectValue(self));
  RValue hostile = Copy(*Global("hostile"));
  RValue target = Copy(*Global("target"));
  ASSERT_EQ(RValue_Kind(&hostile), VALUE_OBJECT);
  {  // the walk's own check: the struct's conversion throws into the caller's catch
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName("abs", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    Put("a0", Copy(hostile));
    Put("thrown", Kind(VALUE_UNDEFINED));
    ASSERT_EQ(Run("call1", self), "");
    ASSERT_EQ(GlobalText("thrown"), "boom");
    ASSERT_EQ(s_Conversions, 1);
  }
  const std::vector<Census> censuses = Censuses();
  auto counts = [&] {
    std::vector<int64_t> n;
    for (const Census& c : censuses) n.push_back(c.count());
    return n;
  };
  std::vector<std::string> faults;
  std::map<std::string, int32_t> walked;  // built-in: cases where its conversion threw
  int64_t called = 0, cases = 0, threw = 0;
  // what each case starts from: as the one before left it (a call that took the struct as a
  // value, not converting it, may rightly have stored it)
  std::vector<int64_t> before = counts();
  std::string state = State(target);
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@' || record->name[0] == '$') continue;
    if (std::any_of(std::begin(kSkipped), std::end(kSkipped), [&](const char* s) { return strcmp(s, record->name) == 0; }))
      continue;
    const int32_t argc = record->argCount < 0 ? kVariadicArguments : std::min(record->argCount, kMostArguments);
    called += argc > 0;
    for (int32_t at = 0; at < argc; ++at) {
      for (bool structFirst : {false, true}) {
        if (structFirst && at == 0) continue;
        ++cases;
        Put("f", JS_ObjectValue(Method_ForFunction(id)));
        for (int32_t i = 0; i < argc; ++i)
          Put(("a" + std::to_string(i)).c_str(), i == at ? Copy(hostile) : i == 0 && structFirst ? Copy(target) : Real(0));
        Put("thrown", Kind(VALUE_UNDEFINED));
        const int64_t conversions = s_Conversions;
        std::string raised = Run(("call" + std::to_string(argc)).c_str(), self);
        g_VMErrorSeen = false;
        std::vector<int64_t> after = counts();
        std::string now = State(target);
        if (s_Conversions != conversions && GlobalText("thrown") == "boom") {
          ++threw;
          ++walked[record->name];
          std::string what = std::string(record->name) + " argument " + std::to_string(at + 1) +
                             (structFirst ? " (a struct first)" : "") + ": ";
          if (!raised.empty()) faults.push_back(what + "raised past the catch: " + raised);
          for (size_t k = 0; k < censuses.size(); ++k)
            if (after[k] != before[k])
              faults.push_back(what + censuses[k].name + " " + std::to_string(before[k]) + " -> " + std::to_string(after[k]));
          if (now != state) faults.push_back(what + "wrote\n  " + state + "\n  " + now);
        }
        before = std::move(after);
        state = std::move(now);
      }
    }
  }
  for (int32_t i = 0; i <= kMostArguments; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
  for (const char* name : {"hostile", "target", "me", "f"}) Put(name, Real(0));
  RValue_Release(&hostile);
  RValue_Release(&target);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(threw, cases / 2);  // most cases reach the conversion (the rest raise before it)
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  // the built-ins this walk found making or writing before a throwing read, each still reached
  for (const char* name : {"camera_create_view", "camera_set_view_pos", "camera_set_view_size", "camera_set_view_speed",
                           "camera_set_view_border", "sprite_set_speed", "sprite_create_from_surface",
                           "show_message_async", "show_question_async", "ds_grid_multiply", "ds_grid_add_region",
                           "variable_struct_set", "path_add_point", "json_decode", "splash_set_caption"})
    EXPECT_TRUE(walked.count(name)) << name;
  printf("[ walked ] %lld built-ins, %lld cases, %lld of them threw, in %zu built-ins\n", (long long)called,
         (long long)cases, (long long)threw, walked.size());
}


}  // namespace

}  // namespace builtin_reentry_test
