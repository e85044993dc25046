#pragma once

// Adds the drawing, display and window built-ins to the built-in table, in the
// order a compiled game's built-in indices follow.
void Graphic_RegisterBuiltins();
