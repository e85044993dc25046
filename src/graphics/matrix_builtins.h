// The matrix built-ins: scripts build and combine 4 x 4 matrices as arrays of 16 numbers in
// Matrix44 order, read and replace the view, projection and world matrices, and keep a stack
// of their own matrices that nothing in the renderer reads.
#pragma once

#include "graphics/matrix.h"

struct RValue;

// matrix_get .. matrix_transform_vertex, in the 3D family's order.
void Matrix_AddBuiltins();
// matrix_stack_push .. matrix_stack_is_empty.
void Matrix_AddStackBuiltins();
// The script stack holds the identity alone.
void Matrix_ResetStack();
// Makes result (released first) the matrix as an array of 16 reals.
void Matrix_ReturnArray(RValue& result, const Matrix44& m);
