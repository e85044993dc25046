// CInstance: the live instance of a game object. A garbage-collected object (KXObjectBase)
// whose built-in variables are the record's fields; its named variables are properties.
//
// Invariants: bbox is only trusted while INSTFLAG_BBOX_DIRTY is clear; every operation that
// can move or resize the collision area sets that bit and tells the collision bookkeeping
// (Instance_MarkBBoxDirty). pathState is null until a path or timeline setter needs it and
// lives as long as the instance. The runner core owns the lists an instance lives in; the
// instance leaves all of them (pending arrays, collision tree, object lists, id map) when
// it is destroyed.
#pragma once

#include <cstdint>

#include "value/object.h"

class CObject;
class CCode;
class CPhysicsObject;
class CSpineInstance;
class CRoom;
struct ObjectInstanceNode;

// Flags word of an instance.
constexpr uint32_t INSTFLAG_DESTROYED = 0x1;
constexpr uint32_t INSTFLAG_DEACTIVATED = 0x2;
constexpr uint32_t INSTFLAG_CREATED = 0x4;  // the create event has run
constexpr uint32_t INSTFLAG_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTFLAG_VISIBLE = 0x10;
constexpr uint32_t INSTFLAG_SOLID = 0x20;
constexpr uint32_t INSTFLAG_PERSISTENT = 0x40;
constexpr uint32_t INSTFLAG_BEING_DESTROYED = 0x80;
constexpr uint32_t INSTFLAG_CARRIED_IN = 0x100;  // arrived from the previous room
constexpr uint32_t INSTFLAG_PRECISE = 0x200;
constexpr uint32_t INSTFLAG_ON_LAYER = 0x400;
constexpr uint32_t INSTFLAG_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTFLAG_TIMELINE_LOOPS = 0x1000;
constexpr uint32_t INSTFLAG_OUTSIDE_ROOM = 0x2000;  // was outside the room last frame
constexpr uint32_t INSTFLAG_UNTRANSFORMED = 0x4000;
constexpr uint32_t INSTFLAG_IN_COLLISION_TREE = 0x8000;
constexpr uint32_t INSTFLAG_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTFLAG_CHANGE_PENDING = 0x40000;
constexpr uint32_t INSTFLAG_IN_DEACTIVATED_LIST = 0x80000;
constexpr uint32_t INSTFLAG_ACTIVATION_QUEUED = 0x100000;  // on the pending activation array
constexpr uint32_t INSTFLAG_CLEANED_UP = 0x200000;  // its Clean Up event has been run (or was due)

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Intrusive link of the collision candidate, dirty-box and with-statement lists. Self-linked
// and unowned while in no list; owner is the list head's identity.
struct CInstanceLink {
  CInstanceLink* next;
  CInstanceLink* prev;
  void* owner;
};

// Inclusive room-pixel box.
struct InstanceBBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Path and timeline state, made on first use.
struct InstancePathState {
  int32_t pathIndex;  // -1 none
  float pathPosition;
  float pathPositionPrevious;
  float pathSpeed;
  float pathScale;
  float pathOrientation;
  int32_t pathEndAction;  // 0 stop, 1 restart, 2 continue, 3 reverse
  float pathOriginX;
  float pathOriginY;
  int32_t timelineIndex;  // -1 none
  float timelinePrevious;
  float timelinePosition;
  float timelineSpeed;
};

class CInstance : public KXObjectBase {
 public:
  CInstance(int32_t id, int32_t objectIndex, bool addToObjectList, float x, float y);
  ~CInstance() override;

  // Leaves every list and clears the weak references, keeping the path record and table
  // index. The collector's release operations are the object model's: they clear the
  // properties, and whoever frees the instance then deletes it on the main thread.
  void DetachWeakRefs() override;

