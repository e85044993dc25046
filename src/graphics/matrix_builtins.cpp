// The matrix built-ins. A script matrix is an array of 16 numbers; items that are not reals
// are converted and every item is narrowed to float. Messages are runtime errors raised
// before anything changes.
//
// The script stack: entries 0..kStackTop and the top index. Entry 0 is the bottom, the
// identity after a reset; entries above the top keep what they last held and are not read.
// A push that raises an error leaves the stack as it was. Main thread only.
#include "graphics/matrix_builtins.h"

#include "graphics/graphics.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr int32_t kMatrixItems = 16;
constexpr int32_t kStackTop = 50;  // the highest entry; 51 entries
constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kLastMatrixKind = MATRIX_WORLD;  // matrix_get and matrix_set reach 0..2

struct ScriptMatrixStack {
  Matrix44 entries[kStackTop + 1] = {};
  int32_t top = 0;
};

constinit ScriptMatrixStack s_Stack;

void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// The array an argument holds, or null.
const RefDynamicArrayOfRValue* ArrayArg(const RValue& v) {
  return RValue_Kind(&v) == VALUE_ARRAY ? v.arr : nullptr;
}

bool HasItems(const RefDynamicArrayOfRValue* a, int32_t n) { return a && a->m_length == n; }

// The first 16 items; the caller has checked there are that many.
Matrix44 ItemsOf(const RefDynamicArrayOfRValue* a) {
  Matrix44 m;
  for (int32_t i = 0; i < kMatrixItems; ++i) m.m[i] = (float)RValue_AsReal(&a->m_items[i]);
  return m;
}

// A kind of matrix_get or matrix_set, or -1 after the message.
int32_t MatrixKind(Args args) {
  const uint32_t kind = (uint32_t)KXGI32(args, 0);
  if (kind <= kLastMatrixKind) return (int32_t)kind;
  VM_ErrorText("Illegal matrix type");
  return -1;
}

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t kind = MatrixKind(args);
  if (kind < 0) return;
  Matrix44 m;
  GetMatrix(kind, &m);
  Matrix_ReturnArray(result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t kind = MatrixKind(args);
  if (kind < 0) return;
  const RefDynamicArrayOfRValue* a = ArrayArg(args[1]);
  if (!HasItems(a, kMatrixItems)) {
    VM_ErrorText("Illegal matrix");
    return;
  }
  const Matrix44 m = ItemsOf(a);
  if (kind == MATRIX_WORLD) GR_InvalidateCullRect();
  SetMatrix(kind, m);
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  Matrix_ReturnArray(result, kIdentityMatrix);
}

Vector3 VectorArgs(Args args, int32_t first) { return {KXGF(args, first), KXGF(args, first + 1), KXGF(args, first + 2)}; }

void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 9) {
    VM_ErrorText("Illegal argument count or type");
    return;
  }
  Matrix44 m;
  Matrix_Build(&m, VectorArgs(args, 0), VectorArgs(args, 3), VectorArgs(args, 6));
  Matrix_ReturnArray(result, m);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Matrix44 m;
  Matrix_LookAt(&m, VectorArgs(args, 0), VectorArgs(args, 3), VectorArgs(args, 6));
  Matrix_ReturnArray(result, m);
}

void F_MatrixBuildOrtho(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Matrix44 m;
  Matrix_Ortho(&m, KXGF(args, 0), KXGF(args, 1), KXGF(args, 2), KXGF(args, 3));
  Matrix_ReturnArray(result, m);
}

using ProjectionBuilder = void (*)(Matrix44* dst, float a, float b, float zn, float zf);

// A perspective from (a, b, near, far), neither a nor b 0; a is scaled first.
void ReturnPerspective(RValue& result, Args args, ProjectionBuilder build, float aScale, const char* zeroMessage) {
  const float a = KXGF(args, 0), b = KXGF(args, 1), zn = KXGF(args, 2), zf = KXGF(args, 3);
  if (a == 0.0f || b == 0.0f) {
    VM_ErrorText(zeroMessage);
    return;
  }
  Matrix44 m;
  build(&m, a * aScale, b, zn, zf);
  Matrix_ReturnArray(result, m);
}

void F_MatrixBuildPerspective(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ReturnPerspective(result, args, Matrix_Perspective, 1.0f,
                    "matrix_build_projection_perspective() - can't have width or height of zero");
}

