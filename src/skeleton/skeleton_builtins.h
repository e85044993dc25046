// The skeleton built-ins, registered by the graphics family in their place.
#pragma once

void Skeleton_RegisterBuiltins();