  // What the frame's passes over every instance read comes first, together: a pass then
  // touches few cache lines of each instance.
  CInstance* roomNext = nullptr;
  uint32_t flags = 0;
  int32_t objectIndex = 0;
  uint64_t creationSerial = 0;
  CObject* objectDef = nullptr;
  InstancePathState* pathState = nullptr;
  CSpineInstance* skeleton = nullptr;
  float x = 0.0f;
  float y = 0.0f;
  float xprevious = 0.0f;
  float yprevious = 0.0f;
  float speed = 0.0f;
  float friction = 0.0f;
  float gravity = 0.0f;
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  int32_t spriteIndex = 0;
  int32_t maskIndex = -1;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  int32_t id = 0;
  float depth = 0.0f;
  float listDepth = 0.0f;
  CInstance* roomPrev = nullptr;
  CPhysicsObject* physicsObject = nullptr;
  KXObjectBase* sequenceInstance = nullptr;
  float sequencePosition = 0.0f;
  float sequencePositionPrevious = 0.0f;
  float sequenceSpeedFactor = 1.0f;
  float imageXScale = 1.0f;
  float imageYScale = 1.0f;
  float imageAngle = 0.0f;
  float imageAlpha = 1.0f;
  uint32_t imageBlend = 0xffffff;
  float xstart = 0.0f;
  float ystart = 0.0f;
  float direction = 0.0f;
  float gravityDirection = 270.0f;
  InstanceBBox bbox = {0, 0, 0, 0};
  int32_t alarms[INSTANCE_ALARM_COUNT];
  CCode* creationCode = nullptr;
  CCode* preCreationCode = nullptr;
  CObject* previousObjectDef = nullptr;
  ObjectInstanceNode* objectNodes = nullptr;  // this instance's nodes in object lists
  int32_t layer = -1;
  uint16_t mouseState = 2;
  CInstanceLink candidateLink;
  CInstanceLink dirtyLink;
  CInstanceLink withLink;
  float skeletonFrameCount = -1.0f;
  int32_t collisionPass = -1;
};

// Whether a self or other handed to code is an instance: it may be the global object, which
// is no CInstance, so the test reads the object's kind without a checked cast.
inline bool CInstance_IsInstance(const CInstance* instance) {
  return KXObjectBase_IsInstance(reinterpret_cast<const KXObjectBase*>(instance));
}

// --- Construction and lifecycle ---------------------------------------------------------
CInstance* CInstance_New(int32_t id, int32_t objectIndex, bool addToObjectList, float x, float y);
void CInstance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool addToObjectList);
void CInstance_Detach(CInstance* instance);
uint32_t CInstance_SetDeactivated(CInstance* instance, bool deactivated);  // old flags
void CInstance_SetId(CInstance* instance, int32_t newId, bool registerId);
void CInstance_FreeAll();  // deletes every instance of the instance-id map
InstancePathState* CInstance_GetPathState(CInstance* instance);  // made when absent

// --- Motion, position and image ---------------------------------------------------------
void CInstance_SetPosition(CInstance* instance, float x, float y);
void CInstance_SetDirection(CInstance* instance, float d);
void CInstance_SetSpeed(CInstance* instance, float s);
void CInstance_SetHSpeed(CInstance* instance, float h);
void CInstance_SetVSpeed(CInstance* instance, float v);
void CInstance_MotionAdd(CInstance* instance, float d, float s);
void CInstance_ApplyFrictionGravity(CInstance* instance);
void CInstance_UpdateSpeedsFromDirection(CInstance* instance);
void CInstance_UpdateDirectionFromSpeeds(CInstance* instance);
void CInstance_SetSpriteIndex(CInstance* instance, int32_t sprite);
void CInstance_SetImageIndex(CInstance* instance, float i);
float CInstance_GetImageIndex(KXObjectBase* object);  // 0 for objects that are not instances
float CInstance_GetImageNumber(CInstance* instance);
// One frame of the image's animation at the sprite's playback speed; true when the image
// wrapped past either end (the caller performs Animation End).
bool Instance_AnimationStep(CInstance* instance);
void CInstance_SetImageXScale(CInstance* instance, float value);
void CInstance_SetImageYScale(CInstance* instance, float value);
void CInstance_SetImageAngle(CInstance* instance, float value);
void CInstance_SetMaskIndex(CInstance* instance, int32_t mask);
// Keeps the untransformed flag in step with scales, angle, blend and alpha.
void CInstance_UpdateUntransformedFlag(CInstance* instance);

// --- Bounding box and collision tests ---------------------------------------------------
struct RotatedBox {
  double x[4];
  double y[4];
};

