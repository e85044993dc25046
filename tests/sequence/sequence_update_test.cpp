// The per-frame update of sequence elements: loop modes, the element matrix, the order of
// gathered message keys, sprite sequences at speed 0, pause and finish, and sequences that
// contain themselves through sequence tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "platform/clock.h"
#include "runner/game_file_support.h"
#include "runner/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "sprite/sprite.h"

namespace sequence_update_test {

namespace {

using game_file_test::LoadedGame;

// Plays sequences frame by frame and checks where the head lands, which nodes are shown and which
// event keys are gathered. Build wraps a few lines of sequence text in a game header and an empty
// room, LoadedGame loads the bytes, Place puts an element on a layer and Layer_UpdateSequences
// advances it. Sequences are numbered from 0 in the order of the text, so a game has to be loaded
// before Place can name one. The loop mode tests need no game and call the rule directly. Tables,
// clock and event lists are global, which is why the fixtures reset them.
std::vector<uint8_t> Build(const std::string& body) {
  const std::string source = ".game name=s format=2\n" + body + ".room r\n";
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  return out.game;
}

// --- loop modes (no game needed) ---------------------------------------------------------------

struct LoopCase {
  const char* what;
  int32_t loopmode;
  float length;
  // The head has already been moved by the frame's step, so it may lie outside 0 to length; the
  // rule brings it back.
  float head, direction;  // after the step
  float wantHead, wantDirection;
  bool finished, wrapped;
};

// Looping 10.25 over length 10 leaves 0.25, and -0.25 becomes 9.75. Ping-pong mirrors instead:
// 10.25 is 0.25 past the end and becomes 9.75 going back. A head of 35 lies in the fourth stretch
// of 10, which runs backwards, so it lands at 10 - 5 = 5 with direction -1. Mode 0 reports wrapped
// together with finished. Length 0 has rows of its own because there is nothing to divide by.
const LoopCase kLoopCases[] = {
    {"once reaching the end stops at it", 0, 10, 10.0f, 1, 10.0f, 1, true, true},
    {"once passing the end stops at it", 0, 10, 10.25f, 1, 10.0f, 1, true, true},
    {"once inside plays on", 0, 10, 5.0f, 1, 5.0f, 1, false, false},
    {"once backwards from 0 finishes at once", 0, 10, -0.5f, -1, 0.0f, -1, true, true},
    {"once at the start going forward does not finish", 0, 10, 0.0f, 1, 0.0f, 1, false, false},
    {"loop wraps past the end", 1, 10, 10.25f, 1, 0.25f, 1, false, true},
    {"loop wraps below 0", 1, 10, -0.25f, -1, 9.75f, -1, false, true},
    {"loop at exactly the length is 0", 1, 10, 10.0f, 1, 0.0f, 1, false, true},
    {"loop of length 0 keeps the head and wraps", 1, 0, 3.0f, 1, 3.0f, 1, false, true},
    {"ping-pong bounces off the end", 2, 10, 10.25f, 1, 9.75f, -1, false, true},
    {"ping-pong bounces off the start", 2, 10, -0.25f, -1, 0.25f, 1, false, true},
    {"ping-pong at exactly the length turns back", 2, 10, 10.0f, 1, 10.0f, -1, false, true},
    {"ping-pong of length 0 keeps the head at 0", 2, 0, 3.0f, 1, 0.0f, 1, false, true},
    {"ping-pong far out keeps the parity", 2, 10, 35.0f, 1, 5.0f, -1, false, true},
    {"another mode does nothing", 7, 10, 12.0f, 1, 12.0f, 1, false, false},
};

class SequenceLoopMode : public testing::TestWithParam<LoopCase> {
 protected:
  void TearDown() override {
    Sequences_Shutdown();
    ObjectTable_FreeAll();  // the sequence was made outside a collector's world: no collection takes it
  }
};

TEST_P(SequenceLoopMode, AppliesItsRule) {
  const LoopCase& c = GetParam();
  CSequence* s = SequenceManager_NewSequence();
  s->loopmode = c.loopmode;
  s->length = c.length;
  float head = c.head, direction = c.direction;
  // Finished starts out true so that the rows expecting false show the call clears it, even for
  // mode 7, which leaves the head and direction alone.
  bool finished = true, wrapped = false;
  Sequence_ApplyLoopMode(s, &head, &direction, &finished, &wrapped);
  EXPECT_FLOAT_EQ(head, c.wantHead) << c.what;
  EXPECT_EQ(direction, c.wantDirection) << c.what;
  EXPECT_EQ(finished, c.finished) << c.what;
  EXPECT_EQ(wrapped, c.wrapped) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceLoopMode, testing::ValuesIn(kLoopCases));

// With a null sequence the call returns before clearing finished, unlike the call with an unknown
// mode in the table above.
TEST(SequenceLoopModeEdges, ANullSequenceOrANaNHeadChangesNothing) {
  float head = 4.0f, direction = 1.0f;
  bool finished = true, wrapped = false;
  Sequence_ApplyLoopMode(nullptr, &head, &direction, &finished, &wrapped);
  EXPECT_EQ(head, 4.0f);
  EXPECT_TRUE(finished);
  CSequence* s = SequenceManager_NewSequence();
  s->length = 10;
  // Comparisons with NaN are false, so no bound counts as reached. The head is tested with isnan
  // because NaN is not equal even to itself.
  for (int32_t mode : {0, 1, 2}) {
    s->loopmode = mode;
    head = NAN;
    wrapped = false;
    Sequence_ApplyLoopMode(s, &head, &direction, &finished, &wrapped);
    EXPECT_TRUE(std::isnan(head));
    EXPECT_FALSE(wrapped);
  }
  // A plain TEST has no fixture to tear down, so the sequence table is emptied here before the
  // next test numbers its sequences.
  Sequences_Shutdown();
}

// --- playing elements of a room ------------------------------------------------------------------

class SequencePlay : public testing::Test {
 protected:
  void SetUp() override {
    Sequences_Shutdown();
    Layer_InstallSequenceHooks();
    Layer_ResetIds();
    savedClock = g_GameClock;
    // At 60 frames a second a sequence of speed 30 moves its head by 30 / 60 = 0.5 per update, the
    // step most numbers below rest on. The clock is global, hence the saved copy that TearDown
    // puts back.
    GameClock_SetFps(&g_GameClock, 60.0);
  }
  void TearDown() override {
    // The room goes first because its elements refer to their instances by index in the sequence
    // manager, which is emptied further down.
    room.Clear();
    g_GameClock = savedClock;
    SpriteTable_Clear();
    Sequences_Shutdown();
    SequencePath_Reset();
    SequenceEvents_ClearMessages();
    SequenceEvents_ClearSprite();
  }
  // A new element of the sequence on layer "Sequence", set up as entering the room would.
  CLayerSequenceElement* Place(int32_t sequence) {
    // The layer is made at the first call and shared by later ones, so it is null until a test has
    // placed an element.
    if (!layer) layer = Layer_Create(&room, 0, "Sequence");
    auto* e = Layer_AllocElement<CLayerSequenceElement>();
    e->sequence = sequence;
    Layer_AddElement(&room, layer, e, true);
    return e;
  }
  CSequenceInstance* InstanceOf(const CLayerSequenceElement* e) { return SequenceManager_GetInstance(e->instanceIndex); }

