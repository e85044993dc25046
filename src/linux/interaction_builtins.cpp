// The interaction family's registrar.
#include "linux/interaction_builtins.h"

#include "input/gesture.h"
#include "linux/x_input.h"

void Interaction_RegisterBuiltins() {
  XInput_RegisterBuiltins();
  Gesture_RegisterBuiltins();
}
