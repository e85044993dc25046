// Skeleton instances: posing by frame, tracks and mixes, skins and attachments, slot colours,
// bone values, copies, and the animation events that reach instances.
#include "skeleton/skeleton.h"

#include <cmath>
#include <cstring>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/support.h"
#include "platform/value_restore.h"
#include "runner/event.h"
#include "runner/room.h"
#include "runner/run.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/spine.h"
#include "texture/texture.h"
#include "value/conversions.h"
#include "value/game_data.h"

// The instance that receives animation events while its skeleton is being posed; when null,
// Spine_OnAnimationEvent drops them.
CInstance* g_CurrentSkeletonInstance = nullptr;

namespace {

constexpr float kOldFormatDefaultSpeed = 30.0f;  // frames per second without a room
constexpr int32_t kSpeedFramesPerGameFrame = 1;  // a sprite speed type

// Constant-initialised, so a link installed by another file's initialiser before main is not
// overwritten later.
constinit SkeletonSpriteLink s_SpriteLink;

// Spine calls this while a state is updated or applied. An event without a track entry counts as
// track 0.
void Spine_AnimationListener(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent* event) {
  Spine_OnAnimationEvent(entry ? entry->trackIndex : 0, type, event);
}

float OldFormatRate() { return g_RunRoom ? (float)g_RunRoom->speed : kOldFormatDefaultSpeed; }

spTrackEntry* Track(const spAnimationState* state, int32_t track) {
  return state ? spAnimationState_getCurrent(state, track) : nullptr;
}

// The animation on a track, or null.
const spAnimation* TrackAnimation(const spAnimationState* state, int32_t track) {
  const spTrackEntry* entry = Track(state, track);
  return entry ? entry->animation : nullptr;
}

spSlot* FindSlot(const spSkeleton* skeleton, const char* name) {
  return skeleton && name ? spSkeleton_findSlot(skeleton, name) : nullptr;
}

spBone* FindBone(const spSkeleton* skeleton, const char* name) {
  return skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
}

// Compares by text and answers the first match. The name must not be null; both callers check that
// before they get here.
spRegionAttachment* FindCreated(const std::vector<spRegionAttachment*>& created, const char* name) {
  for (spRegionAttachment* a : created)
    if (a->name == name) return a;
  return nullptr;
}

const spAnimation* FindAnimationWarning(const spSkeletonData* data, const char* name) {
  const spAnimation* animation = data && name ? spSkeletonData_findAnimation(data, name) : nullptr;
  if (!animation) g_pReleaseConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
  return animation;
}

// A number of a map under its key: true and *out when present. Hold DsMutex.
bool Spine_MapReadFloat(const CDS_Map* map, const char* key, float* out) {
  RValue k;
  RValue_SetString(&k, key);
  const DsMapEntry* entry = map->Find(&k);
  RValue_Release(&k);
  // A missing key leaves *out as it was, which lets a script's map change some of a bone's values
  // and keep the rest.
  if (!entry) return false;
  *out = (float)RValue_AsReal(&entry->value);
  return true;
}

// Runs use with the bone of that name and the map of that id, under DsMutex; false when
// either is missing.
template <class F>
bool WithBoneAndMap(const spSkeleton* skeleton, const char* name, int32_t mapId, F use) {
  // The bone is looked up before the lock is taken, as only the map needs it. The lock then stays
  // held while use runs, so the map pointer remains valid for it.
  spBone* bone = FindBone(skeleton, name);
  if (!bone) return false;
  DsMutexHold hold;
  CDS_Map* map = DsMap_GetById(mapId);
  if (!map) return false;
  use(bone, map);
  return true;
}

// Ties a map key to the float it is read into; the pointer goes straight into a live bone or its
// data.
struct BoneField {
  const char* key;
  float* field;
};

void ReadFields(const CDS_Map* map, const BoneField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) Spine_MapReadFloat(map, fields[i].key, fields[i].field);
}

// keys and values run in parallel and must both hold count entries.
void AddNumbers(CDS_Map* map, const char* const* keys, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) DsMap_AddPair(map, keys[i], nullptr, values[i]);
}

}  // namespace

void Skeleton_SetSpriteLink(const SkeletonSpriteLink& link) { s_SpriteLink = link; }

const SkeletonSpriteLink& Skeleton_SpriteLink() { return s_SpriteLink; }

// Frames per second that turn animation seconds into image frames. The old format uses the room's
// speed. The new one uses the sprite's own speed when that is given per second, and the game's
// speed for the other speed type or without a sprite.
float Spine_SpriteFrameRate(const CSprite* sprite) {
  if (!g_GameData.newFormat) return OldFormatRate();
  if (sprite) {
    SkeletonSpriteView view;
    s_SpriteLink.view(sprite, &view);
    if (view.playbackSpeedType != kSpeedFramesPerGameFrame) return view.playbackSpeed;
  }
  return (float)GameClock_GetFps(&g_GameClock);
}