  CRoom room;
  CLayer* layer = nullptr;
  GameClock savedClock;
};

TEST_F(SequencePlay, AnElementGetsAnInstanceWhoseHeadStepsAndStopsAtTheEnd) {
  LoadedGame game(Build(".sequence a length=10 speed=30\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CLayerSequenceElement* e = Place(0);
  CSequenceInstance* i = InstanceOf(e);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(room.sequenceElementCount, 1);
  EXPECT_EQ(i->sequence, 0);
  std::vector<float> heads;
  // Twenty steps of 0.5 reach 10 at heads[19]. The two further frames show that a finished
  // instance is left alone: otherwise the previous position would catch up with the head and no
  // longer be 9.5.
  for (int32_t frame = 0; frame < 22; ++frame) {
    Layer_UpdateSequences(&room);
    heads.push_back(i->headPosition);
  }
  EXPECT_FLOAT_EQ(heads[0], 0.5f);  // the first update steps too
  EXPECT_FLOAT_EQ(heads[19], 10.0f);
  EXPECT_TRUE(i->finished);
  EXPECT_FLOAT_EQ(i->headPosition, 10.0f);
  EXPECT_FLOAT_EQ(i->prevHeadPosition, 9.5f) << "a finished instance is skipped";
  EXPECT_TRUE(i->wrapped) << "a finished instance is skipped, so its wrapped flag stays from the frame it ended";

  // Removing the element frees its instance and drops it from the room's list.
  Layer_RemoveElementById(&room, e->id, false, false);
  // The instance is gone at this point, so i must not be used after the removal.
  EXPECT_EQ(room.sequenceElementCount, 0);
  EXPECT_EQ(g_SequenceManager.instanceCount, 0);
}

TEST_F(SequencePlay, APausedElementMovedByScriptUpdatesOnceWithoutMovingItsHead) {
  LoadedGame game(Build(".sequence a length=10 speed=30 loop=1\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CLayerSequenceElement* e = Place(0);
  CSequenceInstance* i = InstanceOf(e);
  Layer_UpdateSequences(&room);
  SequenceInstance_Pause(i);
  Layer_UpdateSequences(&room);
  EXPECT_FLOAT_EQ(i->headPosition, 0.5f);
  EXPECT_FLOAT_EQ(i->prevHeadPosition, 0.0f) << "a paused instance is skipped";
  // A marker that no update of this head would leave behind: if it turns into the head position,
  // the update ran although the head stood still.
  i->prevHeadPosition = -1.0f;
  e->x = 40.0f;
  // The position bit is what gets a paused element updated. The update clears it again, so one
  // move causes one update.
  e->overrides = 1u << TRACK_PARAM_POSITION;
  Layer_UpdateSequences(&room);
  EXPECT_FLOAT_EQ(i->headPosition, 0.5f);
  EXPECT_FLOAT_EQ(i->prevHeadPosition, 0.5f) << "the moved element was updated";
  EXPECT_EQ(e->overrides, 0u);
  SequenceInstance_Resume(i);
  Layer_UpdateSequences(&room);
  EXPECT_FLOAT_EQ(i->headPosition, 1.0f);
}

TEST_F(SequencePlay, AGraphicTracksOriginStaysTheSpritesWhileItsHeadStandsStill) {
  LoadedGame game(Build(".sequence a length=10 speed=30\n.track GraphicTrack g\n.keyframe 0 length=10 sprite=0\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  // The keyframe names sprite 0, which the game text does not define, so the sprite has to exist
  // before the first update reads its origin.
  CSprite* sprite = SpriteTable_Define(0, "spr");
  sprite->originX = 2;
  sprite->originY = 3;
  CLayerSequenceElement* e = Place(0);
  CSequenceInstance* i = InstanceOf(e);
  Layer_UpdateSequences(&room);
  // The pointer is taken once and read again after three more updates, so the test also relies on
  // those updates keeping the node.
  TrackEvalNode* node = i->activeTracks;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->id.spriteIndex, 0);
  SequenceInstance_Pause(i);
  for (int32_t frame = 0; frame < 3; ++frame) {
    e->overrides = 1u << TRACK_PARAM_POSITION;  // moved by script: updated, head unmoved
    Layer_UpdateSequences(&room);
  }
  // The origin must be set afresh and not added to itself: added on each of the four updates, it
  // would have grown to 8 and 12.
  EXPECT_EQ(node->xorigin, 2.0f);
  EXPECT_EQ(node->yorigin, 3.0f);
}

TEST_F(SequencePlay, AnUnmovedElementAtTheOriginUsesTheIdentity) {
  LoadedGame game(Build(".sequence a length=10\n.sequence b length=10 origin=3,4\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CLayerSequenceElement* e = Place(0);
  Matrix44 m;
  Sequence_ElementMatrix(SequenceManager_GetSequence(0), SequenceElement_View(e), &m);
  // Compared exactly, without tolerance: an element with no offset must get the identity itself
  // and not a product close to it.
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(m.m[k], kIdentityMatrix.m[k]);
  layer->x = 10.0f;
  e->x = 5.0f;
  // The matrix follows the sequence passed in, so the element placed for sequence 0 can be used
  // with the origin of sequence 1. Vertically there is just that origin, which gives -4.
  Sequence_ElementMatrix(SequenceManager_GetSequence(1), SequenceElement_View(e), &m);
  EXPECT_FLOAT_EQ(m.m[12], 12.0f);  // -3 origin + 5 + 10 layer offset
  EXPECT_FLOAT_EQ(m.m[13], -4.0f);
}

TEST_F(SequencePlay, AWrapListsTheEndStretchFirst) {
  LoadedGame game(Build(".sequence a length=10 speed=30 loop=1\n"
                        ".keyframe 0.25 message=start\n"
                        ".keyframe 5 message=middle\n"
                        ".keyframe 9.75 message=end\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CSequenceInstance* i = InstanceOf(Place(0));
  // The fields are set by hand to the state after a wrap. The head covered 9.5 to 10 and then 0 to
  // 0.5, so the key at 9.75 comes before the one at 0.25, and the key at 5 lies in neither
  // stretch.
  i->prevHeadPosition = 9.5f;
  i->headPosition = 0.5f;
  i->wrapped = true;
  SequenceEvents_ClearMessages();
  // The 7 is an id picked by the test; it comes back in each gathered entry to tell whose message
  // it is.
  SequenceInstance_GatherMessages(i, SequenceManager_GetSequence(0), 7, 60.0);
  std::vector<std::string> texts;
  for (int32_t n = 0; n < SequenceEvents_MessageCount(); ++n) {
    const MessageEntry& m = SequenceEvents_Messages()[n];
    EXPECT_EQ(m.id, 7);
    texts.push_back(Keyframe_FirstKey(m.keyframe)->events[0]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"end", "start"}));
}

TEST_F(SequencePlay, ASpriteSequenceAtSpeed0GathersNothing) {
  LoadedGame game(Build(".sequence a length=10 speed=0\n.keyframe 1 message=m\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  SequenceEvents_ClearSprite();
  // The stretch from 0 to 5 contains the key at 1, yet nothing is gathered at speed 0. The second
  // call covers the same stretch with a speed of 30 and 1 as its fourth argument, and finds the
  // key.
  Sequence_GatherEventKeys(SequenceManager_GetSequence(0), 1, 60.0, 0.0f, 1.0f, 0.0f, 5.0f);
  EXPECT_EQ(SequenceEvents_SpriteCount(), 0);
  SequenceManager_GetSequence(0)->playbackSpeed = 30.0f;
  Sequence_GatherEventKeys(SequenceManager_GetSequence(0), 1, 60.0, 1.0f, 1.0f, 0.0f, 5.0f);
  EXPECT_EQ(SequenceEvents_SpriteCount(), 1);
}

TEST_F(SequencePlay, SequencesThatContainThemselvesPlayAndListTheirObjects) {
  // a holds itself and b; b holds a. Each has an instance track of its own object.
  LoadedGame game(Build(".sequence a length=10 speed=30 loop=1\n"
                        ".track SequenceTrack self\n"
                        ".keyframe 0 length=10 sequence=0\n"
                        ".track SequenceTrack other\n"
                        ".keyframe 0 length=10 sequence=1\n"
                        ".track InstanceTrack mine\n"
                        ".keyframe 0 length=10 object=3\n"
                        ".sequence b length=10 speed=30 loop=1\n"
                        ".track SequenceTrack back\n"
                        ".keyframe 0 length=10 sequence=0\n"
                        ".track InstanceTrack theirs\n"
                        ".keyframe 0 length=10 object=4\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  int32_t count = 0;
  int32_t* objects = Sequence_CollectObjects(SequenceManager_GetSequence(0), &count);
  // Objects 3 and 4 are each listed once although the sequences contain each other, so the search
  // must stop at sequences it has already visited. Their order is left open, which is why the sum
  // 7 is compared.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(objects[0] + objects[1], 7);
  // The caller owns the returned array and frees it through the memory manager that allocated it.
  MemoryManager::Free(objects);

  CLayerSequenceElement* e = Place(0);
  CSequenceInstance* i = InstanceOf(e);
  for (int32_t frame = 0; frame < 3; ++frame) Layer_UpdateSequences(&room);
  // The path holds the sequences being played while nested ones are updated; it must be empty
  // again after a frame, or a later update would take them for still playing.
  EXPECT_EQ(SequencePath_Count(), 0);
  // b is played inside a (its node names it); a inside b counts as absent.
  int32_t nestedPlays = 0;
  for (TrackEvalNode* n = i->activeTracks; n; n = n->nextSibling)
    if (n->track->type == TRACK_TYPE_SEQUENCE && n->sequenceID == 1) {
      ++nestedPlays;
      // This is an assertion because the loop below would pass without checking anything if b had
      // no child nodes.
      ASSERT_NE(n->firstChild, nullptr);
      for (TrackEvalNode* c = n->firstChild; c; c = c->nextSibling)
        if (c->track->type == TRACK_TYPE_SEQUENCE) {
          EXPECT_EQ(c->sequenceID, -1);
        }
    }
  // Guards the checks inside the loop: had no node named sequence 1, they would have been skipped
  // unnoticed.
  EXPECT_EQ(nestedPlays, 1);
}

TEST_F(SequencePlay, ANestedSequencePlayedBackwardsIsShownInTheFrameThatCrossesTwoKeyframes) {
  LoadedGame game(Build(".sequence outer length=20 speed=5 speedtype=1 loop=1\n"
                        ".track SequenceTrack inner\n"
                        ".keyframe 0 length=8 sequence=1\n"
                        ".keyframe 8 length=12 sequence=1\n"
                        ".sequence inner length=20\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CLayerSequenceElement* e = Place(0);
  CSequenceInstance* i = InstanceOf(e);
  // The keyframes cover 0 to 8 and 8 to 20. With this speed type the speed is the step itself, so
  // one frame moves 5 units back, from 12 in the second keyframe to 7 in the first.
  i->headPosition = 12.0f;
  i->headDirection = -1.0f;  // one frame steps 12 -> 7, from the second keyframe into the first
  Layer_UpdateSequences(&room);
  // An assertion, since the check of the shown keyframe means nothing unless the head really
  // crossed 8 in this frame.
  ASSERT_FLOAT_EQ(i->headPosition, 7.0f);
  ASSERT_NE(i->activeTracks, nullptr);
  EXPECT_EQ(i->activeTracks->sequenceID, 1) << "the keyframe at 0 holds head 7 and is shown";
}

}  // namespace

}  // namespace sequence_update_test