// The field of view in degrees, then the aspect.
void F_MatrixBuildPerspectiveFov(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  ReturnPerspective(result, args, Matrix_PerspectiveFov, kDegToRad,
                    "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 2) {
    VM_Error("Illegal argument count expected 2 got %d", argc);
    return;
  }
  const RefDynamicArrayOfRValue* a = ArrayArg(args[0]);
  const RefDynamicArrayOfRValue* b = ArrayArg(args[1]);
  if (!a || !b) {
    VM_ErrorText("Illegal argument type expected array");
    return;
  }
  if (!HasItems(a, kMatrixItems) || !HasItems(b, kMatrixItems)) {
    VM_ErrorText("Illegal matrix expected array with 16 elements");
    return;
  }
  Matrix44 product;
  Matrix_Multiply(&product, ItemsOf(a), ItemsOf(b));
  Matrix_ReturnArray(result, product);
}

// (x, y, z, 1) x m. A shorter array is refused rather than read past its end.
void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const RefDynamicArrayOfRValue* a = ArrayArg(args[0]);
  if (!a) {
    VM_ErrorText("Illegal argument type");
    return;
  }
  if (a->m_length < kMatrixItems) {
    VM_ErrorText("matrix_transform_vertex() - the matrix must have 16 elements");
    return;
  }
  const Matrix44 m = ItemsOf(a);
  const float x = KXGF(args, 1), y = KXGF(args, 2), z = KXGF(args, 3);
  const double out[3] = {m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12], m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13],
                         m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14]};
  ReturnRealArray(result, 3, out);
}

// ---- the script stack

void F_StackPush(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  ScriptMatrixStack& s = s_Stack;
  if (s.top >= kStackTop) {
    VM_ErrorText("matrix_stack_push() - stack is full");
    return;
  }
  if (argc == 0) {
    s.entries[s.top + 1] = s.entries[s.top];
  } else {
    const RefDynamicArrayOfRValue* a = ArrayArg(args[0]);
    if (!a) {
      VM_ErrorText("matrix_stack_push() - argument must be matrix");
      return;
    }
    if (!HasItems(a, kMatrixItems)) {
      VM_ErrorText("matrix_stack_push() - matrix not valid");
      return;
    }
    Matrix_Multiply(&s.entries[s.top + 1], ItemsOf(a), s.entries[s.top]);
  }
  ++s.top;
}

void F_StackPop(RValue&, CInstance*, CInstance*, int32_t, Args) {
  if (s_Stack.top > 0)
    --s_Stack.top;
  else
    s_Stack.entries[0] = kIdentityMatrix;
}

void F_StackSet(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  const RefDynamicArrayOfRValue* a = argc == 1 ? ArrayArg(args[0]) : nullptr;
  if (!a) {
    VM_ErrorText("matrix_stack_set() - expects matrix");
    return;
  }
  if (!HasItems(a, kMatrixItems)) {
    VM_ErrorText("matrix_stack_set() - Illegal matrix");
    return;
  }
  s_Stack.entries[s_Stack.top] = ItemsOf(a);
}

void F_StackClear(RValue&, CInstance*, CInstance*, int32_t, Args) { Matrix_ResetStack(); }

void F_StackTop(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  Matrix_ReturnArray(result, s_Stack.entries[s_Stack.top]);
}

void F_StackIsEmpty(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, s_Stack.top == 0 ? 1 : 0); }

const BuiltinRow kMatrixRows[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
};

const BuiltinRow kStackRows[] = {
    {"matrix_stack_push", F_StackPush, 0},   {"matrix_stack_pop", F_StackPop, 0},
    {"matrix_stack_set", F_StackSet, 1},     {"matrix_stack_clear", F_StackClear, 0},
    {"matrix_stack_top", F_StackTop, 0},     {"matrix_stack_is_empty", F_StackIsEmpty, 0},
};

}  // namespace

void Matrix_AddBuiltins() { BuiltinTable_AddRows(kMatrixRows); }
void Matrix_AddStackBuiltins() { BuiltinTable_AddRows(kStackRows); }

void Matrix_ResetStack() {
  s_Stack.top = 0;
  s_Stack.entries[0] = kIdentityMatrix;
}

void Matrix_ReturnArray(RValue& result, const Matrix44& m) {
  double values[kMatrixItems];
  for (int32_t i = 0; i < kMatrixItems; ++i) values[i] = m.m[i];
  ReturnRealArray(result, kMatrixItems, values);
}
