// Skeletal-animation state of one instance. The skeleton runtime fills the posing, bounds
// and polygon tests; until a sprite carries skeleton data a skeleton has no bounds and no
// animation frames, and every polygon test answers no.
#pragma once

#include <cstdint>

struct InstanceBBox;
class CSprite;
class CInstance;

class CSpineInstance {
 public:
  float frame = 0.0f;  // stored animation frame, kept in step with image_index
  const void* data = nullptr;
  int32_t trackFrameCount = 0;  // frames of the animation on track 0

  void Init(const void* skeletonData);
  static void Free(CSpineInstance* skeleton);
  void CopyFrom(const CSpineInstance* other);
  int32_t GetTrackFrameCount(const CSprite* sprite, int32_t track) const;
  bool GetBoundingBox(InstanceBBox* out, float frame, float x, float y, float xs, float ys, float angle);
  bool ContainsPoint(float frame, float x, float y, float xs, float ys, float angle, float px, float py);
  bool IntersectsLine(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                      float y2);
  bool IntersectsRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1,
                           float x2, float y2);
  bool IntersectsEllipse(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                         float y2);
  bool CollidesWithSkeleton(float frame, float x, float y, float xs, float ys, float angle,
                            CSpineInstance* other, float otherFrame, float otherX, float otherY, float otherXs,
                            float otherYs, float otherAngle);
  bool CollidesWithSpriteMask(const CSprite* sprite, const InstanceBBox& bbox, float spriteFrame, float frame, float x,
                              float y, float xs, float ys, float angle, float spriteX, float spriteY,
                              float spriteXs, float spriteYs, float spriteAngle);
};

CSpineInstance* CSpineInstance_New(const void* skeletonData);

// The instance whose skeleton is being posed for its bounds.
extern CInstance* g_SkeletonOwner;