float Spine_FirstAnimationDuration(const spSkeletonData* data) {
  return data && !data->animations.empty() && data->animations[0] ? data->animations[0]->duration : 0.0f;
}

// The whole-number rate behind the track-frame calls. It ignores the sprite's own speed, so its
// frames can differ from those counted with Spine_SpriteFrameRate.
int32_t Spine_IntegerFrameRate() {
  if (!g_GameData.newFormat) return (int32_t)OldFormatRate();
  return (int32_t)GameClock_GetFps(&g_GameClock);
}

void Spine_OnAnimationEvent(int32_t track, int32_t type, const spEvent* event) {
  if (type != SP_ANIMATION_EVENT || !event || !event->data || !g_CurrentSkeletonInstance) return;
  // The text set on this key of the animation wins over the default in the event's data; with
  // neither, the script gets an empty string.
  const char* text = !event->stringValue.empty()       ? event->stringValue.c_str()
                     : !event->data->stringValue.empty() ? event->data->stringValue.c_str()
                                                         : "";
  const DsMapPair pairs[] = {{"name", 0, event->data->name.c_str()},
                             {"track", (double)track, nullptr},
                             {"integer", (double)event->intValue, nullptr},
                             {"float", (double)event->floatValue, nullptr},
                             {"string", 0, text}};
  // The map is lent to the handler for the length of the event. It is destroyed afterwards and the
  // id set back to -1, so later events do not see a stale map.
  g_CurrentEvent.data = DsMap_CreateFromPairs((int32_t)(sizeof pairs / sizeof pairs[0]), pairs);
  Instance_PerformEventSafe(g_CurrentSkeletonInstance, g_CurrentSkeletonInstance, EVENT_OTHER,
                            EVENT_OTHER_ANIMATION_EVENT);
  if (g_CurrentEvent.data >= 0) DsMap_Destroy(g_CurrentEvent.data);
  g_CurrentEvent.data = -1;
}

// A null sprite gives an empty skeleton, which CopySkeleton then fills. Release the result with
// CSpineInstance_Delete, which frees the Spine objects before the holder.
CSpineInstance* CSpineInstance_New(const CSpineSpriteData* sprite) {
  CSpineInstance* skeleton = new CSpineInstance;
  skeleton->Init(sprite);
  return skeleton;
}

void CSpineInstance_Delete(CSpineInstance* skeleton) {
  if (!skeleton) return;
  skeleton->Free();
  delete skeleton;
}

namespace {

CSpineInstance* CopySkeleton(const CSpineInstance* source) {
  CSpineInstance* skeleton = CSpineInstance_New(nullptr);
  skeleton->CopyFrom(source);
  return skeleton;
}

bool LookBox(CInstance* instance, InstanceBBox* out) {
  // The pose runs the owner's skeleton events, so the owner is marked during the call.
  ValueRestore current(g_CurrentSkeletonInstance, instance);
  return instance->skeleton->GetBoundingBox(out, instance->imageIndex, instance->x, instance->y, instance->imageXScale,
                                            instance->imageYScale, instance->imageAngle);
}

// The skeleton is tested at the probe's own position, p.x and p.y, not at the instance's; scale,
// angle and frame come from the instance. A point uses x1 and y1, the other shapes both corners or
// ends.
bool LookHits(CInstance* instance, const LookProbe<float>& p) {
  CSpineInstance* k = instance->skeleton;
  const float frame = instance->imageIndex, xs = instance->imageXScale, ys = instance->imageYScale,
              angle = instance->imageAngle;
  switch (p.kind) {
    case LookProbeKind::Point:
      return k->ContainsPoint(frame, p.x, p.y, xs, ys, angle, p.x1, p.y1);
    case LookProbeKind::Rectangle:
      return k->IntersectsRectangle(frame, p.x, p.y, xs, ys, angle, p.x1, p.y1, p.x2, p.y2);
    case LookProbeKind::Ellipse:
      return k->IntersectsEllipse(frame, p.x, p.y, xs, ys, angle, p.x1, p.y1, p.x2, p.y2);
    case LookProbeKind::Line:
      return k->IntersectsLine(frame, p.x, p.y, xs, ys, angle, p.x1, p.y1, p.x2, p.y2);
  }
  return false;
}

// a must have a skeleton. If b has one too, the two skeletons are tested against each other;
// otherwise b takes part through its mask and bounding box.
bool LookTouches(CInstance* a, CInstance* b, const CSprite* bMask) {
  if (b->skeleton)
    return a->skeleton->CollidesWithSkeleton(a->imageIndex, a->x, a->y, a->imageXScale, a->imageYScale, a->imageAngle,
                                             b->skeleton, b->imageIndex, b->x, b->y, b->imageXScale, b->imageYScale,
                                             b->imageAngle);
  return a->skeleton->CollidesWithSpriteMask(bMask, b->bbox, b->imageIndex, a->imageIndex, a->x, a->y, a->imageXScale,
                                             a->imageYScale, a->imageAngle, b->x, b->y, b->imageXScale, b->imageYScale,
                                             b->imageAngle);
}

float LookFrameCount(const CSpineInstance* skeleton, const CSprite* sprite) {
  return skeleton->GetTrackFrameCount(sprite, 0);
}

// A skeleton's animations can change under the instance: its image index and the skeleton's
// last posed frame scale with the new frame count.
void FollowFrames(CInstance* instance) {
  // From 20 frames to 30 the ratio is 1.5: image index 10 becomes 15, and a last posed frame of 9
  // becomes 13.5, cut to 13. The first count seen is just recorded, and a count of 0 changes
  // nothing, which also avoids dividing by zero.
  float n = CInstance_GetImageNumber(instance);
  if (n <= 0.0f) return;
  if (instance->skeletonFrameCount <= 0.0f) {
    instance->skeletonFrameCount = n;
  } else if (n != instance->skeletonFrameCount) {
    float ratio = n / instance->skeletonFrameCount;
    instance->imageIndex = instance->imageIndex * ratio;
    instance->skeleton->lastFrame = truncf(ratio * instance->skeleton->lastFrame);
    instance->skeletonFrameCount = n;
  }
}

// Installed before main, in the file that makes skeletons: an instance makes, frees, copies,
// poses and tests its skeleton through these.
[[maybe_unused]] const bool s_InstanceLookSet = (Instance_SetLook({.freeSkeleton = CSpineInstance_Delete,
                                                                    .copySkeleton = CopySkeleton,
                                                                    .newSkeleton = CSpineInstance_New,
                                                                    .skeletonBox = LookBox,
                                                                    .skeletonHits = LookHits,
                                                                    .skeletonTouches = LookTouches,
                                                                    .skeletonFrameCount = LookFrameCount,
                                                                    .followSkeletonFrames = FollowFrames}),
                                                  true);

}  // namespace

