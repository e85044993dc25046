// Skeletons: bones posed into world transforms, slots with their setup pose, skins, and the
// look-ups of skeleton data.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadDeg = 180.0f / kPi;
// Below this a parent's axes are taken as collapsed and carry no rotation.
constexpr float kDegenerate = 0.0001f;

// One switch shared by all skeletons. It is read each time a bone is posed, so a change shows at
// the next world transform update and leaves matrices already computed as they are.
bool s_YDown = false;

float CosDeg(float degrees) { return Spine_CosDeg(degrees); }
float SinDeg(float degrees) { return Spine_SinDeg(degrees); }

// The skeleton's own scale, mirrored in y in the y-down mode.
float SkeletonScaleY(const spSkeleton* skeleton) { return s_YDown ? -skeleton->scaleY : skeleton->scaleY; }

template <typename T>
T* FindNamed(const std::vector<T*>& list, const char* name) {
  // Comparing a std::string with a null char pointer is undefined, so null has to leave here. The
  // scan below is linear, and of two items with the same name the earlier one wins.
  if (!name) return nullptr;
  for (T* item : list)
    if (item->name == name) return item;
  return nullptr;
}

template <typename T>
int32_t IndexNamed(const std::vector<T*>& list, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->name == name) return (int32_t)i;
  return -1;
}

}  // namespace

// ---- Skeleton data -----------------------------------------------------------------------

void spSkeletonData_dispose(spSkeletonData* data) {
  // The data owns everything its lists point to. Skeletons made from it keep raw pointers to these
  // bones, slots and constraints, so none of them may be posed or reset afterwards.
  if (!data) return;
  for (spSkin* skin : data->skins) spSkin_dispose(skin);
  for (spAnimation* animation : data->animations) {
    for (spTimeline* timeline : animation->timelines) {
      // The events keyed on a timeline are objects of their own, apart from the event definitions
      // in data->events that are deleted further down.
      for (spEvent* event : timeline->events) delete event;
      delete timeline;
    }
    delete animation;
  }
  for (spEventData* event : data->events) delete event;
  for (spSlotData* slot : data->slots) delete slot;
  for (spBoneData* bone : data->bones) delete bone;
  for (spIkConstraintData* c : data->ikConstraints) delete c;
  for (spTransformConstraintData* c : data->transformConstraints) delete c;
  for (spPathConstraintData* c : data->pathConstraints) delete c;
  delete data;
}

// The index also fits skeleton->bones, because spSkeleton_create makes one bone for each bone data
// in the same order. The same holds for slots.
int32_t spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name) {
  return IndexNamed(data->bones, name);
}
int32_t spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name) {
  return IndexNamed(data->slots, name);
}
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name) { return FindNamed(data->skins, name); }
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name) {
  return FindNamed(data->events, name);
}
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name) {
  return FindNamed(data->animations, name);
}

// ---- Skins -------------------------------------------------------------------------------

spSkin* spSkin_create(const char* name) {
  spSkin* skin = new spSkin;
  // Building a std::string from a null pointer is undefined, so a missing name becomes the empty
  // one.
  skin->name = name ? name : "";
  return skin;
}

void spSkin_dispose(spSkin* skin) {
  if (!skin) return;
  // A skin owns its attachments. Its bone and constraint lists are pointers into the skeleton data
  // and are not freed here.
  for (auto& entry : skin->attachments) spAttachment_dispose(entry.second);
  delete skin;
}

void spSkin_setAttachment(spSkin* skin, int32_t slotIndex, const char* name, spAttachment* attachment) {
  // The reference points into the map, and operator[] adds a null entry when the key is new. The
  // last line therefore writes the attachment into the map itself.
  spAttachment*& place = skin->attachments[{slotIndex, name ? name : ""}];
  // Setting the attachment that is already there must not dispose it, since the next line stores
  // the same pointer again.
  if (place != attachment) spAttachment_dispose(place);
  place = attachment;
}

spAttachment* spSkin_getAttachment(const spSkin* skin, int32_t slotIndex, const char* name) {
  // A null skin counts as an empty one. spSkeleton_getAttachmentForSlotIndex passes the default
  // skin without testing it and depends on this.
  if (!skin || !name) return nullptr;
  auto found = skin->attachments.find({slotIndex, name});
  return found == skin->attachments.end() ? nullptr : found->second;
}

// ---- Bones -------------------------------------------------------------------------------

