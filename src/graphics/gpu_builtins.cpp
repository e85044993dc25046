// The gpu_* built-ins over the render-state manager. Setters go through the manager's
// setters, so a change reaches GL at the next flush; getters read the desired values.
// - A setter's result is -1. A getter presets its result (-1 for the blend-mode and mip
//   getters, 0 for the others) and keeps it when it refuses its arguments or its stage.
// - Each routine checks its own argument count and raises its message before any state
//   changes; a stage outside 0..7 makes the call do nothing, without a message.
// - Float states travel as their float value and are stored as its bits.
// The stored messages of the bool setters hold a form feed where "true\false" reads.
// Main thread only; the state-map routines hold DsMutex while they build or read the map.
#include "graphics/gpu_builtins.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ds/ds_map.h"
#include "graphics/render_state.h"
#include "platform/console.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr int32_t kMinAniso = 1;
constexpr int32_t kMaxAniso = 16;
// Fog colours are stored with these two: the low three bytes come from the script and the top byte
// is forced to 255.
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;
constexpr uint32_t kRgbMask = 0xFFFFFFu;
constexpr int kStateKeySize = 256;  // "%s%d" of a sampler key, with its zero

RenderStateManager& M() { return g_RenderStateManager; }

// Getters go through here twice, first with their preset and then with the answer, so the old
// value is released each time before the number is written.
void SetResult(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// False, after the message, unless the call has the wanted count.
bool Count(int32_t argc, int32_t wanted, const char* message) {
  if (argc == wanted) return true;
  VM_ErrorText(message);
  return false;
}

// The n values of a call given as n arguments or as one array of exactly n items (of at
// least n when more is allowed); null after the matching message.
Args Values(Args args, int32_t argc, int32_t n, bool more, const char* countMessage, const char* arrayMessage) {
  // Separate arguments are handed back as they are. With n = 4, a call with 3 arguments gets the
  // count message, and a call with one argument that is not a fitting array gets the array
  // message.
  if (argc == n) return args;
  if (argc != 1) {
    VM_ErrorText(countMessage);
    return nullptr;
  }
  const RValue& a = args[0];
  // An array of 3 items passes for n = 2 when more is allowed, and its third item is not read. The
  // pointer returned leads into the array's own storage, so the caller must not free it or keep
  // it.
  if (RValue_Kind(&a) == VALUE_ARRAY && a.arr && (a.arr->m_length == n || (more && a.arr->m_length > n)))
    return a.arr->m_items;
  VM_ErrorText(arrayMessage);
  return nullptr;
}

// ---- one render state from one argument

enum ValueRead : uint8_t { READ_INT, READ_BOOL };

// One constant row describes one setter. The row is a template argument, so each built-in becomes
// a separate function with the plain signature that the registration table takes.
struct StateSetter {
  uint32_t state;
  ValueRead read;
  const char* countMessage;
};

template <const StateSetter& S>
void F_SetRenderState(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Set before the count check, so a refused call answers -1 as well.
  SetResult(result, -1);
  if (!Count(argc, 1, S.countMessage)) return;
  // READ_BOOL stores exactly 0 or 1. READ_INT stores the integer's bits unchanged, so 2 stays 2
  // and -1 becomes 0xFFFFFFFF.
  M().SetRenderState(S.state, S.read == READ_BOOL ? (KXGB(args, 0) ? 1 : 0) : (uint32_t)KXGI32(args, 0));
}

// Read as an integer, so a script's 2 is stored as 2; gpu_get_blendenable still answers 1, because
// its row asks for a flag.
constexpr StateSetter kSetBlendEnable = {
    RS_BLEND_ENABLE, READ_INT,
    "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)"};
constexpr StateSetter kSetZTestEnable = {
    RS_ZTEST_ENABLE, READ_INT,
    "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)"};
constexpr StateSetter kSetZFunc = {RS_Z_FUNC, READ_INT, "gpu_set_zfunc() - should be passed a single parameter"};
// Read as a bool, unlike the two enable rows above, so the stored word is 0 or 1.
constexpr StateSetter kSetZWriteEnable = {
    RS_ZWRITE_ENABLE, READ_BOOL,
    "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)"};
constexpr StateSetter kSetCullMode = {RS_CULL_MODE, READ_INT, "gpu_set_cullmode() - should be passed a single parameter"};
constexpr StateSetter kSetAlphaTestEnable = {
    RS_ALPHATEST_ENABLE, READ_BOOL,
    "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\false parameter)"};
constexpr StateSetter kSetAlphaTestRef = {
    RS_ALPHATEST_REF, READ_INT,
    "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"};

// ---- answers of the getters

enum Answer : uint8_t {
  ANSWER_FLAG,     // 1 when the value is not 0
  ANSWER_NUMBER,   // the value, unsigned
  ANSWER_FLOAT,    // the float whose bits the value holds
  ANSWER_IS_ONE,   // 1 when the value is 1 (a linear filter)
  ANSWER_IS_ZERO,  // 1 when the value is 0 (repeating addressing)
};

// Turns a stored word into the number a script sees. The word 0x3F800000 reads as 1.0 with
// ANSWER_FLOAT, but as 1065353216 with ANSWER_NUMBER, so a row with the wrong answer kind gives a
// plausible but useless value.
double AnswerOf(Answer answer, uint32_t value) {
  switch (answer) {
    case ANSWER_FLAG: return value != 0 ? 1 : 0;
    case ANSWER_FLOAT: return std::bit_cast<float>(value);
    case ANSWER_IS_ONE: return value == 1 ? 1 : 0;
    case ANSWER_IS_ZERO: return value == 0 ? 1 : 0;
    // ANSWER_NUMBER lands here. The word is unsigned, so one stored from -1 reads back as
    // 4294967295.
    default: return value;
  }
}

// A render-state getter, or a sampler-state getter of stage 0 and of a given stage.
struct Getter {
  uint32_t id;
  Answer answer;
  // What the script gets when the argument count is wrong or the stage is out of range.
  double preset;
  const char* message;
  // Null in the render-state rows, whose routine does not read it; a sampler row needs both
  // messages, as it serves the plain and the _ext getter.
  const char* stageMessage;
};

template <const Getter& G>
void F_GetRenderState(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  // The preset goes in first and is replaced once the count has passed.
  SetResult(result, G.preset);
  if (!Count(argc, 0, G.message)) return;
  SetResult(result, AnswerOf(G.answer, M().GetRenderState(G.id)));
}

constexpr Getter kGetBlendEnable = {RS_BLEND_ENABLE, ANSWER_FLAG, 0, "gpu_get_blendenable() - shouldn't take any arguments", nullptr};
constexpr Getter kGetZTestEnable = {RS_ZTEST_ENABLE, ANSWER_FLAG, 0, "gpu_get_ztestenable() - shouldn't take any arguments", nullptr};
constexpr Getter kGetZFunc = {RS_Z_FUNC, ANSWER_NUMBER, 0, "gpu_get_zfunc() - shouldn't take any arguments", nullptr};
constexpr Getter kGetZWriteEnable = {RS_ZWRITE_ENABLE, ANSWER_FLAG, 0,
                                     "gpu_get_zwriteenable() - shouldn't take any arguments", nullptr};
constexpr Getter kGetCullMode = {RS_CULL_MODE, ANSWER_NUMBER, 0, "gpu_get_cullmode() - shouldn't take any arguments", nullptr};
// The four blend getters return the stored factor as a number, without translating it to a
// blend-mode kind.
constexpr Getter kGetBlendSrc = {RS_SRC_BLEND, ANSWER_NUMBER, 0, "gpu_get_blendmode_src() - shouldn't take any arguments", nullptr};
constexpr Getter kGetBlendDest = {RS_DEST_BLEND, ANSWER_NUMBER, 0,
                                  "gpu_get_blendmode_dest() - shouldn't take any arguments", nullptr};
constexpr Getter kGetBlendSrcAlpha = {RS_SRC_BLEND_ALPHA, ANSWER_NUMBER, 0,
                                      "gpu_get_blendmode_srcalpha() - shouldn't take any arguments", nullptr};
constexpr Getter kGetBlendDestAlpha = {RS_DEST_BLEND_ALPHA, ANSWER_NUMBER, 0,
                                       "gpu_get_blendmode_destalpha() - shouldn't take any arguments", nullptr};
constexpr Getter kGetAlphaTestEnable = {RS_ALPHATEST_ENABLE, ANSWER_FLAG, 0,
                                        "gpu_get_alphatestenable() - shouldn't take any arguments", nullptr};
constexpr Getter kGetAlphaTestRef = {RS_ALPHATEST_REF, ANSWER_NUMBER, 0,
                                     "gpu_get_alphatestref() - shouldn't take any arguments", nullptr};

// ---- sampler states, of every stage or of one

enum SamplerRead : uint8_t {
  SAMPLER_INT,
  SAMPLER_FLOAT,
  SAMPLER_LINEAR,  // a bool into the state pair id, id + 1: 1 linear, 0 point
  SAMPLER_REPEAT,  // a bool into the state pair id, id + 1: 0 repeat, 1 clamp
};

// One row serves two built-ins: F_SetSampler writes all stages and uses message, F_SetSamplerExt
// writes one stage and uses stageMessage.
struct SamplerSetter {
  uint32_t id;
  SamplerRead read;
  const char* message;
  const char* stageMessage;
  bool aniso;  // the value must lie in 1..16
};

// The index i is where the value stands in the call: 0 in the plain form, 1 after the stage in the
// _ext form.
uint32_t SamplerValue(const SamplerSetter& s, Args args, int32_t i) {
  switch (s.read) {
    case SAMPLER_FLOAT: return FloatBits(KXGF(args, i));
    case SAMPLER_LINEAR: return KXGB(args, i) ? 1 : 0;
    // The sense is turned round, because the stored address mode is 0 for repeat: a script's true
    // becomes 0 and false becomes 1.
    case SAMPLER_REPEAT: return KXGB(args, i) ? 0 : 1;
    default: return (uint32_t)KXGI32(args, i);
  }
}

// The two bool kinds write a pair of neighbouring states, magnify with minify or U with V. This
// relies on the second id being the first plus one, so those ids must stay next to each other.
void SetStage(const SamplerSetter& s, uint32_t stage, uint32_t value) {
  M().SetSamplerState(stage, s.id, value);
  if (s.read == SAMPLER_LINEAR || s.read == SAMPLER_REPEAT) M().SetSamplerState(stage, s.id + 1, value);
}

// The anisotropy setters look at their value before anything else and refuse one out of
// range with a console line alone.
bool AnisoAccepted(const SamplerSetter& s, int32_t argc, Args args, int32_t i) {
  // A call too short to hold the value passes here, and Count then raises its message.
  if (!s.aniso || argc <= i) return true;
  const int32_t value = KXGI32(args, i);
  // Both ends are allowed: 1 and 16 pass, 0 and 17 are refused.
  if (value >= kMinAniso && value <= kMaxAniso) return true;
  g_pReleaseConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
  return false;
}

template <const SamplerSetter& S>
void F_SetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  // The order matters: a bad anisotropy value stops the call with its console line before the
  // count is looked at, so such a call raises no script error even when its count is wrong too.
  if (!AnisoAccepted(S, argc, args, 0) || !Count(argc, 1, S.message)) return;
  // Converted once, then the same word is written to each stage from 0 to 7.
  const uint32_t value = SamplerValue(S, args, 0);
  for (uint32_t stage = 0; stage < (uint32_t)kSamplerStages; ++stage) SetStage(S, stage, value);
}