void CSpineInstance::Init(const CSpineSpriteData* sprite) {
  // Must come before the reset to defaults, which would otherwise lose the pointers to the old
  // Spine objects.
  Free();
  *this = CSpineInstance();
  if (sprite && sprite->data) Create(sprite->data);
}

// Builds the Spine objects in order of need: skeleton, mix data, animation state, bounds. The
// skeleton data is shared with the sprite and is not owned here. A failed step returns early and
// leaves the later pointers null, so other methods check skeleton and state before using them.
void CSpineInstance::Create(spSkeletonData* skeletonData) {
  // The axis direction is global to the Spine runtime, so it is set here and again before each
  // pose.
  spBone_setYDown(true);
  data = skeletonData;
  skeleton = spSkeleton_create(skeletonData);
  if (!skeleton) return;
  forcePose = true;  // never posed: its world transform is still to be computed
  // The root's scale as designed is kept because Pose overwrites it with the product of this scale
  // and the instance's.
  if (skeleton->root) {
    setupRootScaleX = skeleton->root->scaleX;
    setupRootScaleY = skeleton->root->scaleY;
  }
  stateData = spAnimationStateData_create(skeletonData);
  if (!stateData) return;
  state = spAnimationState_create(stateData);
  if (!state) return;
  state->rendererObject = this;
  state->listener = Spine_AnimationListener;
  // A null name starts the first animation, so a new skeleton has something on track 0 to be posed
  // by.
  if (!skeletonData->animations.empty()) SetAnimationByName(nullptr);
  if (skeletonData->defaultSkin) spSkeleton_setSkinByName(skeleton, skeletonData->defaultSkin->name.c_str());
  spSkeleton_setSlotsToSetupPose(skeleton);
  bounds = spSkeletonBounds_create();
}

