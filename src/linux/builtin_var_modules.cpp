// The modules that own built-in variables. The registry fixes the ids from its list, so the
// order here only has to bind every row once.
#include "linux/builtin_var_modules.h"

#include "font/font_vars.h"
#include "graphics/graphics_vars.h"
#include "input/input_vars.h"
#include "instance/instance_vars.h"
#include "layer/layer_vars.h"
#include "physics/physics_vars.h"
#include "platform/assert.h"
#include "runner/game_vars.h"
#include "runner/room_vars.h"
#include "services/os_builtins.h"
#include "sprite/sprite_vars.h"
#include "stdlib/date_vars.h"
#include "value/builtin_vars.h"
#include "value/constant_vars.h"
#include "vm/vm_vars.h"

void BuiltinVarModules_Init() {
  BuiltinVar_Init();
  ConstantVars_Register();
  VMVars_Register();
  InstanceVars_Register();
  RoomVars_Register();
  GameVars_Register();
  LayerVars_Register();
  SpriteVars_Register();
  PhysicsVars_Register();
  GraphicsVars_Register();
  InputVars_Register();
  DateVars_Register();
  FontVars_Register();
  OS_AddBuiltinVariables();
  RUNNER_ASSERT(BuiltinVar_AllBound());
}
