// The sequence family as scripts see it, read and written through variable access: instances,
// evaluation nodes, keyframes and their data, curves, channels and points.
#include "sequence/sequence_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/run.h"
#include "sequence/anim_curve.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "sequence/track_key.h"
#include "sequence_test_support.h"
#include "value/builtin_vars.h"
#include "value/conversions.h"
#include "value/value_test_support.h"
#include "vm/variable_target.h"

namespace {

// Checks what scripts read and write on sequence objects by going through the generic variable
// access with property names. PropertyId turns a name into a builtin's id or, failing that, a
// variable id. Get and Put hand that id to the variable functions, and Number, Numbers and
// ObjectAt reduce the value read to something a test can compare. Put returns the raised text
// followed by the printed text, so an empty string means the write was accepted silently. Objects
// a test creates have to stay reachable from the global object, which is the job of Keep and
// Store.
int32_t PropertyId(const char* name) {
  const int32_t builtin = BuiltinVar_Find(name);
  return builtin >= 0 ? builtin : VariableId_FindOrAdd(nullptr, name);
}

// Reads and writes any object's properties the way a script does.
class SequenceScriptTest : public SequenceObjectTest {
 protected:
  // The caller owns the result and has to release it, as Number, Numbers and ObjectAt do. The
  // value is unset first, so it is defined whatever the read does to it.
  static RValue Get(KXObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v;
    RValue_SetUnset(&v);
    Variable_GetById(object, PropertyId(name), index, &v, false, false);
    return v;
  }
  // Also called inside RaisedMessage to provoke read errors; there the number is dropped and the
  // raised text is what counts.
  static double Number(KXObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v = Get(object, name, index);
    const double d = RValue_AsReal(&v);
    RValue_Release(&v);
    return d;
  }
  // The object a property reads, null for anything else.
  static KXObjectBase* ObjectAt(KXObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX) {
    // The value is released before the pointer is returned, so the pointer is borrowed: something
    // else, such as Keep, has to hold the object.
    RValue v = Get(object, name, index);
    KXObjectBase* o = RValue_Kind(&v) == VALUE_OBJECT ? v.obj : nullptr;
    RValue_Release(&v);
    return o;
  }
  // The elements of an array property as numbers (objects as their kind number).
  static std::vector<double> Numbers(KXObjectBase* object, const char* name) {
    RValue v = Get(object, name);
    std::vector<double> out;
    // Anything but an array falls through to an empty vector, so an empty result alone does not
    // tell an empty array from a missing one.
    if (RValue_Kind(&v) == VALUE_ARRAY && v.arr)
      for (int32_t i = 0; i < v.arr->m_length; ++i) {
        const RValue* e = &v.arr->m_items[i];
        // Two evaluation nodes in an array come out as {18, 18}, which checks the type of the
        // elements but not which objects they are; ObjectAt does that.
        out.push_back(RValue_Kind(e) == VALUE_OBJECT ? e->obj->m_objectKind : RValue_AsReal(e));
      }
    RValue_Release(&v);
    return out;
  }
  // What the write raised and printed.
  static std::string Put(KXObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_NO_INDEX) {
    // The capture has to span the write and be ended right after it, because gtest allows one
    // stdout capture at a time.
    testing::internal::CaptureStdout();
    std::string raised = RaisedMessage([&] { Variable_SetById(object, PropertyId(name), index, &value); });
    std::string printed = testing::internal::GetCapturedStdout();
    // Put consumes its value. Arrays and strings are built inside the call expressions, so this is
    // where their reference is given up and callers must not release them again.
    RValue_Release(&value);
    return raised + printed;
  }
  static RValue Obj(KXObjectBase* object) {
    RValue v;
    SequenceScript_SetObject(v, object);
    return v;
  }
  static RValue Array(std::initializer_list<RValue> items) {
    RValue v;
    RefDynamicArrayOfRValue* array = RefArray_New();
    // The length is set before the loop because the items are then stored straight into m_items,
    // which must already have room for them.
    RefArray_SetLength(array, (int32_t)items.size());
    int32_t i = 0;
    // The list's items are not released afterwards, so a reference that an item brought along,
    // such as a string's, now belongs to the array.
    for (const RValue& item : items) array->m_items[i++] = item;
    RValue_SetArray(&v, array);
    return v;
  }
  // Kept alive across collections by the global object.
  template <typename T>
  T* Keep(T* object) {
    // The running number gives names kept0, kept1 and so on. With a fixed name, a second Keep
    // would overwrite the first entry and drop what held the earlier object.
    Store(GlobalObject, ("kept" + std::to_string(m_Kept++)).c_str(), object);
    return object;
  }
  // Gtest builds a new fixture object for each test, so the numbering restarts at 0 along with the
  // new global object.
  int32_t m_Kept = 0;
};

class SequenceInstanceProperties : public SequenceScriptTest {
 protected:
  // The base set-up has to run first: it empties the sequence tables and starts the world that
  // supplies the global object. The sequence made next therefore gets index 0, and its length of
  // 60 is the upper limit for the head position.
  void SetUp() override {
    SequenceScriptTest::SetUp();
    m_Sequence = SequenceManager_NewSequence();
    m_Sequence->length = 60.0f;
    m_Instance = SequenceInstance_New();
    m_Instance->sequence = m_Sequence->index;
    // This entry in the global object keeps the instance reachable; the fixture's plain pointer
    // does not count as a reference for the collector.
    Store(GlobalObject, "inst", m_Instance);
  }