// Builds a second skeleton over the same shared data and replays the source's settings on it,
// rather than copying pointers that both would free. The source must be a different object, since
// this one is emptied first.
void CSpineInstance::CopyFrom(const CSpineInstance* source) {
  Free();
  *this = CSpineInstance();
  if (!source || !source->data) return;
  Create(source->data);
  if (!skeleton) return;
  if (const spAnimation* animation = TrackAnimation(source->state, 0)) SetAnimationByName(animation->name.c_str());
  // A skin with an empty name cannot be looked up by name, so the data's default skin stands in
  // for it.
  if (const spSkin* skin = source->skeleton ? source->skeleton->skin : nullptr) {
    if (!skin->name.empty())
      spSkeleton_setSkinByName(skeleton, skin->name.c_str());
    else if (data->defaultSkin)
      spSkeleton_setSkin(skeleton, data->defaultSkin);
  }
  spSkeleton_setSlotsToSetupPose(skeleton);
  // Created attachments are rebuilt before the slots are copied below, because a slot may show one
  // and finds it by name. The reset to the setup pose comes earlier still, or it would undo the
  // copied slots.
  for (const spRegionAttachment* a : source->createdAttachments) {
    const auto* region = static_cast<const spAtlasRegion*>(a->rendererObject);
    if (!region || !region->page) continue;
    const float colour[4] = {a->color.r, a->color.g, a->color.b, a->color.a};
    // The texture id is read back from the page's rendererObject, where AddRegionAttachment stored
    // it as a pointer-sized number.
    AddRegionAttachment(a->name.c_str(), region->page->name.c_str(), (int32_t)(intptr_t)region->page->rendererObject,
                        (int32_t)a->width, (int32_t)a->height, region->u, region->v, region->u2, region->v2, a->x, a->y,
                        a->scaleX, a->scaleY, a->rotation, colour);
  }
  if (source->skeleton)
    for (size_t i = 0; i < data->slots.size() && i < source->skeleton->slots.size(); ++i)
      if (const spAttachment* attachment = source->skeleton->slots[i]->attachment)
        SetSlotAttachment(data->slots[i]->name.c_str(), attachment->name.c_str(), false);
  // The mixes are keyed by animation pointers from the shared data, so they are valid for the copy
  // as they stand.
  if (source->stateData && stateData)
    for (const auto& [pair, duration] : source->stateData->mixes)
      spAnimationStateData_setMix(stateData, pair.first, pair.second, duration);
  drawCollision = source->drawCollision;
  if (const spSkeleton* s = source->skeleton; s && s->root) {
    skeleton->x = -s->x;
    // Pose stores the negated angle in the root, so the source's rotation is negated here to come
    // out the same. With a null owner the animation update event is not run.
    Pose(nullptr, nullptr, source->lastFrame, s->x, s->y, s->root->scaleX, s->root->scaleY, -s->root->rotation);
  }
  // Forgets the direction of the step just made, so the copy's next pose does not take a lower
  // frame for a forward wrap.
  stepDirection = 0;
  forcePose = false;
}

// Releases what this object made and leaves the shared skeleton data alone. The pointers are
// nulled, so a second call does nothing.
void CSpineInstance::Free() {
  if (state) {
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
  }
  if (skeleton) {
    spSkeletonBounds_dispose(bounds);
    spSkeleton_dispose(skeleton);
  }
  // The two lists run in parallel: the atlas at i holds the region that the attachment at i draws.
  // They go after the skeleton, whose slots may point at these attachments.
  for (size_t i = 0; i < createdAttachments.size(); ++i) {
    spAtlas_dispose(createdAtlases[i]);  // the page's texture is an image's, never made by the atlas
    spAttachment_dispose(createdAttachments[i]);
  }
  createdAttachments.clear();
  createdAtlases.clear();
  state = nullptr;
  stateData = nullptr;
  skeleton = nullptr;
  bounds = nullptr;
  currentAnimation = nullptr;
}

// Brings the skeleton to a frame and a place in the room: advance the animation by the difference
// from the last frame, apply it, place the root, run the owner's update event, then compute world
// transforms and bounds. Bone positions and bounds read by the other methods are those left by the
// last call.
void CSpineInstance::Pose(CInstance* owner, const CSprite* sprite, float frame, float x, float y, float xscale,
                          float yscale, float angle) {
  if (!skeleton) return;
  spBone_setYDown(true);
  spBone* root = skeleton->root;
  float sx = xscale * setupRootScaleX, sy = yscale * setupRootScaleY;
  // The sign of the scale goes to the skeleton as a flip and the size to the root bone. An xscale
  // of -2 over a designed scale of 0.5 gives a flip of -1 and a root scale of 1.
  const float flipX = sx < 0 ? -1.0f : 1.0f, flipY = sy < 0 ? -1.0f : 1.0f;
  sx = fabsf(sx);
  sy = fabsf(sy);
  // Compares against the values the last pose stored, so the same frame and place need no new
  // animation step. forcePose overrides this when the pose is out of date for another reason, and
  // a skeleton without a root counts as changed.
  const bool unchanged = !forcePose && frame == lastFrame && x == skeleton->x && y == skeleton->y && root &&
                         sx == root->scaleX && sy == root->scaleY && flipX == skeleton->scaleX &&
                         flipY == skeleton->scaleY && -angle == root->rotation;
  // With an owner the call goes on even when nothing changed: the update event still runs and may
  // move bones, so the world transforms must be computed again.
  if (unchanged && !owner) return;
  if (!unchanged) {
    if (owner && !sprite) sprite = s_SpriteLink.find(owner->spriteIndex);
    if (const spAnimation* animation = TrackAnimation(state, 0)) {
      // The animation's length in frames: 2 seconds at 30 frames per second give 60. Zero would
      // make the wrap and the division below meaningless, so the step is skipped.
      const float frames = Spine_SpriteFrameRate(sprite) * animation->duration;
      if (frames > 0) {
        float w = PositiveFmod(frame, frames);
        const float a = PositiveFmod(lastFrame, frames);
        // A jump of half the animation or more has no clear direction and counts as 0. In 60
        // frames, 10 to 12 is 1, 12 to 10 is -1, and 58 to 1 is 0.
        const int8_t direction = fabsf(w - a) >= frames / 2 ? 0 : w > a ? 1 : w < a ? -1 : 0;
        // With 60 frames, going from 58 to 1 after a forward step makes w 61, so the animation
        // advances 3 frames instead of going back 57.
        if (w < a && stepDirection > 0) w += frames;  // a forward wrap past the end
        // Catches the same wrap when no forward step came before it: from 59 to 0 of 60, w becomes
        // 60 and the step is one frame.
        if (a - w >= frames - 1) w += frames;
        stepDirection = direction;
        const spAnimation* timed = currentAnimation ? currentAnimation : animation;
        // Turns the frame difference into seconds: 3 of 60 frames over 2 seconds are 0.1. The step
        // is given to the whole state, so animations on other tracks move on by the same time.
        spAnimationState_update(state, (w - a) / frames * timed->duration);
      }
    }
    // Applied even if no time has passed, so a track time set by SetTrackFrame reaches the bones.
    if (state) spAnimationState_apply(state, skeleton);
    // Kept unwrapped, since it is compared with the raw frame above; it is wrapped when the next
    // step is worked out.
    lastFrame = frame;
    skeleton->x = x;
    skeleton->y = y;
    skeleton->scaleX = flipX;
    skeleton->scaleY = flipY;
    // Written after the animation is applied, so the instance's scale and angle replace whatever
    // the animation gave the root.
    if (root) {
      root->scaleX = sx;
      root->scaleY = sy;
      root->rotation = -angle;
    }
    forcePose = false;
  }
  // Runs between applying the animation and computing the world transforms, so bone values a
  // script sets in this event show in this pose and are not overwritten by the animation.
  if (owner) Instance_PerformEventSafe(owner, owner, EVENT_OTHER, EVENT_OTHER_ANIMATION_UPDATE);
  spSkeleton_updateWorldTransform(skeleton);
  // Comes last because the bounding boxes are computed from the world transforms.
  if (bounds) spSkeletonBounds_update(bounds, skeleton, true);
}

