// Skeleton data and posing: a bone chain's world transforms under a flipped root in the y-down
// mode, slot setup, weighted and deformed meshes, linked meshes, skins in both layouts and
// skin switching, and the animations as read. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "skeleton/spine_support.h"

namespace {

const float kHalfRoot2 = sqrtf(2.0f) / 2;

// Turning by 90 degrees leaves float residue of about 1e-7 in the matrices.
void ExpectFloats(const float* got, const std::vector<float>& want) {
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "at " << i;
}

TEST(SpineSkeleton, BoneChainUnderAFlippedRootInTheYDownMode) {
  SpineFixture f("two_pages.atlas", "chain.json", true);
  ASSERT_NE(f.skeleton, nullptr);
  spSkeleton* s = f.skeleton;
  s->x = 100, s->y = 50, s->scaleX = -1;
  spSkeleton_updateWorldTransform(s);
  struct Case {
    const char* bone;
    float a, b, c, d, worldX, worldY;
  } cases[] = {
      // y-down mirrors the skeleton in y: the flipped root's matrix is -1 on both axes
      {"root", -1, 0, 0, -1, 100, 50},
      // turned 90 and scaled 2 in x under the root: local (cos 90 x 2, sin 90 x 2) is (0, 2)
      {"upper", 0, 1, -2, 0, 90, 50},
      // sheared 45 in y: local y axis at 135 degrees
      {"lower", 0, kHalfRoot2, -2, 2 * kHalfRoot2, 91, 40},
      // only the position is inherited; the skeleton's flip and mirror still apply
      {"tip", -1, 0, 0, -1, 91, 38},
  };
  for (const Case& c : cases) {
    const spBone* bone = spSkeleton_findBone(s, c.bone);
    ASSERT_NE(bone, nullptr) << c.bone;
    EXPECT_NEAR(bone->a, c.a, 1e-5) << c.bone;
    EXPECT_NEAR(bone->b, c.b, 1e-5) << c.bone;
    EXPECT_NEAR(bone->c, c.c, 1e-5) << c.bone;
    EXPECT_NEAR(bone->d, c.d, 1e-5) << c.bone;
    EXPECT_NEAR(bone->worldX, c.worldX, 1e-4) << c.bone;
    EXPECT_NEAR(bone->worldY, c.worldY, 1e-4) << c.bone;
  }
  const spBone* upper = spSkeleton_findBone(s, "upper");
  EXPECT_NEAR(spBone_getWorldRotationX(upper), -90, 1e-4);
  EXPECT_NEAR(spBone_getWorldRotationY(upper), 0, 1e-4);
  EXPECT_NEAR(spBone_getWorldScaleX(upper), 2, 1e-5);
  EXPECT_NEAR(spBone_getWorldScaleY(upper), 1, 1e-5);

  // the 2 x 2 box on "lower": corners bottom-left, top-left, top-right, bottom-right
  spSlot* body = spSkeleton_findSlot(s, "body");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->attachment, nullptr);
  ASSERT_EQ(body->attachment->type, SP_ATTACHMENT_REGION);
  float world[8];
  spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(body->attachment), body->bone, world, 0, 2);
  const float r = 2 * kHalfRoot2;
  const float expected[8] = {91 - kHalfRoot2, 40 + 2 - r, 91 + kHalfRoot2, 40 + 2 + r,
                             91 + kHalfRoot2, 40 - 2 + r, 91 - kHalfRoot2, 40 - 2 - r};
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(world[i], expected[i], 1e-4) << i;

  // the same pose in the y-up mode is its mirror about the skeleton's y
  spBone_setYDown(false);
  spSkeleton_updateWorldTransform(s);
  spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(body->attachment), body->bone, world, 0, 2);
  for (int32_t i = 0; i < 8; i += 2) {
    EXPECT_NEAR(world[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(world[i + 1], 100 - expected[i + 1], 1e-4) << i;
  }
}

TEST(SpineSkeleton, InheritanceModesDropTheParentsRotationOrScale) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, R"({"bones": [
    {"name": "root"},
    {"name": "p", "parent": "root", "rotation": 90, "scaleX": 2},
    {"name": "nr", "parent": "p", "transform": "noRotationOrReflection"},
    {"name": "ns", "parent": "p", "transform": "noScale"},
    {"name": "nsr", "parent": "p", "transform": "noScaleOrReflection"}]})");
  ASSERT_NE(data, nullptr) << json->error;
  spSkeleton* s = spSkeleton_create(data);
  spSkeleton_updateWorldTransform(s);
  struct Case {
    const char* bone;
    float a, b, c, d;
  } cases[] = {
      {"p", 0, -1, 2, 0},
      {"nr", 1, 0, 0, 2},  // unturned; the parent's doubling, which points up, stays on y
      {"ns", 0, -1, 1, 0},  // turned with the parent, unscaled
      {"nsr", 0, -1, 1, 0},
  };
  for (const Case& c : cases) {
    const spBone* bone = spSkeleton_findBone(s, c.bone);
    const float matrix[4] = {bone->a, bone->b, bone->c, bone->d};
    SCOPED_TRACE(c.bone);
    ExpectFloats(matrix, {c.a, c.b, c.c, c.d});
  }
  spSkeleton_dispose(s);
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(json);
}