  double Read(const char* name) { return Number(m_Instance, name); }
  std::string Write(const char* name, RValue value, int32_t index = ARRAY_NO_INDEX) {
    return Put(m_Instance, name, value, index);
  }

  CSequence* m_Sequence = nullptr;
  CSequenceInstance* m_Instance = nullptr;
};

TEST_F(SequenceInstanceProperties, NumbersAreClampedOrKept) {
  struct Case {
    const char* name;
    double written, read;
  };
  // Each row is written and then read back. The head is limited to 0 up to the length, so 1000
  // reads 60 and -3 reads 0. The direction becomes its sign, with 0 counted as backwards: -0.5 and
  // 0 read -1, 3 reads 1. Volume stops at 0 from below, while a speed scale of -2 is kept as it
  // is.
  const Case cases[] = {
      {"headPosition", 1000, 60}, {"headPosition", -3, 0},   {"headPosition", 12.5, 12.5},
      {"headDirection", -0.5, -1}, {"headDirection", 0, -1}, {"headDirection", 3, 1},
      {"volume", -1, 0},           {"volume", 0.5, 0.5},     {"speedScale", -2, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.name, Real(c.written)), "") << c.name << " " << c.written;
    EXPECT_DOUBLE_EQ(Read(c.name), c.read) << c.name << " " << c.written;
  }
  // The table left the head at 12.5. This write shows that the previous position is set along with
  // the head, and to the limited value 60 rather than to 1000.
  Write("headPosition", Real(1000));
  EXPECT_EQ(m_Instance->prevHeadPosition, 60.0f);
  EXPECT_EQ(Write("volume", Real(1), 0), "trying to index a property which is not an array");
  EXPECT_EQ(Write("paused", Real(1)), "Unable to set property") << "read-only";
}

TEST_F(SequenceInstanceProperties, SequenceAssignmentReportsOnTheConsole) {
  // The fixture's sequence took index 0, so this one gets index 1, the number the console text
  // below contains.
  CSequence* other = SequenceManager_NewSequence();
  EXPECT_EQ(Write("sequence", Real(99)), "sequence property - specified sequence does not exist\n");
  EXPECT_EQ(m_Instance->sequence, m_Sequence->index);
  EXPECT_EQ(Write("sequence", Real(other->index)), "setting sequence ID 1!!!\n");
  EXPECT_EQ(m_Instance->sequence, other->index);
  // Despite its name, this value holds the instance itself: an object of the wrong kind, which
  // must be refused and leave the assigned sequence in place.
  RValue track;
  SequenceScript_SetObject(track, m_Instance);
  EXPECT_EQ(Write("sequence", track), "sequence property - specified object is not a sequence\n");
  EXPECT_EQ(m_Instance->sequence, other->index);
  EXPECT_EQ(Write("sequence", Real(0), 2), "trying to index a property which is not an array");
}

// --- evaluation nodes ---------------------------------------------------------------------------

class EvalNodeProperties : public SequenceScriptTest {
 protected:
  void SetUp() override {
    SequenceScriptTest::SetUp();
    m_Node = Keep(new TrackEvalNode());
  }
  TrackEvalNode* m_Node = nullptr;
};

