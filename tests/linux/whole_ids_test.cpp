// Ids past 32 bits name nothing. Walks the whole built-in table: every built-in of a family
// whose first argument is the family's id is called with a live id + 2^32 (and - 2^32) and with
// an id no table holds; each must answer both alike (the same error, the same result) and leave
// the live container, buffer, path, timeline, grid, particle system or type in place. A built-in
// added to a family is covered without an edit here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "linux/startup.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "runner/timeline.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/constants.h"
#include "value/late_binding.h"
#include "value/value_test_support.h"

namespace {

constexpr double kPast32 = 4294967296.0;

struct Family {
  const char* prefix;
  std::function<double()> make;                  // makes one with some content, answers its id
  std::function<std::string(double id)> state;   // what must stay as it is
  std::set<std::string> notById;                 // names of the prefix whose first argument is no id
};

// Calls the built-in with the arguments; answers the text of the error it raised (the id
// given and the one no table holds, which a message may name, made alike) and of its result.
std::string Call(const char* name, std::vector<double> values) {
  int32_t fid = -1, argc = 0;
  BuiltinRoutine routine = nullptr;
  BuiltinRecord* record = nullptr;
  EXPECT_TRUE(FunctionId_FromName(name, &fid)) << name;
  BuiltinTable_Get(fid, &record, &routine, &argc);
  if (!routine) return "<none>";
  std::vector<RValue> args;
  for (double v : values) args.push_back(Real(v));
  RValue result;
  RValue_SetUndefined(&result);
  std::string raised = RaisedMessage([&] {
    BuiltinCallScope call(name, (int32_t)args.size(), args.data());
    routine(result, nullptr, nullptr, (int32_t)args.size(), args.data());
  });
  for (const char* number : {"2147483647", "77777"})
    for (size_t at; (at = raised.find(number)) != std::string::npos;) raised.replace(at, strlen(number), "<id>");
  std::string text = raised + " | " + (RValue_Kind(&result) == VALUE_UNDEFINED ? "undefined" : ValueText(result));
  RValue_Release(&result);
  for (RValue& a : args) RValue_Release(&a);
  return text;
}

double Number(const char* name, std::vector<double> values) { return std::stod(Call(name, std::move(values)).substr(3)); }

// The call of a built-in of the family: the id first, every other argument 0.
std::string CallWithId(const BuiltinRecord* record, double id) {
  std::vector<double> values(record->argCount > 0 ? record->argCount : 3, 0.0);
  values[0] = id;
  return Call(record->name, values);
}

class WholeIds : public ValueTest {
 protected:
  void SetUp() override {
    BuiltinTable_Free();
    RegisterAllBuiltins();
  }
  void TearDown() override {
    DS_FreeAll();
    Buffer_FreeAll();
    Path_FreeAll();
    TimeLine_FreeAll();
    MPGrid_FreeAll();
    ParticleSystems_DestroyAll();
    ParticleTypes_DestroyAll();
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    Constant_FreeAll();
    ValueTest::TearDown();
  }
};

// A ds container of the kind holding 1, 2 and 3, and its written form.
Family Ds(const char* prefix, const char* create, const char* add, std::vector<double> size = {}) {
  return {prefix,
          [=] {
            Number(create, size);  // the live one is not id 0, which NaN or a wrapped 2^32 names
            double id = Number(create, size);
            for (double v : {1.0, 2.0, 3.0})
              Call(add, size.empty() ? std::vector<double>{id, v, v} : std::vector<double>{id, v - 1, 0, v});
            return id;
          },
          [=](double id) { return Call((std::string(prefix) + "write").c_str(), {id}); },
          {create}};
}

TEST_F(WholeIds, EveryBuiltinOfAFamilyAnswersAnIdPast32BitsAsAnUnknownOne) {
  const Family families[] = {
      Ds("ds_list_", "ds_list_create", "ds_list_set"),
      Ds("ds_map_", "ds_map_create", "ds_map_set"),
      Ds("ds_grid_", "ds_grid_create", "ds_grid_set", {3, 2}),
      Ds("ds_stack_", "ds_stack_create", "ds_stack_push"),
      Ds("ds_queue_", "ds_queue_create", "ds_queue_enqueue"),
      Ds("ds_priority_", "ds_priority_create", "ds_priority_add"),
      {"buffer_",
       [] {
         Number("buffer_create", {8, 0, 1});
         double id = Number("buffer_create", {8, 0, 1});
         Call("buffer_poke", {id, 3, 1, 7});
         return id;
       },
       [](double id) { return Call("buffer_md5", {id, 0, 8}) + Call("buffer_tell", {id}); },
       {"buffer_create", "buffer_load", "buffer_load_partial", "buffer_base64_decode", "buffer_sizeof",
        "buffer_async_group_begin", "buffer_async_group_end", "buffer_async_group_option", "buffer_load_ext",
        "buffer_create_from_vertex_buffer", "buffer_create_from_vertex_buffer_ext"}},
      {"path_",
       [] {
         Number("path_add", {});
         double id = Number("path_add", {});
         Call("path_add_point", {id, 10, 20, 100});
         Call("path_add_point", {id, 30, 20, 100});
         return id;
       },
       [](double id) {
         return Call("path_get_number", {id}) + Call("path_get_point_x", {id, 1}) + Call("path_get_kind", {id}) +
                Call("path_get_closed", {id}) + Call("path_get_precision", {id});
       },
       {"path_add", "path_start", "path_end"}},
      {"timeline_",
       [] {
         Number("timeline_add", {});
         double id = Number("timeline_add", {});
         Call("timeline_moment_add_script", {id, 4, 100000});
         return id;
       },
       [](double id) { return Call("timeline_size", {id}) + Call("timeline_max_moment", {id}); },
       {"timeline_add"}},
      {"mp_grid_",
       [] {
         Number("mp_grid_create", {0, 0, 2, 2, 16, 16});
         double id = Number("mp_grid_create", {0, 0, 2, 2, 16, 16});
         Call("mp_grid_add_cell", {id, 1, 1});
         return id;
       },
       [](double id) { return Call("mp_grid_get_cell", {id, 0, 0}) + Call("mp_grid_get_cell", {id, 1, 1}); },
       {"mp_grid_create"}},
      {"part_system_",
       [] {
         Number("part_system_create", {});
         double id = Number("part_system_create", {});
         Call("part_system_position", {id, 5, 6});
         return id;
       },
       [](double id) { return Call("part_system_exists", {id}) + Call("part_particles_count", {id}); },
       {"part_system_create", "part_system_create_layer"}},
      {"part_type_",
       [] {
         Number("part_type_create", {});
         return Number("part_type_create", {});
       },
       [](double id) { return Call("part_type_exists", {id}); },
       {"part_type_create"}},
  };
  int32_t covered = 0;
  for (const Family& f : families) {
    double live = f.make();
    std::string state = f.state(live);
    ASSERT_EQ(state.find("raised"), std::string::npos) << f.prefix << state;
    int32_t inFamily = 0;
    for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
      const BuiltinRecord* record = BuiltinTable_Record(id);
      std::string name = record->name;
      if (name.rfind(f.prefix, 0) != 0 || f.notById.count(name) || record->argCount == 0) continue;
      std::string unknown = CallWithId(record, 77777);
      for (double past : {live + kPast32, live - kPast32, live + 2 * kPast32}) {
        EXPECT_EQ(CallWithId(record, past), unknown) << name << " of " << past;
        ASSERT_EQ(f.state(live), state) << name << " of " << past << " reached " << live;
      }
      ++inFamily;
    }
    EXPECT_GT(inFamily, 3) << f.prefix;
    covered += inFamily;
  }
  EXPECT_GT(covered, 150);
  printf("whole ids: %d built-ins called with ids past 32 bits\n", covered);
}

}  // namespace