TEST(SpineSkeleton, SlotSetupPoseAndData) {
  SpineFixture f("two_pages.atlas", "chain.json", false);
  ASSERT_NE(f.skeleton, nullptr);
  const spSkeletonData* data = f.data;
  EXPECT_EQ(data->version, "3.8.99");
  EXPECT_EQ(data->hash, "chain");
  ASSERT_EQ(data->slots.size(), 1u);
  const spSlotData* slotData = data->slots[0];
  EXPECT_EQ(slotData->boneData, data->bones[2]);
  EXPECT_EQ(slotData->attachmentName, "box");
  EXPECT_EQ(slotData->blendMode, SP_BLEND_MODE_ADDITIVE);
  spSlot* slot = f.skeleton->slots[0];
  EXPECT_FLOAT_EQ(slot->color.r, 1);
  EXPECT_FLOAT_EQ(slot->color.g, 128 / 255.0f);
  EXPECT_FLOAT_EQ(slot->color.b, 0);
  EXPECT_FLOAT_EQ(slot->color.a, 128 / 255.0f);
  ASSERT_NE(slot->darkColor, nullptr);
  EXPECT_FLOAT_EQ(slot->darkColor->r, 16 / 255.0f);
  EXPECT_FLOAT_EQ(slot->darkColor->b, 48 / 255.0f);
  EXPECT_EQ(data->defaultSkin, data->skins[0]);
  EXPECT_EQ(f.skeleton->drawOrder, f.skeleton->slots);

  // changed, then back to the setup pose
  spColor_setFromFloats(&slot->color, 2, -1, 0.5f, 1);
  EXPECT_FLOAT_EQ(slot->color.r, 1);
  EXPECT_FLOAT_EQ(slot->color.g, 0);
  spSlot_setAttachment(slot, nullptr);
  spSkeleton_setSlotsToSetupPose(f.skeleton);
  EXPECT_FLOAT_EQ(slot->color.g, 128 / 255.0f);
  EXPECT_EQ(slot->attachment, spSkin_getAttachment(data->defaultSkin, 0, "box"));
  EXPECT_EQ(spSkeleton_findSlotIndex(f.skeleton, "body"), 0);
  EXPECT_EQ(spSkeleton_findSlotIndex(f.skeleton, "none"), -1);
  EXPECT_EQ(spSkeleton_findBone(f.skeleton, "none"), nullptr);
}

