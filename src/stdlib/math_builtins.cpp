// The maths and random built-ins, and the registrar of the maths family (strings, maths and
// random, vectors, types, arrays). Rounding goes to the even neighbour; trigonometric results
// below the math epsilon snap to 0. The random built-ins draw only from the runner's one
// generator.
#include "stdlib/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"
#include "stdlib/array_builtins.h"
#include "stdlib/string_builtins.h"
#include "stdlib/type_builtins.h"
#include "stdlib/vector_builtins.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/compare.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.6931471805599453;

// The comparison is strict and ignores the sign, so small negative results also become plain 0.
// NaN fails it and passes through unchanged.
double Snap(double r) { return std::fabs(r) < MathEpsilon ? 0.0 : r; }

// ---- Random ------------------------------------------------------------------------------

// Two draws, low word first: 63 bits.
uint64_t Draw63() {
  // Separate statements fix the order of the two draws. In a single expression the compiler could
  // make them in either order, and the same seed could then give different numbers.
  uint64_t low = Random_Next();
  uint64_t high = Random_Next() & 0x7FFFFFFFu;
  return high << 32 | low;
}

void F_Random(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The generator advances by this draw whatever the argument turns out to be.
  double r = Random_Real(1.0);  // drawn before the argument is read
  Return_Real(result, KXGR(args, 0) * r);
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  double a = KXGR(args, 0), b = KXGR(args, 1);
  // The bounds may come in either order: (10, 5) draws from 5 upwards just as (5, 10) does. Equal
  // bounds still use up a draw.
  double low = std::min(a, b), high = std::max(a, b);
  Return_Real(result, Random_Real(1.0) * (high - low) + low);
}

// The spans are unsigned 64-bit, so that no bound overflows them.
void F_IRandom(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int64_t n = KXGI64(args, 0);
  uint64_t v = Draw63();
  // Both ends are included. For n = 5 the remainder by 6 gives 0 to 5; for n = -5 the divisor is 1
  // + 5 = 6 and the negated remainder gives -5 to 0. Negating as an integer means a remainder of 0
  // never becomes -0.0.
  if (n >= 0)
    Return_Real(result, (double)(v % ((uint64_t)n + 1)));
  else
    Return_Real(result, (double)-(int64_t)(v % (1 - (uint64_t)n)));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  int64_t a = KXGI64(args, 0), b = KXGI64(args, 1);
  int64_t low = std::min(a, b), high = std::max(a, b);
  // For -2 and 3 the span is 6, so the remainder 0 to 5 added to low gives -2 to 3. The
  // subtraction and the addition wrap as unsigned numbers, where signed ones could overflow. A
  // span of 0 must not reach the remainder, which would divide by zero.
  uint64_t span = (uint64_t)high - (uint64_t)low + 1;  // 0: the whole 64-bit range
  uint64_t v = Draw63();
  Return_Real(result, (double)(int64_t)((uint64_t)low + (span ? v % span : v)));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Random_Seed(KXGU32(args, 0));
  Return_Real(result, 0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int32_t, Args) { Return_Real(result, Random_GetSeed()); }

void F_Randomize(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  uint64_t t = (uint64_t)(GetTimeMicros() + Timing_GetBase());  // the raw monotonic reading
  uint32_t low = (uint32_t)t, high = (uint32_t)(t >> 32);
  // The two halves are added, wrapping at 32 bits, then mixed with the low half turned by 16 bits.
  // With high 1 and low 0x00020003 the sum is 0x00020004, the turned half 0x00030002 and the seed
  // 0x00010006.
  uint32_t seed = (high + low) ^ (low << 16 | low >> 16);
  Return_Real(result, Random_Seed(seed));
}

// ---- Maths -------------------------------------------------------------------------------

// A built-in of one number read as a double.
template <double (*F)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // F is a template argument, so each instance is an ordinary function with the built-in signature
  // and can stand directly in a table row.
  Return_Real(result, F(KXGR(args, 0)));
}

template <double (*F)(double, double)>
void Binary(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // Script arguments keep their order, so F's first parameter is argument 0.
  Return_Real(result, F(KXGR(args, 0), KXGR(args, 1)));
}

