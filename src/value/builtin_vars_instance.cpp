// Getters and setters of the instance built-in variables. The instance operations they call
// (motion, bounding boxes, paths, alarms, layers) land with the instance step; until then
// every instance variable is registered with its name and id, reads as undefined and takes
// writes without effect.
#include "value/builtin_var_list.h"

#define INSTANCE_PENDING_RW(name)                                                   \
  bool GV_##name(CInstance*, int32_t, RValue* result) {                              \
    RValue_SetUndefined(result);                                                     \
    return true;                                                                     \
  }                                                                                  \
  bool SV_##name(CInstance*, int32_t, RValue*) { return true; }
#define INSTANCE_PENDING_RO(name)                      \
  bool GV_##name(CInstance*, int32_t, RValue* result) { \
    RValue_SetUndefined(result);                        \
    return true;                                        \
  }
#define INSTANCE_PENDING_ALIAS(name, other)

BUILTIN_INSTANCE_VARS(INSTANCE_PENDING_RW, INSTANCE_PENDING_RO, INSTANCE_PENDING_ALIAS)