void spBone_setYDown(bool yDown) { s_YDown = yDown; }
bool spBone_isYDown() { return s_YDown; }

// Resets the local values alone. The world matrix keeps its old contents until the bone is posed
// again.
void spBone_setToSetupPose(spBone* bone) {
  const spBoneData* d = bone->data;
  bone->x = d->x;
  bone->y = d->y;
  bone->rotation = d->rotation;
  bone->scaleX = d->scaleX;
  bone->scaleY = d->scaleY;
  bone->shearX = d->shearX;
  bone->shearY = d->shearY;
}

void spBone_updateWorldTransform(spBone* bone) {
  spBone_updateWorldTransformWith(bone, bone->x, bone->y, bone->rotation, bone->scaleX, bone->scaleY, bone->shearX,
                                  bone->shearY);
}

void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY) {
  // The pose in use goes into the a-fields and leaves x, rotation and the other local fields
  // alone, so a caller can pose the bone with different values without losing its own.
  bone->ax = x, bone->ay = y, bone->arotation = rotation, bone->ascaleX = scaleX, bone->ascaleY = scaleY;
  bone->ashearX = shearX, bone->ashearY = shearY;
  bone->appliedValid = true;
  const spSkeleton* skeleton = bone->skeleton;
  // sy already carries the y-down mirror, so every use of it below flips y along with the
  // skeleton's scale.
  const float sx = skeleton->scaleX, sy = SkeletonScaleY(skeleton);
  // The local matrix: the x axis turned by rotation + shearX, the y axis by rotation + 90 + shearY.
  float la = CosDeg(rotation + shearX) * scaleX, lb = CosDeg(rotation + 90 + shearY) * scaleY;
  // With rotation 0, scale 1 and no shear this gives la 1, lb 0, lc 0, ld 1, the identity. With
  // rotation 90 it gives la 0, lb -1, lc 1, ld 0.
  float lc = SinDeg(rotation + shearX) * scaleX, ld = SinDeg(rotation + 90 + shearY) * scaleY;
  const spBone* parent = bone->parent;
  // A root has no parent matrix to carry the skeleton's scale and position, so it takes them
  // directly. With scaleY 2 in y-down mode sy is -2, and a local y of 10 lands at skeleton->y -
  // 20.
  if (!parent) {
    bone->a = la * sx, bone->b = lb * sx, bone->c = lc * sy, bone->d = ld * sy;
    bone->worldX = x * sx + skeleton->x;
    bone->worldY = y * sy + skeleton->y;
    return;
  }
  // The parent's matrix must be current by now; the order built by spSkeleton_updateCache sees to
  // that. These are copies because one mode below rewrites them.
  float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  // The position goes through the full parent matrix in every mode. The transform mode decides
  // only what a, b, c and d inherit.
  bone->worldX = pa * x + pb * y + parent->worldX;
  bone->worldY = pc * x + pd * y + parent->worldY;
  switch (bone->data->transformMode) {
    // Returns at once because the parent's matrix already contains the skeleton's scale from the
    // root. Falling through to the last line would apply it twice.
    case SP_TRANSFORMMODE_NORMAL:
      bone->a = pa * la + pb * lc, bone->b = pa * lb + pb * ld;
      bone->c = pc * la + pd * lc, bone->d = pc * lb + pd * ld;
      return;
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
      bone->a = la, bone->b = lb, bone->c = lc, bone->d = ld;
      break;
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
      // keep the parent's scale and shear, drop its rotation: rebuild its axes unturned
      float s = pa * pa + pc * pc, parentRotation;
      if (s > kDegenerate) {
        // The area of the parent's axes over the squared x length gives the factor for a y axis at
        // right angles to x. A parent scaled 2 by 3 gives 6 / 4 = 1.5, and pd becomes 2 * 1.5 = 3.
        // The absolute value drops a mirror: a pd of -3 ends as 3 too.
        s = fabsf(pa * pd - pb * pc) / s;
        // Takes the skeleton's scale out first, because the last line of the function multiplies
        // it back in.
        pa /= sx, pc /= sy;
        pb = pc * s, pd = pa * s;
        parentRotation = atan2f(pc, pa) * kRadDeg;
      } else {
        // With no usable x axis the rotation is read from the y axis instead. An upright one, pb 0
        // and pd 1, gives 90 - 90 = 0.
        pa = 0, pc = 0;
        parentRotation = 90 - atan2f(pd, pb) * kRadDeg;
      }
      // Subtracting the parent's rotation cancels the turn still held in pa and pc. For a unit
      // parent turned by 90 and a bone at rotation 0, rx is -90 and ry is 0, and the products
      // below come out as the identity.
      float rx = rotation + shearX - parentRotation, ry = rotation + shearY - parentRotation + 90;
      la = CosDeg(rx) * scaleX, lb = CosDeg(ry) * scaleY, lc = SinDeg(rx) * scaleX, ld = SinDeg(ry) * scaleY;
      bone->a = pa * la - pb * lc, bone->b = pa * lb - pb * ld;
      bone->c = pc * la + pd * lc, bone->d = pc * lb + pd * ld;
      break;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
      // keep the parent's rotation only: its turned x axis, made unit length
      float cosine = CosDeg(rotation), sine = SinDeg(rotation);
      // The bone's own direction sent through the parent, with the skeleton's scale divided out
      // since it returns at the end.
      float za = (pa * cosine + pb * sine) / sx, zc = (pc * cosine + pd * sine) / sy;
      float s = sqrtf(za * za + zc * zc);
      // A direction of almost no length is left as it is, which avoids a division by zero.
      if (s > 0.00001f) s = 1 / s;
      za *= s, zc *= s;
      // Measured again after scaling: about 1 normally, near 0 for a collapsed parent. It becomes
      // the length of the y axis, so that axis collapses as well.
      s = sqrtf(za * za + zc * zc);
      // A negative determinant means the matrix mirrors. The skeleton's own flips are in it too,
      // so they are compared rather than counted: in y-down mode with positive scales both tests
      // are true and nothing is flipped.
      bool parentReflects = pa * pd - pb * pc < 0;
      bool skeletonReflects = (sx < 0) != (sy < 0);
      // A parent that mirrors on its own turns the y axis round in the NOSCALE mode. The other
      // mode of this case leaves s positive, which is how it drops the reflection.
      if (bone->data->transformMode == SP_TRANSFORMMODE_NOSCALE && parentReflects != skeletonReflects) s = -s;
      // The y axis is the x axis turned by a quarter circle, in radians here because cosf and sinf
      // take them directly.
      float r = kPi / 2 + atan2f(zc, za);
      float zb = cosf(r) * s, zd = sinf(r) * s;
      // Rotation is already in za and zc, so the local matrix holds shear and scale alone. Without
      // shear la is scaleX and ld is scaleY, with lb and lc about 0.
      la = CosDeg(shearX) * scaleX, lb = CosDeg(90 + shearY) * scaleY;
      lc = SinDeg(shearX) * scaleX, ld = SinDeg(90 + shearY) * scaleY;
      bone->a = za * la + zb * lc, bone->b = za * lb + zb * ld;
      bone->c = zc * la + zd * lc, bone->d = zc * lb + zd * ld;
      break;
    }
  }
  // the modes that dropped part of the parent still take the skeleton's own scale and flips
  bone->a *= sx, bone->b *= sx, bone->c *= sy, bone->d *= sy;
}