bool CSpineInstance::SetAnimationByName(const char* name) { return SetAnimationOnTrack(name, 0); }

// True means that track 0 now mixes from its old animation into the new one and the frame position
// was kept. False covers both failure and an ordinary change, so it cannot be used to tell whether
// the animation was found.
bool CSpineInstance::SetAnimationOnTrack(const char* name, int32_t track) {
  if (!data || !state) return false;
  spAnimation* animation = nullptr;
  if (!name) {
    // The first animation stands in for a missing name on track 0 alone; other tracks need a name.
    if (track != 0 || data->animations.empty()) return false;
    animation = data->animations[0];
  } else {
    animation = spSkeletonData_findAnimation(data, name);
  }
  if (!animation) return false;
  const spTrackEntry* entry = spAnimationState_setAnimation(state, track, animation, true);
  if (track != 0) return false;
  currentAnimation = animation;
  if (entry && entry->mixDuration != 0) return true;
  // Without a mix the new animation starts at its beginning, so the next pose measures its step
  // from frame 0.
  lastFrame = 0;
  return false;
}

// The track number is checked here because it comes from the caller and may lie outside the tracks
// the state has.
void CSpineInstance::ClearTrack(int32_t track) {
  if (state && track >= 0 && track < (int32_t)state->tracks.size()) spAnimationState_clearTrack(state, track);
}

void CSpineInstance::SetMix(const char* from, const char* to, float duration) {
  if (stateData && from && to) spAnimationStateData_setMixByName(stateData, from, to, duration);
}

// The text belongs to the animation data, so the caller must not free it. An empty track gives an
// empty string, not null.
const char* CSpineInstance::GetTrackAnimationName(int32_t track) const {
  const spAnimation* animation = TrackAnimation(state, track);
  return animation ? animation->name.c_str() : "";
}

float CSpineInstance::GetTrackFrameCount(const CSprite* sprite, int32_t track) const {
  const spAnimation* animation = TrackAnimation(state, track);
  return animation ? animation->duration * Spine_SpriteFrameRate(sprite) : 0.0f;
}

float CSpineInstance::GetTrackFrame(int32_t track) const {
  const spTrackEntry* entry = Track(state, track);
  const int32_t rate = Spine_IntegerFrameRate();
  if (!entry || !entry->animation || rate <= 0) return 0.0f;
  // A looping track's time keeps growing, so it is wrapped to one pass: 2.5 seconds at 30 frames
  // per second are frame 75, which is 15 in an animation of 2 seconds.
  return PositiveFmod(entry->trackTime * (float)rate, (float)rate * entry->animation->duration);
}