// Reading without an index gives all 16 elements; with an index it gives one. Valid indices are 0
// to 15, and an index outside them raises an error that a write begins with a capital letter and a
// read with a small one.
TEST_F(EvalNodeProperties, MatrixReadsAndWritesWholeOrOneElement) {
  EXPECT_EQ(Numbers(m_Node, "matrix").size(), 16u);
  EXPECT_EQ(Put(m_Node, "matrix", Real(0), 16), "Trying to access index 16 from an array with 16 elements");
  std::string raised = RaisedMessage([&] { Number(m_Node, "matrix", 16); });
  EXPECT_EQ(raised, "trying to access index 16 from an array with 16 elements");
  // Minus one is an out-of-range element here and not a request for the whole array, so
  // ARRAY_NO_INDEX has to be a different value.
  EXPECT_EQ(RaisedMessage([&] { Number(m_Node, "matrix", -1); }), "trying to access index -1 from an array with 16 elements");
  // Clearing the mask first makes the value checked below the work of the single element write.
  m_Node->writtenMask = 0;
  EXPECT_EQ(Put(m_Node, "matrix", Real(7), 3), "");
  const std::vector<double> m = Numbers(m_Node, "matrix");
  // A new node's matrix is all zeros, not the identity, so element 3 is the one that differs after
  // the write.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(m[(size_t)i], i == 3 ? 7.0 : 0.0) << i;
  // Writing one element sets four bits of the mask together: 8, 14, 15 and 19.
  EXPECT_EQ(m_Node->writtenMask, 0x8c100u);
  // An array of the wrong length is refused as a whole, so element 3 still holds the 7 written
  // before.
  EXPECT_EQ(Put(m_Node, "matrix", Array({Real(1), Real(2)})), "Invalid array passed to matrix property");
  EXPECT_EQ(m_Node->matrix.m[3], 7.0f);
}

TEST_F(EvalNodeProperties, SettersUpdateFlagsAndTheMatrix) {
  EXPECT_EQ(Put(m_Node, "posx", Real(10)), "");
  EXPECT_EQ(Put(m_Node, "posy", Real(20)), "");
  // Elements 12 and 13 are the translation. Element 0 reads 1 although a new node's matrix is all
  // zeros, which shows that a position write rebuilds the matrix from the node's parts instead of
  // patching two elements.
  EXPECT_DOUBLE_EQ(Number(m_Node, "matrix", 12), 10.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "matrix", 13), 20.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "matrix", 0), 1.0);
  // Position writes set no valid flag; the six properties in the table below set one bit each.
  EXPECT_EQ(m_Node->validFlags, 0u);
  struct Case {
    const char* name;
    uint32_t flag;
  };
  for (const Case& c : {Case{"xorigin", 1}, Case{"yorigin", 2}, Case{"imagespeed", 4}, Case{"imageindex", 8},
                        Case{"width", 0x10}, Case{"height", 0x20}}) {
    // Without this reset the bits of earlier rows would add up and the exact comparison would fail
    // from the second row on.
    m_Node->validFlags = 0;
    EXPECT_EQ(Put(m_Node, c.name, Real(3)), "") << c.name;
    EXPECT_EQ(m_Node->validFlags, c.flag) << c.name;
    EXPECT_DOUBLE_EQ(Number(m_Node, c.name), 3.0) << c.name;
  }
  // The loop left xorigin at 3 while posx is still 10, so the translation reads 7.
  EXPECT_DOUBLE_EQ(Number(m_Node, "matrix", 12), 10.0 - 3.0) << "the origin moves the matrix too";
  EXPECT_EQ(Put(m_Node, "gain", Real(1), 0), "trying to index a property which is not an array");
  EXPECT_EQ(Put(m_Node, "spriteIndex", Real(1)), "Unable to set property");
}

