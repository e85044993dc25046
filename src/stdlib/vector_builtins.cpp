// The vector, angle and epsilon built-ins. Directions are degrees counter-clockwise as seen on
// screen (the room's y axis points down). All but the plain dot products read floats and
// compute in float: their results carry float rounding, which games see.
#include "stdlib/vector_builtins.h"

#include <cmath>

#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/compare.h"

namespace {

using Args = RValue*;

constexpr float kPi = 3.1415927f;
constexpr float kSnapFraction = 0.0001f;  // lengthdir results this close beyond an integer become it
constexpr double kSmallestEpsilon = 1e-11;  // what an epsilon of 0 becomes

// The first n arguments as floats (six at most).
struct Floats {
  float v[6];
  Floats(Args args, int32_t n) {
    for (int32_t i = 0; i < n; ++i) v[i] = KXGF(args, i);
  }
};

void F_PointDistance(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 4);
  float dx = a.v[2] - a.v[0], dy = a.v[3] - a.v[1];
  Return_Real(result, std::sqrt(dx * dx + dy * dy));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 6);
  float dx = a.v[3] - a.v[0], dy = a.v[4] - a.v[1], dz = a.v[5] - a.v[2];
  Return_Real(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 4);
  float dx = a.v[2] - a.v[0], dy = a.v[3] - a.v[1];
  if (dx != 0 || dx != dx) {
    float angle = std::atan2(dy, dx) * 180.0f / kPi;
    Return_Real(result, angle <= 0 ? -angle : 360.0f - angle);
  } else {
    Return_Real(result, dy > 0 ? 270.0 : dy < 0 ? 90.0 : 0.0);
  }
}

// c, or its integer part when its fraction is below kSnapFraction.
float SnapNearInteger(float c) {
  float whole;
  float fraction = std::modf(c, &whole);
  return std::fabs(fraction) < kSnapFraction ? whole : c;
}

void F_LengthdirX(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 2);
  Return_Real(result, SnapNearInteger(std::cos(a.v[1] * kPi / 180.0f) * a.v[0]));
}

void F_LengthdirY(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 2);
  Return_Real(result, SnapNearInteger(-(std::sin(a.v[1] * kPi / 180.0f) * a.v[0])));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, KXGR(args, 0) * KXGR(args, 2) + KXGR(args, 1) * KXGR(args, 3));
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Return_Real(result, KXGR(args, 0) * KXGR(args, 3) + KXGR(args, 1) * KXGR(args, 4) + KXGR(args, 2) * KXGR(args, 5));
}

// A zero vector gives NaN or an infinity: the division is not guarded.
void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 4);
  float dot = a.v[0] * a.v[2] + a.v[1] * a.v[3];
  float lengths = std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1]) * std::sqrt(a.v[2] * a.v[2] + a.v[3] * a.v[3]);
  Return_Real(result, dot / lengths);
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 6);
  float dot = a.v[0] * a.v[3] + a.v[1] * a.v[4] + a.v[2] * a.v[5];
  float lengths = std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]) *
                  std::sqrt(a.v[3] * a.v[3] + a.v[4] * a.v[4] + a.v[5] * a.v[5]);
  Return_Real(result, dot / lengths);
}

void F_AngleDifference(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Floats a(args, 2);
  Return_Real(result, std::fmod(std::fmod(a.v[0] - a.v[1], 360.0f) + 540.0f, 360.0f) - 180.0f);
}

// Values outside [0, 1), NaN among them, are ignored.
void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  double e = KXGR(args, 0);
  if (e >= 0 && e < 1) MathEpsilon = e == 0 ? kSmallestEpsilon : e;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int32_t, Args) { Return_Real(result, MathEpsilon); }

const BuiltinRow kVectorRows[] = {
    {"point_distance", F_PointDistance, 4},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthdirX, 2},
    {"lengthdir_y", F_LengthdirY, 2},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_normalized", F_DotProductNormalised, 4},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6},
    {"angle_difference", F_AngleDifference, 1},  // reads two arguments all the same
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
};

}  // namespace

void Vector_RegisterBuiltins() { BuiltinTable_AddRows(kVectorRows); }
