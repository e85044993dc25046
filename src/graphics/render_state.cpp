/*
 * Setters store the wanted value in desired and mark its bit when it differs from applied; Flush
 * later walks the marked bits and sends those values to GL. PushStates and PopStates save and
 * restore desired values, and the pop goes through the same setters, so restoring sends nothing by
 * itself. The GR_ functions turn renderer-level settings into state ids and values, and some also
 * keep their argument in s_Side for the getters. Apart from ForceApplyAll nothing here calls
 * Flush, so a change reaches GL only once a caller flushes.
 */
#include "graphics/render_state.h"

#include <algorithm>
#include <iterator>

#include "buffer/buffer.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/graphics.h"
#include "platform/console.h"

// constinit makes the compiler reject an initial value that needs run-time code, so static
// constructors in other source files can already use the manager.
constinit RenderStateManager g_RenderStateManager;

namespace {

// Kept beside the manager, outside the stack; SetDefaults resets them.
struct SideSettings {
  // True matches the default filter value 1 of each stage. All eight are written out because
  // {true} would set stage 0 alone.
  std::array<bool, kSamplerStages> filter = {true, true, true, true, true, true, true, true};
  std::array<bool, kSamplerStages> repeat = {};
  // Starts true although RS_ZTEST_ENABLE defaults to 0: the wish and the state are separate
  // values.
  bool zTestWish = true;
  bool perspective = true;
  GRFogSettings fog;
};

constinit SideSettings s_Side;

// Fog kinds of GL_SupportsFog.
constexpr int kFogTable = 1;
constexpr int kFogVertex = 2;
constexpr uint32_t kFogLinear = 3;

// A stage's filter or repeat flag and the pair of sampler states (first, first + 1) it sets.
void SetStageFlag(std::array<bool, kSamplerStages>& flags, int stage, bool flag, uint32_t first, uint32_t value) {
  // This check protects flags[stage]; the range check in SetSamplerState comes too late for that
  // write.
  if (stage < 0 || stage >= kSamplerStages) return;
  flags[stage] = flag;
  g_RenderStateManager.SetSamplerState(stage, first, value);
  // Relies on paired ids being neighbours: SS_MAG_FILTER 0 with SS_MIN_FILTER 1, SS_ADDRESS_U 2
  // with SS_ADDRESS_V 3.
  g_RenderStateManager.SetSamplerState(stage, first + 1, value);
}

}  // namespace

void RenderStateManager::SetDefaults() {
  uint32_t keep0 = applied[RS_UNUSED0];
  applied = kDefaultRenderStates;
  applied[RS_UNUSED0] = keep0;
  desired = applied;
  appliedSampler = kDefaultSamplerStates;
  desiredSampler = kDefaultSamplerStates;
  // The arrays now agree, so comparing them would mark nothing. The masks are filled by hand to
  // make the next Flush send every default.
  dirty = kRenderDirtyBits;
  samplerDirty[0] = kSamplerDirtyBits[0];
  samplerDirty[1] = kSamplerDirtyBits[1];
  anyDirty = ~uint64_t(0);
  SideSettings fresh;
  s_Side = fresh;
}

// Folds the 80 sampler bits into bit 0, which render state 0 also uses. Test anyDirty only for
// zero or non-zero; its bits don't tell which state is pending.
void RenderStateManager::UpdateAnyDirty() { anyDirty = dirty | ((samplerDirty[0] | samplerDirty[1]) ? 1 : 0); }

void RenderStateManager::SetRenderState(uint32_t id, uint32_t value) {
  // An unchanged value returns before the mask is touched, so a bit set by SetDefaults stays set.
  if (id >= (uint32_t)kRenderStateCount || desired[id] == value) return;
  // The 1 must be 64 bits wide: ids run to 35, and shifting a 32-bit value that far is undefined.
  uint64_t bit = uint64_t(1) << id;
  // Compares with applied, not with the previous wish. If applied[12] is 1, asking for 0 sets bit
  // 12 and asking for 1 again clears it, so Flush skips the state.
  if (value == applied[id])
    dirty &= ~bit;
  else
    dirty |= bit;
  desired[id] = value;
  UpdateAnyDirty();
}

