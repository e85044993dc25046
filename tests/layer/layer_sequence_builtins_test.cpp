// The sequence element built-ins and layer_instance_get_instance as scripts call them: count
// messages, the create errors, the console line of the transform setters, the playback
// controls on the element's instance, sequence_instance_exists, and template rooms; and how a
// sequence instance finds the element that plays it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/game_loop.h"
#include "layer/layer.h"
#include "layer/layer_call_support.h"
#include "layer/layer_sequence_update.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"
#include "runner/room.h"
#include "runner/sequence_hooks.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"

namespace layer_sequence_builtins_test {

namespace {

using game_run_test::GameRun;
using layer_call_test::Call;
using layer_call_test::Number;
using layer_call_test::Case;
using layer_call_test::ElementOn;
using layer_call_test::ExpectCases;
using layer_call_test::Outcome;
using layer_call_test::WrongCount;

// Sequence "walk" (index 0) is 10 long; "idle" (1) is never placed. Layer "Art" holds a
// sprite element and an element playing "walk"; room r1 is only a target.
const char kGame[] = R"(.game name=seqelements format=2 speed=30
.sprite spr w=16 h=16 frames=-1,-1
.sequence walk length=10 speed=30
.sequence idle length=4 speed=30
.object a
.room r0
.layer Art kind=assets depth=60 id=4
.spriteelem S1 index=0 x=5 y=6
.sequenceelem Q1 index=0 x=7 y=8
.layer Main kind=instances depth=50 id=3
.instance a x=0 y=0 id=100001
.room r1
.layer Other kind=assets depth=0 id=5
)";

// Runs the kGame script for real and keeps the ids of three elements of room r0, one of each kind
// the tests need. The sequence element is the valid argument, the sprite element stands for an id
// that exists but has the wrong kind, and the instance element serves layer_instance_get_instance.
class SequenceElementBuiltins : public GameRun {
 protected:
  // Sequences left by an earlier test are dropped first, and the hooks go in before Load and
  // Run_Start, so the first room already starts with them in place.
  void SetUp() override {
    GameRun::SetUp();
    Sequences_Shutdown();
    Layer_InstallSequenceHooks();
    ASSERT_TRUE(Load(kGame));
    Run_Start();
    // The game text gives these elements no ids, so they are looked up by layer name and kind. A
    // negative id stops the set-up here, before a test can pass it to a built-in as if it were
    // real.
    m_Sprite = ElementOn(g_RunRoom, "Art", LAYER_ELEMENT_SPRITE);
    m_Sequence = ElementOn(g_RunRoom, "Art", LAYER_ELEMENT_SEQUENCE);
    m_Instance = ElementOn(g_RunRoom, "Main", LAYER_ELEMENT_INSTANCE);
    ASSERT_GE(m_Sprite, 0);
    ASSERT_GE(m_Sequence, 0);
    ASSERT_GE(m_Instance, 0);
  }
  // The target room is reset here as well as in the template test, because a failed ASSERT there
  // would return early and leave later tests creating elements in r1. The hooks are cleared last,
  // so the run and the sequences are still shut down with them installed.
  void TearDown() override {
    g_LayerTargetRoom = -1;
    GameRun::TearDown();
    Sequences_Shutdown();
    Runner_SetSequenceHooks(RunnerSequenceHooks{});
  }
  // Takes a double because ids come back from script calls as numbers. The kind is checked before
  // the cast, so an unknown id or an element of another kind gives null. g_RunRoom is read at each
  // call, so after a room change the search is in the new room.
  CSequenceInstance* InstanceOf(double id) {
    CLayerElement* e = Layer_FindElementById(g_RunRoom, (int32_t)id, nullptr);
    if (!e || e->kind != LAYER_ELEMENT_SEQUENCE) return nullptr;
    return SequenceManager_GetInstance(static_cast<CLayerSequenceElement*>(e)->instanceIndex);
  }

