// The SEQN chunk from builder-made files: a sequence's tree (header, event keys, tracks,
// sub-tracks, keys, curves, event functions, links), preparation binding event methods,
// rooms' sequence lists, and malformed chunks failing the load with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "runner/game_file_support.h"
#include "runner/room.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"

namespace {

using game_file_test::ChunkBody;
using game_file_test::LoadedGame;
using game_file_test::SetWord;
using game_file_test::Word;

std::vector<uint8_t> Build(const std::string& body) {
  const std::string source = ".game name=s format=2\n" + body;
  gamebuild::Output out;
  std::string error;
  EXPECT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  return out.game;
}

class SequenceLoad : public testing::Test {
 protected:
  void SetUp() override {
    Sequences_Shutdown();
    Layer_InstallSequenceHooks();
  }
  void TearDown() override {
    SpriteTable_Clear();
    Sequences_Shutdown();
  }
};

const char* const kWalk = R"(.script scr_hit args=0
    push.i 0
    conv.i.v
    ret.v
.curve ac_ramp points=0,0,1,1
.sequence seq_walk loop=1 speed=12 speedtype=1 length=10 origin=3,-4 volume=0.5 events=6:scr_hit,-1:scr_hit,3:nothing,4:
.keyframe 9.9999 message=a,b
.keyframe 9.999 message=c length=5
.keyframe 10.00001 message=d
.keyframe 4 moment=scr_hit
.keyframe 6 moment=nothing
.track SpriteFramesTrack third
.keyframe 0 length=10 image=2
.track SpriteFramesTrack second prefix=xy link=5
.keyframe 0 length=4 image=9
.track GroupTrack first
.track RealTrack position level=1 param=14 interp=0 curves=ac_ramp
.keyframe 0 value=1
.keyframe 0 channel=1 value=2 embed=ac_ramp
.keyframe 5 value=3 curve=0
.track ColourTrack image_angle level=1 param=20
.track ClipMaskTrack clip
.room r sequences=0
)";

std::vector<std::string> Names(CSequenceBaseTrack* first) {
  std::vector<std::string> names;
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) names.push_back(t->name ? t->name : "");
  return names;
}