// Rebuilds the box: the posed skeleton's bounds when the instance has a skeleton that gives
// some, else the collision sprite's rectangle; updateTree moves its collision-tree entry.
void CInstance_UpdateBBox(CInstance* instance, bool updateTree);
int32_t CInstance_CollisionFrameCount(const CInstance* instance);  // 0 without a collision sprite
bool CInstance_CollidePoint(CInstance* instance, bool precise, float px, float py);
bool CInstance_CollideRectangle(CInstance* instance, bool precise, float x1, float y1, float x2, float y2);
bool CInstance_CollideEllipse(CInstance* instance, bool precise, float x1, float y1, float x2, float y2);
bool CInstance_CollideLine(CInstance* instance, bool precise, float x1, float y1, float x2, float y2);
bool CInstance_CollideInstance(CInstance* a, CInstance* b, bool precise, bool updateBoxes);
bool CInstance_CollideSkeleton(CInstance* a, CInstance* b, bool precise);
void CInstance_GetRotatedBox(CInstance* instance, RotatedBox* out);
bool RotatedBox_Overlaps(const RotatedBox* a, const RotatedBox* b);
bool RotatedBox_ContainsPoint(const RotatedBox* box, double px, double py);
bool RotatedBox_OverlapsCircle(const RotatedBox* box, double cx, double cy, double rx, double ry);
bool RotatedBox_OverlapsSegment(const RotatedBox* box, double x1, double y1, double x2, double y2);

// --- Path positions, alarms --------------------------------------------------------------
// Positions are clamped to 0..1. Following a path belongs to the path module.
void CInstance_SetPathPosition(CInstance* instance, float p);
void CInstance_SetPathPositionPrevious(CInstance* instance, float p);
int32_t CInstance_GetAlarm(const CInstance* instance, int32_t i);
void CInstance_SetAlarm(CInstance* instance, int32_t i, int32_t value);

// --- Skeleton -----------------------------------------------------------------------------
CSpineInstance* CInstance_GetSkeleton(CInstance* instance);

// --- The room ------------------------------------------------------------------------------
// What an instance asks of the room that holds it. The room module installs it as the
// program starts; without it (instances alone) an instance belongs to no room.
struct InstanceRoomLink {
  // After an object change: the body of the new object, in the current room's physics world.
  void (*rebuildBody)(CInstance* instance) = nullptr;
  // After an applied object change: the instance's place in the current room's active list.
  void (*relinkByDepth)(CInstance* instance) = nullptr;
  // The first instance on the current room's active list (null when the list is empty);
  // false, *first null, when there is no current room.
  bool (*firstActive)(CInstance** first) = nullptr;
};
void Instance_SetRoomLink(const InstanceRoomLink& link);
const InstanceRoomLink& Instance_RoomLink();
bool Instance_RoomFirstActive(CInstance** first);

// --- The look and the body -----------------------------------------------------------------
// What an instance needs of the modules above it that give it a sprite, a skeleton, a sequence
// and a physics body. Each module fills its own entries as the program starts, in the file that
// makes those objects, so an entry is there whenever an instance can hold what it serves; an
// entry left empty means there is no such object (no sprite, no skeleton, no sequence).
class CSequence;
class CSprite;
class CSpineSpriteData;

// What an instance reads of a sprite. The pointers are handles for the look's own entries.
struct LookSprite {
  const CSprite* sprite = nullptr;
  CSequence* sequence = nullptr;                  // sprites built from a sequence
  const CSpineSpriteData* skeletonData = nullptr;  // skeletal sprites whose skeleton loaded
  int32_t frameCount = 0;
  int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;  // sprite pixels, inclusive
  int32_t originX = 0, originY = 0;
  float playbackSpeed = 1.0f;
  int32_t playbackSpeedType = 1;  // 0 frames per second, 1 frames per game frame
  bool precise = false;           // keeps per-frame collision masks
  bool rotatedRect = false;       // collision kind: rotated rectangle
  bool skeletal = false;
};

// The shape a precise test asks about, in room coordinates: the point (x1, y1); the rectangle,
// or the ellipse, within (x1, y1)-(x2, y2); the segment from (x1, y1) to (x2, y2). The look
// stands at (x, y) with the instance's frame, scales and angle. The masks take whole pixels,
// skeletons the coordinates as they are.
enum class LookProbeKind : uint8_t { Point, Rectangle, Ellipse, Line };
template <typename T>
struct LookProbe {
  LookProbeKind kind;
  T x, y;
  T x1, y1, x2, y2;
};

// A sprite's masks placed for a test against another's: the instance gives the scales and the
// angle; frame, x and y are whole.
struct LookMaskPlacement {
  const CSprite* sprite;
  const CInstance* instance;
  int32_t frame, x, y;
};

