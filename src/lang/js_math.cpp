// The Math object: its constants and functions. Every function answers a real.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "platform/random.h"
#include "value/object.h"

namespace {

// Computes the Math functions and builds the object that carries them. Routines with a fixed
// number of arguments first call Reals, which either fills an array of doubles or ends the call,
// and then store their answer through SetReal. Extreme converts its own list of any length in the
// same manner. JS_InitMathObject needs JS_ObjectPrototype to be set already, and it attaches the
// object to the global one after filling it.
void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// The first `needed` arguments as reals. False when the routine ends here: with fewer
// arguments the result is NaN and nothing is converted; a conversion that fails raises a
// TypeError (or leaves the exception its valueOf threw).
bool Reals(RValue& result, int32_t argc, RValue* args, int needed, double* out) {
  if (argc < needed) {
    SetReal(result, JS_GlobalNaN());
    return false;
  }
  // Converts from left to right and stops at the first failure, which leaves the rest of out
  // unset, so callers must not read it after false. Surplus arguments are not converted.
  for (int i = 0; i < needed; ++i) {
    int status = JS_ToReal(&args[i], &out[i]);
    if (status == JS_EXCEPTION) return false;
    if (status != JS_OK) {
      JS_ThrowTypeError("NoMessage");
      return false;
    }
  }
  return true;
}

// Taking F as a template argument gives each math function its own routine with the common
// signature, so the method table needs no extra state.
template <double (*F)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double x;
  if (Reals(result, argc, args, 1, &x)) SetReal(result, F(x));
}

// The std functions are overloaded. These plain wrappers give each one a single double-to-double
// address that can serve as Unary's template argument.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Ties to even under the default rounding mode; what lrint cannot hold comes back unchanged.
double Round(double x) {
  // The bound is 2^63. Doubles of that size have no fraction left to round. Below it, 2.5 gives 2
  // and 3.5 gives 4.
  if (!std::isfinite(x) || std::fabs(x) >= 9223372036854775808.0) return x;
  return (double)std::lrint(x);
}

void Atan2(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double a[2];
  if (Reals(result, argc, args, 2, a)) SetReal(result, std::atan2(a[0], a[1]));
}

// An exponent counts as an integer only inside the 32-bit range.
bool IsInt32Integer(double e) { return e >= -2147483648.0 && e <= 2147483647.0 && (double)(int32_t)e == e; }
bool IsOddInteger(double e) { return IsInt32Integer(e) && ((int32_t)e & 1); }

// The order of the cases matters, since later ones rely on what earlier ones ruled out. std::pow
// is reached with a finite, non-zero base and a finite, non-zero exponent.
double Pow(double base, double exponent) {
  if (std::isnan(exponent)) return NAN;
  // Stands before the NaN test of the base, so NaN to the power 0 is 1.
  if (exponent == 0) return 1;
  if (std::isnan(base)) return NAN;
  double magnitude = std::fabs(base);
  if (std::isinf(exponent)) {
    if (magnitude == 1) return NAN;
    // Infinity when the magnitude and the exponent pull the same way: 0.5 to minus infinity
    // compares false == false and gives INFINITY, while 0.5 to plus infinity gives 0.
    return (magnitude > 1) == (exponent > 0) ? INFINITY : 0.0;
  }
  if (std::isinf(base)) {
    if (base > 0) return exponent > 0 ? INFINITY : 0.0;
    // An odd exponent keeps the sign of the base: minus infinity cubed is -INFINITY, squared it is
    // INFINITY, and to the power -3 it is -0.0.
    if (exponent > 0) return IsOddInteger(exponent) ? -INFINITY : INFINITY;
    return IsOddInteger(exponent) ? -0.0 : 0.0;
  }
  if (base != 0) return base < 0 && !IsInt32Integer(exponent) ? NAN : std::pow(base, exponent);
  // The base is zero from here on. -0.0 compares equal to 0, so only signbit can separate the two.
  if (!std::signbit(base)) return exponent > 0 ? 0.0 : INFINITY;
  if (exponent < 0) return IsOddInteger(exponent) ? -INFINITY : INFINITY;
  return IsOddInteger(exponent) ? -0.0 : 0.0;
}

void PowRoutine(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double a[2];
  if (Reals(result, argc, args, 2, a)) SetReal(result, Pow(a[0], a[1]));
}

// max and min: a NaN argument makes the result NaN for good.
template <bool kMax>
void Extreme(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The start value loses to any finite number, and it is the answer when there are no arguments:
  // -INFINITY for max, INFINITY for min.
  double best = kMax ? -INFINITY : INFINITY;
  for (int32_t i = 0; i < argc; ++i) {
    double x;
    int status = JS_ToReal(&args[i], &x);
    if (status == JS_EXCEPTION) return;
    if (status != JS_OK) return JS_ThrowTypeError("NoMessage");
    // Comparisons with NaN are false, so it needs a test of its own. In max(1, NaN, 3) best turns
    // NaN at the second argument and the isnan(best) half keeps it there, while later arguments
    // are still converted and may still raise.
    if (std::isnan(x) || std::isnan(best)) best = NAN;
    else if (kMax ? x > best : x < best) best = x;
  }
  SetReal(result, best);
}

void Random(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, Random_Real(1.0)); }

}  // namespace

void JS_InitMathObject(KXObjectBase* global) {
  KXObjectBase* math = JS_NewPrototypeObject(JS_ObjectPrototype, "Math");
  static const struct {
    const char* name;
    double value;
  } kConstants[] = {
      {"E", 2.718281828459045},       {"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
      {"LOG2E", 1.4426950408889634},  {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
      {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
  };
  for (const auto& c : kConstants) KXObjectBase_AddReal(math, c.name, c.value, 0);
  // One row adds a function. The methods are all registered with length 0, and the routines check
  // argc themselves.
  static const struct {
    const char* name;
    BuiltinRoutine routine;
  } kFunctions[] = {
      {"abs", Unary<Abs>},     {"acos", Unary<Acos>},   {"asin", Unary<Asin>},   {"atan", Unary<Atan>},
      {"atan2", Atan2},        {"ceil", Unary<Ceil>},   {"cos", Unary<Cos>},     {"exp", Unary<Exp>},
      {"floor", Unary<Floor>}, {"log", Unary<Log>},     {"max", Extreme<true>},  {"min", Extreme<false>},
      {"pow", PowRoutine},     {"random", Random},      {"round", Unary<Round>}, {"sin", Unary<Sin>},
      {"sqrt", Unary<Sqrt>},   {"tan", Unary<Tan>},
  };
  for (const auto& f : kFunctions) JS_AddMethod(math, f.name, f.routine, 0, 0);
  KXObjectBase_AddObject(global, "Math", math, 0);
}
