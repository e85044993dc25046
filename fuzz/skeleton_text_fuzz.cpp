// libFuzzer target: the texture-atlas and skeleton JSON readers. An input is an atlas text, a 0
// byte and a skeleton text; without the 0 byte it is read as both, beside a fixed atlas for
// the skeleton. Whatever reads is then posed: a skeleton made, every skin set, world
// transforms, every attachment's world vertices, the bounds and clipping over the draw order,
// then its animations played in turn on two tracks, each mixing in from the last.
// Seeds: fuzz/skeleton_corpus.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/spine.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxAnimations = 16;  // played per input
const char kFixedAtlas[] = "page.png\nsize: 64, 64\nfilter: Linear, Linear\nbox\n  xy: 0, 0\n  size: 16, 16\n"
                           "turned\n  rotate: true\n  xy: 16, 0\n  size: 8, 16\n";

void Pose(spSkeletonData* data) {
  spBone_setYDown(true);
  spSkeleton* skeleton = spSkeleton_create(data);
  spSkeletonBounds* bounds = spSkeletonBounds_create();
  spSkeletonClipping* clipper = spSkeletonClipping_create();
  std::vector<float> world;
  std::vector<spSkin*> skins = data->skins;
  skins.push_back(nullptr);
  for (spSkin* skin : skins) {
    spSkeleton_setSkin(skeleton, skin);
    spSkeleton_setSlotsToSetupPose(skeleton);
    skeleton->scaleX = -1;
    spSkeleton_updateWorldTransform(skeleton);
    spSkeletonBounds_update(bounds, skeleton, true);
    spSkeletonBounds_containsPoint(bounds, 1, 1);
    spSkeletonBounds_intersectsSegment(bounds, -5, -5, 5, 5);
    for (spSlot* slot : skeleton->drawOrder) {
      spAttachment* a = slot->attachment;
      if (a && a->type == SP_ATTACHMENT_CLIPPING) {
        spSkeletonClipping_clipStart(clipper, slot, static_cast<spClippingAttachment*>(a));
      } else if (a && a->type == SP_ATTACHMENT_REGION) {
        world.resize(8);
        spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(a), slot->bone, world.data(), 0, 2);
        static const uint16_t kQuad[] = {0, 1, 2, 2, 3, 0};
        if (spSkeletonClipping_isClipping(clipper))
          spSkeletonClipping_clipTriangles(clipper, world.data(), 8, kQuad, 6,
                                           static_cast<spRegionAttachment*>(a)->uvs, 2);
      } else if (a && a->type != SP_ATTACHMENT_POINT) {
        spVertexAttachment* v = static_cast<spVertexAttachment*>(a);
        world.resize(v->worldVerticesLength);
        spVertexAttachment_computeWorldVertices(v, slot, 0, v->worldVerticesLength, world.data(), 0, 2);
        if (a->type == SP_ATTACHMENT_MESH && spSkeletonClipping_isClipping(clipper)) {
          spMeshAttachment* m = static_cast<spMeshAttachment*>(a);
          spSkeletonClipping_clipTriangles(clipper, world.data(), v->worldVerticesLength, m->triangles.data(),
                                           (int32_t)m->triangles.size(), m->uvs.data(), 2);
        }
      }
      spSkeletonClipping_clipEnd(clipper, slot);
    }
    spSkeletonClipping_clipEnd2(clipper);
  }
  spAnimationStateData* stateData = spAnimationStateData_create(data);
  stateData->defaultMix = 0.1f;
  spAnimationState* state = spAnimationState_create(stateData);
  for (size_t i = 0; i < data->animations.size() && i < kMaxAnimations; ++i) {
    spTrackEntry* entry = spAnimationState_setAnimation(state, (int32_t)(i % 2), data->animations[i], true);
    if (entry) entry->eventThreshold = 1;
    for (int32_t step = 0; step < 3; ++step) {
      spAnimationState_update(state, 0.04f);
      spAnimationState_apply(state, skeleton);
      spSkeleton_updateWorldTransform(skeleton);
    }
  }
  spAnimationState_dispose(state);
  spAnimationStateData_dispose(stateData);
  spSkeletonClipping_dispose(clipper);
  spSkeletonBounds_dispose(bounds);
  spSkeleton_dispose(skeleton);
}

void ReadSkeleton(spAtlas* atlas, const std::string& json) {
  spSkeletonJson* reader = spSkeletonJson_create(atlas);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, json.c_str());
  if (data) Pose(data);
  else if (reader->error.empty()) __builtin_trap();  // a refusal always says why
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > kMaxInput) return 0;
  const char* text = (const char*)bytes;
  const char* zero = (const char*)memchr(text, 0, size);
  // exact-size copies, so that a read past either end is seen
  std::vector<char> atlasText(text, zero ? zero : text + size);
  std::string json = zero ? std::string(zero + 1, text + size) : std::string(text, size);
  spAtlas* atlas = spAtlas_create(atlasText.data(), (int32_t)atlasText.size(), "", nullptr);
  if (!atlas && !*spAtlas_getError()) __builtin_trap();
  if (zero) {
    ReadSkeleton(atlas, json);
  } else {
    spAtlas* fixed = spAtlas_create(kFixedAtlas, (int32_t)strlen(kFixedAtlas), "", nullptr);
    ReadSkeleton(fixed, json);
    spAtlas_dispose(fixed);
  }
  spAtlas_dispose(atlas);
  return 0;
}
