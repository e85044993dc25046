// The render-state manager on the fake GL log: dirty bits, flush order, the GPU state stack,
// the debugger block and the GR_ operations over it.
#include "graphics/render_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "buffer/buffer.h"
#include "fake_gl_fixture.h"

namespace {

using RenderStates = FakeGLTest;

// Widened before the shift, because the masks are 64 bits wide and an int shift could not reach
// their upper half.
constexpr uint64_t Bit(int k) { return uint64_t(1) << k; }

TEST_F(RenderStates, TheFirstFlushSendsEveryDefaultInIdOrderThenEveryStage) {
  M().Flush();
  // The trailing numbers are state ids; ids not listed make no GL call. Several states share one
  // GL function and send its full argument list, so early calls show factors not yet applied: id 6
  // goes out with the destination still GL_ZERO, and the set is complete only after id 35. The
  // stencil calls build up the same way.
  const GLLog expected = {
      "glDisable(GL_DEPTH_TEST)",                                                      // 1
      "glDepthMask(GL_TRUE)",                                                          // 4
      "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ZERO, GL_ZERO)",                  // 6
      "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ZERO)",   // 7
      "glDisable(GL_CULL_FACE)",                                                       // 8
      "glDepthFunc(GL_LEQUAL)",                                                        // 9
      "glEnable(GL_BLEND)",                                                            // 12
      "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)",                               // 24
      "glDisable(GL_STENCIL_TEST)",                                                    // 25
      "glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)",                                        // 26
      "glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)",                                        // 27
      "glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)",                                        // 28
      "glStencilFunc(GL_ALWAYS, 0, 0x0)",                                              // 29
      "glStencilFunc(GL_ALWAYS, 0, 0x0)",                                              // 30
      "glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF)",                                       // 31
      "glStencilMask(0xFFFFFFFF)",                                                     // 32
      "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ZERO)",  // 34
      "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",  // 35
      "glActiveTexture(GL_TEXTURE0)", "glActiveTexture(GL_TEXTURE1)", "glActiveTexture(GL_TEXTURE2)",
      "glActiveTexture(GL_TEXTURE3)", "glActiveTexture(GL_TEXTURE4)", "glActiveTexture(GL_TEXTURE5)",
      "glActiveTexture(GL_TEXTURE6)", "glActiveTexture(GL_TEXTURE7)",
  };
  EXPECT_EQ(GLFake_Log(), expected);
  EXPECT_EQ(M().dirty, 0u);
  // Eight stages of ten states are 80 bits, too many for one word, so the sampler mask is split
  // over two.
  EXPECT_EQ(M().samplerDirty[0] | M().samplerDirty[1], 0u);
  EXPECT_EQ(M().anyDirty, 0u);
  // Fog and sampler values make no visible call of their own here; a flush leaves them in
  // g_GLState, where these lines look for them.
  EXPECT_EQ(g_GLState.fogEnd, 1.0f);
  EXPECT_EQ(g_GLState.samplers[7].maxMip, 16.0f);
  EXPECT_EQ(g_GLState.samplers[7].maxAniso, 16);
}

TEST_F(RenderStates, SettingTheDesiredValueAgainMarksNothing) {
  Settle();
  // Each value equals the default already in force. States are plain 32-bit words, so float ones
  // are passed as their bit pattern.
  struct Row {
    bool sampler;
    uint32_t stage, id, value;
  } rows[] = {
      {false, 0, RS_SRC_BLEND, BLEND_SRC_ALPHA}, {false, 0, RS_STENCIL_READ_MASK, 0xFFFFFFFFu},
      {false, 0, RS_FOG_END, FloatBits(1.0f)},   {true, 0, SS_MAG_FILTER, 1},
      {true, 7, SS_MAX_MIP, FloatBits(16.0f)},   {true, 6, SS_MIP_ENABLE, 2},
  };
  for (const Row& row : rows) {
    if (row.sampler)
      M().SetSamplerState(row.stage, row.id, row.value);
    else
      M().SetRenderState(row.id, row.value);
    EXPECT_EQ(M().dirty, 0u) << row.id;
    EXPECT_EQ(M().samplerDirty[0] | M().samplerDirty[1], 0u) << row.id;
    EXPECT_EQ(M().anyDirty, 0u) << row.id;
  }
  // While another change is pending, repeating it leaves the masks as they are.
  M().SetRenderState(RS_CULL_MODE, 2);
  M().SetSamplerState(3, SS_ADDRESS_U, 0);
  // A copy of the whole manager serves as a snapshot. The repeat is measured against the desired
  // value, so a pending bit must neither vanish nor spread.
  RenderStateManager before = M();
  M().SetRenderState(RS_CULL_MODE, 2);
  M().SetSamplerState(3, SS_ADDRESS_U, 0);
  EXPECT_EQ(M().dirty, before.dirty);
  EXPECT_EQ(M().samplerDirty[0], before.samplerDirty[0]);
  EXPECT_EQ(M().samplerDirty[1], before.samplerDirty[1]);
  EXPECT_EQ(M().anyDirty, before.anyDirty);
}

// A dirty bit means that desired and applied differ. Setting a state back to its applied value
// therefore has to drop the bit again, and anyDirty with it once nothing else is pending.
TEST_F(RenderStates, AChangeUndoneBeforeTheFlushMakesNoGLCall) {
  struct Row {
    bool sampler;
    uint32_t stage, id, changed, back;
  } rows[] = {
      {false, 0, RS_SRC_BLEND, BLEND_ONE, BLEND_SRC_ALPHA},
      {false, 0, RS_Z_FUNC, 2, 4},
      {false, 0, RS_CULL_MODE, 1, 0},
      {false, 0, RS_FOG_START, FloatBits(5.0f), FloatBits(0.0f)},
      {true, 3, SS_MAG_FILTER, 0, 1},
      {true, 7, SS_MIP_ENABLE, 0, 2},
  };
  for (const Row& row : rows) {
    Settle();
    if (row.sampler) {
      M().SetSamplerState(row.stage, row.id, row.changed);
      // Proves that the change was noticed; without this, a setter that did nothing would pass the
      // checks below.
      EXPECT_NE(M().anyDirty, 0u);
      M().SetSamplerState(row.stage, row.id, row.back);
    } else {
      M().SetRenderState(row.id, row.changed);
      EXPECT_NE(M().anyDirty, 0u);
      M().SetRenderState(row.id, row.back);
    }
    EXPECT_EQ(M().dirty, 0u) << row.id;
    EXPECT_EQ(M().samplerDirty[0] | M().samplerDirty[1], 0u) << row.id;
    EXPECT_EQ(M().anyDirty, 0u) << row.id;
    M().Flush();
    EXPECT_EQ(GLFake_CallCount(), 0) << row.id;
  }
}

TEST_F(RenderStates, ClearingOneSamplerBitNeverClearsAnother) {
  // (flat index left pending, flat index changed and set back): across both words too.
  struct Row {
    // The flat index is stage * 10 + state; index / 64 picks the mask word and index % 64 the bit.
    // Pairs such as 64 and 0 or 65 and 1 have the same bit number in different words, so clearing
    // the bit in the wrong word would show. 40 and 0 share a word.
    int pending, undone;
  } rows[] = {{40, 0}, {64, 0}, {0, 64}, {79, 15}, {63, 64}, {65, 1}};
  for (const Row& row : rows) {
    Settle();
    // Dividing by the ten states per stage turns the flat index back into a stage and an id: 79 is
    // stage 7, state 9.
    M().SetSamplerState(row.pending / 10, row.pending % 10, 12345);
    M().SetSamplerState(row.undone / 10, row.undone % 10, 777);
    // Reads the applied value back instead of naming a default, so the undo works for any index in
    // the table.
    M().SetSamplerState(row.undone / 10, row.undone % 10, M().appliedSampler[row.undone]);
    // Compares the full word, so the pending bit must be there and no other: for 79 that is bit 15
    // of word 1.
    EXPECT_EQ(M().samplerDirty[row.pending / 64], Bit(row.pending % 64)) << row.pending;
    // There are two words, so 1 - w is the other one.
    EXPECT_EQ(M().samplerDirty[1 - row.pending / 64], 0u) << row.pending;
    EXPECT_NE(M().anyDirty, 0u) << row.pending;
  }
  // The stage-4 change reaches GL after stage 0 was set back.
  ResetAll();
  Settle();
  M().SetSamplerState(4, SS_ADDRESS_U, 0);
  M().SetSamplerState(0, SS_MAG_FILTER, 0);
  M().SetSamplerState(0, SS_MAG_FILTER, 1);
  M().Flush();
  // Stage 0 is back at its applied value, so its texture unit is not even selected.
  EXPECT_EQ(GLFake_Log(), GLLog{"glActiveTexture(GL_TEXTURE4)"});
  EXPECT_EQ(g_GLState.samplers[4].addressU, 0);
  EXPECT_EQ(M().GetAppliedSamplerState(4, SS_ADDRESS_U), 0u);
}

TEST_F(RenderStates, FlushSendsRenderStatesByIdThenSamplersByFlatIndexEachOnce) {
  Settle();
  // The changes are made out of order on purpose: stage 7 comes first here but last in the log.
  // The flush order depends on the ids, not on the order of the calls.
  M().SetSamplerState(7, SS_MAG_FILTER, 0);
  M().SetRenderState(RS_DEST_BLEND_ALPHA, BLEND_ONE);
  M().SetSamplerState(1, SS_ADDRESS_V, 0);
  M().SetRenderState(RS_STENCIL_ENABLE, 1);
  M().SetRenderState(RS_BLEND_ENABLE, 0);
  M().SetSamplerState(4, SS_MIP_FILTER, 0);
  M().SetRenderState(RS_ZTEST_ENABLE, 1);
  // The bit is already set, so this only replaces the value. One glEnable results, and any nonzero
  // value enables.
  M().SetRenderState(RS_STENCIL_ENABLE, 3);  // a second change of a pending state
  M().Flush();
  const GLLog expected = {
      "glEnable(GL_DEPTH_TEST)",
      "glDisable(GL_BLEND)",
      "glEnable(GL_STENCIL_TEST)",
      "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE)",
      "glActiveTexture(GL_TEXTURE1)",
      "glActiveTexture(GL_TEXTURE4)",
      "glActiveTexture(GL_TEXTURE7)",
  };
  EXPECT_EQ(GLFake_Log(), expected);
  // The raw value 3 is recorded, not a 1, so a later comparison with desired works on the number
  // that was set.
  EXPECT_EQ(M().applied[RS_STENCIL_ENABLE], 3u);
  EXPECT_EQ(g_GLState.samplers[1].addressV, 0);
  EXPECT_EQ(g_GLState.samplers[4].mipFilter, 0);
  EXPECT_EQ(g_GLState.samplers[7].magFilter, 0);
}

TEST_F(RenderStates, BlendEnableWithTheDefaultFactorsBlendsAlphaSeparatelyAndSepAlphaChangesNothing) {
  Settle();
  // Blending is switched off and flushed first, so that turning it on is a real change and not a
  // repeat of the default.
  M().SetRenderState(RS_BLEND_ENABLE, 0);
  Settle();
  M().SetRenderState(RS_BLEND_ENABLE, 1);
  M().SetRenderState(RS_SRC_BLEND, BLEND_SRC_ALPHA);
  M().SetRenderState(RS_DEST_BLEND, BLEND_INV_SRC_ALPHA);
  M().ForceApplyAll();
  GLLog blends = GLFake_Calls("glBlendFuncSeparate");
  // Must stop the test here, because back() on an empty log is undefined.
  ASSERT_FALSE(blends.empty());
  // Only the last call counts; a blend state sent earlier in the pass may go out before its
  // partners are applied.
  EXPECT_EQ(blends.back(),
            "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)");
  EXPECT_EQ(GLFake_Calls("glEnable"), GLLog{"glEnable(GL_BLEND)"});

  GLFake_Clear();
  // The factor pairs for alpha are sent whatever this state holds, so changing it costs no GL
  // call. It is still marked as applied.
  M().SetRenderState(RS_SEP_ALPHA_ENABLE, 1);
  M().Flush();
  EXPECT_EQ(GLFake_CallCount(), 0);
  EXPECT_EQ(M().applied[RS_SEP_ALPHA_ENABLE], 1u);
}

TEST_F(RenderStates, StatesKeptForTheLayoutReachNoGL) {
  Settle();
  const uint32_t ids[] = {RS_UNUSED0,   RS_UNUSED2,      RS_SHADING,  RS_UNUSED14,        RS_FOG_TABLE_MODE,
                          RS_UNUSED19,  RS_RANGE_FOG,    RS_UNUSED22, RS_FOG_VERTEX_MODE, RS_ALPHATEST_FUNC,
                          RS_SEP_ALPHA_ENABLE};
  // 9 makes each of these ids pending, so the flush really visits them.
  for (uint32_t id : ids) M().SetRenderState(id, 9);
  M().Flush();
  EXPECT_EQ(GLFake_CallCount(), 0);
  // Being recorded as applied is what clears their dirty bits; otherwise they would stay pending
  // for good.
  for (uint32_t id : ids) EXPECT_EQ(M().applied[id], 9u) << id;
}

// The counts themselves are the first invalid ids. A write past the end must leave the entire
// manager unchanged, masks included, and a read gives 0 instead of touching neighbouring memory.
TEST_F(RenderStates, OutOfRangeIdsReadZeroAndAreNotWritten) {
  RenderStateManager before = M();
  M().SetRenderState(kRenderStateCount, 1);
  M().SetRenderState(1000, 1);
  M().SetSamplerState(kSamplerStages, 0, 5);
  M().SetSamplerState(0, kSamplerStatesPerStage, 5);
  EXPECT_TRUE(Same(before, M()));
  EXPECT_EQ(M().GetRenderState(kRenderStateCount), 0u);
  EXPECT_EQ(M().GetSamplerState(kSamplerStages, 0), 0u);
  EXPECT_EQ(M().GetSamplerState(0, kSamplerStatesPerStage), 0u);
  EXPECT_EQ(M().GetAppliedSamplerState(0, kSamplerStatesPerStage), 0u);
  // A valid id still gives its default 4, so the zeros above come from the range check and not
  // from an empty table.
  EXPECT_EQ(M().GetRenderState(RS_Z_FUNC), 4u);
}

TEST_F(RenderStates, SetDefaultsMarksEverythingAndKeepsStateZeroAndTheStack) {
  Settle();
  // Id 0 is the one state that SetDefaults passes over, so its 42 has to survive.
  M().SetRenderState(RS_UNUSED0, 42);
  M().Flush();
  M().SetRenderState(RS_CULL_MODE, 2);
  // The saved entry holds cull mode 2. The reset returns the live value to 0 but must leave this
  // copy and the depth alone.
  M().PushStates();
  GR_SetTextureFilter(false);
  GR_SetFog(true, 0x123456, 1, 2);
  M().SetDefaults();
  EXPECT_EQ(M().desired[RS_UNUSED0], 42u);
  EXPECT_EQ(M().desired[RS_CULL_MODE], 0u);
  EXPECT_EQ(M().depth, 1);
  EXPECT_EQ(M().stack[0][RS_CULL_MODE], 2u);
  EXPECT_EQ(M().dirty, kRenderDirtyBits);
  // All 64 bits are set, whether or not a value changed, so the next flush sends everything again.
  EXPECT_EQ(M().anyDirty, ~uint64_t(0));
  // The reset also covers what the GR_ layer remembers: the filter flag and the fog settings
  // changed above return to their defaults.
  EXPECT_TRUE(GR_GetTextureFilter());
  EXPECT_FALSE(GR_GetFogSettings().enabled);
  EXPECT_EQ(GR_GetFogSettings().end, 1.0f);
}

// The stack: 32 entries; the 33rd push and the pop below the bottom print and change
// nothing else, except that the underflow applies entry 0 again.
TEST_F(RenderStates, ThirtyTwoPushesAndPopsRestoreInReverseAndTheEdgesPrint) {
  Settle();
  for (uint32_t k = 0; k < kGPUStackDepth; ++k) {
    // Entry k is tagged twice, with k in a render state and 100 + k in a sampler state, so a pop
    // from the wrong slot shows in either table.
    M().SetRenderState(RS_ALPHATEST_REF, k);
    M().SetSamplerState(k % kSamplerStages, SS_MAX_ANISO, 100 + k);
    M().PushStates();
  }
  EXPECT_EQ(M().depth, kGPUStackDepth);
  // Makes the live state differ from the top entry, so a push that wrongly overwrote entry 31
  // would show in the comparison with the snapshot.
  M().SetRenderState(RS_ALPHATEST_REF, 99);
  RenderStateManager full = M();
  testing::internal::CaptureStdout();
  M().PushStates();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPU state stack has run out of space\n");
  EXPECT_TRUE(Same(full, M()));

  testing::internal::CaptureStdout();
  for (int k = kGPUStackDepth - 1; k >= 0; --k) {
    M().PopStates();
    // The depth drops first and then names the entry to restore: the first pop goes from 32 to 31
    // and brings back 31.
    EXPECT_EQ(M().depth, k);
    EXPECT_EQ(M().GetRenderState(RS_ALPHATEST_REF), (uint32_t)k);
    // Stage k % 8 was written again by later rounds, so 100 + k can only come from the saved
    // entry: after the pop to 5, stage 5 reads 105, not 129.
    EXPECT_EQ(M().GetSamplerState(k % kSamplerStages, SS_MAX_ANISO), 100u + k);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(GLFake_CallCount(), 0);  // popping does not flush

  // Moves the live values away from entry 0, so the checks below can tell that the underflow put
  // them back.
  M().SetRenderState(RS_ALPHATEST_REF, 50);
  M().SetSamplerState(0, SS_MAX_ANISO, 3);
  testing::internal::CaptureStdout();
  M().PopStates();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(M().depth, 0);
  EXPECT_EQ(M().GetRenderState(RS_ALPHATEST_REF), 0u);
  // Entry 0 was saved in round 0, with reference 0 and the value 100 in stage 0. The depth stays
  // at 0 and does not go negative.
  EXPECT_EQ(M().GetSamplerState(0, SS_MAX_ANISO), 100u);
}

TEST_F(RenderStates, APopMarksOnlyWhatDiffersFromApplied) {
  Settle();
  M().PushStates();
  M().SetRenderState(RS_CULL_MODE, 1);
  M().SetSamplerState(2, SS_MIN_FILTER, 0);
  // The pop compares each restored value with the applied one, like a setter. Both changes match
  // again, so nothing is left to send.
  M().PopStates();
  EXPECT_EQ(M().dirty, 0u);
  EXPECT_EQ(M().anyDirty, 0u);
  M().Flush();
  EXPECT_EQ(GLFake_CallCount(), 0);
}

// The underflow applies entry 0 even if nothing was ever saved there. That entry starts zeroed, so
// every state becomes 0, which is not the same as the defaults: the maximum mip level, for one, is
// normally 16.
TEST_F(RenderStates, AnUnderflowWithoutAnyPushAppliesZeros) {
  testing::internal::CaptureStdout();
  M().PopStates();
  // Ends the capture and drops the text; the stack test above checks the message itself.
  testing::internal::GetCapturedStdout();
  for (uint32_t id = 0; id < (uint32_t)kRenderStateCount; ++id) EXPECT_EQ(M().GetRenderState(id), 0u) << id;
  EXPECT_EQ(M().GetSamplerState(5, SS_MAX_MIP), 0u);
}

TEST_F(RenderStates, WriteStatesWritesStatesOneToThirtyFiveAsLittleEndianWords) {
  // State 0 is not written, so this value must not turn up: the block begins with state 1.
  M().SetRenderState(RS_UNUSED0, 0xDEADBEEF);
  M().SetRenderState(RS_ZTEST_ENABLE, 0x11223344);
  M().SetRenderState(RS_DEST_BLEND_ALPHA, 0xA1B2C3D4);
  // Starts with one byte and grows as the words are written.
  Buffer_Standard buffer(1, BUFFER_GROW, 1);
  EXPECT_EQ(M().WriteStates(&buffer), 35);
  // 35 words of 4 bytes. State id lies at byte 4 * (id - 1), so state 35 takes the last four, from
  // 136 on. No flush came before, so these are the desired values.
  ASSERT_EQ(buffer.m_usedSize, 140);
  const uint8_t first[] = {0x44, 0x33, 0x22, 0x11};
  const uint8_t last[] = {0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(memcmp(buffer.m_data, first, 4), 0);
  EXPECT_EQ(memcmp(buffer.m_data + 136, last, 4), 0);
  uint32_t word = 0;
  memcpy(&word, buffer.m_data + 4 * (RS_Z_FUNC - 1), 4);
  EXPECT_EQ(word, 4u);
  // Without a buffer the call reports 0 words.
  EXPECT_EQ(M().WriteStates(nullptr), 0);
}

// The block is 38 words: the 35 states in 0 to 34, then the three flags. Anything that reads it
// depends on these positions, so a new word would shift them.
TEST_F(RenderStates, TheDebuggerBlockIsTheThirtyFiveStatesThenFilterAddressAndZTestWish) {
  GR_SetTextureFilter(false);
  GR_SetTextureRepeat(false);
  GR_SetZTest(false);
  Buffer_Standard buffer(1, BUFFER_GROW, 1);
  EXPECT_EQ(GR_WriteDebugStates(&buffer), kDebugRenderStateWords);
  ASSERT_EQ(buffer.m_usedSize, 4 * 38);
  uint32_t words[38];
  memcpy(words, buffer.m_data, sizeof words);
  EXPECT_EQ(words[RS_Z_FUNC - 1], 4u);
  EXPECT_EQ(words[35], 0u) << "point filtering";
  // The address word runs opposite to its setter: 1 stands for clamping, 0 for repeating.
  EXPECT_EQ(words[36], 1u) << "clamped";
  EXPECT_EQ(words[37], 0u) << "no depth test wished";
  GR_SetTextureFilter(true);
  GR_SetTextureRepeat(true);
  GR_SetZTest(true);
  // Rewinds the buffer so that the second block overwrites the first and can be read from the
  // start again.
  buffer.m_position = buffer.m_usedSize = 0;
  GR_WriteDebugStates(&buffer);
  memcpy(words, buffer.m_data, sizeof words);
  EXPECT_EQ(words[35], 1u);
  EXPECT_EQ(words[36], 0u);
  // This is the wish as last set, which can be 1 while the depth-test state itself is still 0
  // outside 3D mode.
  EXPECT_EQ(words[37], 1u);
}

TEST_F(RenderStates, BlendModesSelectTheirFactorPairsAndLeaveSepAlphaAlone) {
  struct Row {
    int kind;
    uint32_t src, dest;
  } rows[] = {{1, BLEND_SRC_ALPHA, BLEND_ONE},          {2, BLEND_SRC_ALPHA, BLEND_INV_SRC_COLOUR},
              {3, BLEND_ZERO, BLEND_INV_SRC_COLOUR},     {0, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA},
              {7, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA}, {-1, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA}};
  // Set to 1 beforehand, so that a blend mode which wrote this state would be caught.
  M().SetRenderState(RS_SEP_ALPHA_ENABLE, 1);
  for (const Row& row : rows) {
    // Starts from additive factors, so the fallback rows have something to change. Unknown kinds
    // such as 7 and -1 select the same pair as kind 0.
    GR_SetBlendMode(1);
    GR_SetBlendMode(row.kind);
    EXPECT_EQ(M().GetRenderState(RS_SRC_BLEND), row.src) << row.kind;
    EXPECT_EQ(M().GetRenderState(RS_SRC_BLEND_ALPHA), row.src) << row.kind;
    EXPECT_EQ(M().GetRenderState(RS_DEST_BLEND), row.dest) << row.kind;
    EXPECT_EQ(M().GetRenderState(RS_DEST_BLEND_ALPHA), row.dest) << row.kind;
    EXPECT_EQ(M().GetRenderState(RS_SEP_ALPHA_ENABLE), 1u);
  }
}

TEST_F(RenderStates, FogOffStoresItsSettingsButWritesOnlyTheEnableState) {
  GR_SetFog(true, 0xAA102030, 10, 20);
  EXPECT_EQ(M().GetRenderState(RS_FOG_ENABLE), 1u);
  EXPECT_EQ(M().GetRenderState(RS_FOG_TABLE_MODE), 3u);
  // The alpha byte is forced to FF: 0xAA102030 is stored as 0xFF102030.
  EXPECT_EQ(M().GetRenderState(RS_FOG_COLOUR), 0xFF102030u);
  EXPECT_EQ(M().GetRenderState(RS_FOG_START), FloatBits(10.0f));
  EXPECT_EQ(M().GetRenderState(RS_FOG_END), FloatBits(20.0f));
  EXPECT_EQ(M().GetRenderState(RS_FOG_VERTEX_MODE), 3u);  // the default: the vertex path is not taken
  EXPECT_EQ(M().GetRenderState(RS_RANGE_FOG), 0u);
  Settle();

  GR_SetFog(false, 0x00FF00, 30, 40);
  const GRFogSettings& fog = GR_GetFogSettings();
  EXPECT_FALSE(fog.enabled);
  EXPECT_EQ(fog.colour, 0xFF00FF00u);
  EXPECT_EQ(fog.start, 30.0f);
  EXPECT_EQ(fog.end, 40.0f);
  // Exactly one bit is pending. The new colour and range live only in the settings, while the
  // states keep the values from the first call.
  EXPECT_EQ(M().dirty, Bit(RS_FOG_ENABLE));
  EXPECT_EQ(M().GetRenderState(RS_FOG_COLOUR), 0xFF102030u);
  EXPECT_EQ(M().GetRenderState(RS_FOG_START), FloatBits(10.0f));

  // Copies the stored range into the states, and does so even while fog is off.
  GR_ApplyFogRange();
  EXPECT_EQ(M().GetRenderState(RS_FOG_START), FloatBits(30.0f));
  EXPECT_EQ(M().GetRenderState(RS_FOG_END), FloatBits(40.0f));
}

TEST_F(RenderStates, TheZTestFollowsTheWishOnlyIn3DMode) {
  GR_SetZTest(true);
  // The wish is stored, but in 2D mode the state stays 0.
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 0u);
  GR_SetPerspectiveFlag(false);
  // Entering 3D mode applies the stored wish and turns perspective on; leaving it clears both.
  // Inside 3D mode the setter acts at once.
  EXPECT_TRUE(GR_Set3DMode(true));
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 1u);
  EXPECT_TRUE(GR_GetPerspectiveFlag());
  GR_SetZTest(false);
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 0u);
  GR_SetZTest(true);
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 1u);
  EXPECT_TRUE(GR_Set3DMode(false));
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 0u);
  EXPECT_FALSE(GR_GetPerspectiveFlag());
}

