// The physics variables come with the physics step: until then they read as undefined and
// writes store nothing.
#include "physics/physics_vars.h"

#include "value/builtin_var_support.h"

namespace {

#define PHYSICS_PENDING_GET(name) \
  bool GV_##name(CInstance*, int32_t, RValue* result) { return BV_SetUndefined(result); }
#define PHYSICS_PENDING_SET(name) \
  bool SV_##name(CInstance*, int32_t, RValue*) { return true; }
#define PHYSICS_RW(name) PHYSICS_PENDING_GET(name) PHYSICS_PENDING_SET(name)
PHYSICS_RW(phy_rotation)
PHYSICS_RW(phy_position_x)
PHYSICS_RW(phy_position_y)
PHYSICS_RW(phy_angular_velocity)
PHYSICS_RW(phy_linear_velocity_x)
PHYSICS_RW(phy_linear_velocity_y)
PHYSICS_RW(phy_speed_x)
PHYSICS_RW(phy_speed_y)
PHYSICS_RW(phy_angular_damping)
PHYSICS_RW(phy_linear_damping)
PHYSICS_RW(phy_bullet)
PHYSICS_RW(phy_fixed_rotation)
PHYSICS_RW(phy_active)
PHYSICS_PENDING_GET(phy_mass)
PHYSICS_PENDING_GET(phy_inertia)
PHYSICS_PENDING_GET(phy_com_x)
PHYSICS_PENDING_GET(phy_com_y)
PHYSICS_PENDING_GET(phy_speed)
PHYSICS_PENDING_GET(phy_dynamic)
PHYSICS_PENDING_GET(phy_kinematic)
PHYSICS_PENDING_GET(phy_sleeping)
PHYSICS_PENDING_GET(phy_position_xprevious)
PHYSICS_PENDING_GET(phy_position_yprevious)
PHYSICS_PENDING_GET(phy_collision_points)
PHYSICS_PENDING_GET(phy_collision_x)
PHYSICS_PENDING_GET(phy_collision_y)
PHYSICS_PENDING_GET(phy_col_normal_x)
PHYSICS_PENDING_GET(phy_col_normal_y)
#undef PHYSICS_RW
#undef PHYSICS_PENDING_SET
#undef PHYSICS_PENDING_GET

}  // namespace

void PhysicsVars_Register() {
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RW(phy_rotation),           BUILTIN_ROW_RW(phy_position_x),        BUILTIN_ROW_RW(phy_position_y),
      BUILTIN_ROW_RW(phy_angular_velocity),   BUILTIN_ROW_RW(phy_linear_velocity_x), BUILTIN_ROW_RW(phy_linear_velocity_y),
      BUILTIN_ROW_RW(phy_speed_x),            BUILTIN_ROW_RW(phy_speed_y),           BUILTIN_ROW_RW(phy_angular_damping),
      BUILTIN_ROW_RW(phy_linear_damping),     BUILTIN_ROW_RW(phy_bullet),            BUILTIN_ROW_RW(phy_fixed_rotation),
      BUILTIN_ROW_RW(phy_active),             BUILTIN_ROW_RO(phy_mass),              BUILTIN_ROW_RO(phy_inertia),
      BUILTIN_ROW_RO(phy_com_x),              BUILTIN_ROW_RO(phy_com_y),             BUILTIN_ROW_RO(phy_speed),
      BUILTIN_ROW_RO(phy_dynamic),            BUILTIN_ROW_RO(phy_kinematic),         BUILTIN_ROW_RO(phy_sleeping),
      BUILTIN_ROW_RO(phy_position_xprevious), BUILTIN_ROW_RO(phy_position_yprevious), BUILTIN_ROW_RO(phy_collision_points),
      BUILTIN_ROW_RO(phy_collision_x),        BUILTIN_ROW_RO(phy_collision_y),       BUILTIN_ROW_RO(phy_col_normal_x),
      BUILTIN_ROW_RO(phy_col_normal_y)};
  BuiltinVar_BindRows(rows);
}