// The angle of the x axis in the world, from the last computed matrix and with the skeleton's
// flips in it. A root at rotation 30 under unit scale in y-down mode answers -30.
float spBone_getWorldRotationX(const spBone* bone) { return atan2f(bone->c, bone->a) * kRadDeg; }
float spBone_getWorldRotationY(const spBone* bone) { return atan2f(bone->d, bone->b) * kRadDeg; }
// A length has no sign, so a mirrored bone reports the same scale as an unmirrored one.
float spBone_getWorldScaleX(const spBone* bone) { return sqrtf(bone->a * bone->a + bone->c * bone->c); }
float spBone_getWorldScaleY(const spBone* bone) { return sqrtf(bone->b * bone->b + bone->d * bone->d); }

// Uses the matrix from the last update, so the bone must have been posed since its values changed.
// Both outputs are written without a test and must point somewhere.
void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY) {
  *worldX = localX * bone->a + localY * bone->b + bone->worldX;
  *worldY = localX * bone->c + localY * bone->d + bone->worldY;
}

// ---- Slots -------------------------------------------------------------------------------

void spSlot_setAttachment(spSlot* slot, spAttachment* attachment) {
  // Setting what is already shown keeps the deform and does not restart attachmentTime.
  if (slot->attachment == attachment) return;
  auto deformOf = [](const spAttachment* a) -> const spVertexAttachment* {
    // Regions and points are kept out because the cast below holds only for attachments built on
    // spVertexAttachment.
    if (!a || a->type == SP_ATTACHMENT_REGION || a->type == SP_ATTACHMENT_POINT) return nullptr;
    return static_cast<const spVertexAttachment*>(a)->deformAttachment;
  };
  const spVertexAttachment* before = deformOf(slot->attachment);
  const spVertexAttachment* after = deformOf(attachment);
  // Deformed vertices fit the geometry they were made for. They survive a swap only if both
  // attachments name the same deformAttachment, and are dropped if the new one has none.
  if (!after || after != before) slot->deform.clear();
  slot->attachment = attachment;
  slot->attachmentTime = slot->bone->skeleton->time;
}