TEST_F(EvalNodeProperties, ColourFactorsReadAlphaFirstAndElementsInStoredOrder) {
  m_Node->writtenMask = 0;
  // From the top byte down the number holds alpha 0x80, blue 0xFF, green 0 and red 0. The whole
  // array puts alpha first and then red, green and blue, which gives 128/255, 0, 0, 1.
  EXPECT_EQ(Put(m_Node, "colormultiply", Real((double)0x80FF0000u)), "");
  // Written as color and read as colour: both spellings reach the same property.
  const std::vector<double> whole = Numbers(m_Node, "colourmultiply");
  ASSERT_EQ(whole.size(), 4u);
  // The division is done in float before widening, because the node stores floats and a double
  // division would give a slightly different number.
  EXPECT_DOUBLE_EQ(whole[0], (double)(128.0f / 255.0f));
  EXPECT_DOUBLE_EQ(whole[1], 0.0);
  EXPECT_DOUBLE_EQ(whole[2], 0.0);
  EXPECT_DOUBLE_EQ(whole[3], 1.0);
  // A single element is read in stored order, red, green, blue, alpha, so index 0 gives 0 where
  // the whole array began with alpha's 128/255.
  EXPECT_DOUBLE_EQ(Number(m_Node, "colormultiply", 0), 0.0) << "element 0 is red";
  EXPECT_EQ(m_Node->writtenMask, 0x100400u);
  m_Node->writtenMask = 0;
  EXPECT_EQ(Put(m_Node, "coloradd", Real(0.5), 3), "");
  EXPECT_EQ(m_Node->coloradd[3], 0.5f);
  EXPECT_EQ(m_Node->writtenMask, 0u) << "an element write marks nothing";
  // Whole arrays are rotated on the way in: the leading 1 is alpha and lands in slot 3, and 0.25
  // is red and lands in slot 0.
  EXPECT_EQ(Put(m_Node, "colouradd", Array({Real(1), Real(0.25), Real(0.5), Real(0.75)})), "");
  EXPECT_EQ(m_Node->coloradd[0], 0.25f);
  EXPECT_EQ(m_Node->coloradd[3], 1.0f);
  EXPECT_EQ(m_Node->writtenMask, 0x200u);
  EXPECT_EQ(Put(m_Node, "coloradd", Array({Real(1)})), "Invalid array passed to colorAdd property");
  EXPECT_EQ(Put(m_Node, "colormultiply", Array({Real(1)})), "Invalid array passed to colorMultiply property");
  EXPECT_EQ(Put(m_Node, "coloradd", Real(0), 4), "Trying to access index 4 from an array with 4 elements");
  EXPECT_EQ(RaisedMessage([&] { Number(m_Node, "coloradd", 4); }), "trying to access index 4 from an array with 4 elements");
}

TEST_F(EvalNodeProperties, IdsFollowTheTrackType) {
  // The type of the node's track decides which id property answers. Without a track, or with one
  // of another type, a property gives its "none" number: -4 for the instance, -1 for the others
  // read here.
  EXPECT_DOUBLE_EQ(Number(m_Node, "instanceID"), -4.0) << "no track";
  EXPECT_DOUBLE_EQ(Number(m_Node, "track"), -1.0);
  CSequenceBaseTrack* graphic = Keep(Track_New(TRACK_TYPE_GRAPHIC));
  m_Node->track = graphic;
  m_Node->id.spriteIndex = 5;
  EXPECT_DOUBLE_EQ(Number(m_Node, "spriteIndex"), 5.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "emitterIndex"), -1.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "soundIndex"), -1.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "sequenceID"), -1.0);
  EXPECT_DOUBLE_EQ(Number(m_Node, "sequence"), -1.0);
  EXPECT_EQ(ObjectAt(m_Node, "track"), graphic);

  CSequence* played = SequenceManager_NewSequence();
  // For a sequence track the number and the object are separate fields, so both are set:
  // sequenceID reads the index and sequence reads the object.
  m_Node->track = Keep(Track_New(TRACK_TYPE_SEQUENCE));
  m_Node->sequenceID = played->index;
  m_Node->id.sequence = played;
  EXPECT_DOUBLE_EQ(Number(m_Node, "sequenceID"), played->index);
  EXPECT_EQ(ObjectAt(m_Node, "sequence"), played);

  TrackEvalNode* first = Keep(new TrackEvalNode());
  TrackEvalNode* second = Keep(new TrackEvalNode());
  // Children form a singly linked list starting at firstChild, and activeTracks lists them in that
  // order, so index 1 is the second node.
  m_Node->firstChild = first;
  first->nextSibling = second;
  first->parent = second->parent = m_Node;
  EXPECT_EQ(Numbers(m_Node, "activeTracks"), (std::vector<double>{18, 18}));
  EXPECT_EQ(ObjectAt(m_Node, "activeTracks", 1), second);
  EXPECT_EQ(ObjectAt(second, "parent"), m_Node);
  EXPECT_EQ(RaisedMessage([&] { Number(m_Node, "activeTracks", 2); }),
            "trying to access index 2 from an array with 2 elements");
}