template <const SamplerSetter& S>
void F_SetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  if (!AnisoAccepted(S, argc, args, 1) || !Count(argc, 2, S.stageMessage)) return;
  // A negative stage turns into a huge unsigned number, -1 into 4294967295, so the single
  // comparison below refuses both ends of the range.
  const uint32_t stage = (uint32_t)KXGI32(args, 0);
  // Read before the stage is tested, so the value is converted even when the stage turns out to be
  // out of range.
  const uint32_t value = SamplerValue(S, args, 1);
  if (stage < (uint32_t)kSamplerStages) SetStage(S, stage, value);
}

// Names the magnifying state; through SAMPLER_LINEAR the minifying one next to it gets the same
// value.
constexpr SamplerSetter kSetTexFilter = {
    SS_MAG_FILTER, SAMPLER_LINEAR, "gpu_set_texfilter() - should be passed a single parameter",
    "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)", false};
// Sets both directions at once. A script that needs U and V to differ has to go through
// gpu_set_state with its addressu and addressv keys.
constexpr SamplerSetter kSetTexRepeat = {
    SS_ADDRESS_U, SAMPLER_REPEAT, "gpu_set_texrepeat() - should be passed a single parameter",
    "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)", false};
constexpr SamplerSetter kSetTexMipFilter = {
    SS_MIP_FILTER, SAMPLER_INT, "gpu_set_texmipfilter() - should be passed a single parameter",
    "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)", false};
