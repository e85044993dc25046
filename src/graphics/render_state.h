// The render-state manager: every fixed-function setting the renderer gives OpenGL
// (blending, depth, culling, colour mask, stencil, alpha test, fog, lighting, and ten sampler
// settings for each of the eight texture stages), under Direct3D-style ids and values. There
// is one manager, g_RenderStateManager, constant-initialised with the defaults, all dirty.
//
// - desired: what the renderer asked for; applied: what GL last received.
// - A setter keeps bit i of the dirty mask (or of the 80-bit sampler set, flat index
//   stage * 10 + id) set exactly when desired differs from applied, and anyDirty non-zero
//   exactly when some bit is set; SetDefaults and ForceApplyAll mark every state dirty.
// - Values reach GL only in Flush: render states in ascending id order, then sampler states
//   by ascending flat index, each at most once.
// - A stack entry is the 36 desired render states followed by the 80 desired sampler states.
//
// Below the manager, the GR_ operations over it and the settings kept beside it (filter and
// repeat flags, the z-test wish, the perspective flag, the fog settings), which the stack
// does not save. Main thread only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

class IBuffer;

enum RenderStateId : uint32_t {
  RS_UNUSED0 = 0,  // 0, 2, 14, 19 and 22 only keep the layout of the stack and the debugger block
  RS_ZTEST_ENABLE = 1,
  RS_UNUSED2 = 2,
  RS_SHADING = 3,  // 2 smooth, 1 flat; no effect under OpenGL
  RS_ZWRITE_ENABLE = 4,
  RS_ALPHATEST_ENABLE = 5,
  RS_SRC_BLEND = 6,
  RS_DEST_BLEND = 7,
  RS_CULL_MODE = 8,
  RS_Z_FUNC = 9,
  RS_ALPHATEST_REF = 10,
  RS_ALPHATEST_FUNC = 11,  // recorded only: the programs discard alpha at or below the reference
  RS_BLEND_ENABLE = 12,
  RS_FOG_ENABLE = 13,
  RS_UNUSED14 = 14,
  RS_FOG_COLOUR = 15,
  RS_FOG_TABLE_MODE = 16,  // no effect under OpenGL
  RS_FOG_START = 17,       // float bits
  RS_FOG_END = 18,         // float bits
  RS_UNUSED19 = 19,
  RS_RANGE_FOG = 20,  // no effect under OpenGL
  RS_LIGHTING = 21,
  RS_UNUSED22 = 22,
  RS_FOG_VERTEX_MODE = 23,  // no effect under OpenGL
  RS_COLOUR_WRITE_ENABLE = 24,
  RS_STENCIL_ENABLE = 25,
  RS_STENCIL_FAIL = 26,
  RS_STENCIL_ZFAIL = 27,
  RS_STENCIL_PASS = 28,
  RS_STENCIL_FUNC = 29,
  RS_STENCIL_REF = 30,
  RS_STENCIL_READ_MASK = 31,
  RS_STENCIL_WRITE_MASK = 32,
  RS_SEP_ALPHA_ENABLE = 33,  // bookkeeping only: GL always blends with the 6/7 and 34/35 pairs
  RS_SRC_BLEND_ALPHA = 34,
  RS_DEST_BLEND_ALPHA = 35,
};

enum SamplerStateId : uint32_t {
  SS_MAG_FILTER = 0,  // 0 point, 1 linear, 2 anisotropic
  SS_MIN_FILTER = 1,
  SS_ADDRESS_U = 2,  // 0 repeat, 1 clamp
  SS_ADDRESS_V = 3,
  SS_MIP_FILTER = 4,
  SS_MIN_MIP = 5,  // float bits
  SS_MAX_MIP = 6,  // float bits
  SS_MIP_BIAS = 7,  // float bits
  SS_MAX_ANISO = 8,
  SS_MIP_ENABLE = 9,  // the mip kind of texture uploads
};

// Blend factors (states 6, 7, 34, 35), numbered as Direct3D numbers them.
enum BlendFactor : uint32_t {
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRC_COLOUR = 3,
  BLEND_INV_SRC_COLOUR = 4,
  BLEND_SRC_ALPHA = 5,
  BLEND_INV_SRC_ALPHA = 6,
  BLEND_DEST_ALPHA = 7,
  BLEND_INV_DEST_ALPHA = 8,
  BLEND_DEST_COLOUR = 9,
  BLEND_INV_DEST_COLOUR = 10,
  BLEND_SRC_ALPHA_SAT = 11,
};

constexpr int kRenderStateCount = 36;
constexpr int kSamplerStages = 8;
constexpr int kSamplerStatesPerStage = 10;
constexpr int kSamplerStateCount = kSamplerStages * kSamplerStatesPerStage;
constexpr int kGPUStateWords = kRenderStateCount + kSamplerStateCount;
constexpr int kGPUStackDepth = 32;

using RenderStateArray = std::array<uint32_t, kRenderStateCount>;
using SamplerStateArray = std::array<uint32_t, kSamplerStateCount>;

constexpr uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

constexpr RenderStateArray kDefaultRenderStates = {
    0, 0, 3, 2, 1, 0, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA,  // 0..7
    0, 4, 0, 5, 1, 0, 0, 0,                                  // 8..15
    1, FloatBits(0.0f), FloatBits(1.0f), 0, 0, 0, 0, 3,      // 16..23
    15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu,                       // 24..31
    0xFFFFFFFFu, 0, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA,    // 32..35
};