TEST_F(SequenceInstanceProperties, ActiveTracksElementIdAndTheEventVariables) {
  EXPECT_EQ(Numbers(m_Instance, "activeTracks"), std::vector<double>{});
  // The instance's field points to the first node of the list, and the property still reads as an
  // array, empty when the pointer is null.
  m_Instance->activeTracks = Keep(new TrackEvalNode());
  EXPECT_EQ(ObjectAt(m_Instance, "activeTracks", 0), m_Instance->activeTracks);
  m_Instance->elementID = 12;
  // Reading this property can change the object: as no room holds element 12, the read gives -1
  // and also resets the stored id.
  EXPECT_DOUBLE_EQ(Read("elementID"), -1.0) << "no room";
  EXPECT_EQ(m_Instance->elementID, -1);
  // These two come from the global record of the current event and not from the instance. That
  // record outlives the test, so it is put back to -1 below.
  g_CurrentEvent.asyncLoad = 4;
  g_CurrentEvent.data = 9;
  EXPECT_DOUBLE_EQ(Read("async_load"), 4.0);
  EXPECT_DOUBLE_EQ(Read("event_data"), 9.0);
  g_CurrentEvent.asyncLoad = g_CurrentEvent.data = -1;
  EXPECT_EQ(Write("elementID", Real(1)), "Unable to set property");
}

// --- keyframes and keyframe data ------------------------------------------------------------------

TEST_F(SequenceScriptTest, KeyframeChannelsAreFiledByChannelAndSortedWhenRead) {
  KeyframeBase* keyframe = Keep(Keyframe_NewOfKeyClass(TRACKKEY_REAL));
  auto* a = Keep(new CRealTrackKey());
  auto* b = Keep(new CRealTrackKey());
  auto* c = Keep(new CRealTrackKey());
  a->channel = b->channel = 0;
  c->channel = 2;
  // Three keys make two channels: a and b both claim channel 0 and the later one stays. Key c is
  // passed first, but the array reads back in channel order as b, c.
  EXPECT_EQ(Put(keyframe, "channels", Array({Obj(c), Obj(a), Obj(b)})), "");
  ASSERT_EQ(keyframe->ChannelCount(), 2);
  RValue whole = Get(keyframe, "channels");
  ASSERT_EQ(RValue_Kind(&whole), VALUE_ARRAY);
  ASSERT_EQ(whole.arr->m_length, 2);
  EXPECT_EQ(whole.arr->m_items[0].obj, b) << "the later key of channel 0 replaced the earlier";
  EXPECT_EQ(whole.arr->m_items[1].obj, c);
  RValue_Release(&whole);
  EXPECT_EQ(RaisedMessage([&] { Number(keyframe, "channels", 2); }), "trying to access index 2 from an array with 2 elements");

  // A colour key is a valid key but of the wrong class for a keyframe made for real keys, so it is
  // refused just as the number 3 is.
  auto* other = Keep(new CColorTrackKey());
  EXPECT_EQ(Put(keyframe, "channels", Array({Obj(a), Obj(other)})),
            "Entry 1 in array passed to channels property is not an keyframe channel");
  EXPECT_EQ(Put(keyframe, "channels", Array({Obj(a), Real(3)})),
            "Entry 1 in array passed to channels property is not an keyframe channel");
  // Entry 0 was acceptable in both refused arrays. Had it been filed before entry 1 was checked,
  // the count would now be 1.
  EXPECT_EQ(keyframe->ChannelCount(), 2) << "unchanged";
  EXPECT_EQ(Put(keyframe, "channels", Real(5)), "");
  EXPECT_EQ(Put(keyframe, "channels", Array({}), 0), "Can't currently set an individual element of the channels property");
}

TEST_F(SequenceScriptTest, AKeyframeStoreCarriesItsOwnKeyframesProperty) {
  CSequence* sequence = Keep(SequenceManager_NewSequence());
  ASSERT_TRUE(sequence->messageEventKeyframes);
  // The store is not kept on its own; the test reaches it through the sequence, which is.
  KXObjectBase* store = sequence->messageEventKeyframes;
  KeyframeBase* keyframe = Keep(Keyframe_NewOfKeyClass(TRACKKEY_MESSAGE_EVENT));
  EXPECT_EQ(Numbers(store, "keyframes"), std::vector<double>{});
  EXPECT_EQ(Put(store, "keyframes", Array({Obj(keyframe)})), "");
  EXPECT_EQ(ObjectAt(store, "keyframes", 0), keyframe);
  EXPECT_EQ(Put(store, "keyframes", Array({Real(1)})), "Invalid value found in keyframe array passed to keyframes property");
  EXPECT_EQ(Put(store, "keyframes", Array({}), 0), "Can't currently set an individual element of the keyframes property");
}