// A float state: a bias of 0.5 is stored as the word 0x3F000000, which the matching getter turns
// back into 0.5.
constexpr SamplerSetter kSetTexMipBias = {
    SS_MIP_BIAS, SAMPLER_FLOAT, "gpu_set_texmipbias() - should be passed a single parameter",
    "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)", false};
constexpr SamplerSetter kSetTexMinMip = {
    SS_MIN_MIP, SAMPLER_FLOAT, "gpu_set_texminmip() - should be passed a single parameter",
    "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)", false};
constexpr SamplerSetter kSetTexMaxMip = {
    SS_MAX_MIP, SAMPLER_FLOAT, "gpu_set_texmaxmip() - should be passed a single parameter",
    "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)", false};
// The one row with the range check switched on; AnisoAccepted lets the others through at once.
constexpr SamplerSetter kSetTexMaxAniso = {
    SS_MAX_ANISO, SAMPLER_INT, "gpu_set_texmaxaniso() - should be passed a single parameter",
    "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)", true};
// Stored as the integer given, not reduced to 0 or 1, and its getter returns that same number.
constexpr SamplerSetter kSetTexMipEnable = {
    SS_MIP_ENABLE, SAMPLER_INT, "gpu_set_texmipenable() - should be passed a single parameter",
    "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)", false};

