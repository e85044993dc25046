// The live skeleton of an instance whose sprite is skeletal (or a temporary one for a single
// draw or query): the runtime's skeleton, animation state and mix table, and the turning of
// the game's frame-based time into the runtime's seconds.
//
// - Time moves only in Pose: each pose advances the animation state by the difference between
//   its frame and the last posed frame, wrapped around the track-0 animation's length in the
//   direction the frames move. SetTrackFrame sets a track's time directly and forces the next
//   pose.
// - A record whose runtime objects could not be made keeps them null; every operation tests
//   what it needs and does nothing, or answers its "none" value.
// - The skeleton data is the sprite's (shared); attachments made here from other images
//   belong to the record, their one-page atlases too, and never free the images' textures.
// - Bounds and hit tests work on the runtime's bounding-box polygons of the posed skeleton
//   (room coordinates); a skeleton without them has no box of its own and is never hit.
#pragma once

#include <cstdint>
#include <vector>

struct InstanceBBox;
struct spAnimation;
struct spAnimationState;
struct spAnimationStateData;
struct spAtlas;
struct spRegionAttachment;
struct spSkeleton;
struct spSkeletonBounds;
struct spSkeletonData;
class CSprite;
class CSpineSpriteData;
class CInstance;
struct TexturePageEntry;

// What a skeleton reads of a sprite: the playback speed that times its animations, and for a
// mask test or an attachment the sprite's frames.
struct SkeletonSpriteView {
  const char* name = nullptr;
  float playbackSpeed = 1.0f;
  int32_t playbackSpeedType = 1;  // 0 frames per second, 1 frames per game frame
  int32_t frameCount = 0;
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;
};

// Sprites sit above skeletons: the sprite module installs this link as the program starts.
// Until then a skeleton sees no sprite (the game's frame rate; nothing to test or attach).
struct SkeletonSpriteLink {
  const CSprite* (*find)(int32_t index) = [](int32_t) -> const CSprite* { return nullptr; };  // null when absent
  void (*view)(const CSprite* sprite, SkeletonSpriteView* out) = [](const CSprite*, SkeletonSpriteView*) {};
  // The expanded mask of a frame, width x height bytes; null when every pixel is solid.
  const uint8_t* (*frameMask)(const CSprite* sprite, int32_t frame) = [](const CSprite*, int32_t) -> const uint8_t* {
    return nullptr;
  };
  // The page entry of frame (frame mod the frame count); null without entries or frames.
  const TexturePageEntry* (*frameEntry)(const CSprite* sprite, int32_t frame) =
      [](const CSprite*, int32_t) -> const TexturePageEntry* { return nullptr; };
};
void Skeleton_SetSpriteLink(const SkeletonSpriteLink& link);
const SkeletonSpriteLink& Skeleton_SpriteLink();

// "other" events of an instance that a skeleton performs.
constexpr int32_t EVENT_OTHER_ANIMATION_UPDATE = 58;  // before the world transform of a pose
constexpr int32_t EVENT_OTHER_ANIMATION_EVENT = 59;   // a user event keyed in an animation

class CSpineInstance {
 public:
  float lastFrame = 0.0f;     // frame value of the last full pose
  int8_t stepDirection = 0;   // -1, 0 or +1: of the last frame step
  bool drawCollision = false;  // draw the bounding boxes after the skeleton
  bool forcePose = false;     // the next pose runs in full even when nothing changed
  float setupRootScaleX = 1.0f, setupRootScaleY = 1.0f;
  std::vector<spRegionAttachment*> createdAttachments;
  std::vector<spAtlas*> createdAtlases;  // one per created attachment, same index
  spSkeleton* skeleton = nullptr;
  spSkeletonBounds* bounds = nullptr;
  spAnimation* currentAnimation = nullptr;  // last set on track 0 through this record
  spAnimationState* state = nullptr;
  spAnimationStateData* stateData = nullptr;
  spSkeletonData* data = nullptr;  // the sprite's

  void Init(const CSpineSpriteData* sprite);
  void Create(spSkeletonData* skeletonData);
  void CopyFrom(const CSpineInstance* source);
  void Free();  // what the record owns, not the record

  void Pose(CInstance* owner, const CSprite* sprite, float frame, float x, float y, float xscale, float yscale,
            float angle);