// Answers the new track time in seconds, or the given frame unchanged when the track has no
// animation or the rate is not positive. Frame 75 of a 60-frame animation at 30 per second becomes
// 15, so 0.5 seconds.
float CSpineInstance::SetTrackFrame(int32_t track, float frame) {
  spTrackEntry* entry = Track(state, track);
  const int32_t rate = Spine_IntegerFrameRate();
  if (!entry || !entry->animation || rate <= 0) return frame;
  const float f = PositiveFmod(frame, entry->animation->duration * (float)rate);
  entry->trackTime = f / (float)rate;
  // The image frame may be the same as before, and Pose would then skip applying the new track
  // time.
  forcePose = true;
  return f / (float)rate;
}

float CSpineInstance::GetAnimationDuration(const char* name) const {
  const spAnimation* animation = FindAnimationWarning(data, name);
  return animation ? animation->duration : 0.0f;
}

int32_t CSpineInstance::GetAnimationFrames(const char* name) const {
  // The half rounds to the nearest whole frame: 0.99 seconds at 30 per second are 29.7, answered
  // as 30. An unknown name gives 0, with a warning from the lookup.
  return (int32_t)((float)Spine_IntegerFrameRate() * GetAnimationDuration(name) + 0.5f);
}

// Answers a new array with the frame of each occurrence of the event, which the caller releases
// with delete[]. When the result is null, *count is 0 and a warning has been logged.
float* CSpineInstance::GetEventFrames(const char* animationName, const char* eventName, int32_t* count) const {
  *count = 0;
  const spAnimation* animation = FindAnimationWarning(data, animationName);
  if (!animation) return nullptr;
  const spTimeline* timeline = nullptr;
  // Searches for the first timeline of events and reads no further ones.
  for (const spTimeline* t : animation->timelines)
    if (t->type == SP_TIMELINE_EVENT) {
      timeline = t;
      break;
    }
  if (!timeline) {
    g_pReleaseConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", animationName);
    return nullptr;
  }
  const float rate = Spine_SpriteFrameRate(nullptr);
  // Sized for the case that every event of the timeline matches; the extra entry keeps the length
  // above zero.
  float* frames = new float[timeline->events.size() + 1];
  for (const spEvent* event : timeline->events)
    if (event && event->data && eventName && event->data->name == eventName) frames[(*count)++] = event->time * rate;
  if (*count == 0) {
    g_pReleaseConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                              eventName ? eventName : "", animationName);
    delete[] frames;
    return nullptr;
  }
  return frames;
}

void CSpineInstance::SetSkin(const char* name) {
  if (!skeleton) return;
  if (name)
    spSkeleton_setSkinByName(skeleton, name);
  else if (data && data->defaultSkin)
    spSkeleton_setSkin(skeleton, data->defaultSkin);
  // Puts the slots back to their setup attachments and colours under the new skin. Slot changes
  // made earlier are lost, so set the skin before changing slots.
  spSkeleton_setSlotsToSetupPose(skeleton);
}

const char* CSpineInstance::GetSkinName() const {
  return skeleton && skeleton->skin ? skeleton->skin->name.c_str() : "";
}

// Looks for the name in the current skin, then in the other skins in order, then among the created
// attachments. createdOnly goes straight to the last. A null name empties the slot, and a name
// that is not found leaves it as it was.
void CSpineInstance::SetSlotAttachment(const char* slotName, const char* attachmentName, bool createdOnly) {
  spSlot* slot = FindSlot(skeleton, slotName);
  if (!slot) return;
  if (!attachmentName) return spSlot_setAttachment(slot, nullptr);
  // Skins store attachments by slot index and name together, so the slot's name has to be turned
  // into its index first.
  const int32_t index = spSkeleton_findSlotIndex(skeleton, slotName);
  if (!createdOnly) {
    if (skeleton->skin)
      if (spAttachment* a = spSkin_getAttachment(skeleton->skin, index, attachmentName))
        return spSlot_setAttachment(slot, a);
    for (const spSkin* skin : data->skins)
      if (skin != skeleton->skin)
        if (spAttachment* a = spSkin_getAttachment(skin, index, attachmentName)) return spSlot_setAttachment(slot, a);
  }
  if (spRegionAttachment* a = FindCreated(createdAttachments, attachmentName)) spSlot_setAttachment(slot, a);
}

// Searches the skins in their stored order, without putting the current one first, then the
// created attachments. Answers the stored name, owned by the attachment, or null when there is
// none.
const char* CSpineInstance::FindAttachment(const char* slotName, const char* attachmentName) const {
  if (!skeleton || !slotName || !attachmentName) return nullptr;
  const int32_t index = spSkeleton_findSlotIndex(skeleton, slotName);
  for (const spSkin* skin : data->skins)
    if (const spAttachment* a = spSkin_getAttachment(skin, index, attachmentName)) return a->name.c_str();
  const spRegionAttachment* a = FindCreated(createdAttachments, attachmentName);
  return a ? a->name.c_str() : nullptr;
}

