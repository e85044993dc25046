// The script face of the particle module: the 61 part_* and effect_* built-ins.
#include <cstdio>
#include <initializer_list>

#include "layer/layer.h"
#include "particle/particle.h"
#include "particle/particle_effect.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

// One signature for all routines, so that each address fits a table row. The two CInstance
// pointers have no names, so no routine here can depend on the calling instance. A routine that
// doesn't write result leaves it as the caller set it.
#define PARTICLE_BUILTIN(name) \
  void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, \
            [[maybe_unused]] Args a)

// --- types ---

PARTICLE_BUILTIN(F_TypeCreate) { Return_Real(result, ParticleType_Create()); }
PARTICLE_BUILTIN(F_TypeDestroy) { ParticleType_Destroy(KXGId(a, 0)); }
// Existence tests answer the script with a real, 1 or 0.
PARTICLE_BUILTIN(F_TypeExists) { Return_Real(result, ParticleType_Exists(KXGId(a, 0)) ? 1 : 0); }
PARTICLE_BUILTIN(F_TypeClear) { ParticleType_Clear(KXGId(a, 0)); }
PARTICLE_BUILTIN(F_TypeShape) { ParticleType_SetShape(KXGId(a, 0), KXGI32(a, 1)); }

PARTICLE_BUILTIN(F_TypeSprite) {
  ParticleType_SetSprite(KXGId(a, 0), KXGId(a, 1), KXGB(a, 2), KXGB(a, 3), KXGB(a, 4));
}

PARTICLE_BUILTIN(F_TypeSize) {
  ParticleType_SetSize(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4));
}

PARTICLE_BUILTIN(F_TypeScale) { ParticleType_SetScale(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2)); }
PARTICLE_BUILTIN(F_TypeLife) { ParticleType_SetLife(KXGId(a, 0), KXGI32(a, 1), KXGI32(a, 2)); }
// The integer comes before the second type's id, here and in the death setter; emitter burst and
// stream take the type id first and the integer last.
PARTICLE_BUILTIN(F_TypeStep) { ParticleType_SetStep(KXGId(a, 0), KXGI32(a, 1), KXGId(a, 2)); }
PARTICLE_BUILTIN(F_TypeDeath) { ParticleType_SetDeath(KXGId(a, 0), KXGI32(a, 1), KXGId(a, 2)); }

PARTICLE_BUILTIN(F_TypeSpeed) {
  ParticleType_SetSpeed(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4));
}

PARTICLE_BUILTIN(F_TypeDirection) {
  ParticleType_SetDirection(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4));
}

PARTICLE_BUILTIN(F_TypeOrientation) {
  ParticleType_SetOrientation(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4), KXGB(a, 5));
}

PARTICLE_BUILTIN(F_TypeGravity) { ParticleType_SetGravity(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2)); }

// The colour setters: the mode and the parameters after the index, read as integers.
template <int32_t Mode, int32_t Count>
PARTICLE_BUILTIN(F_TypeColour) {
  // Argument 0 is the type, so parameter k sits at argument k + 1. For _rgb, Count is 6: k runs
  // from 0 to 5, arguments 1 to 6 are read, and the row declares 7. A new mode needs its row's
  // count to be Count + 1 as well, or the loop reads past the declared arguments.
  int32_t params[Count];
  for (int32_t k = 0; k < Count; ++k) params[k] = KXGI32(a, k + 1);
  ParticleType_SetColour(KXGId(a, 0), Mode, params, Count);
}

PARTICLE_BUILTIN(F_TypeAlpha1) { ParticleType_SetAlpha1(KXGId(a, 0), KXGF(a, 1)); }
PARTICLE_BUILTIN(F_TypeAlpha2) { ParticleType_SetAlpha2(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2)); }

PARTICLE_BUILTIN(F_TypeAlpha3) {
  ParticleType_SetAlpha3(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3));
}

PARTICLE_BUILTIN(F_TypeBlend) { ParticleType_SetBlend(KXGId(a, 0), KXGB(a, 1)); }

// --- systems ---

PARTICLE_BUILTIN(F_SystemCreate) { Return_Real(result, ParticleSystem_Create(-1, true)); }
PARTICLE_BUILTIN(F_SystemDestroy) { ParticleSystem_Destroy(KXGId(a, 0)); }
PARTICLE_BUILTIN(F_SystemExists) { Return_Real(result, ParticleSystem_Exists(KXGId(a, 0)) ? 1 : 0); }
PARTICLE_BUILTIN(F_SystemClear) { ParticleSystem_Clear(KXGId(a, 0), true); }
PARTICLE_BUILTIN(F_SystemDrawOrder) { ParticleSystem_SetDrawOrder(KXGId(a, 0), KXGB(a, 1)); }
PARTICLE_BUILTIN(F_SystemDepth) { ParticleSystem_SetDepth(KXGId(a, 0), KXGF(a, 1)); }

