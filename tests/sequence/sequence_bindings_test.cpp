// Instance bindings of a room's sequence, played by the real loader and room code: the first
// update makes the keyed object's instance, an override before it makes the replacement's, an
// override by instance id binds that instance without owning it, and releasing the sequence
// instance destroys only what it owns.
#include <gtest/gtest.h>

#include "app/game_loop.h"
#include "instance/instance_iterator.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "runner/commands.h"
#include "runner/game_run_support.h"
#include "runner/sequence_hooks.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"

namespace sequence_bindings_test {

namespace {

using game_run_test::GameRun;

// The keyframe's object=0 is a, and it covers the sequence's whole length of 10. The room itself
// places an instance of c alone, so any a or b that a test finds was made by the sequence or by
// the test.
const char kGame[] = R"(.game name=bind format=2 speed=60
.sequence s length=10 speed=30
.track InstanceTrack walker
.keyframe 0 length=10 object=0
.object a
.object b
.object c
.room r0 sequences=0
.layer Main kind=instances depth=0
.instance c x=0 y=0
)";

// Indices follow the order of the .object lines above; reordering those breaks the tests.
constexpr int32_t kObjectA = 0, kObjectB = 1;

class SequenceBindings : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    Sequences_Shutdown();
    // The hooks go in before the room starts, since that is when the room gets its sequence
    // element. TearDown replaces them with an empty set because they are global and would carry
    // over into other tests.
    Layer_InstallSequenceHooks();
    ASSERT_TRUE(Load(kGame));
    Run_Start();
    ASSERT_NE(g_RunRoom, nullptr);
    ASSERT_EQ(g_RunRoom->sequenceElementCount, 1);
    // Tests release the sequence by removing this element, so its id is kept next to the instance.
    elementId = g_RunRoom->sequenceElementIds[0];
    auto* e = static_cast<CLayerSequenceElement*>(Layer_FindElementById(g_RunRoom, elementId, nullptr));
    instance = SequenceManager_GetInstance(e->instanceIndex);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    GameRun::TearDown();
    Sequences_Shutdown();
    Runner_SetSequenceHooks(RunnerSequenceHooks{});
  }
  void Override(int32_t object, int32_t replacement) {
    CSequence* s = SequenceManager_GetSequence(instance->sequence);
    SequencePath_Reset();
    // The binding call works relative to the current sequence path, which is global. It is reset
    // before and after so that no earlier path leaks in and this one does not leak out.
    SequencePath_EnterSequence(s);
    SequenceInstance_BindInstances(instance, s->tracks, object, replacement, -1);
    SequencePath_Reset();
  }
  // A destroyed instance can still be linked in the active list, so the flag is checked as well as
  // the object.
  static std::vector<CInstance*> Live(int32_t object) {
    std::vector<CInstance*> found;
    for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext)
      if (i->objectIndex == object && !(i->flags & INSTFLAG_DESTROYED)) found.push_back(i);
    return found;
  }

  int32_t elementId = -1;
  CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceBindings, TheFirstUpdateMakesTheKeyedInstanceOnTheElementsLayerAndReleaseDestroysIt) {
  EXPECT_TRUE(Live(kObjectA).empty());
  Layer_UpdateSequences(g_RunRoom);
  std::vector<CInstance*> made = Live(kObjectA);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0]->flags & INSTFLAG_IN_SEQUENCE);
  EXPECT_EQ(made[0]->sequenceInstance, instance);
  // The instance joins the layer that holds the sequence element, not the Main layer declared in
  // the game text.
  EXPECT_EQ(made[0]->layer, Layer_FindByName(g_RunRoom, "Sequence")->id);
  Layer_UpdateSequences(g_RunRoom);
  EXPECT_EQ(Live(kObjectA).size(), 1u) << "bindings are made once";
  Layer_RemoveElementById(g_RunRoom, elementId, false, false);
  EXPECT_TRUE(Live(kObjectA).empty());
}

TEST_F(SequenceBindings, AnOverrideBeforeTheFirstUpdateMakesTheReplacementsInstance) {
  Override(kObjectA, kObjectB);
  EXPECT_TRUE(Live(kObjectB).empty()) << "an override creates nothing by itself";
  Layer_UpdateSequences(g_RunRoom);
  EXPECT_TRUE(Live(kObjectA).empty());
  ASSERT_EQ(Live(kObjectB).size(), 1u);
  EXPECT_EQ(Live(kObjectB)[0]->sequenceInstance, instance);
}

TEST_F(SequenceBindings, AnInstanceIdOverrideIsBoundWithoutBeingOwned) {
  CInstance* kept = Command_InstanceCreateDepth(kObjectB, 0, nullptr, 5.0f, 5.0f);
  ASSERT_NE(kept, nullptr);
  // Instance ids start above this bound and object indices lie below it, which lets the one
  // replacement argument carry either.
  ASSERT_GE(kept->id, TARGET_FIRST_INSTANCE_ID);
  Override(kObjectA, kept->id);
  Layer_UpdateSequences(g_RunRoom);
  EXPECT_TRUE(Live(kObjectA).empty());
  EXPECT_TRUE(kept->flags & INSTFLAG_IN_SEQUENCE);
  EXPECT_EQ(kept->sequenceInstance, instance);
  // Releasing detaches the borrowed instance, clearing its flag and back pointer, but destroys
  // just what the sequence created.
  Layer_RemoveElementById(g_RunRoom, elementId, false, false);
  ASSERT_EQ(Live(kObjectB).size(), 1u) << "the sequence never owned it";
  EXPECT_FALSE(kept->flags & INSTFLAG_IN_SEQUENCE);
  EXPECT_EQ(kept->sequenceInstance, nullptr);
}

TEST_F(SequenceBindings, AFinishedOrPausedInstanceLetsItsInstancesGo) {
  Layer_UpdateSequences(g_RunRoom);
  CInstance* made = Live(kObjectA).at(0);
  // Pausing detaches at once, without waiting for an update.
  SequenceInstance_Pause(instance);
  EXPECT_FALSE(made->flags & INSTFLAG_IN_SEQUENCE);
  SequenceInstance_Resume(instance);
  Layer_UpdateSequences(g_RunRoom);
  EXPECT_TRUE(made->flags & INSTFLAG_IN_SEQUENCE) << "the next evaluation attaches it again";
  // Close enough to the length of 10 that one update reaches the end. That update still evaluates
  // the last keyframe before the instance is let go, hence the visible flag below.
  instance->headPosition = 9.75f;
  Layer_UpdateSequences(g_RunRoom);
  EXPECT_TRUE(instance->finished);
  EXPECT_FALSE(made->flags & INSTFLAG_IN_SEQUENCE);
  EXPECT_TRUE(made->flags & INSTFLAG_VISIBLE) << "the last keyframe still shows at the very end";
}

}  // namespace

}  // namespace sequence_bindings_test
