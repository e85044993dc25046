// The particle built-ins: the 61 rows in their order, and what the script face adds to the
// back ends (layer look-ups, results, the colour aliases).
#include <gtest/gtest.h>

#include <utility>

#include "particle/particle.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "value/builtin_call_support.h"
#include "value/builtin_rows_support.h"
#include "value/builtin_table.h"

namespace particle_builtins_test {

namespace {

// Registers the particle built-ins into an emptied table, compares that table with a list of names
// and argument counts, then calls the functions by name as a script would. CallRealBuiltin carries
// the arguments in, and the results are checked both by what comes back and by looking straight
// into the type or system with ParticleType_Get and ParticleSystem_Get. The rows must keep this
// order, since they are compared by position from index 0. Table and particle module are shared by
// the whole process, so the fixture resets both around each test.
const std::pair<const char*, int32_t> kRows[] = {
    {"part_type_create", 0},
    {"part_type_destroy", 1},
    {"part_type_exists", 1},
    {"part_type_clear", 1},
    {"part_type_shape", 2},
    {"part_type_sprite", 5},
    {"part_type_size", 5},
    {"part_type_scale", 3},
    {"part_type_life", 3},
    {"part_type_step", 3},
    {"part_type_death", 3},
    {"part_type_speed", 5},
    {"part_type_direction", 5},
    {"part_type_orientation", 6},
    {"part_type_gravity", 3},
    {"part_type_color_mix", 3},
    {"part_type_color_rgb", 7},
    {"part_type_color_hsv", 7},
    {"part_type_color1", 2},
    {"part_type_color2", 3},
    {"part_type_color3", 4},
    {"part_type_colour_mix", 3},
    {"part_type_colour_rgb", 7},
    {"part_type_colour_hsv", 7},
    {"part_type_colour1", 2},
    {"part_type_colour2", 3},
    {"part_type_colour3", 4},
    {"part_type_alpha1", 2},
    {"part_type_alpha2", 3},
    {"part_type_alpha3", 4},
    {"part_type_blend", 2},
    {"part_system_create", 0},
    {"part_system_destroy", 1},
    {"part_system_exists", 1},
    {"part_system_clear", 1},
    {"part_system_draw_order", 2},
    {"part_system_depth", 2},
    {"part_system_position", 3},
    {"part_system_automatic_update", 2},
    {"part_system_automatic_draw", 2},
    {"part_system_update", 1},
    {"part_system_drawit", 1},
    {"part_system_create_layer", 2},
    {"part_system_get_layer", 1},
    {"part_system_layer", 2},
    {"part_particles_create", 5},
    {"part_particles_create_color", 6},
    {"part_particles_create_colour", 6},
    {"part_particles_clear", 1},
    {"part_particles_count", 1},
    {"part_emitter_create", 1},
    {"part_emitter_destroy", 2},
    {"part_emitter_destroy_all", 1},
    {"part_emitter_exists", 2},
    {"part_emitter_clear", 2},
    {"part_emitter_region", 8},
    {"part_emitter_burst", 4},
    {"part_emitter_stream", 4},
    {"effect_create_below", 5},
    {"effect_create_above", 5},
    {"effect_clear", 0},
};
// Guards the list itself: a row dropped or doubled here stops the build before the same number is
// asked of the real table.
static_assert(std::size(kRows) == 61);

class ParticleBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied before registering, so that the first particle row lands at index 0 and the count
    // holds no rows of other modules.
    BuiltinTable_Free();
    Particle_RegisterBuiltins();
    ParticleModule_Init();
  }
  void TearDown() override {
    ParticleModule_Init();
    BuiltinTable_Free();
  }
};

TEST_F(ParticleBuiltins, TheRowsComeInTheirOrder) {
  // An exact count also catches a row registered after the last listed one.
  EXPECT_EQ(BuiltinTable_Count(), 61);
  ExpectRowsFrom(0, kRows);
}

TEST_F(ParticleBuiltins, ScriptsSeeIndicesCountsAndAliases) {
  const double t = CallRealBuiltin("part_type_create", {});
  EXPECT_EQ(CallRealBuiltin("part_type_exists", {t}), 1);
  EXPECT_EQ(CallRealBuiltin("part_type_color2", {t, 0x0000FF, 0xFF0000}), -99);
  EXPECT_EQ(ParticleType_Get((int32_t)t)->colourMode, PCOLOUR_TWO);
  EXPECT_EQ(ParticleType_Get((int32_t)t)->colour[1], 0xFF0000);
  // The six values after the type index fill colour[0] to colour[5] in order, so the last one, 6,
  // must turn up in colour[5].
  CallRealBuiltin("part_type_colour_rgb", {t, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ParticleType_Get((int32_t)t)->colour[5], 6);
  const double ps = CallRealBuiltin("part_system_create", {});
  // Arguments are system, x, y, type, colour and number: three particles of colour 0x123, which
  // makes particles[2] the last of them.
  CallRealBuiltin("part_particles_create_colour", {ps, 1, 2, t, 0x123, 3});
  EXPECT_EQ(CallRealBuiltin("part_particles_count", {ps}), 3);
  EXPECT_EQ(ParticleSystem_Get((int32_t)ps)->particles[2].colour, 0x123);
  // No system was made at ps + 4, and counting there gives 0.
  EXPECT_EQ(CallRealBuiltin("part_particles_count", {ps + 4}), 0);
  // Emitters are numbered within their system from 0, and the next call asks for that index.
  EXPECT_EQ(CallRealBuiltin("part_emitter_create", {ps}), 0);
  EXPECT_EQ(CallRealBuiltin("part_emitter_exists", {ps, 0}), 1);
  CallRealBuiltin("part_type_destroy", {t});
  EXPECT_EQ(CallRealBuiltin("part_type_exists", {t}), 0);
  // Without a room no layer is found.
  EXPECT_EQ(CallRealBuiltin("part_system_layer", {ps, 3}), -1);
  EXPECT_EQ(CallRealBuiltin("part_system_get_layer", {ps}), -1);
}

}  // namespace

}  // namespace particle_builtins_test