PARTICLE_BUILTIN(F_SystemPosition) {
  ParticleSystem_SetPosition(KXGId(a, 0), KXGF(a, 1), KXGF(a, 2));
}

PARTICLE_BUILTIN(F_SystemAutoUpdate) { ParticleSystem_SetAutoUpdate(KXGId(a, 0), KXGB(a, 1)); }
PARTICLE_BUILTIN(F_SystemAutoDraw) { ParticleSystem_SetAutoDraw(KXGId(a, 0), KXGB(a, 1)); }
PARTICLE_BUILTIN(F_SystemUpdate) { ParticleSystem_Update(KXGId(a, 0)); }
PARTICLE_BUILTIN(F_SystemDrawIt) { ParticleSystem_DrawIt(KXGId(a, 0)); }

PARTICLE_BUILTIN(F_SystemCreateLayer) {
  CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), a, 0);
  // argc is tested before argument 1 is read, so a call with the layer alone makes a system that
  // isn't persistent.
  const bool persistent = argc > 1 && KXGB(a, 1);
  // When no layer is found no system is made and the script gets -1. part_system_create differs:
  // it passes -1 as the layer and always asks for a persistent system.
  Return_Real(result, layer ? ParticleSystem_Create(layer->id, persistent) : -1);
}

PARTICLE_BUILTIN(F_SystemGetLayer) { Return_Real(result, ParticleSystem_GetLayer(KXGId(a, 0))); }

PARTICLE_BUILTIN(F_SystemLayer) {
  // The layer is argument 1 and the system argument 0. If the layer isn't found,
  // ParticleSystem_SetLayer isn't called; the result is -1 in both cases, so it tells the script
  // nothing about success.
  if (CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), a, 1)) ParticleSystem_SetLayer(KXGId(a, 0), layer->id);
  Return_Real(result, -1);
}

// --- particles ---

PARTICLE_BUILTIN(F_ParticlesCreate) {
  // Scripts pass system, x, y, type, number, while Particle_Create wants the position last; hence
  // arguments 3 and 4 go before 1 and 2.
  Particle_Create(KXGId(a, 0), KXGId(a, 3), KXGI32(a, 4), KXGF(a, 1), KXGF(a, 2));
}

PARTICLE_BUILTIN(F_ParticlesCreateColour) {
  // The colour is argument 4 and pushes the number to argument 5, one place further than in the
  // call without a colour.
  Particle_CreateColour(KXGId(a, 0), KXGId(a, 3), KXGI32(a, 4), KXGI32(a, 5), KXGF(a, 1), KXGF(a, 2));
}

PARTICLE_BUILTIN(F_ParticlesClear) { Particle_ClearAll(KXGId(a, 0)); }
PARTICLE_BUILTIN(F_ParticlesCount) { Return_Real(result, Particle_Count(KXGId(a, 0))); }

// --- emitters ---

PARTICLE_BUILTIN(F_EmitterCreate) { Return_Real(result, ParticleEmitter_Create(KXGId(a, 0))); }
// An emitter is addressed by its system and its own id together, so the emitter routines, apart
// from create and destroy_all, read two ids before anything else.
PARTICLE_BUILTIN(F_EmitterDestroy) { ParticleEmitter_Destroy(KXGId(a, 0), KXGId(a, 1)); }
PARTICLE_BUILTIN(F_EmitterDestroyAll) { ParticleEmitter_DestroyAll(KXGId(a, 0)); }

PARTICLE_BUILTIN(F_EmitterExists) {
  Return_Real(result, ParticleEmitter_Exists(KXGId(a, 0), KXGId(a, 1)) ? 1 : 0);
}

PARTICLE_BUILTIN(F_EmitterClear) { ParticleEmitter_Clear(KXGId(a, 0), KXGId(a, 1)); }

PARTICLE_BUILTIN(F_EmitterRegion) {
  // Arguments 2 to 5 are read as floats, the last two as integers.
  ParticleEmitter_SetRegion(KXGId(a, 0), KXGId(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4), KXGF(a, 5), KXGI32(a, 6),
                            KXGI32(a, 7));
}

PARTICLE_BUILTIN(F_EmitterBurst) {
  ParticleEmitter_Burst(KXGId(a, 0), KXGId(a, 1), KXGId(a, 2), KXGI32(a, 3));
}

PARTICLE_BUILTIN(F_EmitterStream) {
  ParticleEmitter_Stream(KXGId(a, 0), KXGId(a, 1), KXGId(a, 2), KXGI32(a, 3));
}

// --- effects ---

template <bool Below>
PARTICLE_BUILTIN(F_EffectCreate) {
  // Below is fixed at compile time, so effect_create_below and effect_create_above share this body
  // and differ only in the system that Effect_Create picks. The arguments are kind, x, y, size and
  // colour.
  Effect_Create(Below, KXGI32(a, 0), KXGF(a, 1), KXGF(a, 2), KXGI32(a, 3), KXGI32(a, 4));
}