template <const Getter& G>
void F_GetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  SetResult(result, G.preset);
  if (!Count(argc, 0, G.message)) return;
  // The plain getter answers for stage 0 alone. After a plain setter the other stages agree with
  // it, but a value set on stage 3 by an _ext call does not show here.
  SetResult(result, AnswerOf(G.answer, M().GetSamplerState(0, G.id)));
}

template <const Getter& G>
void F_GetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, G.preset);
  if (!Count(argc, 1, G.stageMessage)) return;
  const uint32_t stage = (uint32_t)KXGI32(args, 0);
  // An out-of-range stage leaves the preset as the answer, 0 for the filter and repeat getters and
  // -1 for the rest, and raises no message.
  if (stage < (uint32_t)kSamplerStages) SetResult(result, AnswerOf(G.answer, M().GetSamplerState(stage, G.id)));
}

// Looks at the magnifying filter alone, so a state map that gives the minifying filter another
// value does not change this answer.
constexpr Getter kGetTexFilter = {SS_MAG_FILTER, ANSWER_IS_ONE, 0, "gpu_get_texfilter() - shouldn't take any arguments",
                                  "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"};
// Looks at the U direction alone and answers 1 for a stored 0, the reverse of what SAMPLER_REPEAT
// writes, so a script reads back the bool it set.
constexpr Getter kGetTexRepeat = {SS_ADDRESS_U, ANSWER_IS_ZERO, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
                                  "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"};
// From here on the presets are -1. For a float state such as the mip bias, -1 can also be a real
// value, so a script cannot tell a refusal by the number alone.
constexpr Getter kGetTexMipFilter = {
    SS_MIP_FILTER, ANSWER_NUMBER, -1, "gpu_get_texmipfilter() - shouldn't take any arguments",
    "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"};
constexpr Getter kGetTexMipBias = {SS_MIP_BIAS, ANSWER_FLOAT, -1, "gpu_get_texmipbias() - shouldn't take any parameters",
                                   "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"};
constexpr Getter kGetTexMinMip = {SS_MIN_MIP, ANSWER_FLOAT, -1, "gpu_get_texminmip() - shouldn't take any parameters",
                                  "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"};
constexpr Getter kGetTexMaxMip = {SS_MAX_MIP, ANSWER_FLOAT, -1, "gpu_get_texmaxmip() - shouldn't take any parameters",
                                  "gpu_get_texmaxmip_ext() - should take stage index"};
constexpr Getter kGetTexMaxAniso = {SS_MAX_ANISO, ANSWER_NUMBER, -1,
                                    "gpu_get_texmaxaniso() - shouldn't take any parameters",
                                    "gpu_get_texmaxaniso_ext() - should take stage index"};
constexpr Getter kGetTexMipEnable = {SS_MIP_ENABLE, ANSWER_NUMBER, -1,
                                     "gpu_get_texmipenable() - shouldn't take any parameters",
                                     "gpu_get_texmipenable_ext() - should take stage index"};

// ---- fog, blending and the colour mask

void F_SetFog(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  Args v = Values(args, argc, 4, false, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                  "gpu_set_fog() - invalid array (must be 4 values)");
  if (!v) return;
  // The four values are converted before the first state is written, so the states change after
  // the whole call has been read.
  const int32_t enable = KXGI32(v, 0);
  const uint32_t colour = (uint32_t)KXGI32(v, 1);
  const float start = KXGF(v, 2), end = KXGF(v, 3);
  M().SetRenderState(RS_FOG_ENABLE, (uint32_t)enable);
  // Switching fog off leaves the stored colour, start and end as they were, so gpu_get_fog still
  // reports the earlier ones.
  if (enable == 0) return;
  // The script's top byte is dropped: 0x12345678 is stored as 0xFF345678.
  M().SetRenderState(RS_FOG_COLOUR, kOpaqueAlpha | (colour & kRgbMask));
  M().SetRenderState(RS_FOG_START, FloatBits(start));
  M().SetRenderState(RS_FOG_END, FloatBits(end));
}

// Answers with an array of enable, colour, start and end whatever the argument count is. The
// colour includes the top byte added by the setter, so a colour set as 255 reads back as
// 4278190335.
void F_GetFog(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetResult(result, 0);
  const double values[4] = {AnswerOf(ANSWER_FLAG, M().GetRenderState(RS_FOG_ENABLE)),
                            AnswerOf(ANSWER_NUMBER, M().GetRenderState(RS_FOG_COLOUR)),
                            AnswerOf(ANSWER_FLOAT, M().GetRenderState(RS_FOG_START)),
                            AnswerOf(ANSWER_FLOAT, M().GetRenderState(RS_FOG_END))};
  ReturnRealArray(result, 4, values);
}