  int32_t m_Sprite = -1, m_Sequence = -1, m_Instance = -1;
};

// Ids that must stay unused: kGame takes layer ids 3, 4 and 5, and no element of r0 may reach
// 9999, or the rows for absent things would find something.
constexpr double kNoElement = 9999;
constexpr double kMissingLayer = 99;

// Each row holds a built-in, its arguments and the expected outcome: the result as text, the error
// message, then the console line. An empty string means that nothing may be reported there. The
// rows are only collected here; ExpectCases at the end runs them.
TEST_F(SequenceElementBuiltins, AnswerPresetsAbsentValuesAndTheirMessages) {
  std::vector<Case> cases;
  cases.push_back({"layer_instance_get_instance", {Real(m_Instance)}, {"100001", "", ""}});
  // An element of the wrong kind answers -4 silently, the same value as a wrong argument count,
  // which does give a message.
  cases.push_back({"layer_instance_get_instance", {Real(m_Sequence)}, {"-4", "", ""}});
  cases.push_back({"layer_instance_get_instance", {}, {"-4", WrongCount("layer_instance_get_instance"), ""}});
  cases.push_back({"layer_sequence_create", {Str("Art")}, {"-1", WrongCount("layer_sequence_create"), ""}});
  cases.push_back({"layer_sequence_create", {Real(kMissingLayer), Real(0), Real(0), Real(0)},
                   {"-1", "layer_sequence_create() - could not find specified layer in current room", ""}});
  // The layer is valid in these rows, so only the sequence argument can fail: once as an unknown
  // name, once as index 7 when the game has just 0 and 1.
  for (RValue bad : {Str("nosuch"), Real(7)})
    cases.push_back({"layer_sequence_create", {Str("Art"), Real(0), Real(0), bad},
                     {"-1", "layer_sequence_create() - couldn't find specified sequence\n", ""}});
  cases.push_back({"layer_sequence_exists", {Str("Art"), Real(m_Sequence)}, {"1", "", ""}});
  cases.push_back({"layer_sequence_exists", {Str("Art"), Real(m_Sprite)}, {"0", "", ""}});
  // The element exists and is a sequence, but it lies on Art, so asking for it on Main must answer
  // 0.
  cases.push_back({"layer_sequence_exists", {Str("Main"), Real(m_Sequence)}, {"0", "", ""}});
  cases.push_back({"layer_sequence_exists", {Real(m_Sequence)}, {"0", WrongCount("layer_sequence_exists"), ""}});
  // The transform setters log a missing element (no line end); the others are silent.
  for (const char* name : {"layer_sequence_x", "layer_sequence_y", "layer_sequence_angle", "layer_sequence_xscale",
                           "layer_sequence_yscale"}) {
    for (double id : {kNoElement, (double)m_Sprite})
      cases.push_back({name, {Real(id), Real(2)}, {"-1", "", std::string(name) + "() - invalid sequence element specified"}});
    cases.push_back({name, {Real(m_Sequence)}, {"-1", WrongCount(name), ""}});
  }
  cases.push_back({"layer_sequence_headpos", {Real(kNoElement), Real(2)}, {"-1", "", ""}});
  cases.push_back({"layer_sequence_play", {}, {"-1", WrongCount("layer_sequence_play"), ""}});
  for (double id : {kNoElement, (double)m_Sprite}) {
    for (const char* name : {"layer_sequence_get_x", "layer_sequence_get_y", "layer_sequence_get_angle",
                             "layer_sequence_get_xscale", "layer_sequence_get_yscale", "layer_sequence_get_headpos",
                             "layer_sequence_is_paused", "layer_sequence_is_finished", "layer_sequence_get_speedscale",
                             "layer_sequence_get_length", "layer_sequence_get_sequence", "layer_sequence_get_instance"})
      cases.push_back({name, {Real(id)}, {"-1", "", ""}});
    // The direction getter differs from the others: -1 is a real direction (backwards), so an
    // absent element answers 1, forwards.
    cases.push_back({"layer_sequence_get_headdir", {Real(id)}, {"1", "", ""}});
  }
  cases.push_back({"layer_sequence_get_x", {Real(m_Sequence)}, {"7", "", ""}});
  cases.push_back({"layer_sequence_get_length", {Real(m_Sequence)}, {"10", "", ""}});
  cases.push_back({"layer_sequence_get_sequence", {Real(m_Sequence)}, {"object", "", ""}});
  cases.push_back({"layer_sequence_get_instance", {Real(m_Sequence)}, {"object", "", ""}});
  cases.push_back({"sequence_instance_exists", {}, {"false", WrongCount("sequence_instance_exists"), ""}});
  ExpectCases(cases);
}

// x and y share one override bit and so do the two scales, while the angle has its own.
TEST_F(SequenceElementBuiltins, TransformSettersMarkTheirOverrides) {
  auto* e = static_cast<CLayerSequenceElement*>(Layer_FindElementById(g_RunRoom, m_Sequence, nullptr));
  e->overrides = 0;
  const struct {
    const char* setter;
    const char* getter;
    uint32_t bit;
  } rows[] = {{"layer_sequence_x", "layer_sequence_get_x", 0x4000},
              {"layer_sequence_y", "layer_sequence_get_y", 0x4000},
              {"layer_sequence_angle", "layer_sequence_get_angle", 0x80000},
              {"layer_sequence_xscale", "layer_sequence_get_xscale", 0x8000},
              {"layer_sequence_yscale", "layer_sequence_get_yscale", 0x8000}};
  for (const auto& r : rows) {
    // Cleared for every row, so the equality below proves that the setter marks its own bit and no
    // other; without this, bits of earlier rows would add up.
    e->overrides = 0;
    // The setters answer -1 on success too, so only the getter and the override bit show that the
    // call worked.
    EXPECT_EQ(Number(r.setter, {Real(m_Sequence), Real(2.5)}), -1);
    EXPECT_EQ(Number(r.getter, {Real(m_Sequence)}), 2.5) << r.getter;
    EXPECT_EQ(e->overrides, r.bit) << r.setter;
  }
}

TEST_F(SequenceElementBuiltins, PlaybackControlsActOnTheElementsInstance) {
  CSequenceInstance* i = InstanceOf(m_Sequence);
  ASSERT_NE(i, nullptr);
  const double id = m_Sequence;
  // The head is clamped to [0, length], and the previous head follows.
  const std::pair<double, double> heads[] = {{-5, 0}, {4.5, 4.5}, {25, 10}};
  for (const auto& [given, kept] : heads) {
    Number("layer_sequence_headpos", {Real(id), Real(given)});
    EXPECT_FLOAT_EQ(i->headPosition, (float)kept) << given;
    EXPECT_FLOAT_EQ(i->prevHeadPosition, (float)kept) << given;
    EXPECT_EQ(Number("layer_sequence_get_headpos", {Real(id)}), kept);
  }
  // Direction: the sign only; 0 keeps it.
  const std::pair<double, double> dirs[] = {{-3, -1}, {0, -1}, {0.5, 1}, {0, 1}};
  // The rows depend on their order, since each works on the direction the last one left: 0 after
  // -3 stays -1, and 0 after 0.5 stays 1.
  for (const auto& [given, kept] : dirs) {
    Number("layer_sequence_headdir", {Real(id), Real(given)});
    EXPECT_EQ(Number("layer_sequence_get_headdir", {Real(id)}), kept) << given;
  }
  Number("layer_sequence_speedscale", {Real(id), Real(0.5)});
  EXPECT_EQ(Number("layer_sequence_get_speedscale", {Real(id)}), 0.5);
  // The pause is left on, so the first play below has to clear it as well as restart the sequence.
  Number("layer_sequence_pause", {Real(id)});
  EXPECT_EQ(Number("layer_sequence_is_paused", {Real(id)}), 1);
  // Play restarts a finished sequence from the end it plays away from.
  const std::pair<double, float> restarts[] = {{-1, 9.0f}, {1, 0.0f}};
  // Backwards, the head restarts at 9, one before the length of 10; forwards, it restarts at 0.
  for (const auto& [direction, head] : restarts) {
    Number("layer_sequence_headdir", {Real(id), Real(direction)});
    // The finished state is set by hand instead of playing to the end. Head 5 is neither restart
    // position, so a play that left the head alone would be noticed.
    i->finished = true;
    i->headPosition = i->prevHeadPosition = 5;
    Number("layer_sequence_play", {Real(id)});
    EXPECT_FLOAT_EQ(i->headPosition, head) << direction;
    EXPECT_FLOAT_EQ(i->prevHeadPosition, head) << direction;
    EXPECT_EQ(Number("layer_sequence_is_finished", {Real(id)}), 0);
    EXPECT_EQ(Number("layer_sequence_is_paused", {Real(id)}), 0);
  }
  // A running sequence keeps its head when played.
  i->headPosition = 3;
  // The last play cleared the finished flag, so this one must not restart; the direction is
  // forwards, and a restart would put the head at 0 instead of 3.
  Number("layer_sequence_play", {Real(id)});
  EXPECT_FLOAT_EQ(i->headPosition, 3.0f);
}

TEST_F(SequenceElementBuiltins, CreateDestroyAndExistsFollowTheRoomsElements) {
  // The argument is a sequence index, not an element id: nothing plays "idle" (1) yet, while Q1
  // already plays "walk" (0).
  EXPECT_EQ(Call("sequence_instance_exists", {Real(1)}).result, "false");
  EXPECT_EQ(Call("sequence_instance_exists", {Real(0)}).result, "true");
  // Main is an instance layer, yet it accepts a sequence element.
  const double made = Number("layer_sequence_create", {Str("Main"), Real(1.5), Real(2), Str("idle")});
  ASSERT_GE(made, 0);
  EXPECT_EQ(Number("layer_sequence_get_x", {Real(made)}), 1.5);
  ASSERT_NE(InstanceOf(made), nullptr);
  EXPECT_EQ(InstanceOf(made)->sequence, 1);
  Number("layer_sequence_pause", {Real(made)});
  EXPECT_EQ(Call("sequence_instance_exists", {Real(1)}).result, "true") << "paused or not";
  // By index as well as by name.
  const double byIndex = Number("layer_sequence_create", {Real(4), Real(0), Real(0), Real(1)});
  ASSERT_GE(byIndex, 0);
  // Both new elements play "idle", so both must go before sequence_instance_exists can answer
  // false for it. Destroy answers -1 on success as well.
  EXPECT_EQ(Number("layer_sequence_destroy", {Real(made)}), -1);
  EXPECT_EQ(Number("layer_sequence_destroy", {Real(byIndex)}), -1);
  EXPECT_EQ(Call("sequence_instance_exists", {Real(1)}).result, "false");
  EXPECT_EQ(Number("layer_sequence_exists", {Str("Main"), Real(made)}), 0);
  // Destroy removes an element of any kind.
  EXPECT_EQ(Number("layer_sequence_destroy", {Real(m_Sprite)}), -1);
  EXPECT_EQ(Layer_FindElementById(g_RunRoom, m_Sprite, nullptr), nullptr);
  char fault[256];
  EXPECT_EQ(Layer_ValidateRoom(g_RunRoom, fault, sizeof fault), 0) << fault;
}

TEST_F(SequenceElementBuiltins, AnElementMadeInATemplateRoomGetsItsInstanceWhenTheRoomIsEntered) {
  // From here until the reset, creation goes to the template of r1 while r0 keeps running, which
  // is why the element is then looked up through Room_GetTemplate.
  Number("layer_set_target_room", {Real(1)});
  const double id = Number("layer_sequence_create", {Str("Other"), Real(3), Real(4), Str("idle")});
  ASSERT_GE(id, 0);
  auto* e = static_cast<CLayerSequenceElement*>(Layer_FindElementById(Room_GetTemplate(1), (int32_t)id, nullptr));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->instanceIndex, -1);
  // The position is kept on the element and can be read at once; the head belongs to the instance,
  // so its getter answers -1 until there is one.
  EXPECT_EQ(Number("layer_sequence_get_x", {Real(id)}), 3);
  EXPECT_EQ(Number("layer_sequence_get_headpos", {Real(id)}), -1) << "no instance yet";
  Number("layer_reset_target_room", {});
  // The room change is carried out in the following frame, so one frame has to run before r1 is
  // the current room. The element keeps its id there.
  Command_RoomGoto(1);
  Frames(1);
  ASSERT_EQ(g_RoomIndex, 1);
  ASSERT_NE(InstanceOf(id), nullptr);
  EXPECT_EQ(InstanceOf(id)->sequence, 1);
  EXPECT_EQ(Call("sequence_instance_exists", {Real(1)}).result, "true");
}