void spSlot_setToSetupPose(spSlot* slot) {
  const spSlotData* data = slot->data;
  slot->color = data->color;
  // darkColor is null in slots whose data has no dark colour.
  if (slot->darkColor) *slot->darkColor = data->darkColor;
  if (!data->hasAttachmentName) {
    spSlot_setAttachment(slot, nullptr);
    return;
  }
  // Emptied first so that the call below does not return early when the setup attachment is the
  // one already shown. When one is found, its deform is cleared and its time restarted.
  slot->attachment = nullptr;
  spSlot_setAttachment(slot, spSkeleton_getAttachmentForSlotIndex(slot->bone->skeleton, data->index,
                                                                  data->attachmentName.c_str()));
}

// ---- Skeletons ---------------------------------------------------------------------------

spSkeleton* spSkeleton_create(spSkeletonData* data) {
  if (!data) return nullptr;
  spSkeleton* skeleton = new spSkeleton;
  skeleton->data = data;
  for (spBoneData* boneData : data->bones) {
    spBone* bone = new spBone;
    bone->data = boneData;
    bone->skeleton = skeleton;
    if (boneData->parent) {
      // Reads a bone made earlier in this loop, so the data must list each parent before its
      // children, and each index must equal the position in the list.
      bone->parent = skeleton->bones[boneData->parent->index];
      bone->parent->children.push_back(bone);
    }
    bone->active = !boneData->skinRequired;
    spBone_setToSetupPose(bone);
    skeleton->bones.push_back(bone);
  }
  skeleton->root = skeleton->bones.empty() ? nullptr : skeleton->bones[0];
  for (spSlotData* slotData : data->slots) {
    spSlot* slot = new spSlot;
    slot->data = slotData;
    slot->bone = skeleton->bones[slotData->boneData->index];
    // Points into the slot itself, so a slot must stay at its address and not be copied. The
    // pointer being set is what marks a slot with a dark colour.
    if (slotData->hasDarkColor) slot->darkColor = &slot->darkColorStore;
    skeleton->slots.push_back(slot);
  }
  // A second list of the same pointers. Reordering it changes drawing alone, while slots keeps the
  // order the indexes refer to.
  skeleton->drawOrder = skeleton->slots;
  auto bonesOf = [&](const spConstraintData* data, std::vector<spBone*>* bones) {
    for (const spBoneData* bone : data->bones) bones->push_back(skeleton->bones[bone->index]);
  };
  for (spIkConstraintData* data : data->ikConstraints) {
    spIkConstraint* c = new spIkConstraint;
    c->data = data;
    bonesOf(data, &c->bones);
    c->target = skeleton->bones[data->target->index];
    skeleton->ikConstraints.push_back(c);
  }
  for (spTransformConstraintData* data : data->transformConstraints) {
    spTransformConstraint* c = new spTransformConstraint;
    c->data = data;
    bonesOf(data, &c->bones);
    c->target = skeleton->bones[data->target->index];
    skeleton->transformConstraints.push_back(c);
  }
  for (spPathConstraintData* data : data->pathConstraints) {
    spPathConstraint* c = new spPathConstraint;
    c->data = data;
    bonesOf(data, &c->bones);
    // A path constraint targets a slot, not a bone, because the path it follows is an attachment.
    c->target = skeleton->slots[data->target->index];
    skeleton->pathConstraints.push_back(c);
  }
  // Comes after all slots exist, since the attachment look-up checks the index against their
  // number. The cache follows because it reads the attachments the slots now show.
  spSkeleton_setToSetupPose(skeleton);
  spSkeleton_updateCache(skeleton);
  return skeleton;
}

