// Track keys: kinds, class texts and defaults of the eleven classes, the curve link of real
// and colour keys, the moment key's "event", and owned texts released with their key.
#include <gtest/gtest.h>

#include <functional>

#include "sequence/anim_curve.h"
#include "sequence/track_key.h"
#include "sequence_test_support.h"
#include "value/rvalue.h"

namespace {

using TrackKeyTest = SequenceObjectTest;

// Keys are made straight with new, without a track or store around them, and read back through
// their fields. The table of factories lets one loop build two keys of each class and compare
// them; the other tests take single keys and look at defaults, at the choice Curve() makes, and at
// text ownership. The fixture supplies the curve table and the object table they share. The last
// test depends on its keys being reachable from nowhere, so that Full() collects them.
struct KeyClassCase {
  std::function<CTrackKeyBase*()> make;
  const char* className;
  const char* prototypeName;
};

// Two keys are made of each class because one alone could not show that the prototype is shared
// instead of being built anew per key.
TEST_F(TrackKeyTest, EveryClassHasItsKindAndClassTexts) {
  const KeyClassCase cases[] = {
      {[] { return new CGraphicTrackKey(); }, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype"},
      {[] { return new CInstanceTrackKey(); }, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype"},
      {[] { return new CSequenceTrackKey(); }, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype"},
      {[] { return new CAudioTrackKey(); }, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype"},
      {[] { return new CSpriteFramesTrackKey(); }, "SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype"},
      {[] { return new CBoolTrackKey(); }, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype"},
      {[] { return new CStringTrackKey(); }, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype"},
      {[] { return new CColorTrackKey(); }, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype"},
      {[] { return new CRealTrackKey(); }, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype"},
      {[] { return new CMessageEventKey(); }, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype"},
      {[] { return new CMomentEventKey(); }, "SequenceKeyframeData", "SequenceKeyframeDataPrototype"},
  };
  for (const KeyClassCase& c : cases) {
    CTrackKeyBase* key = c.make();
    CTrackKeyBase* twin = c.make();
    EXPECT_EQ(key->m_objectKind, 16) << c.className;
    EXPECT_EQ(key->channel, -1) << c.className;
    EXPECT_STREQ(key->m_className, c.className);
    // An assertion, since the next line reads through the prototype and would crash on null.
    ASSERT_NE(key->m_prototype, nullptr) << c.className;
    EXPECT_STREQ(key->m_prototype->m_className, c.prototypeName);
    EXPECT_EQ(twin->m_prototype, key->m_prototype) << c.className;
  }
}

// An index that names nothing starts at -1, because 0 is a real slot; imageIndex starts at 0, the
// first image.
TEST_F(TrackKeyTest, NewKeysHoldTheirDefaults) {
  EXPECT_EQ((new CGraphicTrackKey())->spriteIndex, -1);
  EXPECT_EQ((new CInstanceTrackKey())->objectIndex, -1);
  EXPECT_EQ((new CSequenceTrackKey())->sequence, -1);
  auto* audio = new CAudioTrackKey();
  EXPECT_EQ(audio->soundIndex, -1);
  EXPECT_EQ(audio->emitterIndex, -1);
  EXPECT_EQ(audio->playbackMode, 0);
  EXPECT_EQ((new CSpriteFramesTrackKey())->imageIndex, 0);
  EXPECT_FALSE((new CBoolTrackKey())->value);
  EXPECT_EQ((new CStringTrackKey())->value, nullptr);
  auto* colour = new CColorTrackKey();
  // All four bytes are 255, so every channel starts full.
  EXPECT_EQ(colour->colour, 0xFFFFFFFFu);
  EXPECT_EQ(colour->Curve(), nullptr);
  auto* real = new CRealTrackKey();
  EXPECT_EQ(real->value, 0.0f);
  EXPECT_EQ(real->curveIndex, -1);
  EXPECT_EQ(real->Curve(), nullptr);
  auto* message = new CMessageEventKey();
  EXPECT_EQ(message->eventCount, 0);
  EXPECT_EQ(message->events, nullptr);
  auto* moment = new CMomentEventKey();
  // The event is looked up as a property by name, and its kind is checked before the number is
  // read.
  RValue* event = KXObjectBase_FindProperty(moment, "event");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(RValue_Kind(event), VALUE_REAL);
  EXPECT_EQ(event->real, -1.0);
}

// Curve() gives the embedded curve only if the flag is set and a curve is there; otherwise it
// looks curveIndex up in the table, and an index without an entry gives null.
TEST_F(TrackKeyTest, TheCurveLinkFallsBackToTheTable) {
  auto* linked = new CAnimCurve();
  const int32_t index = AnimCurveTable_Add(linked);
  auto* embedded = new CAnimCurve();
  auto* key = new CRealTrackKey();
  key->curveIndex = index;
  EXPECT_EQ(key->Curve(), linked);
  key->curveEmbedded = 1;  // set, but no curve read
  EXPECT_EQ(key->Curve(), linked);
  CurveTrackKey_SetEmbeddedCurve(key, embedded);
  EXPECT_EQ(key->Curve(), embedded);
  // The embedded curve is still attached here; clearing the flag alone turns the key back to the
  // table.
  key->curveEmbedded = 0;
  EXPECT_EQ(key->Curve(), linked);
  key->curveIndex = 5;  // outside the table
  EXPECT_EQ(key->Curve(), nullptr);
}

// Texts are the key's own copies: replaced ones and the key's last ones are released (the
// sanitizer build reports any that is not).
TEST_F(TrackKeyTest, OwnedTextsGoWithTheKey) {
  auto* message = new CMessageEventKey();
  const char* first[] = {"one", "two"};
  // Two texts are set first and three afterwards, so the replacement has to release the old list
  // and also change its length.
  MessageEventKey_SetEvents(message, first, 2);
  char source[] = "three";
  const char* texts[] = {"alpha", "beta", source};
  MessageEventKey_SetEvents(message, texts, 3);
  // The source changes after the call: a key that had kept the pointer would now read "Xhree".
  source[0] = 'X';
  ASSERT_EQ(message->eventCount, 3);
  EXPECT_STREQ(message->events[2], "three");
  auto* text = new CStringTrackKey();
  TrackKey_SetText(&text->value, "old");
  TrackKey_SetText(&text->value, "new");
  EXPECT_STREQ(text->value, "new");
  auto* moment = new CMomentEventKey();
  TrackKey_SetText(&moment->eventName, "on_moment");
  // Counted after the three keys exist. A drop of exactly three also shows that the collection
  // took nothing else, such as the prototypes the keys used.
  const int32_t live = ObjectTable_LiveCount();
  Full();
  EXPECT_EQ(ObjectTable_LiveCount(), live - 3);  // nothing held them
}

}  // namespace
