// The math epsilon: the tolerance of the interpreter's comparison of reals, which the maths
// built-ins' trigonometric snapping and the array comparisons share; math_set_epsilon sets it.
#pragma once

extern double MathEpsilon;  // 1e-05 at start