  // Looping on track 0; null = the first animation. True only when the new entry mixes in
  // from the previous one (the last frame is kept); otherwise the last frame becomes 0.
  bool SetAnimationByName(const char* name);
  // As above on any track; false for every track but 0.
  bool SetAnimationOnTrack(const char* name, int32_t track);
  void ClearTrack(int32_t track);
  void SetMix(const char* from, const char* to, float duration);
  const char* GetTrackAnimationName(int32_t track) const;  // "" for none
  float GetTrackFrameCount(const CSprite* sprite, int32_t track) const;
  float GetTrackFrame(int32_t track) const;
  float SetTrackFrame(int32_t track, float frame);  // the new track time in seconds
  float GetAnimationDuration(const char* name) const;
  int32_t GetAnimationFrames(const char* name) const;
  // Frames at which the named event fires, a new array of *count floats the caller frees
  // with delete[]; null (with a warning) when there are none.
  float* GetEventFrames(const char* animation, const char* event, int32_t* count) const;

  void SetSkin(const char* name);  // null: the default skin
  const char* GetSkinName() const;
  // createdOnly: only attachments made by this record are looked for.
  void SetSlotAttachment(const char* slot, const char* attachment, bool createdOnly);
  const char* FindAttachment(const char* slot, const char* attachment) const;
  const char* GetSlotAttachmentName(const char* slot) const;
  void AddRegionAttachment(const char* name, const char* pageName, int32_t textureId, int32_t width,
                           int32_t height, float u, float v, float u2, float v2, float x, float y, float xscale,
                           float yscale, float rotation, const float colour[4]);
  void CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, uint32_t colour,
                                  float xOrigin, float yOrigin, float xscale, float yscale, float rotation,
                                  float alpha);

  void SetSlotColour(const char* slot, uint32_t colour);
  void SetSlotAlpha(const char* slot, float alpha);
  uint32_t GetSlotColour(const char* slot) const;
  float GetSlotAlpha(const char* slot) const;

  bool GetBoneData(const char* bone, int32_t mapId) const;
  bool SetBoneData(const char* bone, int32_t mapId);
  bool GetBoneState(const char* bone, int32_t mapId) const;
  bool SetBoneState(const char* bone, int32_t mapId);
  void ListSlotData(int32_t listId) const;

  // Emits the posed skeleton's triangles into the vertex batch with the sprite's clipper and
  // premultiplied-alpha flag; colour is 0xBBGGRR.
  void Draw(CSpineSpriteData* sprite, spSkeleton* posed, uint32_t colour, float alpha);
  // The box and the polygons of posed bounds as lines in the draw colour.
  void DrawCollision(const spSkeletonBounds* posedBounds) const;

  // Recomputed from the current pose; false (and nothing written) without polygons.
  bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
  int32_t CountBounds();
  // Polygon index: its attachment name, point count and floats (each out may be null).
  bool GetBoundsPolygon(int32_t index, const char** name, int32_t* points, const float** floats);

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

// A new record made by Init over the sprite's skeleton; freed with CSpineInstance_Delete.
CSpineInstance* CSpineInstance_New(const CSpineSpriteData* sprite);
void CSpineInstance_Delete(CSpineInstance* skeleton);  // Free, then the record; null: nothing

// The instance on whose behalf a skeleton is drawn, posed for its box or tested: it receives
// the animation events. Set around each such call, the previous value put back after.
extern CInstance* g_CurrentSkeletonInstance;


// The duration in seconds of the data's first animation; 0 without animations.
float Spine_FirstAnimationDuration(const spSkeletonData* data);

// Per-slot blend modes while skeletons are drawn (draw_enable_skeleton_blendmodes).
extern bool g_SkeletonBlendModes;
// Floats the drawing scratch buffer holds (it only grows, to powers of two).
uint32_t Skeleton_ScratchCapacity();
// Forgets the tint shader seen by the last draw (a new device, or tests).
void Skeleton_ResetDrawState();

// Frames per second for turning frames into seconds: old-format games the room speed (30
// without a room); else the sprite's speed when it counts frames per second, else the game
// speed. The integer rate never takes the sprite's and truncates the game speed.
float Spine_SpriteFrameRate(const CSprite* sprite);
int32_t Spine_IntegerFrameRate();

// The runtime's listener on every animation state made here, and what it hands on.
void Spine_OnAnimationEvent(int32_t track, int32_t type, const struct spEvent* event);