const char* CSpineInstance::GetSlotAttachmentName(const char* slotName) const {
  const spSlot* slot = FindSlot(skeleton, slotName);
  return slot && slot->attachment ? slot->attachment->name.c_str() : "";
}

// Wraps a part of an existing texture in an atlas of one page and one region, then lets Spine's
// own loader make the attachment from it. Nothing is shown until SetSlotAttachment puts it in a
// slot.
void CSpineInstance::AddRegionAttachment(const char* name, const char* pageName, int32_t textureId, int32_t width,
                                         int32_t height, float u, float v, float u2, float v2, float x, float y,
                                         float xscale, float yscale, float rotation, const float colour[4]) {
  if (!name) return;
  spAtlas* atlas = new spAtlas;
  spAtlasPage* page = spAtlasPage_create(atlas, pageName);
  // Holds the texture id itself, not an address; CopyFrom casts it back.
  page->rendererObject = (void*)(intptr_t)textureId;
  if (const TextureSlot* slot = TextureTable_GetSlot(textureId)) {
    page->width = slot->width;
    page->height = slot->height;
  }
  spAtlasRegion* region = spAtlasRegion_create();
  region->name = name;
  region->width = region->originalWidth = width;
  region->height = region->originalHeight = height;
  region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
  region->index = 0;
  region->page = page;
  atlas->pages = page;
  atlas->regions = region;
  spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
  spSkin* skin = data && !data->skins.empty() ? data->skins[0] : nullptr;
  // The name is passed as the path too, because the loader finds the region in the atlas by path,
  // and the region was given this same name above.
  spAttachment* attachment = spAttachmentLoader_createAttachment(loader, skin, SP_ATTACHMENT_REGION, name, name);
  // The loader is needed just for the creation, but the atlas must outlive the attachment, which
  // goes on pointing at its region.
  spAttachmentLoader_dispose(loader);
  if (!attachment) {
    spAtlas_dispose(atlas);
    return;
  }
  auto* r = static_cast<spRegionAttachment*>(attachment);
  r->x = x, r->y = y, r->scaleX = xscale, r->scaleY = yscale, r->rotation = rotation;
  r->width = (float)width, r->height = (float)height;
  spColor_setFromFloats(&r->color, colour[0], colour[1], colour[2], colour[3]);
  // The corner offsets are derived from position, scale, rotation and size, so this must follow
  // those assignments.
  spRegionAttachment_updateOffset(r);
  // Both lists grow together, as Free pairs them by index.
  createdAttachments.push_back(r);
  createdAtlases.push_back(atlas);
}

void CSpineInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame,
                                                uint32_t colour, float xOrigin, float yOrigin, float xscale,
                                                float yscale, float rotation, float alpha) {
  SkeletonSpriteView view;
  if (sprite) s_SpriteLink.view(sprite, &view);
  // No sprite, or a frame without a texture entry, ends in the error below and no attachment. A
  // cropped frame gets a warning but is still used.
  const TexturePageEntry* entry = sprite ? s_SpriteLink.frameEntry(sprite, frame) : nullptr;
  if (!entry) {
    g_pReleaseConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                              view.name ? view.name : "");
    return;
  }
  if (entry->sourceWidth != entry->boundingWidth || entry->sourceHeight != entry->boundingHeight)
    g_pReleaseConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              view.name ? view.name : "");
  const TextureSlot* slot = TextureTable_GetSlot(entry->page);
  // The scales turn texture pixels into coordinates: with a scale of 1/1024, a source x of 256 and
  // a width of 128 give u 0.25 and u2 0.375.
  const float us = slot ? slot->uScale : 0.0f, vs = slot ? slot->vScale : 0.0f;
  spColor c;
  // Red is in the lowest byte, then green, then blue: 0xff8000 is no red, half green and full
  // blue. The top byte is ignored, as alpha comes separately.
  spColor_setFromFloats(&c, (float)(colour & 0xff) / 255.0f, (float)((colour >> 8) & 0xff) / 255.0f,
                        (float)((colour >> 16) & 0xff) / 255.0f, alpha);
  const float rgba[4] = {c.r, c.g, c.b, c.a};
  AddRegionAttachment(name, view.name, entry->page, entry->sourceWidth, entry->sourceHeight,
                      (float)entry->sourceX * us, (float)entry->sourceY * vs,
                      (float)(entry->sourceX + entry->sourceWidth) * us, (float)(entry->sourceY + entry->sourceHeight) * vs,
                      xOrigin - (float)entry->targetX, yOrigin - (float)entry->targetY, xscale, yscale, rotation, rgba);
}

// Changes the three colour channels and passes the slot's own alpha back in; SetSlotAlpha does the
// reverse.
void CSpineInstance::SetSlotColour(const char* slotName, uint32_t colour) {
  if (spSlot* slot = FindSlot(skeleton, slotName))
    spColor_setFromFloats(&slot->color, (float)(colour & 0xff) / 255.0f, (float)((colour >> 8) & 0xff) / 255.0f,
                          (float)((colour >> 16) & 0xff) / 255.0f, slot->color.a);
}