TEST_F(SequenceLoad, ASmallSequenceLoadsIntoItsTree) {
  LoadedGame game(Build(kWalk));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  ASSERT_EQ(g_SequenceManager.sequenceCount, 1);
  CSequence* s = SequenceManager_GetSequence(0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "seq_walk");
  EXPECT_EQ(s->index, 0);
  EXPECT_TRUE(s->createdInIDE);
  EXPECT_EQ(s->loopmode, 1);
  EXPECT_EQ(s->playbackSpeed, 12.0f);
  EXPECT_EQ(s->playbackSpeedType, 1);
  EXPECT_EQ(s->length, 10.0f);
  EXPECT_EQ(s->xorigin, 3.0f);
  EXPECT_EQ(s->yorigin, -4.0f);
  EXPECT_EQ(s->volume, 0.5f);
  EXPECT_EQ(Sequence_FindIndex("seq_walk"), 0);

  // 9.9999 snaps to the end; 9.999 and 10.00001 stay; every message keyframe has length 0.
  auto* messages = s->messageEventKeyframes;
  ASSERT_EQ(messages->keyframeCount, 3);
  const float frames[] = {9.999f, 10.0f, 10.00001f};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages->keyframes[i]->frame, frames[i]);
    EXPECT_EQ(messages->keyframes[i]->length, 0.0f);
  }
  CMessageEventKey* ab = *messages->keyframes[1]->channels->FindValue(0);
  ASSERT_EQ(ab->eventCount, 2);
  EXPECT_STREQ(ab->events[1], "b");

  // Written last to first (so the file holds clip, first, second, third), the tracks list in
  // source order and the first read is the last; sub-tracks likewise; ids count constructions
  // in file order, a track before its sub-tracks.
  EXPECT_EQ(Names(s->tracks), (std::vector<std::string>{"third", "second", "first", "clip"}));
  EXPECT_STREQ(s->lastTrack->name, "clip");
  CSequenceBaseTrack* third = s->tracks;
  CSequenceBaseTrack* second = third->nextSibling;
  CSequenceBaseTrack* first = second->nextSibling;
  CSequenceBaseTrack* clip = first->nextSibling;
  EXPECT_EQ(Names(first->firstSubTrack), (std::vector<std::string>{"position", "image_angle"}));
  EXPECT_EQ(clip->id, 0);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->firstSubTrack->nextSibling->id, 2);
  EXPECT_EQ(first->firstSubTrack->id, 3);
  EXPECT_EQ(second->id, 4);
  EXPECT_EQ(third->id, 5);

  // Any two characters before a class name; a clip mask has no mask or subject.
  EXPECT_EQ(second->type, (uint32_t)TRACK_TYPE_SPRITE_FRAMES);
  EXPECT_EQ(clip->type, (uint32_t)TRACK_TYPE_CLIPMASK);
  EXPECT_EQ(static_cast<CSequenceClipMaskTrack*>(clip)->mask, nullptr);
  EXPECT_EQ(static_cast<CSequenceClipMaskTrack*>(clip)->subject, nullptr);

  // The link named a track made after it: its keys stayed its own, the link resolves now.
  EXPECT_EQ(static_cast<CSequenceSpriteFramesTrack*>(second)->store->keyframeCount, 1);
  EXPECT_EQ(Track_ResolveLink(second), third);
  EXPECT_FLOAT_EQ(SpriteFramesTrack_EvalFrame(second, 5), 2.5f);

  // The data's parameter id stays whatever the name says; the keys and curves.
  auto* position = static_cast<CSequenceRealTrack*>(first->firstSubTrack);
  CSequenceBaseTrack* blend = position->nextSibling;
  EXPECT_EQ(blend->subType, 20);
  EXPECT_EQ(Track_ParameterIdFromName(blend->name), 19);
  EXPECT_EQ(position->subType, 14);
  EXPECT_EQ(position->interpolation, 0);
  ASSERT_EQ(position->curveCount, 1);
  EXPECT_EQ(position->curves[0]->index, 1);  // after the ACRV chunk's curve
  EXPECT_EQ(AnimCurveTable_Get(1), position->curves[0]);
  ASSERT_EQ(position->store->keyframeCount, 2);
  const auto* k0 = position->store->keyframes[0];
  ASSERT_EQ(k0->channels->Count(), 2);
  CRealTrackKey* x = *k0->channels->FindValue(0);
  CRealTrackKey* y = *k0->channels->FindValue(1);
  EXPECT_EQ(x->value, 1.0f);
  EXPECT_EQ(x->curveEmbedded, 0);
  EXPECT_EQ(x->embeddedCurve, nullptr);
  EXPECT_EQ(y->value, 2.0f);
  ASSERT_NE(y->embeddedCurve, nullptr);
  EXPECT_EQ(y->embeddedCurve->index, -1);  // a key's curve is in no table
  EXPECT_EQ(y->embeddedCurve->channels[0]->pointCount, 2);
  EXPECT_EQ((*position->store->keyframes[1]->channels->FindValue(0))->curveIndex, 0);

  // Event functions: only a resolvable name with an index is put in; every named one counts.
  EXPECT_EQ(s->eventFunctions->Count(), 1);
  EXPECT_EQ(s->eventFunctionCount, 3);
  ASSERT_NE(s->eventFunctions->FindValue(6), nullptr);

  // The room lists the sequence on a layer of its own.
  CLayer* layer = Layer_FindByName(Room_GetTemplate(0), "Sequence");
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->elements.first, nullptr);
  auto* element = static_cast<CLayerSequenceElement*>(layer->elements.first);
  EXPECT_EQ(element->kind, LAYER_ELEMENT_SEQUENCE);
  EXPECT_EQ(element->sequence, 0);
  EXPECT_EQ(element->instanceIndex, -1);
  EXPECT_FALSE(element->initialised);
}

// Another game's load starts the ids from 0 again, so that its links name its own tracks.
TEST_F(SequenceLoad, AnotherLoadCountsTrackIdsAfresh) {
  for (int32_t load = 0; load < 2; ++load) {
    LoadedGame game(Build(kWalk));
    ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
    ASSERT_EQ(g_SequenceManager.sequenceCount, 1);
    CSequenceBaseTrack* third = SequenceManager_GetSequence(0)->tracks;
    CSequenceBaseTrack* second = third->nextSibling;
    EXPECT_EQ(second->id, 4);
    EXPECT_EQ(Track_ResolveLink(second), third);
  }
}

bool IsMethod(KXObjectBase* object, const char* member) {
  RValue* v = KXObjectBase_FindProperty(object, member);
  return v && RValue_Kind(v) == VALUE_OBJECT && v->obj;
}