TEST_F(RenderStates, FilterAndRepeatFlagsFollowOnlyTheirOwnSetters) {
  GR_SetTextureFilter(false);
  for (uint32_t stage = 0; stage < (uint32_t)kSamplerStages; ++stage) {
    EXPECT_EQ(M().GetSamplerState(stage, SS_MAG_FILTER), 0u);
    EXPECT_EQ(M().GetSamplerState(stage, SS_MIN_FILTER), 0u);
  }
  // Saves stage 0 with point filtering. From here the flag and the sampler states part ways:
  // direct writes and pops change the states, and only the GR_ setter changes the flag.
  M().PushStates();
  M().SetSamplerState(0, SS_MAG_FILTER, 1);
  M().SetSamplerState(0, SS_MIN_FILTER, 1);
  EXPECT_FALSE(GR_GetTextureFilter());
  GR_SetTextureFilter(true);
  M().PopStates();
  // The pop brings back point filtering while the flag still says linear, so the flag is no proof
  // of what a stage is using.
  EXPECT_EQ(M().GetSamplerState(0, SS_MAG_FILTER), 0u);
  EXPECT_TRUE(GR_GetTextureFilter());

  GR_SetTextureRepeat(true);
  for (uint32_t stage = 0; stage < (uint32_t)kSamplerStages; ++stage) {
    EXPECT_EQ(M().GetSamplerState(stage, SS_ADDRESS_U), 0u);
    EXPECT_EQ(M().GetSamplerState(stage, SS_ADDRESS_V), 0u);
  }
  EXPECT_TRUE(GR_GetTextureRepeat());
  // One stage can leave the shared setting: stage 3 clamps, which is address value 1, while stage
  // 2 goes on repeating.
  GR_SetStageTextureRepeat(3, false);
  EXPECT_EQ(M().GetSamplerState(3, SS_ADDRESS_U), 1u);
  EXPECT_FALSE(GR_GetStageTextureRepeat(3));
  EXPECT_TRUE(GR_GetStageTextureRepeat(2));

  GR_SetStageTextureFilter(5, false);
  EXPECT_FALSE(GR_GetStageTextureFilter(5));
  EXPECT_EQ(M().GetSamplerState(5, SS_MIN_FILTER), 0u);
  RenderStateManager before = M();
  // Stage 8 is one past the last. The setters ignore it, and the getters give fixed answers,
  // linear and not repeating, whatever was asked for.
  GR_SetStageTextureFilter(8, false);
  GR_SetStageTextureRepeat(8, true);
  EXPECT_TRUE(Same(before, M()));
  EXPECT_TRUE(GR_GetStageTextureFilter(8));
  EXPECT_FALSE(GR_GetStageTextureRepeat(8));
}

