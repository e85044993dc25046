// The call shapes: a native function is called through a pointer of its exact machine
// signature. Up to four arguments each argument is a double or a text pointer (31 shapes per
// result kind, made by CallMixed's recursion); five to sixteen arguments are doubles only (a
// table made from index sequences). Results are a double or a text pointer that stays the
// library's: it is copied at once.
#include <array>
#include <cstddef>
#include <utility>

#include "extension/native_binder.h"
#include "platform/run_options.h"
#include "value/conversions.h"

namespace {

constexpr int32_t kMinRealsOnly = NATIVE_MAX_TEXT_ARGS + 1;

struct CallArgs {
  double reals[NATIVE_MAX_ARGS];
  const char* texts[NATIVE_MAX_ARGS];
};

template <typename R, typename... Passed>
R CallMixed(void* symbol, int32_t argc, const int32_t* stringFlags, const CallArgs& a, Passed... passed) {
  constexpr int32_t k = (int32_t)sizeof...(Passed);
  if constexpr (k == NATIVE_MAX_TEXT_ARGS) {
    return reinterpret_cast<R (*)(Passed...)>(symbol)(passed...);
  } else {
    if (k == argc) return reinterpret_cast<R (*)(Passed...)>(symbol)(passed...);
    if (stringFlags[k]) return CallMixed<R>(symbol, argc, stringFlags, a, passed..., a.texts[k]);
    return CallMixed<R>(symbol, argc, stringFlags, a, passed..., a.reals[k]);
  }
}

template <size_t>
using Real = double;

template <typename R, size_t... I>
R CallReals(void* symbol, const double* reals) {
  return reinterpret_cast<R (*)(Real<I>...)>(symbol)(reals[I]...);
}

template <typename R, size_t... N>
constexpr auto MakeRealShapes(std::index_sequence<N...>) {
  using Shape = R (*)(void*, const double*);
  return std::array<Shape, sizeof...(N)>{[]<size_t... I>(std::index_sequence<I...>) -> Shape {
    return &CallReals<R, I...>;
  }(std::make_index_sequence<N + kMinRealsOnly>())...};
}

constexpr size_t kRealShapeCount = NATIVE_MAX_ARGS - NATIVE_MAX_TEXT_ARGS;
constexpr auto kRealShapes = MakeRealShapes<double>(std::make_index_sequence<kRealShapeCount>());
constexpr auto kRealTextShapes = MakeRealShapes<const char*>(std::make_index_sequence<kRealShapeCount>());

bool IsNumber(const RValue* v) {
  uint32_t kind = RValue_Kind(v);
  return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

void Convert(const RValue* v, double* real, const char** text) {
  *real = IsNumber(v) ? RValue_AsReal(v) : 0.0;
  switch (RValue_Kind(v)) {
    case VALUE_STRING: *text = RValue_Text(v); break;
    case VALUE_PTR: *text = (const char*)v->ptr; break;
    default: *text = nullptr;
  }
}

}  // namespace

void ExtensionThunk_Call(int32_t index, int32_t argc, const RValue* args, RValue* result) {
  RValue_Release(result);
  RValue_SetReal(result, 0.0);
  const NativeFunction* f = NativeExtension_Get(index);
  if (!f || argc != f->argCount || !f->handle || argc < 0 || argc > NATIVE_MAX_ARGS) return;
  CallArgs a;
  for (int32_t i = 0; i < argc; ++i) Convert(&args[i], &a.reals[i], &a.texts[i]);
  if (g_CmdOptions.noExtensions) return;
  if (argc < kMinRealsOnly) {
    if (f->stringResult) {
      RValue_SetString(result, nullptr);
      const char* text = CallMixed<const char*>(f->symbol, argc, f->stringFlags, a);
      if (text) RValue_SetString(result, text);
    } else {
      result->real = CallMixed<double>(f->symbol, argc, f->stringFlags, a);
    }
    return;
  }
  size_t shape = (size_t)(argc - kMinRealsOnly);
  if (!f->stringResult) {
    result->real = kRealShapes[shape](f->symbol, a.reals);
    return;
  }
  const char* text = kRealTextShapes[shape](f->symbol, a.reals);
  if (text || f->callType == 1) RValue_SetString(result, text);
}
