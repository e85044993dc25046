// Audio tracks of a playing sequence over the real audio layer and a test mixer device: the
// sound plays on the binding's own emitter at the track's world position with the gain of node,
// instance and sequence; a paused instance moved by script stops its voice; an invisible track
// starts nothing.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/emitter.h"
#include "audio/voice.h"
#include "layer/layer.h"
#include "layer/layer_sequence_update.h"
#include "platform/clock.h"
#include "runner/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_update.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/object.h"

namespace {

class SequenceAudio : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    uint32_t wav = image.Entry(Wav16(std::vector<int16_t>(4800, 1000)));
    Load({image.Sound("snd_hum", 0, 1.0f, 0, 0)}, {wav});
    savedClock = g_GameClock;
    GameClock_SetFps(&g_GameClock, 60.0);
    sequence = SequenceManager_NewSequence();
    sequence->length = 10.0f;
    sequence->playbackSpeed = 1.0f;
    sequence->playbackSpeedType = 1;
    sequence->volume = 0.5f;
    track = static_cast<CSequenceAudioTrack*>(Track_New(TRACK_TYPE_AUDIO));
    auto* map = new KeyChannelMap<CAudioTrackKey*>(kKeyChannelMapCapacity);
    key = new CAudioTrackKey();
    key->channel = 0;
    key->soundIndex = 0;
    key->playbackMode = 1;  // once
    map->Insert(0, key);
    track->store->AddKeyframe(false, false, map, 0.0f, 10.0f);
    Sequence_InsertTrack(sequence, track);
  }
  void TearDown() override {
    room.Clear();
    Sequences_Shutdown();
    SequencePath_Reset();
    ObjectTable_FreeAll();
    g_GameClock = savedClock;
    AudioTest::TearDown();
  }
  CSequenceInstance* Play() {
    CLayer* layer = Layer_Create(&room, 0, "Sequence");
    element = Layer_AllocElement<CLayerSequenceElement>();
    element->sequence = sequence->index;
    element->x = 30.0f;
    element->y = 40.0f;
    Layer_AddElement(&room, layer, element, true);
    return SequenceManager_GetInstance(element->instanceIndex);
  }

  CRoom room;
  GameClock savedClock;
  CSequence* sequence = nullptr;
  CSequenceAudioTrack* track = nullptr;
  CAudioTrackKey* key = nullptr;  // the track's one key
  CLayerSequenceElement* element = nullptr;
};

TEST_F(SequenceAudio, TheSoundPlaysOnItsOwnEmitterAtTheTracksPlaceWithTheCombinedGain) {
  CSequenceInstance* instance = Play();
  instance->volume = 0.5f;
  Layer_UpdateSequences(&room);
  TrackEvalNode* node = instance->activeTracks;
  ASSERT_NE(node, nullptr);
  const int32_t emitter = node->id.emitterIndex;
  ASSERT_GE(emitter, 0);
  ASSERT_GT(node->soundIndex, kVoiceIdBase);
  CAudioVoice* voice = Audio_FindVoice(node->soundIndex);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->emitter, g_Audio.emitters[emitter]);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(emitter), 0.25f);  // node 1 x instance 0.5 x sequence 0.5
  EXPECT_FLOAT_EQ(g_Audio.emitters[emitter]->position[0], 30.0f);
  EXPECT_FLOAT_EQ(g_Audio.emitters[emitter]->position[1], 40.0f);
  const int32_t first = node->soundIndex;
  Layer_UpdateSequences(&room);
  EXPECT_EQ(node->soundIndex, first) << "a voice playing on in the same direction is kept";

  // Paused and then moved by script: one update, no active key, the voice stops.
  SequenceInstance_Pause(instance);
  EXPECT_TRUE(Audio_IsPaused(first));
  element->overrides = 1u << TRACK_PARAM_POSITION;
  Layer_UpdateSequences(&room);
  EXPECT_EQ(node->soundIndex, -1);
  EXPECT_FALSE(Audio_IsPlaying(first));

  // Freeing the instance frees its emitter.
  Layer_RemoveElementById(&room, element->id, false, false);
  EXPECT_FALSE(g_Audio.emitters[emitter] && g_Audio.emitters[emitter]->active);
}

TEST_F(SequenceAudio, ANewVoiceIsMixedAtTheTracksGainAndPlaceBeforeAnyTick) {
  CSequenceInstance* instance = Play();
  Layer_UpdateSequences(&room);  // no audio tick follows: the mixer could take a block now
  TrackEvalNode* node = instance->activeTracks;
  ASSERT_NE(node, nullptr);
  CAudioVoice* voice = Audio_FindVoice(node->soundIndex);
  ASSERT_NE(voice, nullptr);
  const ALuint source = Audio_SourceOf(voice);
  EXPECT_FLOAT_EQ(Record(source)->gain, 0.5f);  // node 1 x instance 1 x sequence 0.5, not the new emitter's 1
  EXPECT_FLOAT_EQ(Record(source)->position[0], 30.0f);
  EXPECT_FLOAT_EQ(Record(source)->position[1], 40.0f);
}

// A key whose voice cannot start (every voice is taken by plays of a higher priority) still
// names its binding's emitter in the node, and leaves that emitter as it was.
TEST_F(SequenceAudio, AKeyThatStartsNoVoiceNamesItsEmitterAndSteersNothing) {
  for (int i = 0; i < 1000 && Audio_PlaySimple(0, 1, 10.0) != -1;) ++i;
  ASSERT_EQ(Audio_PlaySimple(0, 1, 10.0), -1) << "a voice is still free";
  CSequenceInstance* instance = Play();
  instance->volume = 0.5f;
  Layer_UpdateSequences(&room);
  TrackEvalNode* node = instance->activeTracks;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->soundIndex, -1);
  ASSERT_EQ(instance->audioBindings.Count(), 1);
  const int32_t emitter = node->id.emitterIndex;
  ASSERT_GE(emitter, 0);
  EXPECT_TRUE(Audio_EmitterExists(emitter));
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(emitter), 1.0f);
  EXPECT_FLOAT_EQ(g_Audio.emitters[emitter]->position[0], 0.0f);
}

TEST_F(SequenceAudio, AnInvisibleTrackStartsNothing) {
  Track_AddTag(track, new TagInvisible());
  CSequenceInstance* instance = Play();
  Layer_UpdateSequences(&room);
  ASSERT_NE(instance->activeTracks, nullptr);
  EXPECT_EQ(instance->activeTracks->soundIndex, -1);
  EXPECT_EQ(instance->audioBindings.Count(), 1) << "the emitter is made all the same";
}

}  // namespace