// The index is not checked here; both callers keep it in 0..79. Stage 6, SS_MIP_FILTER is k = 6 *
// 10 + 4 = 64, which is bit 0 of word 1.
void RenderStateManager::SetSamplerFlat(int k, uint32_t value) {
  if (desiredSampler[k] == value) return;
  uint64_t bit = uint64_t(1) << (k % 64);
  if (value == appliedSampler[k])
    samplerDirty[k / 64] &= ~bit;
  else
    samplerDirty[k / 64] |= bit;
  desiredSampler[k] = value;
  UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(uint32_t stage, uint32_t id, uint32_t value) {
  // The id needs its own check: stage 0 with id 10 would otherwise land on stage 1's
  // SS_MAG_FILTER.
  if (stage >= (uint32_t)kSamplerStages || id >= (uint32_t)kSamplerStatesPerStage) return;
  SetSamplerFlat(stage * kSamplerStatesPerStage + id, value);
}

uint32_t RenderStateManager::GetRenderState(uint32_t id) const {
  return id < (uint32_t)kRenderStateCount ? desired[id] : 0;
}

uint32_t RenderStateManager::GetSamplerState(uint32_t stage, uint32_t id) const {
  if (stage >= (uint32_t)kSamplerStages || id >= (uint32_t)kSamplerStatesPerStage) return 0;
  return desiredSampler[stage * kSamplerStatesPerStage + id];
}

uint32_t RenderStateManager::GetAppliedSamplerState(uint32_t stage, uint32_t id) const {
  if (stage >= (uint32_t)kSamplerStages || id >= (uint32_t)kSamplerStatesPerStage) return 0;
  return appliedSampler[stage * kSamplerStatesPerStage + id];
}

void RenderStateManager::Flush() {
  // Lowest set bit first gives ascending order and skips straight to the pending states.
  for (uint64_t pending = dirty & kRenderDirtyBits; pending; pending &= pending - 1) {
    // With bits 4 and 6 set this yields 4; the loop step then clears the lowest bit and the next
    // round yields 6.
    int id = std::countr_zero(pending);
    GL_ApplyRenderState(id, desired[id]);
    applied[id] = desired[id];
  }
  dirty = 0;
  for (int word = 0; word < 2; ++word) {
    // Word 1 has only 80 - 64 = 16 meaningful bits, and the mask keeps k inside the sampler
    // arrays.
    for (uint64_t pending = samplerDirty[word] & kSamplerDirtyBits[word]; pending; pending &= pending - 1) {
      int k = word * 64 + std::countr_zero(pending);
      // Undoes the flat index: k = 64 gives stage 64 / 10 = 6 and state 64 % 10 = 4.
      GL_SetSamplerState(k / kSamplerStatesPerStage, k % kSamplerStatesPerStage, desiredSampler[k]);
      appliedSampler[k] = desiredSampler[k];
    }
    samplerDirty[word] = 0;
  }
  anyDirty = 0;
}

void RenderStateManager::ForceApplyAll() {
  anyDirty = ~uint64_t(0);
  // Filling the masks bypasses the comparison in the setters, so GL also receives values that
  // applied already holds.
  dirty = kRenderDirtyBits;
  samplerDirty[0] = kSamplerDirtyBits[0];
  samplerDirty[1] = kSamplerDirtyBits[1];
  Flush();
}

void RenderStateManager::PushStates() {
  if (depth >= kGPUStackDepth) {
    g_pReleaseConsole->Output("GPU state stack has run out of space\n");
    return;
  }
  // depth is the index of the next free entry. The wishes are saved rather than the applied
  // values, so changes not yet flushed are part of the entry.
  std::array<uint32_t, kGPUStateWords>& entry = stack[depth++];
  std::copy(desired.begin(), desired.end(), entry.begin());
  std::copy(desiredSampler.begin(), desiredSampler.end(), entry.begin() + kRenderStateCount);
}

void RenderStateManager::PopStates() {
  if (depth <= 0) {
    g_pReleaseConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    depth = 0;
  } else {
    --depth;
  }
  // After the decrement depth names the entry pushed last. Popped entries are not cleared, so on
  // an empty stack entry 0 still holds its last contents, or zeros if nothing was ever pushed.
  const std::array<uint32_t, kGPUStateWords>& entry = stack[depth];
  for (int id = 0; id < kRenderStateCount; ++id) SetRenderState(id, entry[id]);
  for (int k = 0; k < kSamplerStateCount; ++k) SetSamplerFlat(k, entry[kRenderStateCount + k]);
}

int RenderStateManager::WriteStates(IBuffer* buffer) const {
  if (!buffer) return 0;
  // The block is read as little-endian words, which is this target's order.
  buffer->WriteBlock(&desired[1], sizeof(uint32_t), kRenderStateCount - 1);
  return kRenderStateCount - 1;
}

int GR_WriteDebugStates(IBuffer* buffer) {
  if (!buffer) return 0;
  const RenderStateManager& m = g_RenderStateManager;
  const uint32_t extra[] = {m.GetSamplerState(0, SS_MIN_FILTER), m.GetSamplerState(0, SS_ADDRESS_U),
                            GR_GetZTestWish() ? 1u : 0u};
  // The 35 state words must come before the three extra ones, 38 in all, to agree with
  // kDebugRenderStateWords.
  const int written = m.WriteStates(buffer);
  buffer->WriteBlock(extra, sizeof(uint32_t), (int)std::size(extra));
  return written + (int)std::size(extra);
}

void GR_SetBlendFactors(uint32_t src, uint32_t dest) {
  g_RenderStateManager.SetRenderState(RS_SRC_BLEND, src);
  g_RenderStateManager.SetRenderState(RS_DEST_BLEND, dest);
  // Alpha has its own factor pair; without these two calls it would keep blending with the earlier
  // factors.
  g_RenderStateManager.SetRenderState(RS_SRC_BLEND_ALPHA, src);
  g_RenderStateManager.SetRenderState(RS_DEST_BLEND_ALPHA, dest);
}

void GR_SetBlendMode(int kind) {
  switch (kind) {
    case 1: GR_SetBlendFactors(BLEND_SRC_ALPHA, BLEND_ONE); break;
    case 2: GR_SetBlendFactors(BLEND_SRC_ALPHA, BLEND_INV_SRC_COLOUR); break;
    // With GL's default additive equation this gives dest * (1 - src): a source of 0.25 over 0.8
    // leaves 0.6.
    case 3: GR_SetBlendFactors(BLEND_ZERO, BLEND_INV_SRC_COLOUR); break;
    default: GR_SetBlendFactors(BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA); break;
  }
}

void GR_SetStageTextureFilter(int stage, bool linear) {
  SetStageFlag(s_Side.filter, stage, linear, SS_MAG_FILTER, linear ? 1 : 0);
}

void GR_SetTextureFilter(bool linear) {
  for (int stage = 0; stage < kSamplerStages; ++stage) GR_SetStageTextureFilter(stage, linear);
}

// Stage 0 answers for all stages, so the result says nothing about a stage that was set on its
// own.
bool GR_GetTextureFilter() { return s_Side.filter[0]; }

bool GR_GetStageTextureFilter(int stage) {
  return stage < 0 || stage >= kSamplerStages ? true : s_Side.filter[stage];
}

void GR_SetStageTextureRepeat(int stage, bool repeat) {
  // The value is inverted against the flag, because address mode 0 repeats and 1 clamps.
  SetStageFlag(s_Side.repeat, stage, repeat, SS_ADDRESS_U, repeat ? 0 : 1);
}

void GR_SetTextureRepeat(bool repeat) {
  for (int stage = 0; stage < kSamplerStages; ++stage) GR_SetStageTextureRepeat(stage, repeat);
}

bool GR_GetTextureRepeat() { return s_Side.repeat[0]; }

bool GR_GetStageTextureRepeat(int stage) {
  return stage < 0 || stage >= kSamplerStages ? false : s_Side.repeat[stage];
}

void GR_SetZTest(bool on) {
  s_Side.zTestWish = on;
  // 3D mode is read at the time of the call. After a mode change, calling this again with
  // GR_GetZTestWish() brings the state in line.
  g_RenderStateManager.SetRenderState(RS_ZTEST_ENABLE, on && GR_Get3DMode() ? 1 : 0);
}

bool GR_GetZTestWish() { return s_Side.zTestWish; }

void GR_SetPerspectiveFlag(bool on) { s_Side.perspective = on; }
bool GR_GetPerspectiveFlag() { return s_Side.perspective; }

void GR_SetFog(bool enable, uint32_t colour, int start, int end) {
  GRFogSettings& fog = s_Side.fog;
  fog.enabled = enable;
  // Drops the caller's top byte and makes the colour opaque: 0x00123456 becomes 0xFF123456.
  fog.colour = 0xFF000000u | (colour & 0xFFFFFFu);
  fog.start = (float)start;
  fog.end = (float)end;
  int kind = enable ? GL_SupportsFog() : 0;
  if (kind != kFogTable && kind != kFogVertex) {
    // Off, or a device without fog.
    fog.enabled = false;
    g_RenderStateManager.SetRenderState(RS_FOG_ENABLE, 0);
    return;
  }
  g_RenderStateManager.SetRenderState(RS_FOG_ENABLE, 1);
  if (kind == kFogTable) {
    g_RenderStateManager.SetRenderState(RS_FOG_TABLE_MODE, kFogLinear);
  } else {
    g_RenderStateManager.SetRenderState(RS_FOG_VERTEX_MODE, kFogLinear);
    g_RenderStateManager.SetRenderState(RS_RANGE_FOG, 1);
  }
  g_RenderStateManager.SetRenderState(RS_FOG_COLOUR, fog.colour);
  // States are 32-bit words, so the float travels as its bit pattern: 100 becomes 100.0f, stored
  // as 0x42C80000.
  g_RenderStateManager.SetRenderState(RS_FOG_START, FloatBits(fog.start));
  g_RenderStateManager.SetRenderState(RS_FOG_END, FloatBits(fog.end));
}

const GRFogSettings& GR_GetFogSettings() { return s_Side.fog; }

// GR_SetFog returns before writing the range when fog is off, so the states can lag behind the
// stored settings; this copies them over whether or not fog is on.
void GR_ApplyFogRange() {
  g_RenderStateManager.SetRenderState(RS_FOG_START, FloatBits(s_Side.fog.start));
  g_RenderStateManager.SetRenderState(RS_FOG_END, FloatBits(s_Side.fog.end));
}

void GR_SetLighting(int on) { g_RenderStateManager.SetRenderState(RS_LIGHTING, (uint32_t)on); }
void GR_SetShading(bool smooth) { g_RenderStateManager.SetRenderState(RS_SHADING, smooth ? 2 : 1); }
void GR_SetCulling(bool on) { g_RenderStateManager.SetRenderState(RS_CULL_MODE, on ? 2 : 0); }

void GR_SetColourWriteEnable(bool r, bool g, bool b, bool a) {
  // One bit per channel: red, green and blue without alpha give 1 + 2 + 4 = 7, and all four give
  // the default 15.
  g_RenderStateManager.SetRenderState(RS_COLOUR_WRITE_ENABLE, (r ? 1 : 0) | (g ? 2 : 0) | (b ? 4 : 0) | (a ? 8 : 0));
}

void GR_SetZWrite(int on) { g_RenderStateManager.SetRenderState(RS_ZWRITE_ENABLE, (uint32_t)on); }

void GR_SetAlphaTest(bool on) {
  // The request is dropped, not remembered, so GR_GetAlphaTest keeps returning the earlier value.
  if (!g_GLDevice.deviceExists) return;
  g_RenderStateManager.SetRenderState(RS_ALPHATEST_ENABLE, on ? 1 : 0);
}

bool GR_GetAlphaTest() { return g_RenderStateManager.GetRenderState(RS_ALPHATEST_ENABLE) != 0; }
void GR_SetAlphaTestRef(int ref) { g_RenderStateManager.SetRenderState(RS_ALPHATEST_REF, (uint32_t)ref); }
int GR_GetAlphaTestRef() { return (int)g_RenderStateManager.GetRenderState(RS_ALPHATEST_REF); }
void GR_SetBlendEnable(int on) { g_RenderStateManager.SetRenderState(RS_BLEND_ENABLE, (uint32_t)on); }
int GR_GetBlendEnable() { return (int)g_RenderStateManager.GetRenderState(RS_BLEND_ENABLE); }
