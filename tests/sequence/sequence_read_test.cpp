// The track, key-block and curve readers and the ACRV chunk over hand-laid images: list order,
// class texts, key-block alignment, embedded curves, curve slots, and malformed input failing
// the load with a message.
#include "sequence/sequence_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sequence/anim_curve.h"
#include "sequence/track.h"
#include "sequence_test_support.h"
#include "value/game_data.h"

namespace {

// An image laid out word by word; texts go first so that records can name them.
struct Image {
  std::vector<uint8_t> b = std::vector<uint8_t>(8, 0);
  uint32_t Here() const { return (uint32_t)b.size(); }
  uint32_t Text(const char* s) {
    uint32_t at = Here();
    b.insert(b.end(), s, s + strlen(s) + 1);
    return at;
  }
  void Pad(uint32_t n) { b.insert(b.end(), n, 0xEE); }
  void AlignTo(uint32_t modulus, uint32_t remainder) {
    while (Here() % modulus != remainder) b.push_back(0xEE);
  }
  Image& W(int32_t w) {
    uint8_t bytes[4];
    memcpy(bytes, &w, 4);
    b.insert(b.end(), bytes, bytes + 4);
    return *this;
  }
  Image& F(float f) {
    int32_t w;
    memcpy(&w, &f, 4);
    return W(w);
  }
  // Pads to a word boundary of the image, as a key block starts.
  void KeyAlign() { AlignTo(4, 0); }
  // A track header with no tags, curves or keys beyond what the caller adds.
  void Track(uint32_t classText, uint32_t name, int32_t subType, int32_t tags, int32_t curves, int32_t subTracks) {
    W((int32_t)classText).W((int32_t)name).W(subType).W(0).W(0).W(tags).W(curves).W(subTracks);
  }
  // A curve body with one linear channel of the given points (x, value).
  void Curve(uint32_t channelName, std::initializer_list<std::pair<float, float>> points) {
    W(0).W(1).W((int32_t)channelName).W(0).W(16).W((int32_t)points.size());
    for (auto [x, v] : points) F(x).F(v).F(0).F(0).F(0).F(0);
  }
};

class SequenceReadTest : public SequenceObjectTest {
 protected:
  void TearDown() override {
    g_GameData = GameDataImage();
    SequenceObjectTest::TearDown();
  }
  void Use(Image& img) {
    g_GameData.base = img.b.data();
    g_GameData.size = (uint32_t)img.b.size();
  }
  bool ReadTrack(Image& img, uint32_t at, CSequenceBaseTrack** out) {
    Use(img);
    GameDataCursor c = GameDataCursor_Image(at);
    bool ok = SequenceTrack_Read(&c, out);
    end = c.at;
    return ok;
  }
  uint32_t end = 0;
};

TEST_F(SequenceReadTest, SubTracksListInReverseAndTheKeyBlockStartsOnAWord) {
  Image img;
  uint32_t group = img.Text("__GroupTrack");
  uint32_t frames = img.Text("xySpriteFramesTrack");
  uint32_t names[3] = {img.Text("first"), img.Text("second"), img.Text("third")};
  img.AlignTo(4, 2);  // every word of the record sits two bytes off a word boundary
  const uint32_t at = img.Here();
  img.Track(group, 0, 0, 0, 0, 3);
  for (uint32_t name : names) {
    img.Track(frames, name, 0, 0, 0, 0);
    img.KeyAlign();
    img.W(1).F(0).F(10).W(0).W(0).W(1).W(0).W(2);  // one keyframe: channel 0, image 2
  }
  CSequenceBaseTrack* t = nullptr;
  ASSERT_TRUE(ReadTrack(img, at, &t)) << GameFile_LastError();
  EXPECT_EQ(end, img.Here());
  ASSERT_EQ(t->type, TRACK_TYPE_GROUP);
  std::vector<std::string> order;
  for (CSequenceBaseTrack* s = t->firstSubTrack; s; s = s->nextSibling) {
    order.push_back(s->name);
    EXPECT_EQ(s->parent, t);
    EXPECT_EQ(Track_GetKeyframeCount(s), 1);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_STREQ(t->lastSubTrack->name, "first");
  EXPECT_EQ(t->id, 0);  // ids follow construction: the parent first
  EXPECT_EQ(t->lastSubTrack->id, 1);
}

TEST_F(SequenceReadTest, AnEmbeddedCurveSitsBetweenTwoRealEntries) {
  Image img;
  uint32_t real = img.Text("RrRealTrack");
  uint32_t angle = img.Text("position");  // the data's parameter id holds whatever the name
  uint32_t channel = img.Text("x");
  img.KeyAlign();
  const uint32_t at = img.Here();
  img.Track(real, angle, TRACK_PARAM_IMAGE_ANGLE, 0, 0, 0);
  img.W(1).W(2);                                         // interpolation, two keyframes
  img.F(0).F(1).W(0).W(0).W(1).W(0).F(5).W(0).W(-1);     // plain key 5
  img.F(4).F(1).W(1).W(0).W(1).W(0).F(7).W(1).W(-1);     // key 7 with its own curve
  img.Curve(channel, {{0, 0}, {1, 1}});
  CSequenceBaseTrack* t = nullptr;
  ASSERT_TRUE(ReadTrack(img, at, &t)) << GameFile_LastError();
  EXPECT_EQ(end, img.Here());
  auto* track = static_cast<CSequenceRealTrack*>(t);
  EXPECT_EQ(track->subType, TRACK_PARAM_IMAGE_ANGLE);
  EXPECT_EQ(track->interpolation, 1);
  ASSERT_EQ(track->store->keyframeCount, 2);
  CRealTrackKey* plain = *track->store->keyframes[0]->channels->FindValue(0);
  CRealTrackKey* curved = *track->store->keyframes[1]->channels->FindValue(0);
  EXPECT_EQ(plain->value, 5.0f);
  EXPECT_EQ(plain->embeddedCurve, nullptr);
  EXPECT_EQ(curved->value, 7.0f);
  EXPECT_TRUE(track->store->keyframes[1]->stretch);
  ASSERT_NE(curved->embeddedCurve, nullptr);
  EXPECT_EQ(curved->embeddedCurve->index, -1);  // key curves stay out of the table
  ASSERT_EQ(curved->embeddedCurve->channelCount, 1);
  EXPECT_STREQ(curved->embeddedCurve->channels[0]->name, "x");
  EXPECT_EQ(curved->embeddedCurve->channels[0]->pointCount, 2);
}

TEST_F(SequenceReadTest, TrackCurvesEnterTheTableAndTagsAreRead) {
  Image img;
  uint32_t audio = img.Text("..AudioTrack");
  uint32_t curveTag = img.Text("VLAnimCurve");
  uint32_t otherTag = img.Text("Other");
  img.KeyAlign();
  const uint32_t at = img.Here();
  img.Track(audio, 0, 0, 4, 2, 0);
  img.W(TRACK_TAG_LINK).W(40).W(TRACK_TAG_INVISIBLE).W(9).W(TRACK_TAG_DISABLE);  // kind 9 makes no tag
  img.W((int32_t)curveTag);
  img.Curve(0, {{0, 1}});
  img.W((int32_t)otherTag);  // no body follows another tag
  img.W(0);                  // no keyframes
  CSequenceBaseTrack* t = nullptr;
  ASSERT_TRUE(ReadTrack(img, at, &t)) << GameFile_LastError();
  EXPECT_EQ(end, img.Here());
  EXPECT_EQ(t->tags->Count(), 3);
  EXPECT_FALSE(Track_IsVisible(t));
  EXPECT_FALSE(Track_IsEnabled(t));
  EXPECT_EQ(Track_ResolveLink(t), nullptr);  // track 40 does not exist: its own store
  ASSERT_EQ(t->curveCount, 1);
  EXPECT_EQ(t->curves[0]->index, 0);
  EXPECT_EQ(AnimCurveTable_Get(0), t->curves[0]);
}

TEST_F(SequenceReadTest, MalformedTracksFailWithAMessage) {
  struct Case {
    const char* what;
    const char* classText;
    int32_t keyframeCount;
    bool cutCurve;
    const char* message;
  };
  const Case cases[] = {
      {"unknown class", "__NoSuchTrack", 0, false, "names no track class"},
      {"no prefix", "RealTrack", 0, false, "names no track class"},
      {"short text", "R", 0, false, "names no track class"},
      {"keyframe count past the chunk", "__RealTrack", 1000000, false, "runs past"},
      {"curve body cut short", "__RealTrack", 1, true, "runs past"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Image img;
    uint32_t cls = img.Text(k.classText);
    img.KeyAlign();
    const uint32_t at = img.Here();
    img.Track(cls, 0, 0, 0, 0, 0);
    img.W(0).W(k.keyframeCount);
    if (k.cutCurve) {
      img.F(0).F(1).W(0).W(0).W(1).W(0).F(5).W(1).W(-1);
      img.W(0).W(1).W(0).W(0).W(16).W(3).F(0);  // three points promised, part of one given
    }
    CSequenceBaseTrack* t = nullptr;
    EXPECT_FALSE(ReadTrack(img, at, &t));
    EXPECT_NE(strstr(GameFile_LastError(), k.message), nullptr) << GameFile_LastError();
  }
}

TEST_F(SequenceReadTest, AStringOffsetPastTheImageFails) {
  Image img;
  uint32_t cls = img.Text("__BoolTrack");
  img.KeyAlign();
  const uint32_t at = img.Here();
  img.Track(cls, 0x7FFFFF00, 0, 0, 0, 0);
  img.W(0);
  CSequenceBaseTrack* t = nullptr;
  EXPECT_FALSE(ReadTrack(img, at, &t));
  EXPECT_STRNE(GameFile_LastError(), "");
}

// The ACRV body: an unread word, the count, the offsets, then the entries.
Image CurveChunk(int32_t entries, uint32_t* body, uint32_t* length) {
  Image img;
  uint32_t names[2] = {img.Text("fade"), img.Text("bounce")};
  img.KeyAlign();
  *body = img.Here();
  img.W(0).W(entries);
  const uint32_t table = img.Here();
  for (int32_t i = 0; i < entries; ++i) img.W(0);
  for (int32_t i = 0; i < entries; ++i) {
    const uint32_t entry = img.Here();
    memcpy(&img.b[table + 4 * i], &entry, 4);
    img.W((int32_t)names[i % 2]);
    img.Curve(0, {{0, (float)i}, {1, 1}});
  }
  *length = img.Here() - *body;
  return img;
}

TEST_F(SequenceReadTest, CurveEntriesLandInTheirSlots) {
  uint32_t body, length;
  Image img = CurveChunk(2, &body, &length);
  Use(img);
  ASSERT_TRUE(AnimCurve_Load(img.b.data() + body, length, img.b.data())) << GameFile_LastError();
  ASSERT_EQ(AnimCurveTable_LiveCount(), 2);
  EXPECT_STREQ(AnimCurveTable_Get(0)->name, "fade");
  EXPECT_STREQ(AnimCurveTable_Get(1)->name, "bounce");
  EXPECT_TRUE(AnimCurveTable_Get(1)->createdInIDE);
  EXPECT_EQ(AnimCurveTable_Get(1)->channels[0]->points[0]->value, 1.0f);
}

TEST_F(SequenceReadTest, CurveEntriesAfterCurvesReadEarlierFail) {
  uint32_t body, length;
  Image img = CurveChunk(1, &body, &length);
  Use(img);
  AnimCurveTable_Add(new CAnimCurve());  // a track's curve read before the chunk
  EXPECT_FALSE(AnimCurve_Load(img.b.data() + body, length, img.b.data()));
  EXPECT_NE(strstr(GameFile_LastError(), "would take slot 1"), nullptr) << GameFile_LastError();
}

TEST_F(SequenceReadTest, ACurveTableThatOverrunsItsChunkFails) {
  uint32_t body, length;
  Image img = CurveChunk(2, &body, &length);
  Use(img);
  EXPECT_FALSE(AnimCurve_Load(img.b.data() + body, 12, img.b.data()));  // room for one offset
  EXPECT_FALSE(AnimCurve_Load(img.b.data() + body, length - 4, img.b.data()));  // last point cut
}

}  // namespace