TEST_F(RenderStates, TheSmallSettersWriteTheirStates) {
  GR_SetColourWriteEnable(true, false, true, true);
  // One bit per channel, red 1, green 2, blue 4, alpha 8: without green that is 1 + 4 + 8 = 13.
  EXPECT_EQ(M().GetRenderState(RS_COLOUR_WRITE_ENABLE), 13u);
  GR_SetCulling(true);
  // Culling on is mode 2, not 1; off is 0.
  EXPECT_EQ(M().GetRenderState(RS_CULL_MODE), 2u);
  GR_SetCulling(false);
  EXPECT_EQ(M().GetRenderState(RS_CULL_MODE), 0u);
  GR_SetShading(false);
  // The value runs against the flag: switching shading off writes 1.
  EXPECT_EQ(M().GetRenderState(RS_SHADING), 1u);
  GR_SetLighting(1);
  EXPECT_EQ(M().GetRenderState(RS_LIGHTING), 1u);
  GR_SetZWrite(0);
  EXPECT_EQ(M().GetRenderState(RS_ZWRITE_ENABLE), 0u);
  GR_SetAlphaTestRef(128);
  EXPECT_EQ(GR_GetAlphaTestRef(), 128);
  GR_SetBlendEnable(0);
  EXPECT_EQ(GR_GetBlendEnable(), 0);

  // With no device the call is dropped, not kept for later, so it has to be repeated once
  // deviceExists is set.
  GR_SetAlphaTest(true);  // no device yet
  EXPECT_FALSE(GR_GetAlphaTest());
  g_GLDevice.deviceExists = true;
  GR_SetAlphaTest(true);
  EXPECT_TRUE(GR_GetAlphaTest());
}

}  // namespace