TEST_F(SequenceLoad, PreparationBindsEventMethodsAndMoments) {
  LoadedGame game(Build(kWalk));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CSequence* s = SequenceManager_GetSequence(0);
  EXPECT_FALSE(IsMethod(s, "event_async_system"));
  ASSERT_TRUE(Sequences_Prepare());
  EXPECT_TRUE(IsMethod(s, "event_async_system"));
  for (const char* unbound : {"event_create", "event_step", "event_broadcast_message"}) {
    RValue* v = KXObjectBase_FindProperty(s, unbound);
    ASSERT_NE(v, nullptr) << unbound;
    EXPECT_EQ(RValue_Kind(v), VALUE_REAL) << unbound;
  }
  auto* moments = s->momentKeyframes;
  ASSERT_EQ(moments->keyframeCount, 2);
  CMomentEventKey* hit = *moments->keyframes[0]->channels->FindValue(0);
  CMomentEventKey* nothing = *moments->keyframes[1]->channels->FindValue(0);
  EXPECT_TRUE(IsMethod(hit, "event"));
  EXPECT_FALSE(IsMethod(nothing, "event"));  // no function: no method
  EXPECT_EQ(hit->eventName, nullptr);
  EXPECT_EQ(nothing->eventName, nullptr);
}

TEST_F(SequenceLoad, RoomsListTheSequencesThatExist) {
  LoadedGame game(Build(".sequence a\n.sequence b\n.sequence c\n.room r sequences=0,5,-1,2\n"));
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  CRoom* room = Room_GetTemplate(0);
  auto count = [](const CLayer* layer) {
    int32_t n = 0;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) ++n;
    return n;
  };
  CLayer* loaded = Layer_FindByName(room, "Sequence");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(count(loaded), 2);
  EXPECT_EQ(loaded->depth, 0);

  // A removed sequence is skipped (and, as the live count fell to 2, so is index 2); the layer
  // is made even when no index is valid; a count below 1 or no room makes nothing.
  auto sequenceLayers = [&](int32_t* elements) {
    int32_t layers = 0;
    *elements = 0;
    for (CLayer* l = room->firstLayer; l; l = l->next)
      if (l->name && std::string(l->name) == "Sequence") ++layers, *elements += count(l);
    return layers;
  };
  SequenceManager_RemoveSequence(SequenceManager_GetSequence(1));
  const int32_t list[] = {3, 0, 1, 2};
  const int32_t none[] = {2, 1, 7};
  const int32_t empty[] = {0};
  const struct {
    const int32_t* words;
    CRoom* room;
    int32_t layers, elements;
  } rows[] = {{list, room, 2, 3}, {none, room, 3, 3}, {empty, room, 3, 3}, {list, nullptr, 3, 3}};
  for (const auto& row : rows) {
    Room_AddSequenceList(row.room, reinterpret_cast<const uint8_t*>(row.words));
    int32_t elements;
    EXPECT_EQ(sequenceLayers(&elements), row.layers);
    EXPECT_EQ(elements, row.elements);
  }
}

// Malformed chunks fail the load with a message; the words are patched into a good file.
TEST_F(SequenceLoad, MalformedChunksFailTheLoadWithAMessage) {
  const std::string good = ".curve ac points=0,0,1,1\n.sequence a length=4\n.track RealTrack r\n.keyframe 0 value=1\n.room r\n";
  struct Case {
    const char* what;
    const char* chunk;
    uint32_t word;  // the offset in the first entry of the chunk
    uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"track count", "SEQN", 36, 0x7FFFFFFF, "runs past its chunk"},
      {"message count", "SEQN", 32, 0x10000000, "runs past its chunk"},
      {"name offset", "SEQN", 0, 0xFFFFFFF0, ""},
      {"class text offset", "SEQN", 40, 0xFFFFFF00, ""},
      {"curve point count", "ACRV", 24, 0x00100000, "runs past its chunk"},
      {"curve channel count", "ACRV", 8, 0x7FFFFFFF, "runs past its chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = Build(good);
    const uint32_t body = ChunkBody(image, c.chunk);
    const uint32_t entry = Word(image, body + 8);
    SetWord(&image, entry + c.word, c.value);
    LoadedGame game(image);
    EXPECT_FALSE(game.Loaded());
    EXPECT_NE(std::string(GameFile_LastError()), "");
    EXPECT_NE(std::string(GameFile_LastError()).find(c.message), std::string::npos) << GameFile_LastError();
    Sequences_Shutdown();
  }
  {
    LoadedGame game(Build(".sequence a\n.track NoSuchTrack t\n.room r\n"));
    EXPECT_FALSE(game.Loaded());
    EXPECT_NE(std::string(GameFile_LastError()).find("names no track class"), std::string::npos);
  }
  Sequences_Shutdown();
  std::vector<uint8_t> image = Build(good);
  SetWord(&image, ChunkBody(image, "SEQN") + 8, 4);  // an entry outside the chunk
  LoadedGame game(image);
  EXPECT_FALSE(game.Loaded());
  EXPECT_NE(std::string(GameFile_LastError()).find("outside chunk SEQN"), std::string::npos);
}

}  // namespace