struct InstanceLook {
  // The sprite module.
  // What an instance reads of sprite `index`; false, out untouched, when there is none.
  bool (*sprite)(int32_t index, LookSprite* out) = nullptr;
  // The precise test of the sprite's masks, with the instance's frame and box, against a probe.
  bool (*maskHits)(const CSprite* sprite, const CInstance* instance, const LookProbe<int32_t>& probe) = nullptr;
  bool (*masksOverlap)(const LookMaskPlacement& a, const LookMaskPlacement& b) = nullptr;

  // The skeleton module.
  void (*freeSkeleton)(CSpineInstance* skeleton) = nullptr;
  // A new skeleton in the same pose as source.
  CSpineInstance* (*copySkeleton)(const CSpineInstance* source) = nullptr;
  CSpineInstance* (*newSkeleton)(const CSpineSpriteData* data) = nullptr;
  // The bounds of the instance's skeleton, posed as the instance is (its skeleton events run
  // with the instance as owner); false when it gives none.
  bool (*skeletonBox)(CInstance* instance, InstanceBBox* out) = nullptr;
  // The precise test of the instance's skeleton against a probe.
  bool (*skeletonHits)(CInstance* instance, const LookProbe<float>& probe) = nullptr;
  // The precise test of a's skeleton against b's skeleton, or else b's mask sprite.
  bool (*skeletonTouches)(CInstance* a, CInstance* b, const CSprite* bMask) = nullptr;
  // Frames in the first track of a skeletal sprite's skeleton.
  float (*skeletonFrameCount)(const CSpineInstance* skeleton, const CSprite* sprite) = nullptr;
  // Keeps the image index of an instance with a skeleton in step when its frame count changed.
  void (*followSkeletonFrames)(CInstance* instance) = nullptr;

  // The sequence module.
  // The playhead of the sequence's sprite-frames track at image `image`; false without one.
  bool (*sequenceFramePosition)(CSequence* sequence, float image, float* position) = nullptr;
  // A frame of an instance whose sprite its sequence drives; true when a play-once sequence ended.
  bool (*sequenceStep)(CInstance* instance, CSequence* sequence) = nullptr;

  // The physics module.
  void (*destroyBody)(CPhysicsObject* body) = nullptr;
};
// Sets the entries the part gives; the others keep theirs.
void Instance_SetLook(const InstanceLook& part);
const InstanceLook& Instance_Look();  // the entries the look modules installed
// What an instance, or a sequence track that shows a sprite, reads of sprite `index`; false,
// out untouched, when there is none.
bool Instance_LookSprite(int32_t index, LookSprite* out);
// Whether sprite `index` exists.
bool Instance_SpriteExists(int32_t index);

// --- The language --------------------------------------------------------------------------
// Gives a new instance of a game with object semantics its built-in variables as its own
// accessor properties. The language module installs it as the program starts; without it
// an instance gets no such properties.
void Instance_SetBuiltinAccessors(void (*add)(CInstance* instance));

// --- Object change and copy ---------------------------------------------------------------
void CInstance_ChangeObject(CInstance* instance, int32_t newObjectIndex);
void CInstance_ApplyObjectChange(CInstance* instance);
void CInstance_CopyFrom(CInstance* dst, const CInstance* src, bool addToObjectList);

// The image and motion fields, from an instance or a stored record into another; the names
// are the same on both.
template <typename To, typename From>
void Instance_CopyImageAndMotion(To* to, const From* from) {
  to->spriteIndex = from->spriteIndex;
  to->imageIndex = from->imageIndex;
  to->imageSpeed = from->imageSpeed;
  to->imageXScale = from->imageXScale;
  to->imageYScale = from->imageYScale;
  to->imageAngle = from->imageAngle;
  to->imageAlpha = from->imageAlpha;
  to->imageBlend = from->imageBlend;
  to->maskIndex = from->maskIndex;
  to->depth = from->depth;
  to->x = from->x, to->y = from->y;
  to->xstart = from->xstart, to->ystart = from->ystart;
  to->xprevious = from->xprevious, to->yprevious = from->yprevious;
  to->direction = from->direction;
  to->speed = from->speed;
  to->friction = from->friction;
  to->gravityDirection = from->gravityDirection;
  to->gravity = from->gravity;
  to->hspeed = from->hspeed, to->vspeed = from->vspeed;
}