void F_SetBlendMode(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  if (!Count(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
  GR_SetBlendMode(KXGI32(args, 0));
  // Ends the separate alpha factors that an earlier gpu_set_blendmode_ext_sepalpha may have
  // switched on.
  M().SetRenderState(RS_SEP_ALPHA_ENABLE, 0);
}

void F_SetBlendModeExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  // Takes two arguments or one array of two or more items; of a longer array the first two are
  // used.
  Args v = Values(args, argc, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                  "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
  if (!v) return;
  const uint32_t src = (uint32_t)KXGI32(v, 0), dest = (uint32_t)KXGI32(v, 1);
  GR_SetBlendFactors(src, dest);
  M().SetRenderState(RS_SEP_ALPHA_ENABLE, 0);
}

void F_SetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  Args v = Values(args, argc, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                  "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
  if (!v) return;
  uint32_t factors[4];
  // The values stand in the order source, destination, source alpha, destination alpha, and are
  // read before the first state changes.
  for (int32_t i = 0; i < 4; ++i) factors[i] = (uint32_t)KXGI32(v, i);
  M().SetRenderState(RS_SRC_BLEND, factors[0]);
  M().SetRenderState(RS_DEST_BLEND, factors[1]);
  M().SetRenderState(RS_SRC_BLEND_ALPHA, factors[2]);
  M().SetRenderState(RS_DEST_BLEND_ALPHA, factors[3]);
  // The counterpart of the 0 written by the other two blend setters; with it the alpha factors
  // count separately.
  M().SetRenderState(RS_SEP_ALPHA_ENABLE, 1);
}

// The kind gpu_set_blendmode would have set, or -1.
double BlendModeKind() {
  const uint32_t s = M().GetRenderState(RS_SRC_BLEND), d = M().GetRenderState(RS_DEST_BLEND);
  // Alpha factors that differ from the colour ones give -1, and this holds whether or not separate
  // alpha is enabled.
  if (s != M().GetRenderState(RS_SRC_BLEND_ALPHA) || d != M().GetRenderState(RS_DEST_BLEND_ALPHA)) return -1;
  // The kind is worked out from the factors and not remembered, so factors set through
  // gpu_set_blendmode_ext can give a kind as well: source alpha with one reads as 1.
  if (s == BLEND_SRC_ALPHA && d == BLEND_INV_SRC_ALPHA) return 0;
  if (s == BLEND_SRC_ALPHA && d == BLEND_ONE) return 1;
  if (s == BLEND_SRC_ALPHA && d == BLEND_INV_SRC_COLOUR) return 2;
  if (s == BLEND_ZERO && d == BLEND_INV_SRC_COLOUR) return 3;
  return -1;
}

void F_GetBlendMode(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  SetResult(result, -1);
  if (!Count(argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) return;
  SetResult(result, BlendModeKind());
}

// The first n of the blend states 6, 7, 34, 35 as an array.
template <int32_t N>
void ReturnBlendStates(RValue& result) {
  // The colour pair stands first, so N = 2 yields source and destination, and N = 4 adds the two
  // alpha factors in the order in which gpu_set_blendmode_ext_sepalpha takes them.
  constexpr uint32_t kStates[4] = {RS_SRC_BLEND, RS_DEST_BLEND, RS_SRC_BLEND_ALPHA, RS_DEST_BLEND_ALPHA};
  double values[N];
  for (int32_t i = 0; i < N; ++i) values[i] = M().GetRenderState(kStates[i]);
  ReturnRealArray(result, N, values);
}

void F_GetBlendModeExt(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  SetResult(result, -1);
  // The array takes the place of the -1 once the count has passed.
  if (Count(argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) ReturnBlendStates<2>(result);
}

void F_GetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  SetResult(result, -1);
  if (Count(argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) ReturnBlendStates<4>(result);
}

void F_SetColourWriteEnable(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  Args v = Values(args, argc, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                  "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
  if (!v) return;
  bool on[4];
  // A value that converts to anything but 0 switches its channel on.
  for (int32_t i = 0; i < 4; ++i) on[i] = KXGI32(v, i) != 0;
  GR_SetColourWriteEnable(on[0], on[1], on[2], on[3]);
}

void F_GetColourWriteEnable(RValue& result, CInstance*, CInstance*, int32_t argc, Args) {
  SetResult(result, 0);
  if (!Count(argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
  const uint32_t mask = M().GetRenderState(RS_COLOUR_WRITE_ENABLE);
  double values[4];
  // Unpacks the mask from bit 0 upward: 15 gives 1, 1, 1, 1 and 5 gives 1, 0, 1, 0.
  for (int32_t bit = 0; bit < 4; ++bit) values[bit] = (mask >> bit) & 1;
  ReturnRealArray(result, 4, values);
}

// ---- the stack and the state maps

void F_PushState(RValue&, CInstance*, CInstance*, int32_t, Args) { M().PushStates(); }
// Neither the push nor the pop writes the result, so it stays as the caller of the built-in
// prepared it.
void F_PopState(RValue&, CInstance*, CInstance*, int32_t, Args) { M().PopStates(); }

// Ties a map key to a state. Reading and applying a map share these rows, so a map made by
// gpu_get_state can be given back to gpu_set_state without translation.
struct StateKey {
  const char* name;
  uint32_t id;
  bool isFloat;
};

// The render states a map carries. Others, such as the stencil and lighting states, are not in the
// list, so saving and applying a map leaves them alone; gpu_push_state is a separate way to keep
// states.
constexpr StateKey kRenderKeys[] = {
    {"blendenable", RS_BLEND_ENABLE, false},       {"ztestenable", RS_ZTEST_ENABLE, false},
    {"zfunc", RS_Z_FUNC, false},                   {"zwriteenable", RS_ZWRITE_ENABLE, false},
    {"fogenable", RS_FOG_ENABLE, false},           {"fogcolor", RS_FOG_COLOUR, false},
    {"fogstart", RS_FOG_START, true},              {"fogend", RS_FOG_END, true},
    {"cullmode", RS_CULL_MODE, false},             {"srcblend", RS_SRC_BLEND, false},
    {"destblend", RS_DEST_BLEND, false},           {"srcblendalpha", RS_SRC_BLEND_ALPHA, false},
    {"destblendalpha", RS_DEST_BLEND_ALPHA, false}, {"sepalphaenable", RS_SEP_ALPHA_ENABLE, false},
    {"colorwriteenable", RS_COLOUR_WRITE_ENABLE, false}, {"alphatestenable", RS_ALPHATEST_ENABLE, false},
    {"alphatestref", RS_ALPHATEST_REF, false},     {"alphatestfunc", RS_ALPHATEST_FUNC, false},
};

// Each followed by the stage number in a map.
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", SS_MAG_FILTER, false}, {"minfilter", SS_MIN_FILTER, false}, {"mipfilter", SS_MIP_FILTER, false},
    {"addressu", SS_ADDRESS_U, false},   {"addressv", SS_ADDRESS_V, false},   {"mipmip", SS_MIN_MIP, true},
    {"maxmip", SS_MAX_MIP, true},        {"mipbias", SS_MIP_BIAS, true},      {"maxaniso", SS_MAX_ANISO, false},
    {"mipenable", SS_MIP_ENABLE, false},
};

constexpr int32_t kRenderKeyCount = (int32_t)(sizeof kRenderKeys / sizeof kRenderKeys[0]);
constexpr int32_t kSamplerKeyCount = (int32_t)(sizeof kSamplerKeys / sizeof kSamplerKeys[0]);
// 18 render keys and 10 sampler keys over 8 stages make 18 + 80 = 98 pairs. The count follows the
// tables, so a new key needs no change here.
constexpr int32_t kStateMapKeys = kRenderKeyCount + kSamplerKeyCount * kSamplerStages;

// Float states go into the map as readable numbers, the others as unsigned integers; StateWord is
// the way back.
double StateValue(const StateKey& key, uint32_t value) {
  return AnswerOf(key.isFloat ? ANSWER_FLOAT : ANSWER_NUMBER, value);
}

void F_GetStateMap(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetResult(result, -1);
  // The pairs point at these names, so they need storage of their own until the map is built.
  // Being static, the 80 buffers of 256 bytes stay off the stack, and a later call writes the same
  // names into them again.
  static char s_SamplerNames[kSamplerKeyCount * kSamplerStages][kStateKeySize];
  // Exactly as large as the two loops below fill it; both must keep running over the whole tables.
  DsMapPair pairs[kStateMapKeys];
  int32_t n = 0;
  for (const StateKey& key : kRenderKeys) pairs[n++] = {key.name, StateValue(key, M().GetRenderState(key.id)), nullptr};
  int32_t named = 0;
  for (const StateKey& key : kSamplerKeys)
    for (int32_t stage = 0; stage < kSamplerStages; ++stage) {
      char* name = s_SamplerNames[named++];
      // Gives names such as magfilter0 to magfilter7, the form ApplyStateEntry takes apart again.
      snprintf(name, kStateKeySize, "%s%d", key.name, stage);
      pairs[n++] = {name, StateValue(key, M().GetSamplerState(stage, key.id)), nullptr};
    }
  SetResult(result, DsMap_CreateFromPairs(n, pairs));
}

// A map value as the state's word: float keys hold the float's bits.
uint32_t StateWord(const StateKey& key, RValue* value) {
  // The reverse of StateValue: 0.5 under a float key becomes 0x3F000000, while the other keys take
  // the integer.
  return key.isFloat ? FloatBits(KXGF(value, 0)) : (uint32_t)KXGI32(value, 0);
}

// One entry of a state map; keys that name no state are ignored.
void ApplyStateEntry(const char* name, RValue* value) {
  // Render keys must match in full, unlike the sampler keys below, which match by their beginning.
  for (const StateKey& key : kRenderKeys)
    if (strcmp(name, key.name) == 0) {
      M().SetRenderState(key.id, StateWord(key, value));
      return;
    }
  for (const StateKey& key : kSamplerKeys) {
    const size_t length = strlen(key.name);
    // The first sampler key that begins the name is taken. None of the present keys begins
    // another, so the order of the table does not matter; a new key that did would hide the longer
    // one if it stood before it.
    if (strncmp(name, key.name, length) != 0) continue;
    const long stage = strtol(name + length, nullptr, 10);  // no digits: stage 0
    const uint32_t word = StateWord(key, value);
    // The name magfilter3 sets stage 3. With magfilter12 the stage is out of range, so the entry
    // changes nothing and raises no message.
    if (stage >= 0 && stage < kSamplerStages) M().SetSamplerState((uint32_t)stage, key.id, word);
    return;
  }
}

void F_SetStateMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  SetResult(result, -1);
  if (!Count(argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
  // Taken before the lookup and held until the function returns, so the map stays put both while
  // it is found and while its entries are applied.
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(KXGId(args, 0));
  if (!map) {
    VM_ErrorText("gpu_set_state() - ds_map index is invalid");
    return;
  }
  map->ForEach([](DsMapEntry& entry) {
    // Entries whose key is not a string, or has no text, are passed over. States the map does not
    // name keep their values, so a script can apply a map with just a few keys.
    if (RValue_Kind(&entry.key) == VALUE_STRING && RValue_Text(&entry.key))
      ApplyStateEntry(RValue_Text(&entry.key), &entry.value);
  });
}

// The last column is the argument count, with -1 for the setters that take either separate values
// or one array and check that themselves. Alternative spellings, color with colour and texfilter
// with tex_filter, share one routine. Compiled games refer to rows by order, so a row must not be
// moved, removed or inserted in the middle.
const BuiltinRow kGPURows[] = {
    {"gpu_set_blendenable", F_SetRenderState<kSetBlendEnable>, 1},
    {"gpu_set_ztestenable", F_SetRenderState<kSetZTestEnable>, 1},
    {"gpu_set_zfunc", F_SetRenderState<kSetZFunc>, 1},
    {"gpu_set_zwriteenable", F_SetRenderState<kSetZWriteEnable>, 1},
    {"gpu_set_fog", F_SetFog, -1},
    {"gpu_set_cullmode", F_SetRenderState<kSetCullMode>, 1},
    {"gpu_set_blendmode", F_SetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_alphatestenable", F_SetRenderState<kSetAlphaTestEnable>, 1},
    {"gpu_set_alphatestref", F_SetRenderState<kSetAlphaTestRef>, 1},
    {"gpu_set_texfilter", F_SetSampler<kSetTexFilter>, 1},
    {"gpu_set_texfilter_ext", F_SetSamplerExt<kSetTexFilter>, 2},
    {"gpu_set_texrepeat", F_SetSampler<kSetTexRepeat>, 1},
    {"gpu_set_texrepeat_ext", F_SetSamplerExt<kSetTexRepeat>, 2},
    {"gpu_set_tex_filter", F_SetSampler<kSetTexFilter>, 1},
    {"gpu_set_tex_filter_ext", F_SetSamplerExt<kSetTexFilter>, 2},
    {"gpu_set_tex_repeat", F_SetSampler<kSetTexRepeat>, 1},
    {"gpu_set_tex_repeat_ext", F_SetSamplerExt<kSetTexRepeat>, 2},
    {"gpu_set_tex_mip_filter", F_SetSampler<kSetTexMipFilter>, 1},
    {"gpu_set_tex_mip_filter_ext", F_SetSamplerExt<kSetTexMipFilter>, 2},
    {"gpu_set_tex_mip_bias", F_SetSampler<kSetTexMipBias>, 1},
    {"gpu_set_tex_mip_bias_ext", F_SetSamplerExt<kSetTexMipBias>, 2},
    {"gpu_set_tex_min_mip", F_SetSampler<kSetTexMinMip>, 1},
    {"gpu_set_tex_min_mip_ext", F_SetSamplerExt<kSetTexMinMip>, 2},
    {"gpu_set_tex_max_mip", F_SetSampler<kSetTexMaxMip>, 1},
    {"gpu_set_tex_max_mip_ext", F_SetSamplerExt<kSetTexMaxMip>, 2},
    {"gpu_set_tex_max_aniso", F_SetSampler<kSetTexMaxAniso>, 1},
    {"gpu_set_tex_max_aniso_ext", F_SetSamplerExt<kSetTexMaxAniso>, 2},
    {"gpu_set_tex_mip_enable", F_SetSampler<kSetTexMipEnable>, 1},
    {"gpu_set_tex_mip_enable_ext", F_SetSamplerExt<kSetTexMipEnable>, 2},
    {"gpu_get_blendenable", F_GetRenderState<kGetBlendEnable>, 0},
    {"gpu_get_ztestenable", F_GetRenderState<kGetZTestEnable>, 0},
    {"gpu_get_zfunc", F_GetRenderState<kGetZFunc>, 0},
    {"gpu_get_zwriteenable", F_GetRenderState<kGetZWriteEnable>, 0},
    {"gpu_get_fog", F_GetFog, 0},
    {"gpu_get_cullmode", F_GetRenderState<kGetCullMode>, 0},
    {"gpu_get_blendmode", F_GetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
    {"gpu_get_blendmode_src", F_GetRenderState<kGetBlendSrc>, 0},
    {"gpu_get_blendmode_dest", F_GetRenderState<kGetBlendDest>, 0},
    {"gpu_get_blendmode_srcalpha", F_GetRenderState<kGetBlendSrcAlpha>, 0},
    {"gpu_get_blendmode_destalpha", F_GetRenderState<kGetBlendDestAlpha>, 0},
    {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_alphatestenable", F_GetRenderState<kGetAlphaTestEnable>, 0},
    {"gpu_get_alphatestref", F_GetRenderState<kGetAlphaTestRef>, 0},
    {"gpu_get_texfilter", F_GetSampler<kGetTexFilter>, 0},
    {"gpu_get_texfilter_ext", F_GetSamplerExt<kGetTexFilter>, 1},
    {"gpu_get_texrepeat", F_GetSampler<kGetTexRepeat>, 0},
    {"gpu_get_texrepeat_ext", F_GetSamplerExt<kGetTexRepeat>, 1},
    {"gpu_get_tex_filter", F_GetSampler<kGetTexFilter>, 0},
    {"gpu_get_tex_filter_ext", F_GetSamplerExt<kGetTexFilter>, 1},
    {"gpu_get_tex_repeat", F_GetSampler<kGetTexRepeat>, 0},
    {"gpu_get_tex_repeat_ext", F_GetSamplerExt<kGetTexRepeat>, 1},
    {"gpu_get_tex_mip_filter", F_GetSampler<kGetTexMipFilter>, 0},
    {"gpu_get_tex_mip_filter_ext", F_GetSamplerExt<kGetTexMipFilter>, 1},
    {"gpu_get_tex_mip_bias", F_GetSampler<kGetTexMipBias>, 0},
    {"gpu_get_tex_mip_bias_ext", F_GetSamplerExt<kGetTexMipBias>, 1},
    {"gpu_get_tex_min_mip", F_GetSampler<kGetTexMinMip>, 0},
    {"gpu_get_tex_min_mip_ext", F_GetSamplerExt<kGetTexMinMip>, 1},
    {"gpu_get_tex_max_mip", F_GetSampler<kGetTexMaxMip>, 0},
    {"gpu_get_tex_max_mip_ext", F_GetSamplerExt<kGetTexMaxMip>, 1},
    // The anisotropy getters are entered with one argument more than their routines take.
    {"gpu_get_tex_max_aniso", F_GetSampler<kGetTexMaxAniso>, 1},
    {"gpu_get_tex_max_aniso_ext", F_GetSamplerExt<kGetTexMaxAniso>, 2},
    {"gpu_get_tex_mip_enable", F_GetSampler<kGetTexMipEnable>, 0},
    {"gpu_get_tex_mip_enable_ext", F_GetSamplerExt<kGetTexMipEnable>, 1},
    {"gpu_push_state", F_PushState, 0},
    {"gpu_pop_state", F_PopState, 0},
    {"gpu_get_state", F_GetStateMap, 0},
    {"gpu_set_state", F_SetStateMap, 1},
};

}  // namespace

// GPU3D_RegisterBuiltins calls this between the matrix stack and the light rows, and for
// newer-format game data alone, so older games do not get these names from here.
void GPU_AddStateBuiltins() { BuiltinTable_AddRows(kGPURows); }