// Frees what spSkeleton_create made. The data and the skins' attachments belong to spSkeletonData
// and may serve other skeletons.
void spSkeleton_dispose(spSkeleton* skeleton) {
  if (!skeleton) return;
  for (spSlot* slot : skeleton->slots) delete slot;
  for (spBone* bone : skeleton->bones) delete bone;
  for (spIkConstraint* c : skeleton->ikConstraints) delete c;
  for (spTransformConstraint* c : skeleton->transformConstraints) delete c;
  for (spPathConstraint* c : skeleton->pathConstraints) delete c;
  delete skeleton;
}

namespace {

// Writes skeleton->updateCache in the order the steps must run. sorted has one mark per bone, set
// while the bone's latest step in the list is still up to date.
struct CacheBuilder {
  spSkeleton* skeleton;
  std::vector<uint8_t> sorted;

  void SortBone(spBone* bone) {
    if (sorted[bone->data->index]) return;
    // Parents go in first. For a chain root, arm, hand, asking for the hand adds all three in that
    // order, and asking again adds nothing.
    if (bone->parent) SortBone(bone->parent);
    sorted[bone->data->index] = 1;
    skeleton->updateCache.push_back({SP_UPDATE_BONE, bone});
  }
  // Bones below a constrained bone must be posed again after the constraint moved it.
  void ResetChildren(const spBone* bone) {
    for (spBone* child : bone->children) {
      // Clearing the mark removes nothing from the list. A bone posed before the constraint gets a
      // second step after it when SortBone next reaches it.
      sorted[child->data->index] = 0;
      ResetChildren(child);
    }
  }
  bool AllActive(const std::vector<spBone*>& bones) {
    return std::all_of(bones.begin(), bones.end(), [](const spBone* b) { return b->active; });
  }
  // The bones that place a path attachment's vertices.
  void SortPathBones(const spAttachment* attachment) {
    if (!attachment || attachment->type != SP_ATTACHMENT_PATH) return;
    // The list is a run for each vertex, a count and then that many bone indexes. {2, 4, 7, 1, 3}
    // is one vertex on bones 4 and 7 and one on bone 3. An empty list adds nothing here.
    const std::vector<int32_t>& bones = static_cast<const spPathAttachment*>(attachment)->bones;
    for (size_t i = 0; i < bones.size();) {
      int32_t n = bones[i++];
      for (int32_t j = 0; j < n && i < bones.size(); ++j, ++i) {
        if (bones[i] >= 0 && bones[i] < (int32_t)skeleton->bones.size()) SortBone(skeleton->bones[bones[i]]);
      }
    }
  }
  // Every path the slot may show, from the skins and what it shows now: the path must be
  // in place before the constraint reads it.
  void SortPathTarget(const spSlot* slot) {
    int32_t index = slot->data->index;
    for (const spSkin* skin : {(const spSkin*)skeleton->skin, (const spSkin*)skeleton->data->defaultSkin}) {
      if (!skin) continue;
      // Keys sort by slot and then by name, and the empty name sorts first, so this finds the
      // slot's first entry. The loop ends at the first key of another slot.
      for (auto it = skin->attachments.lower_bound({index, std::string()});
           it != skin->attachments.end() && it->first.first == index; ++it)
        SortPathBones(it->second);
    }
    // The slot may show an attachment that is in neither skin, so it is looked at separately.
    SortPathBones(slot->attachment);
    SortBone(slot->bone);
  }
  void AddConstraint(const spUpdateItem& item, spBone* target, const spSlot* pathTarget,
                     const std::vector<spBone*>& bones) {
    // A constraint with an inactive target or any inactive bone gets no step at all until the
    // cache is built again.
    if (target && !target->active) return;
    if (pathTarget && !pathTarget->bone->active) return;
    if (!AllActive(bones)) return;
    if (target) SortBone(target);
    if (pathTarget) SortPathTarget(pathTarget);
    for (spBone* bone : bones) SortBone(bone);  // posed first: the constraint starts from their applied values
    skeleton->updateCache.push_back(item);
    for (spBone* bone : bones) ResetChildren(bone);
    // Runs after all the resets because one constrained bone may be the child of another and have
    // just lost its mark. Left unmarked, it would be posed again from its local values and the
    // constraint's result would be lost.
    for (spBone* bone : bones) sorted[bone->data->index] = 1;
  }
};

// A constraint the skins require applies only while a skin that names it is set.
template <typename T>
bool SkinAllows(const T* data, const spSkin* skin, std::vector<T*> spSkin::*named) {
  // named selects which list of the skin to search, so one template serves all three kinds of
  // constraint.
  if (!data->skinRequired) return true;
  if (!skin) return false;
  const std::vector<T*>& list = skin->*named;
  return std::find(list.begin(), list.end(), data) != list.end();
}

}  // namespace