void CSpineInstance::SetSlotAlpha(const char* slotName, float alpha) {
  if (spSlot* slot = FindSlot(skeleton, slotName))
    spColor_setFromFloats(&slot->color, slot->color.r, slot->color.g, slot->color.b, alpha);
}

uint32_t CSpineInstance::GetSlotColour(const char* slotName) const {
  const spSlot* slot = FindSlot(skeleton, slotName);
  if (!slot) return 0xffffffffu;
  spColor c = slot->color;
  // Clamped on a copy, since a channel above 1 would spill into the next byte when packed. The top
  // byte is set to 0xff whatever the slot's alpha, so an unknown slot's answer looks like opaque
  // white.
  spColor_clamp(&c);
  return (uint32_t)(c.r * 255.0f) | (uint32_t)(c.g * 255.0f) << 8 | (uint32_t)(c.b * 255.0f) << 16 | 0xff000000u;
}

float CSpineInstance::GetSlotAlpha(const char* slotName) const {
  const spSlot* slot = FindSlot(skeleton, slotName);
  return slot ? slot->color.a : 1.0f;
}

// Fills the map with the bone's setup values, after removing what it held. A root bone gets an
// empty text under "parent".
bool CSpineInstance::GetBoneData(const char* boneName, int32_t mapId) const {
  return WithBoneAndMap(skeleton, boneName, mapId, [](spBone* bone, CDS_Map* map) {
    map->Clear();
    const spBoneData* d = bone->data;
    static const char* const kKeys[] = {"length", "x", "y", "angle", "xscale", "yscale"};
    const float values[] = {d->length, d->x, d->y, d->rotation, d->scaleX, d->scaleY};
    AddNumbers(map, kKeys, values, 6);
    DsMap_AddPair(map, "parent", d->parent ? d->parent->name.c_str() : "", 0);
  });
}

// Keys missing from the map leave their values alone, and "parent" is not read, so a map from
// GetBoneData can be edited and passed back.
bool CSpineInstance::SetBoneData(const char* boneName, int32_t mapId) {
  return WithBoneAndMap(skeleton, boneName, mapId, [](spBone* bone, CDS_Map* map) {
    spBoneData* d = bone->data;  // the sprite's: every instance of it sees the change
    const BoneField fields[] = {{"length", &d->length}, {"x", &d->x},           {"y", &d->y},
                                {"angle", &d->rotation}, {"xscale", &d->scaleX}, {"yscale", &d->scaleY}};
    ReadFields(map, fields, 6);
  });
}

// Gives the bone's current local values and the world values of the last computed transform. For a
// root bone the "parent" key is left out, unlike in GetBoneData.
bool CSpineInstance::GetBoneState(const char* boneName, int32_t mapId) const {
  return WithBoneAndMap(skeleton, boneName, mapId, [](spBone* bone, CDS_Map* map) {
    map->Clear();
    static const char* const kKeys[] = {"x",           "y",           "angle",       "xscale",      "yscale",
                                        "worldX",      "worldY",      "worldAngleX", "worldAngleY", "worldScaleX",
                                        "worldScaleY", "appliedAngle"};
    const float values[] = {bone->x,
                            bone->y,
                            bone->rotation,
                            bone->scaleX,
                            bone->scaleY,
                            bone->worldX,
                            bone->worldY,
                            spBone_getWorldRotationX(bone),
                            spBone_getWorldRotationY(bone),
                            spBone_getWorldScaleX(bone),
                            spBone_getWorldScaleY(bone),
                            bone->arotation};
    AddNumbers(map, kKeys, values, 12);
    if (bone->parent) DsMap_AddPair(map, "parent", bone->parent->data->name.c_str(), 0);
  });
}

// Takes in the local values and ignores the world ones, which follow at the next
// spSkeleton_updateWorldTransform. A later pose can overwrite them with the animation's, so the
// owner's animation update event is the place to call this.
bool CSpineInstance::SetBoneState(const char* boneName, int32_t mapId) {
  return WithBoneAndMap(skeleton, boneName, mapId, [](spBone* bone, CDS_Map* map) {
    const BoneField fields[] = {{"x", &bone->x},
                                {"y", &bone->y},
                                {"angle", &bone->rotation},
                                {"xscale", &bone->scaleX},
                                {"yscale", &bone->scaleY}};
    ReadFields(map, fields, 5);
  });
}

// Hands over one entry per slot, in the skeleton's slot order. A slot that shows nothing is listed
// as "(none)", where GetSlotAttachmentName answers an empty string.
void CSpineInstance::ListSlotData(int32_t listId) const {
  if (!skeleton) return;
  for (const spSlot* slot : skeleton->slots)
    Spine_AddSlotMap(listId, slot->data->name.c_str(), slot->bone->data->name.c_str(),
                     slot->attachment ? slot->attachment->name.c_str() : "(none)");
}
