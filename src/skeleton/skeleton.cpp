// Skeleton state records; posing and polygon tests come with the skeleton runtime.
#include "skeleton/skeleton.h"

CInstance* g_SkeletonOwner = nullptr;

CSpineInstance* CSpineInstance_New(const void* skeletonData) {
  CSpineInstance* skeleton = new CSpineInstance;
  skeleton->Init(skeletonData);
  return skeleton;
}

void CSpineInstance::Init(const void* skeletonData) {
  data = skeletonData;
  frame = 0.0f;
}

void CSpineInstance::Free(CSpineInstance* skeleton) { delete skeleton; }

void CSpineInstance::CopyFrom(const CSpineInstance* other) { *this = *other; }

int32_t CSpineInstance::GetTrackFrameCount(const CSprite*, int32_t track) const {
  return track == 0 ? trackFrameCount : 0;
}

bool CSpineInstance::GetBoundingBox(InstanceBBox*, float, float, float, float, float, float) { return false; }
bool CSpineInstance::ContainsPoint(float, float, float, float, float, float, float, float) { return false; }
bool CSpineInstance::IntersectsLine(float, float, float, float, float, float, float, float, float, float) {
  return false;
}
bool CSpineInstance::IntersectsRectangle(float, float, float, float, float, float, float, float, float, float) {
  return false;
}
bool CSpineInstance::IntersectsEllipse(float, float, float, float, float, float, float, float, float, float) {
  return false;
}
bool CSpineInstance::CollidesWithSkeleton(float, float, float, float, float, float, CSpineInstance*, float, float,
                                          float, float, float, float) {
  return false;
}
bool CSpineInstance::CollidesWithSpriteMask(const CSprite*, const InstanceBBox&, float, float, float, float, float,
                                            float, float, float, float, float, float, float) {
  return false;
}
