// The gpu_* built-ins as scripts call them, on the recording GL: every row with its count and
// its wrong-count text, fog, blend modes, the colour mask, sampler states and stages, the
// state stack, and state maps that restore every state without a GL call.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ds/ds_map.h"
#include "graphics/gpu3d_fixture.h"
#include "support/console_capture.h"

namespace gpu_builtins_test {

namespace {

using GPUBuiltins = GPU3DBuiltinsTest;

// The map's value under a string key set to a number.
void SetKey(int32_t map, const char* key, double value) {
  // The ds lock is held from the lookup to the end of the function, so the map cannot change
  // between finding it and writing to it.
  DsMutexHold hold;
  RValue k = Str(key), v = Real(value);
  DsMap_GetById(map)->Set(&k, &v, nullptr);
  // Only the key holds a string that needs releasing; the value is a plain number.
  RValue_Release(&k);
}

// One built-in's expected registration together with one refused call. A count of -1 marks a
// routine registered without a fixed count, such as gpu_set_fog, which takes either four numbers
// or one array and sorts that out itself. An empty message means the odd call raises nothing. The
// message may spell the function's name differently from the row: gpu_set_tex_filter answers as
// gpu_set_texfilter.
struct Row {
  const char* name;
  int32_t count;    // as registered
  // This is the number of arguments passed, not a difference from the registered count. For
  // gpu_get_tex_max_aniso both are 1: it is registered with one argument while its routine accepts
  // none.
  int32_t wrongBy;  // a count the routine refuses
  const char* message;
};

// In registration order. A form feed stands in the bool setters' texts where "true\false" reads.
const Row kRows[] = {
    {"gpu_set_blendenable", 1, 0, "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_ztestenable", 1, 0, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_zfunc", 1, 0, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_zwriteenable", 1, 0, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_fog", -1, 3, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
    {"gpu_set_cullmode", 1, 0, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_blendmode", 1, 0, "gpu_set_blendmode() - should be passed a single parameter"},
    {"gpu_set_blendmode_ext", -1, 3, "gpu_set_blendmode_ext() - should be passed two parameters"},
    {"gpu_set_blendmode_ext_sepalpha", -1, 2, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
    {"gpu_set_colorwriteenable", -1, 0, "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"gpu_set_colourwriteenable", -1, 5, "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"gpu_set_alphatestenable", 1, 0, "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {"gpu_set_alphatestref", 1, 0, "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {"gpu_set_texfilter", 1, 0, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_texfilter_ext", 2, 1, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_texrepeat", 1, 0, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_texrepeat_ext", 2, 1, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_filter", 1, 2, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_tex_filter_ext", 2, 3, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_tex_repeat", 1, 0, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_tex_repeat_ext", 2, 1, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_mip_filter", 1, 0, "gpu_set_texmipfilter() - should be passed a single parameter"},
    {"gpu_set_tex_mip_filter_ext", 2, 1, "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {"gpu_set_tex_mip_bias", 1, 0, "gpu_set_texmipbias() - should be passed a single parameter"},
    {"gpu_set_tex_mip_bias_ext", 2, 1, "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {"gpu_set_tex_min_mip", 1, 0, "gpu_set_texminmip() - should be passed a single parameter"},
    {"gpu_set_tex_min_mip_ext", 2, 1, "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {"gpu_set_tex_max_mip", 1, 0, "gpu_set_texmaxmip() - should be passed a single parameter"},
    {"gpu_set_tex_max_mip_ext", 2, 1, "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {"gpu_set_tex_max_aniso", 1, 0, "gpu_set_texmaxaniso() - should be passed a single parameter"},
    {"gpu_set_tex_max_aniso_ext", 2, 1, "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {"gpu_set_tex_mip_enable", 1, 0, "gpu_set_texmipenable() - should be passed a single parameter"},
    {"gpu_set_tex_mip_enable_ext", 2, 1, "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
    {"gpu_get_blendenable", 0, 1, "gpu_get_blendenable() - shouldn't take any arguments"},
    {"gpu_get_ztestenable", 0, 1, "gpu_get_ztestenable() - shouldn't take any arguments"},
    {"gpu_get_zfunc", 0, 1, "gpu_get_zfunc() - shouldn't take any arguments"},
    {"gpu_get_zwriteenable", 0, 1, "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {"gpu_get_fog", 0, 1, ""},
    {"gpu_get_cullmode", 0, 1, "gpu_get_cullmode() - shouldn't take any arguments"},
    {"gpu_get_blendmode", 0, 1, "gpu_get_blendmode() - shouldn't take any arguments"},
    {"gpu_get_blendmode_ext", 0, 1, "gpu_get_blendmode_ext() - shouldn't take any arguments"},
    {"gpu_get_blendmode_ext_sepalpha", 0, 1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"},
    {"gpu_get_blendmode_src", 0, 1, "gpu_get_blendmode_src() - shouldn't take any arguments"},
    {"gpu_get_blendmode_dest", 0, 1, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
    {"gpu_get_blendmode_srcalpha", 0, 1, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
    {"gpu_get_blendmode_destalpha", 0, 1, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
    {"gpu_get_colorwriteenable", 0, 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    {"gpu_get_colourwriteenable", 0, 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    {"gpu_get_alphatestenable", 0, 1, "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {"gpu_get_alphatestref", 0, 1, "gpu_get_alphatestref() - shouldn't take any arguments"},
    {"gpu_get_texfilter", 0, 1, "gpu_get_texfilter() - shouldn't take any arguments"},
    {"gpu_get_texfilter_ext", 1, 0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_texrepeat", 0, 1, "gpu_get_texrepeat() - shouldn't take any arguments"},
    {"gpu_get_texrepeat_ext", 1, 0, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_filter", 0, 1, "gpu_get_texfilter() - shouldn't take any arguments"},
    {"gpu_get_tex_filter_ext", 1, 2, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_repeat", 0, 1, "gpu_get_texrepeat() - shouldn't take any arguments"},
    {"gpu_get_tex_repeat_ext", 1, 0, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_mip_filter", 0, 1, "gpu_get_texmipfilter() - shouldn't take any arguments"},
    {"gpu_get_tex_mip_filter_ext", 1, 0, "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_mip_bias", 0, 1, "gpu_get_texmipbias() - shouldn't take any parameters"},
    {"gpu_get_tex_mip_bias_ext", 1, 0, "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_min_mip", 0, 1, "gpu_get_texminmip() - shouldn't take any parameters"},
    {"gpu_get_tex_min_mip_ext", 1, 0, "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_max_mip", 0, 1, "gpu_get_texmaxmip() - shouldn't take any parameters"},
    {"gpu_get_tex_max_mip_ext", 1, 0, "gpu_get_texmaxmip_ext() - should take stage index"},
    {"gpu_get_tex_max_aniso", 1, 1, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
    {"gpu_get_tex_max_aniso_ext", 2, 2, "gpu_get_texmaxaniso_ext() - should take stage index"},
    {"gpu_get_tex_mip_enable", 0, 1, "gpu_get_texmipenable() - shouldn't take any parameters"},
    {"gpu_get_tex_mip_enable_ext", 1, 0, "gpu_get_texmipenable_ext() - should take stage index"},
    {"gpu_push_state", 0, 1, ""},
    {"gpu_pop_state", 0, 1, ""},
    {"gpu_get_state", 0, 1, ""},
    {"gpu_set_state", 1, 0, "gpu_set_state() - wrong number of arguments - should take ds_map"},
};

// Looks up the first row's id and expects the rest to follow it one by one, so the table must stay
// in registration order and have no gaps. A built-in inserted in the middle of the family shifts
// the ids of all later rows until its row is added here.
TEST_F(GPUBuiltins, EveryRowHasItsPlaceItsCountAndItsWrongCountText) {
  int32_t first = -1;
  ASSERT_TRUE(FunctionId_FromName(kRows[0].name, &first));
  int32_t place = first;
  for (const Row& row : kRows) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(row.name, &id)) << row.name;
    // The place moves on even when a check fails, so one wrong id does not make the following rows
    // fail too.
    EXPECT_EQ(id, place++) << row.name;
    EXPECT_EQ(FunctionId_ArgCount(id), row.count) << row.name;
    // Every argument is the number 1, never an array, so a routine that also accepts an array
    // cannot take the call for a valid one.
    std::vector<RValue> args(row.wrongBy);
    for (RValue& a : args) a = Real(1);
    EXPECT_EQ(Call(row.name, args), row.message) << row.name;
  }
  // The push and pop rows do run, but they follow each other in the table and cancel out.
  EXPECT_EQ(FlushedCalls(), 0u) << "no refused call changed a state";
}

TEST_F(GPUBuiltins, FogSetsItsFourStatesAndFogOffOnlyTheEnable) {
  // A setter leaves -1 as its result; the other tests rely on the same value.
  EXPECT_EQ(Number("gpu_set_fog", Reals({1, 0x0000FF, 10, 100})), -1);
  // The colour is stored with its alpha byte set to 255: 0x0000FF becomes 0xFF0000FF, which is
  // 4278190335.
  EXPECT_EQ(Items("gpu_get_fog"), (std::vector<double>{1, 4278190335.0, 10, 100}));
  // With the enable at 0, the other three arguments are ignored, so the read below still shows the
  // red, 10 and 100 of the first call.
  EXPECT_EQ(Call("gpu_set_fog", Reals({0, 0x00FF00, 20, 30})), "");
  EXPECT_EQ(Items("gpu_get_fog"), (std::vector<double>{0, 4278190335.0, 10, 100}));
  // One array of four stands in for four arguments, and fractions in start and end survive.
  EXPECT_EQ(Call("gpu_set_fog", {Array({1, 0xFFFFFF, 1.5, 2.5})}), "");
  EXPECT_EQ(Items("gpu_get_fog"), (std::vector<double>{1, 4294967295.0, 1.5, 2.5}));
  EXPECT_EQ(Call("gpu_set_fog", {Array({0, 0, 0, 0, 0})}), "gpu_set_fog() - invalid array (must be 4 values)");
  // A lone argument is taken to be the array, so a plain number gets the array message and not the
  // one about the count.
  EXPECT_EQ(Call("gpu_set_fog", Reals({0})), "gpu_set_fog() - invalid array (must be 4 values)");
  // Neither refused call has touched the fog, not even its enable.
  EXPECT_EQ(Items("gpu_get_fog"), (std::vector<double>{1, 4294967295.0, 1.5, 2.5}));
}

TEST_F(GPUBuiltins, BlendModesAndFactorsReadBackAsTheyWereSet) {
  // One setter call and what the getters must say after it. The factors are listed as source,
  // destination, source alpha and destination alpha.
  struct Case {
    const char* setter;
    std::vector<double> args;
    // The mode is worked out from the factors, not remembered from the setter: factors 5 and 6
    // read as mode 0 even when set through the ext call, and 9 and 10, which belong to no mode,
    // read as -1. The alpha pair counts as well, so 5, 6, 2, 2 is -1 although its colour pair is
    // that of mode 0.
    double kind;
    std::vector<double> factors;  // states 6, 7, 34, 35
  };
  // Mode 7 is not a known one and falls back to the factors of mode 0. The cases share one state
  // without a reset between them, which works because each setter writes all four factors.
  const Case cases[] = {
      {"gpu_set_blendmode", {2}, 2, {5, 4, 5, 4}},
      {"gpu_set_blendmode", {1}, 1, {5, 2, 5, 2}},
      {"gpu_set_blendmode", {3}, 3, {1, 4, 1, 4}},
      {"gpu_set_blendmode", {7}, 0, {5, 6, 5, 6}},
      {"gpu_set_blendmode_ext", {5, 6}, 0, {5, 6, 5, 6}},
      {"gpu_set_blendmode_ext", {9, 10}, -1, {9, 10, 9, 10}},
      {"gpu_set_blendmode_ext_sepalpha", {5, 4, 5, 4}, 2, {5, 4, 5, 4}},
      {"gpu_set_blendmode_ext_sepalpha", {5, 6, 2, 2}, -1, {5, 6, 2, 2}},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (double v : c.args) args.push_back(Real(v));
    EXPECT_EQ(Number(c.setter, args), -1) << c.setter;
    EXPECT_EQ(Number("gpu_get_blendmode"), c.kind) << c.setter;
    EXPECT_EQ(Items("gpu_get_blendmode_ext_sepalpha"), c.factors) << c.setter;
    EXPECT_EQ(Number("gpu_get_blendmode_destalpha"), c.factors[3]) << c.setter;
    const bool separate = std::string(c.setter) == "gpu_set_blendmode_ext_sepalpha";
    // The flag follows the setter used, not the values: 5, 4, 5, 4 has equal pairs but still turns
    // separate alpha on.
    EXPECT_EQ(M().GetRenderState(RS_SEP_ALPHA_ENABLE), separate ? 1u : 0u) << c.setter;
  }
  // An array of at least two gives the first two.
  EXPECT_EQ(Call("gpu_set_blendmode_ext", {Array({1, 2, 3})}), "");
  // The third item of the array is ignored.
  EXPECT_EQ(Items("gpu_get_blendmode_ext"), (std::vector<double>{1, 2}));
  EXPECT_EQ(Call("gpu_set_blendmode_ext", {Array({1})}), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
  EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", {Array({1, 2, 3})}),
            "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
  // Both arrays were too short and have left the factors at 1 and 2.
  EXPECT_EQ(Items("gpu_get_blendmode_ext"), (std::vector<double>{1, 2}));
}

TEST_F(GPUBuiltins, TheColourMaskTakesFourValuesOrAnArrayOfFour) {
  EXPECT_EQ(Call("gpu_set_colourwriteenable", Reals({1, 0, 1, 0})), "");
  // Red is bit 0, green bit 1, blue bit 2 and alpha bit 3, so 1, 0, 1, 0 gives 1 + 4 = 5.
  EXPECT_EQ(M().GetRenderState(RS_COLOUR_WRITE_ENABLE), 5u);
  EXPECT_EQ(Call("gpu_set_colorwriteenable", {Array({0, 1, 0, 7})}), "");
  // The 7 passed for alpha counts as true and reads back as 1; the stored mask is 2 + 8 = 10.
  EXPECT_EQ(Items("gpu_get_colourwriteenable"), (std::vector<double>{0, 1, 0, 1}));
  // As with the fog, a single number is treated as a bad array, and the mask stays at 10.
  EXPECT_EQ(Call("gpu_set_colourwriteenable", {Real(1)}), "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
  EXPECT_EQ(M().GetRenderState(RS_COLOUR_WRITE_ENABLE), 10u);
}

TEST_F(GPUBuiltins, SingleStatesAndTheirGetters) {
  EXPECT_EQ(Number("gpu_set_alphatestref", Reals({300})), -1);
  EXPECT_EQ(Number("gpu_get_alphatestref"), 300) << "not clamped";
  EXPECT_EQ(Call("gpu_set_zwriteenable", Reals({0})), "");
  EXPECT_EQ(Number("gpu_get_zwriteenable"), 0);
  EXPECT_EQ(Call("gpu_set_ztestenable", Reals({5})), "");
  EXPECT_EQ(M().GetRenderState(RS_ZTEST_ENABLE), 5u) << "an int, not a bool";
  // The getter reduces the stored 5 to a truth value, so the number a script set is not what it
  // reads back.
  EXPECT_EQ(Number("gpu_get_ztestenable"), 1);
  EXPECT_EQ(Call("gpu_set_cullmode", Reals({2})), "");
  EXPECT_EQ(Number("gpu_get_cullmode"), 2);
  EXPECT_EQ(Call("gpu_set_zfunc", Reals({7})), "");
  EXPECT_EQ(Number("gpu_get_zfunc"), 7);
  // 0.7 is judged as a bool and comes out true; cut down to an integer it would have been 0.
  EXPECT_EQ(Call("gpu_set_alphatestenable", Reals({0.7})), "");
  EXPECT_EQ(Number("gpu_get_alphatestenable"), 1);
  EXPECT_EQ(Call("gpu_set_blendenable", Reals({0})), "");
  EXPECT_EQ(Number("gpu_get_blendenable"), 0);
}

TEST_F(GPUBuiltins, SamplerStatesOfEveryStageOrOneAndStagesOutOfRange) {
  CaptureLog log;
  // A value outside 1 to 16 is logged and dropped without raising an error to the script, so the
  // calls themselves look successful.
  EXPECT_EQ(Number("gpu_set_tex_max_aniso", Reals({0})), -1);
  EXPECT_EQ(Call("gpu_set_tex_max_aniso_ext", Reals({2, 17})), "");
  // Both setters log the same text: the ext form also reports itself without the suffix.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"gpu_set_tex_max_aniso() - value must be between 1 and 16",
                                                  "gpu_set_tex_max_aniso() - value must be between 1 and 16"}));
  // Stages run from 0 to 7. Stages 8 and -1 are ignored without a message, unlike the bad
  // anisotropy values.
  EXPECT_EQ(Call("gpu_set_tex_filter_ext", Reals({8, 0})), "");
  EXPECT_EQ(Call("gpu_set_tex_repeat_ext", Reals({-1, 1})), "");
  // Covers the refused anisotropy values and the bad stages together.
  EXPECT_EQ(M().anyDirty, 0u) << "nothing changed";

  // For a stage out of range, the getter of a number gives -1, while the two yes-or-no getters
  // give 0.
  EXPECT_EQ(Number("gpu_get_tex_mip_bias_ext", Reals({9})), -1);
  EXPECT_EQ(Number("gpu_get_tex_filter_ext", Reals({9})), 0);
  EXPECT_EQ(Number("gpu_get_tex_repeat_ext", Reals({9})), 0);

  // The form without a stage writes every stage, which is why stage 2 reads 0 further down while
  // stage 3, set on its own afterwards, reads 1.
  EXPECT_EQ(Call("gpu_set_tex_filter", Reals({0})), "");
  EXPECT_EQ(Number("gpu_get_tex_filter"), 0);
  EXPECT_EQ(Call("gpu_set_tex_filter_ext", Reals({3, 1})), "");
  // The two spellings, texfilter and tex_filter, work on the same state.
  EXPECT_EQ(Number("gpu_get_texfilter_ext", Reals({3})), 1);
  EXPECT_EQ(M().GetSamplerState(3, SS_MIN_FILTER), 1u);
  EXPECT_EQ(M().GetSamplerState(2, SS_MIN_FILTER), 0u);
  EXPECT_EQ(Call("gpu_set_texrepeat", Reals({1})), "");
  EXPECT_EQ(Number("gpu_get_tex_repeat"), 1);
  // Repeat is stored as address mode 0, so 1 from the script becomes 0 here; stage 7 shows that
  // the last stage was reached too.
  EXPECT_EQ(M().GetSamplerState(7, SS_ADDRESS_V), 0u);
  EXPECT_EQ(Call("gpu_set_tex_mip_bias_ext", Reals({5, -0.5})), "");
  EXPECT_EQ(Number("gpu_get_tex_mip_bias_ext", Reals({5})), -0.5);
  // The getter without a stage does not notice the bias given to stage 5 alone.
  EXPECT_EQ(Number("gpu_get_tex_mip_bias"), 0);
  EXPECT_EQ(Call("gpu_set_tex_max_mip", Reals({3.25})), "");
  // Read at a stage that was never named, to show that the plain setter reached it and kept the
  // fraction.
  EXPECT_EQ(Number("gpu_get_tex_max_mip_ext", Reals({6})), 3.25);
  EXPECT_EQ(Call("gpu_set_tex_max_aniso", Reals({4})), "");
  EXPECT_EQ(Number("gpu_get_tex_max_aniso"), 4);
  EXPECT_EQ(Call("gpu_set_tex_mip_enable_ext", Reals({1, 0})), "");
  EXPECT_EQ(Number("gpu_get_tex_mip_enable_ext", Reals({1})), 0);
  // Stage 1 was switched to 0 just above; the plain getter still gives the untouched 2.
  EXPECT_EQ(Number("gpu_get_tex_mip_enable"), 2);
}

// Changes one render state and one sampler state between push and pop, so that both kinds are seen
// to come back to the values they had before.
TEST_F(GPUBuiltins, PushAndPopRestoreTheStates) {
  EXPECT_EQ(Call("gpu_push_state"), "");
  EXPECT_EQ(Call("gpu_set_blendmode", Reals({1})), "");
  EXPECT_EQ(Call("gpu_set_tex_min_mip", Reals({2})), "");
  EXPECT_EQ(Call("gpu_pop_state"), "");
  EXPECT_EQ(Number("gpu_get_blendmode"), 0);
  EXPECT_EQ(Number("gpu_get_tex_min_mip"), 0);
}

TEST_F(GPUBuiltins, AStateMapRestoresEveryStateAndMarksNothingDirty) {
  // The values differ from the defaults, and the fog start and the bias have fractions, so a map
  // that dropped a state or rounded a float would show up in the comparison below.
  EXPECT_EQ(Call("gpu_set_fog", Reals({1, 0x123456, 2.5, 40})), "");
  EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", Reals({2, 3, 4, 5})), "");
  EXPECT_EQ(Call("gpu_set_tex_mip_bias_ext", Reals({7, 1.75})), "");
  EXPECT_EQ(Call("gpu_set_tex_max_aniso_ext", Reals({0, 3})), "");
  // Settled before the copy is taken, so the copy holds no pending changes and the later
  // comparison can include the dirty marks.
  Settle();
  // A copy by value, which the calls below cannot alter.
  const RenderStateManager before = M();

  const double map = Number("gpu_get_state");
  {
    DsMutexHold hold;
    ASSERT_NE(DsMap_GetById((int32_t)map), nullptr);
    // The size is exact, so a state that is added to or left out of the map has to be reflected
    // here.
    EXPECT_EQ(DsMap_GetById((int32_t)map)->Size(), 98);
  }
  EXPECT_EQ(Number("gpu_set_state", Reals({(double)map})), -1);
  // Writing back values that are already in force must not count as a change; the flush that
  // follows confirms it by sending nothing to GL.
  EXPECT_TRUE(Same(M(), before));
  g_RenderStateManager.Flush();
  EXPECT_EQ(GLFake_Log(), GLLog{});

  // Change a few, then the map puts them back: only those reach GL.
  EXPECT_EQ(Call("gpu_set_blendmode", Reals({0})), "");
  EXPECT_EQ(Call("gpu_set_tex_mip_bias_ext", Reals({7, 0})), "");
  // Sends the changed values to GL, so that the restore below really differs from what GL has.
  Settle();
  EXPECT_EQ(Call("gpu_set_state", Reals({(double)map})), "");
  // Only the wanted values are compared this time, because the dirty marks now have to differ from
  // the copy's.
  EXPECT_EQ(M().desired, before.desired);
  EXPECT_EQ(M().desiredSampler, before.desiredSampler);
  // The restore itself sends nothing; the marked states go out at the next flush.
  EXPECT_NE(M().anyDirty, 0u);
}

TEST_F(GPUBuiltins, StateMapKeysWithoutAStageOrOutOfRangeAndOthers) {
  // Starts from an empty map instead of one made by gpu_get_state, so only the keys set here can
  // have an effect.
  const int32_t map = DsMap_CreateFromPairs(0, nullptr);
  SetKey(map, "magfilter", 2);   // no stage: stage 0
  SetKey(map, "minfilter9", 0);  // no such stage
  SetKey(map, "addressu-1", 0);
  SetKey(map, "fogstart", 12.5);
  SetKey(map, "fogstarts", 99);  // render keys match whole
  SetKey(map, "colour", 3);
  {
    DsMutexHold hold;
    // Neither value owns anything, being plain numbers, so there is nothing to release.
    RValue k = Real(13), v = Real(1);  // not a string: skipped
    DsMap_GetById(map)->Set(&k, &v, nullptr);
  }
  // Keys that match no state are passed over without an error; the call succeeds although several
  // of them are unusable.
  EXPECT_EQ(Call("gpu_set_state", Reals({(double)map})), "");
  // The stored 2 is kept as given, while the getter only says whether the filter is linear, which
  // is the value 1.
  EXPECT_EQ(M().GetSamplerState(0, SS_MAG_FILTER), 2u);
  EXPECT_EQ(Number("gpu_get_tex_filter"), 0) << "2 is not linear";
  // A key without a stage number changes stage 0 only; it is not spread over the stages as the
  // plain setters do.
  EXPECT_EQ(M().GetSamplerState(1, SS_MAG_FILTER), 1u);
  // Goes through all the stages, so that a bad stage number in a key cannot have landed on some
  // other stage unnoticed.
  for (uint32_t stage = 0; stage < kSamplerStages; ++stage) {
    EXPECT_EQ(M().GetSamplerState(stage, SS_MIN_FILTER), 1u);
    EXPECT_EQ(M().GetSamplerState(stage, SS_ADDRESS_U), 1u);
  }
  // The state holds the bits of the float, not a whole number. It also shows that the longer key,
  // fogstarts, with its 99 did not overwrite it.
  EXPECT_EQ(M().GetRenderState(RS_FOG_START), FloatBits(12.5f));
  // A state the map does not mention keeps its value, so setting the start does not switch the fog
  // on.
  EXPECT_EQ(M().GetRenderState(RS_FOG_ENABLE), 0u);
  // One past the only map made here is no map at all, and unlike a bad key that raises an error.
  EXPECT_EQ(Call("gpu_set_state", Reals({map + 1.0})), "gpu_set_state() - ds_map index is invalid");
}

}  // namespace

}  // namespace gpu_builtins_test