// The sequence module asks the layers which instance an element plays, and which element,
// first in layer order, plays an instance (its elementID property when the cached id is stale).
TEST_F(SequenceElementBuiltins, AnInstanceFindsTheElementThatPlaysIt) {
  const CLayerSequenceElement* e = Layer_FindSequenceElement(g_RunRoom, m_Sequence);
  ASSERT_NE(e, nullptr);
  ASSERT_GE(e->instanceIndex, 0);
  const SequenceElementLink& link = SequenceInstance_ElementLink();
  int32_t playing = -1;
  EXPECT_TRUE(link.instanceOf(g_RunRoom, m_Sequence, &playing));
  EXPECT_EQ(playing, e->instanceIndex);
  // A marker value: a failed lookup must return false and leave the output untouched, which the
  // check after both calls confirms.
  playing = -7;
  EXPECT_FALSE(link.instanceOf(g_RunRoom, m_Sprite, &playing)) << "a sprite element plays none";
  EXPECT_FALSE(link.instanceOf(g_RunRoom, 999999, &playing)) << "no element of that id";
  EXPECT_EQ(playing, -7);
  EXPECT_EQ(link.findPlaying(g_RunRoom, e->instanceIndex), m_Sequence);
  // Q1 is the only sequence element in the room, so no element plays the next index and the answer
  // is -1.
  EXPECT_EQ(link.findPlaying(g_RunRoom, e->instanceIndex + 1), -1);
}

}  // namespace

}  // namespace layer_sequence_builtins_test