// Has to run again whenever the skin or the active bones change, since both decide which steps are
// in the list.
void spSkeleton_updateCache(spSkeleton* skeleton) {
  skeleton->updateCache.clear();
  CacheBuilder builder{skeleton, std::vector<uint8_t>(skeleton->bones.size(), 0)};
  struct Pending {
    int32_t order;
    spUpdateItem item;
    spBone* target;
    const spSlot* pathTarget;
    const std::vector<spBone*>* bones;
  };
  std::vector<Pending> pending;
  const spSkin* skin = skeleton->skin;
  for (spIkConstraint* c : skeleton->ikConstraints) {
    if (SkinAllows(c->data, skin, &spSkin::ikConstraints))
      pending.push_back({c->data->order, {SP_UPDATE_IK, c}, c->target, nullptr, &c->bones});
  }
  for (spTransformConstraint* c : skeleton->transformConstraints) {
    if (SkinAllows(c->data, skin, &spSkin::transformConstraints))
      pending.push_back({c->data->order, {SP_UPDATE_TRANSFORM, c}, c->target, nullptr, &c->bones});
  }
  for (spPathConstraint* c : skeleton->pathConstraints) {
    if (SkinAllows(c->data, skin, &spSkin::pathConstraints))
      pending.push_back({c->data->order, {SP_UPDATE_PATH, c}, nullptr, c->target, &c->bones});
  }
  // Stable, so equal orders keep the sequence they were gathered in: IK, transform, path. With IK
  // at 1, transform at 0 and path at 1 the result is transform, IK, path.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& x, const Pending& y) { return x.order < y.order; });
  for (const Pending& p : pending) builder.AddConstraint(p.item, p.target, p.pathTarget, *p.bones);
  // Adds the bones no constraint needed and those reset by one. Inactive bones are listed too and
  // skipped when the list runs.
  for (spBone* bone : skeleton->bones) builder.SortBone(bone);
}

void spSkeleton_updateWorldTransform(spSkeleton* skeleton) {
  for (const spUpdateItem& step : skeleton->updateCache) {
    switch (step.kind) {
      case SP_UPDATE_BONE: {
        // The item is stored without its type, so the cast must match the kind it was added with.
        spBone* bone = static_cast<spBone*>(step.item);
        if (bone->active) spBone_updateWorldTransform(bone);
        break;
      }
      case SP_UPDATE_IK:
        spIkConstraint_apply(static_cast<spIkConstraint*>(step.item));
        break;
      case SP_UPDATE_TRANSFORM:
        spTransformConstraint_apply(static_cast<spTransformConstraint*>(step.item));
        break;
      case SP_UPDATE_PATH:
        spPathConstraint_apply(static_cast<spPathConstraint*>(step.item));
        break;
    }
  }
}

void spSkeleton_setToSetupPose(spSkeleton* skeleton) {
  spSkeleton_setBonesToSetupPose(skeleton);
  spSkeleton_setSlotsToSetupPose(skeleton);
}

void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton) {
  for (spBone* bone : skeleton->bones) spBone_setToSetupPose(bone);
  // The constraints' mixes and settings are part of the pose and go back together with the bones.
  for (spIkConstraint* c : skeleton->ikConstraints) {
    const spIkConstraintData* d = c->data;
    c->bendDirection = d->bendDirection, c->compress = d->compress, c->stretch = d->stretch;
    c->mix = d->mix, c->softness = d->softness;
  }
  for (spTransformConstraint* c : skeleton->transformConstraints) {
    const spTransformConstraintData* d = c->data;
    c->rotateMix = d->rotateMix, c->translateMix = d->translateMix, c->scaleMix = d->scaleMix;
    c->shearMix = d->shearMix;
  }
  for (spPathConstraint* c : skeleton->pathConstraints) {
    const spPathConstraintData* d = c->data;
    c->position = d->position, c->spacing = d->spacing, c->rotateMix = d->rotateMix;
    c->translateMix = d->translateMix;
  }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton) {
  skeleton->drawOrder = skeleton->slots;
  for (spSlot* slot : skeleton->slots) spSlot_setToSetupPose(slot);
}

spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name) {
  int32_t index = spSkeletonData_findBoneIndex(skeleton->data, name);
  return index < 0 ? nullptr : skeleton->bones[index];
}

spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name) {
  int32_t index = spSkeletonData_findSlotIndex(skeleton->data, name);
  return index < 0 ? nullptr : skeleton->slots[index];
}

int32_t spSkeleton_findSlotIndex(const spSkeleton* skeleton, const char* name) {
  return spSkeletonData_findSlotIndex(skeleton->data, name);
}

namespace {

// Bones a skin requires are active only while a skin that names them is set.
void UpdateActiveBones(spSkeleton* skeleton) {
  // Starts again from the data each time, so bones that only the previous skin switched on go
  // inactive.
  for (spBone* bone : skeleton->bones) bone->active = !bone->data->skinRequired;
  if (const spSkin* skin = skeleton->skin) {
    for (const spBoneData* data : skin->bones) {
      // a required bone brings its parents with it
      for (spBone* bone = skeleton->bones[data->index]; bone; bone = bone->parent) bone->active = true;
    }
  }
  // also when the skin goes: its bones leave the order, and the paths the slots may show change
  spSkeleton_updateCache(skeleton);
}

}  // namespace

void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin) {
  if (skeleton->skin == skin) return;
  // Taking the skin away leaves the slots showing what they show; only the active bones and the
  // update order change.
  if (skin) {
    if (skeleton->skin) {
      // where the old skin put an attachment and the new one has the same name, swap it in
      const spSkin* old = skeleton->skin;
      for (const auto& entry : old->attachments) {
        int32_t slotIndex = entry.first.first;
        if (slotIndex < 0 || slotIndex >= (int32_t)skeleton->slots.size()) continue;  // a skin made by hand
        spSlot* slot = skeleton->slots[slotIndex];
        // A slot that has since been given something else is left alone. Without a replacement in
        // the new skin the old attachment stays.
        if (slot->attachment != entry.second) continue;
        spAttachment* replacement = spSkin_getAttachment(skin, slotIndex, entry.first.second.c_str());
        if (replacement) spSlot_setAttachment(slot, replacement);
      }
    } else {
      // With no skin before, there is nothing to match against, so the slots' setup names are
      // looked up in the new skin.
      for (spSlot* slot : skeleton->slots) {
        if (!slot->data->hasAttachmentName) continue;
        spAttachment* attachment =
            spSkin_getAttachment(skin, slot->data->index, slot->data->attachmentName.c_str());
        if (attachment) spSlot_setAttachment(slot, attachment);
      }
    }
  }
  // Must be set before the next call, which reads it to choose the active bones and the
  // constraints.
  skeleton->skin = skin;
  UpdateActiveBones(skeleton);
}

int32_t spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name) {
  // Null removes the skin and counts as success, while an unknown name answers 0 and changes
  // nothing.
  if (!name) {
    spSkeleton_setSkin(skeleton, nullptr);
    return 1;
  }
  spSkin* skin = spSkeletonData_findSkin(skeleton->data, name);
  if (!skin) return 0;
  spSkeleton_setSkin(skeleton, skin);
  return 1;
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int32_t slotIndex,
                                                   const char* name) {
  if (!name || slotIndex < 0 || slotIndex >= (int32_t)skeleton->slots.size()) return nullptr;
  // The current skin comes first and the default skin fills the gaps, so a skin need hold only the
  // attachments it changes.
  if (skeleton->skin) {
    spAttachment* attachment = spSkin_getAttachment(skeleton->skin, slotIndex, name);
    if (attachment) return attachment;
  }
  return spSkin_getAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slotName,
                                                  const char* name) {
  // An unknown slot name gives index -1, which the range test there turns into null.
  return spSkeleton_getAttachmentForSlotIndex(skeleton, spSkeleton_findSlotIndex(skeleton, slotName), name);
}

int32_t spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* name) {
  int32_t index = spSkeleton_findSlotIndex(skeleton, slotName);
  if (index < 0) return 0;
  spAttachment* attachment = nullptr;
  // A null name empties the slot and answers 1. A name that is not found answers 0 and leaves the
  // slot as it was.
  if (name) {
    attachment = spSkeleton_getAttachmentForSlotIndex(skeleton, index, name);
    if (!attachment) return 0;
  }
  spSlot_setAttachment(skeleton->slots[index], attachment);
  return 1;
}