// These small functions hold just the arithmetic; Unary and Binary read the arguments and store
// the result.
double Abs(double x) { return std::fabs(x); }
// llrint's rounding, without its overflow: past 2^63 and for NaN the value stays itself.
double Round(double x) { return std::nearbyint(x) + 0.0; }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }
// The fraction keeps the sign of x: -3.25 gives -0.25.
double Frac(double x) {
  double whole;
  return std::modf(x, &whole);
}
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
// Dividing two logarithms can differ in the last bit from what std::log2 gives, so the two are not
// interchangeable where results must match exactly.
double Log2(double x) { return std::log(x) / kLn2; }
// The base comes first. Rounding shows here too: base 10 of 1000 can come out as
// 2.9999999999999996.
double LogN(double n, double x) { return std::log(x) / std::log(n); }
double Power(double x, double y) { return std::pow(x, y); }
double Sin(double x) { return Snap(std::sin(x)); }
double Tan(double x) { return Snap(std::tan(x)); }
// The cast selects the float overload. At half of pi this leaves about -4.4e-8 where double
// precision leaves about 6e-17, so Snap has a larger residue to remove.
double Cos(double x) { return Snap(std::cos((float)x)); }  // single precision
double DSin(double x) { return Snap(std::sin(x * kPi / 180)); }
double DCos(double x) { return Snap(std::cos(x * kPi / 180)); }
double DTan(double x) { return Snap(std::tan(x * kPi / 180)); }
double ArcTan(double x) { return Snap(std::atan(x)); }
// Snap is applied after the conversion, so the epsilon is measured in degrees here and in radians
// in ArcTan.
double DArcTan(double x) { return Snap(std::atan(x) * 180 / kPi); }
double ArcTan2(double y, double x) { return Snap(std::atan2(y, x)); }
// The signs of both arguments pick the quadrant: (1, -1) gives 135, not the -45 that the quotient
// alone would.
double DArcTan2(double y, double x) { return Snap(std::atan2(y, x) * 180 / kPi); }
double RadToDeg(double x) { return x * 180 / kPi; }

void F_Sqrt(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  double x = KXGR(args, 0);
  Return_Real(result, 0);
  // Written as a negated test so that NaN is refused as well. The 0 stored above is what the error
  // path leaves in result.
  if (!(x >= 0)) {
    VM_Error("Cannot apply sqrt to negative number.");
    return;
  }
  Return_Real(result, std::sqrt(x));
}

// x inside [-1 - epsilon, 1 + epsilon] clamped to [-1, 1]; false after the error otherwise.
bool InverseDomain(double* x, const char* message) {
  // The tolerance admits values that rounding has pushed slightly past 1; without the clamp that
  // follows, asin and acos would return NaN for them. The negated test also refuses NaN.
  if (!(*x >= -1 - MathEpsilon && *x <= 1 + MathEpsilon)) {
    VM_Error("%s", message);
    return false;
  }
  *x = std::clamp(*x, -1.0, 1.0);
  return true;
}

// x is a local copy, so clamping it does not touch the argument. A refused value leaves the 0
// stored first. In degrees, an arcsine of 0.5 becomes 30.
void Inverse(RValue& result, double x, double (*f)(double), bool degrees, const char* message) {
  Return_Real(result, 0);
  if (InverseDomain(&x, message)) Return_Real(result, Snap(degrees ? f(x) * 180 / kPi : f(x)));
}

constexpr const char* kArcSinError = "Error in function arcsin().";
constexpr const char* kArcCosError = "Error in function arccos().";
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }

void F_ArcSin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Inverse(result, KXGF(args, 0), Asin, false, kArcSinError);
}
void F_DArcSin(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Inverse(result, KXGR(args, 0), Asin, true, kArcSinError);
}
void F_ArcCos(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Inverse(result, KXGR(args, 0), Acos, false, kArcCosError);
}
void F_DArcCos(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  Inverse(result, KXGR(args, 0), Acos, true, kArcCosError);
}

// The argument with the smallest (largest) value read as a real, itself; the first wins a tie.
void Extreme(RValue& result, int32_t argc, Args args, bool largest) {
  if (argc <= 0) {
    Return_Real(result, 0);
    return;
  }
  int32_t best = 0;
  double bestValue = KXGR(args, 0);
  for (int32_t i = 1; i < argc; ++i) {
    double v = KXGR(args, i);
    // The strict comparisons also settle NaN: a later NaN is never chosen, and a NaN in first
    // place is never replaced.
    if (largest ? v > bestValue : v < bestValue) best = i, bestValue = v;
  }
  RValue_Assign(&result, &args[best]);
}