TEST(SpineSkeleton, AnimationsAreReadWithTheirKeysCurvesAndEvents) {
  SpineFixture f("two_pages.atlas", "chain.json", false);
  ASSERT_NE(f.data, nullptr);
  spAnimation* swing = spSkeletonData_findAnimation(f.data, "swing");
  ASSERT_NE(swing, nullptr);
  EXPECT_EQ(spSkeletonData_findAnimation(f.data, "missing"), nullptr);
  EXPECT_FLOAT_EQ(swing->duration, 1.25f);
  ASSERT_EQ(swing->timelines.size(), 2u);
  const spTimeline* rotate = swing->timelines[0];
  EXPECT_EQ(rotate->type, SP_TIMELINE_ROTATE);
  EXPECT_EQ(rotate->target, 1);
  EXPECT_EQ(rotate->frames, (std::vector<float>{0, 0, 0.5f, 30, 1.25f, 0}));
  EXPECT_EQ(rotate->curves[0].type, SP_CURVE_STEPPED);
  EXPECT_EQ(rotate->curves[1].type, SP_CURVE_BEZIER);
  EXPECT_FLOAT_EQ(rotate->curves[1].cx1, 0.25f);
  EXPECT_FLOAT_EQ(rotate->curves[1].cx2, 0.75f);
  EXPECT_EQ(rotate->curves[2].type, SP_CURVE_LINEAR);
  const spTimeline* events = swing->timelines[1];
  ASSERT_EQ(events->events.size(), 2u);
  EXPECT_EQ(events->events[0]->intValue, 3);  // the event's own value
  EXPECT_EQ(events->events[0]->stringValue, "left");
  EXPECT_EQ(events->events[1]->intValue, 7);
  EXPECT_FLOAT_EQ(events->events[1]->time, 1);

  spAnimation* blink = spSkeletonData_findAnimation(f.data, "blink");
  ASSERT_NE(blink, nullptr);
  EXPECT_FLOAT_EQ(blink->duration, 2);
  ASSERT_EQ(blink->timelines.size(), 1u);
  EXPECT_EQ(blink->timelines[0]->type, SP_TIMELINE_ATTACHMENT);
  EXPECT_EQ(blink->timelines[0]->hasAttachmentName, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(blink->timelines[0]->attachmentNames[1], "box");
}

TEST(SpineSkeleton, WeightedMeshWorldVerticesWithAndWithoutDeform) {
  SpineFixture f("two_pages.atlas", "weighted.json", false);
  ASSERT_NE(f.skeleton, nullptr);
  spSkeleton_updateWorldTransform(f.skeleton);
  spSlot* slot = spSkeleton_findSlot(f.skeleton, "skin");
  ASSERT_NE(slot->attachment, nullptr);
  ASSERT_EQ(slot->attachment->type, SP_ATTACHMENT_MESH);
  spMeshAttachment* mesh = static_cast<spMeshAttachment*>(slot->attachment);
  EXPECT_EQ(mesh->worldVerticesLength, 6);
  // b1 sits at (10, 0) unturned; b2 at (0, 20) turned 90, so its local (x, y) is (-y, x)
  float world[6];
  spVertexAttachment_computeWorldVertices(mesh, slot, 0, 6, world, 0, 2);
  ExpectFloats(world, {12, 3, 5, 12, -1, 21});
  // from the second vertex on, stride 3
  float strided[6] = {};
  spVertexAttachment_computeWorldVertices(mesh, slot, 2, 4, strided, 0, 3);
  ExpectFloats(strided, {5, 12, 0, -1, 21, 0});
  // a weighted deform offsets each bone entry: (1, 0) on the first, (2, 2) on the b2 half of the second
  slot->deform = {1, 0, 0, 0, 2, 2, 0, 0};
  spVertexAttachment_computeWorldVertices(mesh, slot, 0, 6, world, 0, 2);
  ExpectFloats(world, {13, 3, 4, 13, -1, 21});

  // unweighted on b1, then deformed: the deform replaces the vertices
  spSlot* flat = spSkeleton_findSlot(f.skeleton, "flat");
  spMeshAttachment* sheet = static_cast<spMeshAttachment*>(flat->attachment);
  spVertexAttachment_computeWorldVertices(sheet, flat, 0, 6, world, 0, 2);
  ExpectFloats(world, {10, 0, 14, 0, 14, 2});
  flat->deform = {0, 0, 5, 1, 4, 2};
  spVertexAttachment_computeWorldVertices(sheet, flat, 0, 6, world, 0, 2);
  ExpectFloats(world, {10, 0, 15, 1, 14, 2});
  // a linked mesh with its own deform: changing to it clears the slot's deform
  spAttachment* copy = spSkin_getAttachment(f.data->defaultSkin, flat->data->index, "copy");
  ASSERT_NE(copy, nullptr);
  spSlot_setAttachment(flat, copy);
  EXPECT_TRUE(flat->deform.empty());
}

TEST(SpineSkeleton, MeshUvsOnRotatedRegionsAndLinkedMeshes) {
  SpineFixture f("two_pages.atlas", "weighted.json", false);
  ASSERT_NE(f.data, nullptr);
  const spSkin* skin = f.data->defaultSkin;
  const spMeshAttachment* sheet = static_cast<spMeshAttachment*>(spSkin_getAttachment(skin, 1, "sheet"));
  ASSERT_NE(sheet, nullptr);
  // "turned": u 0.3125..0.5625, v 0..0.25, stored a quarter turned counter-clockwise
  EXPECT_EQ(sheet->uvs, (std::vector<float>{0.3125f, 0.25f, 0.3125f, 0, 0.5625f, 0}));
  const spMeshAttachment* copy = static_cast<spMeshAttachment*>(spSkin_getAttachment(skin, 1, "copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, SP_ATTACHMENT_MESH);
  EXPECT_EQ(copy->parentMesh, sheet);
  EXPECT_EQ(copy->triangles, sheet->triangles);
  EXPECT_EQ(copy->vertices, sheet->vertices);
  EXPECT_EQ(copy->deformAttachment, copy);  // "deform": false
  // its own region, "square": u 0..0.625, v 0.375..1
  EXPECT_EQ(copy->uvs, (std::vector<float>{0, 0.375f, 0.625f, 0.375f, 0.625f, 1}));

  spAnimation* wave = spSkeletonData_findAnimation(f.data, "wave");
  ASSERT_NE(wave, nullptr);
  ASSERT_EQ(wave->timelines.size(), 2u);
  const spTimeline* deform = wave->timelines[0];
  EXPECT_EQ(deform->type, SP_TIMELINE_DEFORM);
  EXPECT_EQ(deform->attachment, sheet);
  ASSERT_EQ(deform->deforms.size(), 2u);
  EXPECT_TRUE(deform->deforms[0].empty());  // the setup vertices
  EXPECT_EQ(deform->deforms[1], (std::vector<float>{1, 1}));
  EXPECT_EQ(deform->deformOffsets, (std::vector<int32_t>{0, 2}));
  const spTimeline* order = wave->timelines[1];
  EXPECT_EQ(order->type, SP_TIMELINE_DRAWORDER);
  ASSERT_EQ(order->drawOrders.size(), 2u);
  EXPECT_EQ(order->drawOrders[0], (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(order->drawOrders[1].empty());
}

// Attachment names on the slots head, hand, hat after each step; "-" for none, else skin/name.
std::vector<std::string> Worn(const spSkeleton* s) {
  std::vector<std::string> out;
  for (const spSlot* slot : s->slots) {
    if (!slot->attachment) {
      out.push_back("-");
      continue;
    }
    for (const spSkin* skin : s->data->skins)
      if (spSkin_getAttachment(skin, slot->data->index, slot->attachment->name.c_str()) == slot->attachment)
        out.push_back(skin->name + "/" + slot->attachment->name);
  }
  return out;
}

TEST(SpineSkeleton, SkinSwitchingInBothLayouts) {
  for (const char* file : {"skins_array.json", "skins_object.json"}) {
    SCOPED_TRACE(file);
    SpineFixture f("two_pages.atlas", file, false);
    ASSERT_NE(f.skeleton, nullptr);
    ASSERT_EQ(f.data->skins.size(), 3u);
    EXPECT_EQ(f.data->skins[1]->name, "red");
    spSkeleton* s = f.skeleton;
    struct Step {
      const char* skin;  // null: slots to the setup pose
      int32_t result;
      std::vector<std::string> worn;
    } steps[] = {
        {"red", 1, {"red/face", "default/glove", "-"}},  // no skin before: setup names from red
        {"nope", 0, {"red/face", "default/glove", "-"}},  // unknown: nothing changes
        {"blue", 1, {"blue/face", "default/glove", "-"}},  // only what red had put on is replaced
        {nullptr, 1, {"blue/face", "blue/glove", "-"}},
        {"red", 1, {"red/face", "blue/glove", "-"}},
    };
    EXPECT_EQ(Worn(s), (std::vector<std::string>{"default/face", "default/glove", "-"}));
    for (const Step& step : steps) {
      if (step.skin) {
        EXPECT_EQ(spSkeleton_setSkinByName(s, step.skin), step.result) << step.skin;
      } else {
        spSkeleton_setSlotsToSetupPose(s);
      }
      EXPECT_EQ(Worn(s), step.worn) << (step.skin ? step.skin : "setup");
    }
    EXPECT_EQ(s->skin->name, "red");
    // red has a cap for the hat; blue has none and neither has the default skin
    EXPECT_EQ(spSkeleton_setAttachment(s, "hat", "cap"), 1);
    EXPECT_EQ(Worn(s)[2], "red/cap");
    spSkeleton_setSkinByName(s, "blue");
    EXPECT_EQ(Worn(s)[2], "red/cap");  // blue has no cap to put in its place
    EXPECT_EQ(spSkeleton_setAttachment(s, "hat", "cap"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(s, "nowhere", "cap"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(s, "hat", nullptr), 1);
    EXPECT_EQ(Worn(s)[2], "-");
    EXPECT_EQ(spSkeleton_getAttachmentForSlotName(s, "head", "face"), spSkin_getAttachment(f.data->skins[2], 0, "face"));
  }
}

TEST(SpineSkeleton, DamagedSkeletonTextsGiveNullWithAnErrorText) {
  std::string atlasText = SpineTestText("two_pages.atlas");
  spAtlas* atlas = spAtlas_create(atlasText.data(), (int32_t)atlasText.size(), "", nullptr);
  ASSERT_NE(atlas, nullptr);
  spSkeletonJson* json = spSkeletonJson_create(atlas);
  const char* cases[] = {
      "",
      "[]",
      "{\"bones\": [ {\"name\": \"root\"} ",                                           // truncated
      "{\"bones\": {\"name\": \"root\"}}",                                             // object for array
      "{\"bones\": [ {\"name\": 5} ]}",                                                // mistyped name
      "{\"bones\": [ {\"name\": \"root\", \"x\": \"1\"} ]}",                          // mistyped number
      "{\"bones\": [ {\"name\": \"root\", \"x\": 1e300} ]}",                          // oversized number
      "{\"bones\": [ {\"name\": \"a\"}, {\"name\": \"b\", \"parent\": \"c\"} ]}",    // unknown parent
      "{\"bones\": [ {\"name\": \"a\"}, {\"name\": \"b\"} ]}",                        // a second root
      "{\"bones\": [ {\"name\": \"a\", \"transform\": \"sideways\"} ]}",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"b\"} ]}",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\", \"color\": \"zz\"} ]}",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\", \"blend\": \"glow\"} ]}",
      // attachments: a missing region, a bad type, triangles past the vertices, a weighted
      // vertex naming no bone, a count larger than the list, a linked mesh with no parent
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"x\": { \"path\": \"nowhere\" } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"x\": { \"type\": \"sprite\" } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"m\": { \"type\": \"mesh\", \"path\": \"box\", \"uvs\": [0,0,1,0,0,1],"
      " \"vertices\": [0,0,1,0,0,1], \"triangles\": [0,1,3] } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"m\": { \"type\": \"mesh\", \"path\": \"box\", \"uvs\": [0,0,1,0,0,1],"
      " \"vertices\": [1,4,0,0,1, 1,0,1,0,1, 1,0,0,1,1], \"triangles\": [0,1,2] } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"b\": { \"type\": \"boundingbox\", \"vertexCount\": 1000000000,"
      " \"vertices\": [0,0,1,0,0,1] } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"s\": { \"l\": { \"type\": \"linkedmesh\", \"path\": \"box\", \"parent\": \"m\" } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ],"
      " \"skins\": { \"default\": { \"nowhere\": { } } } }",
      // animations: an unknown bone, keys out of order, an unknown event, a bad draw order
      "{\"bones\": [ {\"name\": \"a\"} ], \"animations\": { \"x\": { \"bones\": { \"b\": { \"rotate\": [] } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"animations\": { \"x\": { \"bones\": { \"a\": { \"rotate\":"
      " [ {\"time\": 1}, {\"time\": 0} ] } } } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"animations\": { \"x\": { \"events\": [ {\"time\": 0, \"name\": \"e\"} ] } } }",
      "{\"bones\": [ {\"name\": \"a\"} ], \"slots\": [ {\"name\": \"s\", \"bone\": \"a\"} ], \"animations\": { \"x\":"
      " { \"drawOrder\": [ {\"time\": 0, \"offsets\": [ {\"slot\": \"s\", \"offset\": 4} ] } ] } } }",
  };
  for (const char* text : cases) {
    EXPECT_EQ(spSkeletonJson_readSkeletonData(json, text), nullptr) << text;
    EXPECT_NE(json->error, "") << text;
  }
  // a good text cut at every length is refused, or read when the cut falls after its end
  std::string whole = SpineTestText("weighted.json");
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::string piece = whole.substr(0, cut);
    spSkeletonData* data = spSkeletonJson_readSkeletonData(json, piece.c_str());
    if (!data) {
      EXPECT_NE(json->error, "") << cut;
    }
    spSkeletonData_dispose(data);
  }
  spSkeletonJson_dispose(json);
  spAtlas_dispose(atlas);
}

}  // namespace