TEST_F(SequenceScriptTest, ColourKeysReadAlphaFirst) {
  auto* key = Keep(new CColorTrackKey());
  EXPECT_EQ(Numbers(key, "colour"), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(Put(key, "color", Array({Real(0.5), Real(1), Real(0), Real(0)})), "");
  // Alpha 0.5 becomes 127.5 and is cut to 127, or 0x7F, in the top byte; red 1 becomes 0xFF in the
  // lowest byte. It therefore reads back as 127/255 and not as 0.5.
  EXPECT_EQ(key->colour, 0x7F0000FFu);
  EXPECT_EQ(Numbers(key, "colour"), (std::vector<double>{127.0 / 255.0, 1, 0, 0}));
  // A plain number is taken as the packed colour: 255 fills just the red byte, leaving alpha 0.
  EXPECT_EQ(Put(key, "colour", Real(255)), "");
  EXPECT_EQ(Numbers(key, "color"), (std::vector<double>{0, 1, 0, 0}));
  // Single elements of a key follow the order of the whole array, so index 1 is red. The
  // evaluation node's colour factors differ here, with red at index 0.
  EXPECT_DOUBLE_EQ(Number(key, "colour", 1), 1.0);
  EXPECT_DOUBLE_EQ(Number(key, "colour", 0), 0.0) << "element 0 is alpha";
  EXPECT_EQ(RaisedMessage([&] { Number(key, "colour", 4); }), "trying to access index 4 from an array with 4 elements");
  EXPECT_EQ(Put(key, "colour", Array({Real(1), Real(1), Real(1)})), "Invalid array passed to color property");
  EXPECT_EQ(Put(key, "colour", Real(1), 0), "trying to index a property which is not an array");
  EXPECT_EQ(key->colour, 0xFFu) << "kept";
}

TEST_F(SequenceScriptTest, CurveLinksOfRealKeys) {
  auto* key = Keep(new CRealTrackKey());
  CAnimCurve* table = new CAnimCurve();
  // Being in the curve table is what lets a key name this curve by its index. The other curve is
  // in no table and can be linked as an object only.
  AnimCurveTable_Add(table);
  CAnimCurve* loose = Keep(new CAnimCurve());
  EXPECT_DOUBLE_EQ(Number(key, "curve"), -1.0);
  EXPECT_EQ(Put(key, "curve", Real(table->index)), "");
  EXPECT_EQ(ObjectAt(key, "curve"), table);
  EXPECT_EQ(key->curveEmbedded, 0);
  // Linking by object marks the curve as embedded and clears the index, so the earlier table link
  // cannot be read any more.
  EXPECT_EQ(Put(key, "curve", Obj(loose)), "");
  EXPECT_EQ(ObjectAt(key, "curve"), loose);
  EXPECT_EQ(key->curveEmbedded, 1);
  EXPECT_EQ(key->curveIndex, -1);
  EXPECT_EQ(Put(key, "curve", Real(table->index + 1)), "Invalid curve passed to curve property of keyframe channel");
  EXPECT_EQ(ObjectAt(key, "curve"), loose) << "kept";
  EXPECT_EQ(Put(key, "value", Real(2.5)), "");
  EXPECT_DOUBLE_EQ(Number(key, "value"), 2.5);
  EXPECT_DOUBLE_EQ(Number(key, "curve"), -1.0) << "a written value drops the curve";
}

TEST_F(SequenceScriptTest, SequenceLinksEventNamesAndPlainNumbers) {
  auto* key = Keep(new CSequenceTrackKey());
  CSequence* target = SequenceManager_NewSequence();
  EXPECT_EQ(Put(key, "sequence", Real(target->index + 1)), "Invalid sequence passed to sequence property of keyframe channel");
  EXPECT_EQ(Put(key, "sequence", Real(target->index)), "");
  EXPECT_EQ(ObjectAt(key, "sequence"), target);
  EXPECT_EQ(Put(key, "sequence", Real(0), 0), "trying to index a property which is not an array");

  auto* events = Keep(new CMessageEventKey());
  EXPECT_EQ(Put(events, "events", Array({Str("a"), Str("b")})), "");
  // The valid "c" at entry 0 must not get through when entry 1 fails: the list still has two
  // names, and the second is "b".
  EXPECT_EQ(Put(events, "events", Array({Str("c"), Real(3)})), "Entry 1 in array passed to events property is not a string");
  ASSERT_EQ(events->eventCount, 2);
  EXPECT_STREQ(events->events[1], "b");
  RValue second = Get(events, "events", 1);
  EXPECT_STREQ(RValue_Text(&second), "b");
  RValue_Release(&second);
  EXPECT_EQ(RaisedMessage([&] { Number(events, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");
  EXPECT_EQ(Put(events, "events", Str("a"), 0), "Can't currently set an individual element of the events property");

  auto* audio = Keep(new CAudioTrackKey());
  struct Case {
    const char* name;
    double before;
  };
  for (const Case& c : {Case{"channel", -1}, Case{"soundIndex", -1}, Case{"emitterIndex", -1}, Case{"playbackMode", 0}}) {
    EXPECT_DOUBLE_EQ(Number(audio, c.name), c.before) << c.name;
    // These properties hold whole numbers, and 7.9 is cut to 7 rather than rounded to 8.
    EXPECT_EQ(Put(audio, c.name, Real(7.9)), "") << c.name;
    EXPECT_DOUBLE_EQ(Number(audio, c.name), 7.0) << c.name;
  }
  auto* text = Keep(new CStringTrackKey());
  EXPECT_EQ(Put(text, "value", Str("hi")), "");
  EXPECT_STREQ(text->value, "hi");
  EXPECT_DOUBLE_EQ(Number(Keep(new CMomentEventKey()), "event"), -1.0);
}

// --- curves -------------------------------------------------------------------------------------

TEST_F(SequenceScriptTest, CurveChannelsAndPointsRestampAndRebuild) {
  CAnimCurve* curve = Keep(new CAnimCurve());
  CAnimCurveChannel* channel = Keep(new CAnimCurveChannel());
  EXPECT_DOUBLE_EQ(Number(channel, "type"), 0.0);
  EXPECT_DOUBLE_EQ(Number(channel, "iterations"), 16.0);
  CCurvePoint* p0 = Keep(new CCurvePoint());
  CCurvePoint* p1 = Keep(new CCurvePoint());
  EXPECT_DOUBLE_EQ(Number(p1, "posx"), 0.0);
  // The first point stays at (0, 0) and this one moves to (1, 1), so the curve is the straight
  // line whose middle is 0.5.
  EXPECT_EQ(Put(p1, "posx", Real(1)), "");
  EXPECT_EQ(Put(p1, "value", Real(1)), "");
  EXPECT_EQ(Put(channel, "points", Array({Obj(p0), Obj(p1)})), "");
  EXPECT_EQ(Put(curve, "channels", Array({Obj(channel)})), "");
  EXPECT_EQ(ObjectAt(curve, "channels", 0), channel);
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 0.5f);
  // The write goes to the point alone, after it was put in the channel, and still has to reach the
  // channel's samples: the middle of a line from 0 to 3 is 1.5.
  EXPECT_EQ(Put(p1, "value", Real(3)), "");
  EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(channel, 0.5f), 1.5f) << "the edited point rebuilt the samples";

  const int32_t stamp = curve->changeStamp;
  EXPECT_EQ(Put(curve, "name", Str("ramp")), "");
  EXPECT_GT(curve->changeStamp, stamp);
  EXPECT_EQ(Put(channel, "type", Real(1)), "");
  // After a change of type the channel has no samples, so those computed for the old type are not
  // used with the new one.
  EXPECT_EQ(channel->sampleCount, 0);
  EXPECT_EQ(Put(channel, "points", Array({Obj(p0), Obj(curve)})), "Entry 1 in array passed to points property is not a point");
  EXPECT_EQ(Put(curve, "channels", Array({Obj(p0)})),
            "Entry 0 in array passed to channels property is not an animation curve channel");
  // Both refused arrays left the channel and the curve with the contents they had.
  EXPECT_EQ(channel->pointCount, 2);
  EXPECT_EQ(curve->channelCount, 1);
  EXPECT_EQ(RaisedMessage([&] { Number(curve, "channels", 1); }), "Trying to access entry 1 in an array with 1 elements");
  EXPECT_EQ(Put(channel, "points", Array({}), 0), "Can't currently set an individual element of the points property");
}

}  // namespace