PARTICLE_BUILTIN(F_EffectClear) { Effect_Clear(); }

#undef PARTICLE_BUILTIN

// The number in a row counts the arguments including the leading id, so it is the highest index
// the routine reads plus one: part_type_size reads arguments 0 to 4 and declares 5. Change it
// together with the routine.
const BuiltinRow kTypeRows[] = {
    {"part_type_create", F_TypeCreate, 0},
    {"part_type_destroy", F_TypeDestroy, 1},
    {"part_type_exists", F_TypeExists, 1},
    {"part_type_clear", F_TypeClear, 1},
    {"part_type_shape", F_TypeShape, 2},
    {"part_type_sprite", F_TypeSprite, 5},
    {"part_type_size", F_TypeSize, 5},
    {"part_type_scale", F_TypeScale, 3},
    {"part_type_life", F_TypeLife, 3},
    {"part_type_step", F_TypeStep, 3},
    {"part_type_death", F_TypeDeath, 3},
    {"part_type_speed", F_TypeSpeed, 5},
    {"part_type_direction", F_TypeDirection, 5},
    {"part_type_orientation", F_TypeOrientation, 6},
    {"part_type_gravity", F_TypeGravity, 3},
};

// Entered twice: as color and as colour.
struct ColourRow {
  // Joined directly behind the spelling, so the underscore belongs to the suffix: "_mix" gives
  // part_type_color_mix, "1" gives part_type_color1.
  const char* suffix;
  BuiltinRoutine routine;
  int32_t argCount;
};
// The template's second value is the number of colour parameters; the last column is one more, for
// the type's id.
const ColourRow kColourRows[] = {
    {"_mix", F_TypeColour<PCOLOUR_MIX, 2>, 3},   {"_rgb", F_TypeColour<PCOLOUR_RGB, 6>, 7},
    {"_hsv", F_TypeColour<PCOLOUR_HSV, 6>, 7},   {"1", F_TypeColour<PCOLOUR_ONE, 1>, 2},
    {"2", F_TypeColour<PCOLOUR_TWO, 2>, 3},      {"3", F_TypeColour<PCOLOUR_THREE, 3>, 4},
};

// Kept apart from kTypeRows because the generated colour names are registered between the two
// tables. Here the two spellings of part_particles_create_color are written out as separate rows
// on one routine.
const BuiltinRow kRestRows[] = {
    {"part_type_alpha1", F_TypeAlpha1, 2},
    {"part_type_alpha2", F_TypeAlpha2, 3},
    {"part_type_alpha3", F_TypeAlpha3, 4},
    {"part_type_blend", F_TypeBlend, 2},
    {"part_system_create", F_SystemCreate, 0},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", F_SystemClear, 1},
    {"part_system_draw_order", F_SystemDrawOrder, 2},
    {"part_system_depth", F_SystemDepth, 2},
    {"part_system_position", F_SystemPosition, 3},
    {"part_system_automatic_update", F_SystemAutoUpdate, 2},
    {"part_system_automatic_draw", F_SystemAutoDraw, 2},
    {"part_system_update", F_SystemUpdate, 1},
    {"part_system_drawit", F_SystemDrawIt, 1},
    {"part_system_create_layer", F_SystemCreateLayer, 2},
    {"part_system_get_layer", F_SystemGetLayer, 1},
    {"part_system_layer", F_SystemLayer, 2},
    {"part_particles_create", F_ParticlesCreate, 5},
    {"part_particles_create_color", F_ParticlesCreateColour, 6},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6},
    {"part_particles_clear", F_ParticlesClear, 1},
    {"part_particles_count", F_ParticlesCount, 1},
    {"part_emitter_create", F_EmitterCreate, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", F_EmitterClear, 2},
    {"part_emitter_region", F_EmitterRegion, 8},
    {"part_emitter_burst", F_EmitterBurst, 4},
    {"part_emitter_stream", F_EmitterStream, 4},
    {"effect_create_below", F_EffectCreate<true>, 5},
    {"effect_create_above", F_EffectCreate<false>, 5},
    {"effect_clear", F_EffectClear, 0},
};

}  // namespace

// The order of the three steps is the order of registration: 15 type rows, 6 colour rows under 2
// spellings, then 34 more, which makes 61.
void Particle_RegisterBuiltins() {
  BuiltinTable_AddRows(kTypeRows);
  for (const char* spelling : {"part_type_color", "part_type_colour"})
    for (const ColourRow& row : kColourRows) {
      // Lives for one pass of the loop only. The longest name built here, part_type_colour_mix,
      // has 20 characters, so the buffer needs at least 21 bytes; snprintf would cut a longer name
      // short, and it would be registered under the wrong spelling.
      char name[BUILTIN_NAME_SIZE];
      snprintf(name, sizeof name, "%s%s", spelling, row.suffix);
      BuiltinTable_Add(name, row.routine, row.argCount);
    }
  BuiltinTable_AddRows(kRestRows);
}