void F_Min(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { Extreme(result, argc, args, false); }
void F_Max(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { Extreme(result, argc, args, true); }

void F_Mean(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  double sum = 0;
  for (int32_t i = 0; i < argc; ++i) sum += KXGR(args, i);
  // The test on argc avoids 0 / 0, which would give NaN.
  Return_Real(result, argc > 0 ? sum / argc : 0);
}

void F_Median(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc <= 0) {
    Return_Real(result, 0);
    return;
  }
  std::vector<double> values;
  for (int32_t i = 0; i < argc; ++i) values.push_back(KXGR(args, i));
  std::sort(values.begin(), values.end());
  // With an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
  // takes index 2 and returns 3.
  Return_Real(result, values[(size_t)argc / 2]);
}

void F_Choose(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc <= 0) {
    Return_Real(result, 0);
    return;
  }
  int32_t i = (int32_t)std::floor((float)Random_Int(argc));
  // The min keeps the index inside the arguments should the conversion to float round up to argc.
  RValue_Assign(&result, &args[std::min(i, argc - 1)]);
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  double x = KXGR(args, 0), low = KXGR(args, 1), high = KXGR(args, 2);
  // The lower bound is applied first and the upper one last, so the upper wins when they cross: 5
  // with bounds 10 and 1 becomes 10, then 1.
  double atLeast = x < low ? low : x;
  Return_Real(result, high < atLeast ? high : atLeast);
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  double a = KXGR(args, 0), b = KXGR(args, 1), t = KXGR(args, 2);
  // t is not limited to 0 to 1, so values outside extrapolate: from 10 to 20 at 1.5 gives 25.
  Return_Real(result, t * (b - a) + a);
}

const BuiltinRow kRandomRows[] = {
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
};

// A count of -1 goes with the functions that go by argc. The others index args without checking
// argc, so a row's count must cover the highest index its function reads.
const BuiltinRow kMathRows[] = {
    {"abs", Unary<Abs>, 1},
    {"round", Unary<Round>, 1},
    {"floor", Unary<Floor>, 1},
    {"ceil", Unary<Ceil>, 1},
    {"sign", Unary<Sign>, 1},
    {"frac", Unary<Frac>, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", Unary<Sqr>, 1},
    {"exp", Unary<Exp>, 1},
    {"ln", Unary<Ln>, 1},
    {"log10", Unary<Log10>, 1},
    {"log2", Unary<Log2>, 1},
    {"logn", Binary<LogN>, 2},
    {"power", Binary<Power>, 2},
    {"sin", Unary<Sin>, 1},
    {"tan", Unary<Tan>, 1},
    {"cos", Unary<Cos>, 1},
    {"dsin", Unary<DSin>, 1},
    {"dcos", Unary<DCos>, 1},
    {"dtan", Unary<DTan>, 1},
    {"arcsin", F_ArcSin, 1},
    {"darcsin", F_DArcSin, 1},
    {"arccos", F_ArcCos, 1},
    {"darccos", F_DArcCos, 1},
    {"arctan", Unary<ArcTan>, 1},
    {"darctan", Unary<DArcTan>, 1},
    {"arctan2", Binary<ArcTan2>, 2},
    {"darctan2", Binary<DArcTan2>, 2},
    {"degtorad", Unary<DegToRad>, 1},
    {"radtodeg", Unary<RadToDeg>, 1},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
};

}  // namespace

// Defined outside the unnamed namespace because the header declares it for other files; the table
// above already uses it through that declaration.
double DegToRad(double degrees) { return degrees * kPi / 180; }

// Calls run in the order the rows are to be added, so moving one changes the table's order. The
// string registrar also sets up the case-mapping locale before adding its rows.
void Math_RegisterBuiltins() {
  String_RegisterBuiltins();
  BuiltinTable_AddRows(kRandomRows);
  BuiltinTable_AddRows(kMathRows);
  Vector_RegisterBuiltins();
  Type_RegisterBuiltins();
  Array_RegisterBuiltins();
}