constexpr SamplerStateArray DefaultSamplerStates() {
  constexpr uint32_t stage[kSamplerStatesPerStage] = {1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f),
                                                      FloatBits(0.0f), 16, 2};
  SamplerStateArray all = {};
  for (int k = 0; k < kSamplerStateCount; ++k) all[k] = stage[k % kSamplerStatesPerStage];
  return all;
}
constexpr SamplerStateArray kDefaultSamplerStates = DefaultSamplerStates();

// The meaningful bits of the dirty mask and of the sampler set's two words.
constexpr uint64_t kRenderDirtyBits = (uint64_t(1) << kRenderStateCount) - 1;
constexpr uint64_t kSamplerDirtyBits[2] = {~uint64_t(0), (uint64_t(1) << (kSamplerStateCount - 64)) - 1};

struct RenderStateManager {
  uint64_t dirty = kRenderDirtyBits;
  uint64_t samplerDirty[2] = {kSamplerDirtyBits[0], kSamplerDirtyBits[1]};
  RenderStateArray applied = kDefaultRenderStates;
  SamplerStateArray appliedSampler = kDefaultSamplerStates;
  RenderStateArray desired = kDefaultRenderStates;
  SamplerStateArray desiredSampler = kDefaultSamplerStates;
  uint64_t anyDirty = ~uint64_t(0);
  std::array<std::array<uint32_t, kGPUStateWords>, kGPUStackDepth> stack = {};
  int32_t depth = 0;

  // Defaults into desired and applied alike (state 0 keeps its applied value), everything
  // dirty, the side settings reset; the stack stays.
  void SetDefaults();
  // An id or stage out of range is ignored.
  void SetRenderState(uint32_t id, uint32_t value);
  void SetSamplerState(uint32_t stage, uint32_t id, uint32_t value);
  uint32_t GetRenderState(uint32_t id) const;                           // desired; 0 out of range
  uint32_t GetSamplerState(uint32_t stage, uint32_t id) const;          // desired; 0 out of range
  uint32_t GetAppliedSamplerState(uint32_t stage, uint32_t id) const;  // applied; 0 out of range
  // Hands every pending state to the GL layer and records it as applied.
  void Flush();
  // Every state dirty, then Flush: GL receives all of them again.
  void ForceApplyAll();
  // Full stack: "GPU state stack has run out of space" and nothing changes.
  void PushStates();
  // Restores through the setters, so only differences become dirty; no flush. On an empty
  // stack: "Attempting to drop below bottom of GPU state stack" and entry 0 is applied again.
  void PopStates();
  // Desired states 1..35 as 4-byte little-endian words (140 bytes); the count of words.
  int WriteStates(IBuffer* buffer) const;

 private:
  void SetSamplerFlat(int k, uint32_t value);
  void UpdateAnyDirty();
};

extern RenderStateManager g_RenderStateManager;

struct GRFogSettings {
  bool enabled = false;
  uint32_t colour = 0;
  float start = 0.0f;
  float end = 1.0f;
};

// The debugger's render-state block: the 35 words of WriteStates, then stage 0's desired
// filter and address sampler states and the z-test wish (0 or 1) as a word; the count of words.
constexpr int kDebugRenderStateWords = kRenderStateCount - 1 + 3;
int GR_WriteDebugStates(IBuffer* buffer);

// Blend factors: states 6 and 34 := src, 7 and 35 := dest, in the order 6, 7, 34, 35.
void GR_SetBlendFactors(uint32_t src, uint32_t dest);
// 1 additive (5, 2), 2 (5, 4), 3 subtractive (1, 4), anything else normal (5, 6).
void GR_SetBlendMode(int kind);
// Filtering and repetition of every stage or of one (a stage above 7 is ignored). The flags
// follow only these setters, not later sampler-state changes.
void GR_SetTextureFilter(bool linear);
bool GR_GetTextureFilter();
void GR_SetStageTextureFilter(int stage, bool linear);
bool GR_GetStageTextureFilter(int stage);  // true for a stage above 7
void GR_SetTextureRepeat(bool repeat);
bool GR_GetTextureRepeat();
void GR_SetStageTextureRepeat(int stage, bool repeat);
bool GR_GetStageTextureRepeat(int stage);  // false for a stage above 7
// The depth test follows the wish only in 3D mode.
void GR_SetZTest(bool on);
bool GR_GetZTestWish();
void GR_SetPerspectiveFlag(bool on);
bool GR_GetPerspectiveFlag();
// Stores the settings; with fog off only the fog enable state is written.
void GR_SetFog(bool enable, uint32_t colour, int start, int end);
const GRFogSettings& GR_GetFogSettings();
void GR_ApplyFogRange();  // fog start and end states := the stored settings
void GR_SetLighting(int on);
void GR_SetShading(bool smooth);
void GR_SetCulling(bool on);
void GR_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void GR_SetZWrite(int on);
void GR_SetAlphaTest(bool on);  // ignored while the device does not exist
bool GR_GetAlphaTest();
void GR_SetAlphaTestRef(int ref);
int GR_GetAlphaTestRef();
void GR_SetBlendEnable(int on);
int GR_GetBlendEnable();
