// The skeletal animation runtime: texture atlases, skeleton data read from skeleton JSON,
// skeletons posed from that data, attachment geometry, bounding-box bounds and clipping.
//
// Ownership: an atlas owns its pages and regions; skeleton data owns its bone, slot, event,
// constraint and animation data and its skins, and a skin owns its attachments (a linked
// mesh shares its parent's vertices and triangles, which the parent owns). A skeleton owns
// its bones and slots but not its data, which must outlive it. An attachment made through a
// loader outside any skin belongs to its maker (spAttachment_dispose).
//
// Every reader refuses bad input with a null result and an error text; nothing read from a
// text is used unchecked: bone, slot and vertex indices always lie inside their arrays.
//
// World space: a root bone sits at the skeleton's x, y scaled by its scaleX, scaleY (a flip is
// a negative scale). With spBone_setYDown(true), world y grows downwards: the whole skeleton
// is mirrored in y, so that what points up in the editor still points up on a y-down screen.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- Hooks the host installs -------------------------------------------------------------

struct spAtlasPage;

struct spHooks {
  // Called once per page, in page order, while an atlas is read; it may set the page's
  // renderer object, width and height (a page without a size line has 0 x 0 until then).
  void (*createTexture)(spAtlasPage* page, const char* path) = nullptr;
  void (*disposeTexture)(spAtlasPage* page) = nullptr;
  // A whole file (new[]'d bytes, freed with delete[]) or null; null hook: _spReadFile.
  char* (*readFile)(const char* path, int32_t* length) = nullptr;
};

void spHooks_install(const spHooks& hooks);
// The runtime's own whole-file reader: new[]'d bytes and their length, null when unreadable.
char* _spReadFile(const char* path, int32_t* length);

// ---- Colours -----------------------------------------------------------------------------

struct spColor {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

void spColor_setFromFloats(spColor* color, float r, float g, float b, float a);  // clamped to 0..1
void spColor_clamp(spColor* color);

// ---- Atlas -------------------------------------------------------------------------------

enum spAtlasFormat : int32_t {
  SP_ATLAS_UNKNOWN_FORMAT,
  SP_ATLAS_ALPHA,
  SP_ATLAS_INTENSITY,
  SP_ATLAS_LUMINANCE_ALPHA,
  SP_ATLAS_RGB565,
  SP_ATLAS_RGBA4444,
  SP_ATLAS_RGB888,
  SP_ATLAS_RGBA8888,
};

enum spAtlasFilter : int32_t {
  SP_ATLAS_UNKNOWN_FILTER,
  SP_ATLAS_NEAREST,
  SP_ATLAS_LINEAR,
  SP_ATLAS_MIPMAP,
  SP_ATLAS_MIPMAP_NEAREST_NEAREST,
  SP_ATLAS_MIPMAP_LINEAR_NEAREST,
  SP_ATLAS_MIPMAP_NEAREST_LINEAR,
  SP_ATLAS_MIPMAP_LINEAR_LINEAR,
};

enum spAtlasWrap : int32_t { SP_ATLAS_MIRROREDREPEAT, SP_ATLAS_CLAMPTOEDGE, SP_ATLAS_REPEAT };

struct spAtlas;

struct spAtlasPage {
  spAtlas* atlas = nullptr;
  std::string name;
  spAtlasFormat format = SP_ATLAS_RGBA8888;
  spAtlasFilter minFilter = SP_ATLAS_NEAREST, magFilter = SP_ATLAS_NEAREST;
  spAtlasWrap uWrap = SP_ATLAS_CLAMPTOEDGE, vWrap = SP_ATLAS_CLAMPTOEDGE;
  void* rendererObject = nullptr;  // the host's texture
  int32_t width = 0, height = 0;
  bool textureCreated = false;  // the dispose hook runs only for pages the create hook saw
  spAtlasPage* next = nullptr;
};

struct spAtlasRegion {
  std::string name;
  int32_t x = 0, y = 0;  // top-left corner on the page, in pixels
  int32_t width = 0, height = 0;  // the packed image before any rotation
  float u = 0, v = 0, u2 = 0, v2 = 0;  // the packed rectangle on the page, v downwards
  int32_t offsetX = 0, offsetY = 0;  // where the packed image lies in the original (y up)
  int32_t originalWidth = 0, originalHeight = 0;
  int32_t index = -1;
  int32_t degrees = 0;  // 0 or 90: stored turned 90 degrees counter-clockwise on the page
  bool rotate = false;
  std::vector<int32_t> splits, pads;
  spAtlasPage* page = nullptr;
  spAtlasRegion* next = nullptr;
};

struct spAtlas {
  spAtlasPage* pages = nullptr;
  spAtlasRegion* regions = nullptr;
  void* rendererObject = nullptr;
};

// Null with spAtlas_getError's text on any fault; the pages seen so far are disposed then.
spAtlas* spAtlas_create(const char* text, int32_t length, const char* dir, void* rendererObject);
spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject);
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);
const char* spAtlas_getError();
// Records for attachments made at run time from other images.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
// Through the dispose hook when the create hook made the page's texture.
void spAtlasPage_dispose(spAtlasPage* page);
spAtlasRegion* spAtlasRegion_create();

// ---- Attachments -------------------------------------------------------------------------

enum spAttachmentType : int32_t {
  SP_ATTACHMENT_REGION = 0,
  SP_ATTACHMENT_BOUNDING_BOX = 1,
  SP_ATTACHMENT_MESH = 2,
  SP_ATTACHMENT_LINKED_MESH = 3,  // asked of a loader; what it makes is a mesh
  SP_ATTACHMENT_PATH = 4,
  SP_ATTACHMENT_POINT = 5,
  SP_ATTACHMENT_CLIPPING = 6,
};

struct spSlot;
struct spSlotData;
struct spBone;

struct spAttachment {
  std::string name;
  spAttachmentType type = SP_ATTACHMENT_REGION;
};

// Corner order of a region's vertices and uvs: bottom-left, top-left, top-right, bottom-right
// (y up, before the skeleton's own mirroring), so that 0, 1, 2, 2, 3, 0 covers the quad.
enum : int32_t { SP_REGION_BLX, SP_REGION_BLY, SP_REGION_ULX, SP_REGION_ULY, SP_REGION_URX, SP_REGION_URY,
                 SP_REGION_BRX, SP_REGION_BRY, SP_REGION_FLOATS };

// Where an attachment's image lies: its atlas region, and the trimmed image's place and size.
struct spRegionPlacement {
  std::string path;
  void* rendererObject = nullptr;  // the atlas region
  int32_t regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0, regionOriginalWidth = 0,
          regionOriginalHeight = 0;
};

struct spRegionAttachment : spAttachment, spRegionPlacement {
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
  spColor color;
  float offset[SP_REGION_FLOATS] = {};
  float uvs[SP_REGION_FLOATS] = {};
};

void spRegionAttachment_setUVs(spRegionAttachment* region, float u, float v, float u2, float v2, bool rotate);
void spRegionAttachment_updateOffset(spRegionAttachment* region);
// Four corners in the order above, stride floats apart from worldVertices[offset].
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* region, const spBone* bone,
                                             float* worldVertices, int32_t offset, int32_t stride);

// Unweighted: vertices holds x, y per vertex in the bone's space. Weighted (bones not empty):
// per vertex, bones holds n and n skeleton bone indices, and vertices x, y, weight per bone.
struct spVertexAttachment : spAttachment {
  int32_t id = 0;  // deform timelines match attachments by this, a linked mesh shares its parent's
  std::vector<int32_t> bones;
  std::vector<float> vertices;
  int32_t worldVerticesLength = 0;  // vertex count x 2
  spVertexAttachment* deformAttachment = this;
};

// count floats of world vertices (x, y pairs) from vertex start / 2 on, stride floats apart.
// A slot's deform, when it covers the attachment, replaces the local vertices (weighted: it
// offsets each bone entry). Never reads or writes past the attachment's vertices.
void spVertexAttachment_computeWorldVertices(const spVertexAttachment* attachment, const spSlot* slot,
                                             int32_t start, int32_t count, float* worldVertices, int32_t offset,
                                             int32_t stride);

struct spMeshAttachment : spVertexAttachment, spRegionPlacement {
  float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
  bool regionRotate = false;
  int32_t regionDegrees = 0;
  std::vector<float> regionUVs;  // per vertex, inside the region's image, v downwards
  std::vector<float> uvs;        // on the page, after spMeshAttachment_updateUVs
  std::vector<uint16_t> triangles;
  std::vector<int32_t> edges;
  int32_t hullLength = 0;
  float width = 0, height = 0;
  spColor color;
  spMeshAttachment* parentMesh = nullptr;  // a linked mesh's source of vertices and triangles
};

void spMeshAttachment_updateUVs(spMeshAttachment* mesh);
// Makes mesh share parent's geometry.
void spMeshAttachment_setParentMesh(spMeshAttachment* mesh, spMeshAttachment* parent);

struct spBoundingBoxAttachment : spVertexAttachment {
  spColor color;
};

struct spClippingAttachment : spVertexAttachment {
  spSlotData* endSlot = nullptr;
  spColor color;
};

struct spPathAttachment : spVertexAttachment {
  std::vector<float> lengths;
  bool closed = false, constantSpeed = true;
  spColor color;
};

struct spPointAttachment : spAttachment {
  float x = 0, y = 0, rotation = 0;
  spColor color;
};

void spAttachment_dispose(spAttachment* attachment);

struct spSkin;

// Makes attachments whose images come from an atlas.
struct spAttachmentLoader {
  spAtlas* atlas = nullptr;
  std::string error;  // the last refusal
};

spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
// A new attachment of the type, its image region found by path; null with the loader's error
// when the atlas has no such region. The skin is where it will live (null for none).
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin* skin,
                                                  spAttachmentType type, const char* name, const char* path);
void spAttachmentLoader_dispose(spAttachmentLoader* loader);

// ---- Skeleton data -----------------------------------------------------------------------

enum spTransformMode : int32_t {
  SP_TRANSFORMMODE_NORMAL,
  SP_TRANSFORMMODE_ONLYTRANSLATION,
  SP_TRANSFORMMODE_NOROTATIONORREFLECTION,
  SP_TRANSFORMMODE_NOSCALE,
  SP_TRANSFORMMODE_NOSCALEORREFLECTION,
};

enum spBlendMode : int32_t {
  SP_BLEND_MODE_NORMAL = 0,
  SP_BLEND_MODE_ADDITIVE = 1,
  SP_BLEND_MODE_MULTIPLY = 2,
  SP_BLEND_MODE_SCREEN = 3,
};

struct spBoneData {
  int32_t index = 0;
  std::string name;
  spBoneData* parent = nullptr;  // always an earlier bone
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  spTransformMode transformMode = SP_TRANSFORMMODE_NORMAL;
  bool skinRequired = false;
  spColor color;
};

struct spSlotData {
  int32_t index = 0;
  std::string name;
  spBoneData* boneData = nullptr;
  spColor color;
  bool hasDarkColor = false;
  spColor darkColor;
  std::string attachmentName;  // empty: none in the setup pose
  bool hasAttachmentName = false;
  spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

struct spEventData {
  std::string name;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue, audioPath;
  float volume = 1, balance = 0;
};

// What every constraint has: its name, its place in the update order, whether only a skin
// that names it turns it on, and the bones it moves.
struct spConstraintData {
  std::string name;
  int32_t order = 0;
  bool skinRequired = false;
  std::vector<spBoneData*> bones;
};

struct spIkConstraintData : spConstraintData {  // one or two bones
  spBoneData* target = nullptr;
  int32_t bendDirection = 1;
  bool compress = false, stretch = false, uniform = false;
  float mix = 1, softness = 0;
};

struct spTransformConstraintData : spConstraintData {
  spBoneData* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
  bool relative = false, local = false;
};

enum spPositionMode : int32_t { SP_POSITION_MODE_FIXED, SP_POSITION_MODE_PERCENT };
enum spSpacingMode : int32_t { SP_SPACING_MODE_LENGTH, SP_SPACING_MODE_FIXED, SP_SPACING_MODE_PERCENT };
enum spRotateMode : int32_t { SP_ROTATE_MODE_TANGENT, SP_ROTATE_MODE_CHAIN, SP_ROTATE_MODE_CHAIN_SCALE };

struct spPathConstraintData : spConstraintData {
  spSlotData* target = nullptr;
  spPositionMode positionMode = SP_POSITION_MODE_PERCENT;
  spSpacingMode spacingMode = SP_SPACING_MODE_LENGTH;
  spRotateMode rotateMode = SP_ROTATE_MODE_TANGENT;
  float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct spSkin {
  std::string name;
  std::map<std::pair<int32_t, std::string>, spAttachment*> attachments;  // by slot index and name
  std::vector<spBoneData*> bones;
  std::vector<spIkConstraintData*> ikConstraints;
  std::vector<spTransformConstraintData*> transformConstraints;
  std::vector<spPathConstraintData*> pathConstraints;
};

spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* skin);  // and the attachments it holds
// Takes over the attachment; one already there under that slot and name is disposed.
void spSkin_setAttachment(spSkin* skin, int32_t slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* skin, int32_t slotIndex, const char* name);

// Animation timelines as read; spAnimation_apply poses a skeleton with them.
enum spTimelineType : int32_t {
  SP_TIMELINE_ROTATE,
  SP_TIMELINE_TRANSLATE,
  SP_TIMELINE_SCALE,
  SP_TIMELINE_SHEAR,
  SP_TIMELINE_ATTACHMENT,
  SP_TIMELINE_COLOR,
  SP_TIMELINE_TWOCOLOR,
  SP_TIMELINE_DEFORM,
  SP_TIMELINE_EVENT,
  SP_TIMELINE_DRAWORDER,
  SP_TIMELINE_IKCONSTRAINT,
  SP_TIMELINE_TRANSFORMCONSTRAINT,
  SP_TIMELINE_PATHCONSTRAINTPOSITION,
  SP_TIMELINE_PATHCONSTRAINTSPACING,
  SP_TIMELINE_PATHCONSTRAINTMIX,
};

// The curve from a key to the next: linear, stepped (hold), or a cubic Bezier whose two inner
// control points (cx1, cy1), (cx2, cy2) are fractions of the span.
enum spCurveType : int32_t { SP_CURVE_LINEAR, SP_CURVE_STEPPED, SP_CURVE_BEZIER };

struct spCurve {
  spCurveType type = SP_CURVE_LINEAR;
  float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

struct spEvent {
  spEventData* data = nullptr;
  float time = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  float volume = 1, balance = 0;
};

// One timeline: frames[k * (1 + values) ...] holds key k's time and its values (rotate: angle;
// translate, scale, shear: x, y; colour: r, g, b, a; two colours: r, g, b, a, r2, g2, b2;
// IK: mix, softness, bend direction, compress, stretch; transform: four mixes; path position
// and spacing: one value; path mix: rotate, translate; the other kinds: none).
struct spTimeline {
  spTimelineType type = SP_TIMELINE_ROTATE;
  int32_t target = 0;  // bone, slot or constraint index
  int32_t values = 0;  // values per key
  std::vector<float> frames;
  std::vector<spCurve> curves;  // one per key, to the next key
  std::vector<std::string> attachmentNames;  // attachment timeline: per key, empty for none
  std::vector<uint8_t> hasAttachmentName;
  spVertexAttachment* attachment = nullptr;  // deform timeline
  // Deform timeline, per key: the floats given and where they start; the floats outside are
  // the setup vertices (unweighted) or no offset (weighted: per bone entry x, y).
  std::vector<int32_t> deformOffsets;
  std::vector<std::vector<float>> deforms;
  std::vector<std::vector<int32_t>> drawOrders;  // per key, slot index per draw position; empty: setup
  std::vector<spEvent*> events;                  // event timeline: per key
  int32_t KeyCount() const { return (int32_t)(frames.size() / (1 + values)); }
};

struct spAnimation {
  std::string name;
  float duration = 0;  // seconds: the last key's time
  std::vector<spTimeline*> timelines;
};

struct spSkeletonData {
  std::string version, hash, imagesPath, audioPath;
  float x = 0, y = 0, width = 0, height = 0;
  std::vector<spBoneData*> bones;
  std::vector<spSlotData*> slots;
  std::vector<spSkin*> skins;
  spSkin* defaultSkin = nullptr;
  std::vector<spEventData*> events;
  std::vector<spAnimation*> animations;
  std::vector<spIkConstraintData*> ikConstraints;
  std::vector<spTransformConstraintData*> transformConstraints;
  std::vector<spPathConstraintData*> pathConstraints;
};

void spSkeletonData_dispose(spSkeletonData* data);
int32_t spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name);  // -1 when absent
int32_t spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name);  // -1 when absent
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);

struct spSkeletonJson {
  float scale = 1.0f;
  spAttachmentLoader* attachmentLoader = nullptr;
  bool ownsLoader = false;
  std::string error;  // why the last read failed
};

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* loader);
void spSkeletonJson_dispose(spSkeletonJson* json);
// The skeleton data of a JSON text (read up to the end of its value), or null with json's error.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text);
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* json, const char* path);

// ---- Skeleton ----------------------------------------------------------------------------

struct spSkeleton;

struct spBone {
  spBoneData* data = nullptr;
  spSkeleton* skeleton = nullptr;
  spBone* parent = nullptr;
  std::vector<spBone*> children;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;  // local pose
  float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;  // applied
  bool appliedValid = false;
  float a = 1, b = 0, worldX = 0;  // world matrix: x' = a x + b y + worldX
  float c = 0, d = 1, worldY = 0;  //               y' = c x + d y + worldY
  bool active = true;
};

void spBone_setYDown(bool yDown);
bool spBone_isYDown();
void spBone_setToSetupPose(spBone* bone);
void spBone_updateWorldTransform(spBone* bone);
void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY);
float spBone_getWorldRotationX(const spBone* bone);  // degrees
float spBone_getWorldRotationY(const spBone* bone);
float spBone_getWorldScaleX(const spBone* bone);
float spBone_getWorldScaleY(const spBone* bone);
void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY);

struct spSlot {
  spSlotData* data = nullptr;
  spBone* bone = nullptr;
  spColor color;
  spColor* darkColor = nullptr;  // null when the slot's data has none
  spColor darkColorStore;
  spAttachment* attachment = nullptr;
  float attachmentTime = 0;
  std::vector<float> deform;  // replaces a vertex attachment's vertices when not empty
};

void spSlot_setToSetupPose(spSlot* slot);
// Clears the deform when the attachment changes to one that does not share its deform.
void spSlot_setAttachment(spSlot* slot, spAttachment* attachment);

struct spIkConstraint;
struct spTransformConstraint;
struct spPathConstraint;

// One step of a skeleton's world-transform pass: a bone to pose or a constraint to apply.
enum spUpdateKind : int32_t { SP_UPDATE_BONE, SP_UPDATE_IK, SP_UPDATE_TRANSFORM, SP_UPDATE_PATH };
struct spUpdateItem {
  spUpdateKind kind = SP_UPDATE_BONE;
  void* item = nullptr;
};

struct spSkeleton {
  spSkeletonData* data = nullptr;
  std::vector<spBone*> bones;  // in data order: a parent before its children
  spBone* root = nullptr;
  std::vector<spSlot*> slots;
  std::vector<spSlot*> drawOrder;
  spSkin* skin = nullptr;
  spColor color;
  float time = 0;
  float scaleX = 1, scaleY = 1;  // -1: flipped
  float x = 0, y = 0;
  std::vector<spIkConstraint*> ikConstraints;  // in data order
  std::vector<spTransformConstraint*> transformConstraints;
  std::vector<spPathConstraint*> pathConstraints;
  // Every bone after its parent and after the constraints that move its parents; each
  // constraint after its target and its bones, by the constraints' order.
  std::vector<spUpdateItem> updateCache;
};

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* skeleton);
void spSkeleton_updateWorldTransform(spSkeleton* skeleton);
void spSkeleton_setToSetupPose(spSkeleton* skeleton);
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton);
void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton);  // colours, attachments, draw order
// Rebuilds the update order; called by spSkeleton_create and whenever the active bones change.
void spSkeleton_updateCache(spSkeleton* skeleton);
spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name);
spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name);
int32_t spSkeleton_findSlotIndex(const spSkeleton* skeleton, const char* name);  // -1 when absent
// The new skin's attachments replace the old skin's on the slots where both have one; without
// an old skin each slot takes the new skin's attachment of its setup name.
void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin);
// 0 and nothing changed for an unknown name; 1 otherwise. A null name removes the skin.
int32_t spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name);
// From the current skin, else the data's default skin.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int32_t slotIndex,
                                                   const char* name);
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slotName,
                                                  const char* name);
// 0 for an unknown slot or attachment; a null name clears the slot.
int32_t spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* name);

// ---- Constraints -------------------------------------------------------------------------
//
// A constraint moves the world transforms of its bones after they are posed; its mixes start
// at the data's and timelines change them.

struct spIkConstraint {
  spIkConstraintData* data = nullptr;
  std::vector<spBone*> bones;  // one or two: a parent and its child
  spBone* target = nullptr;
  int32_t bendDirection = 1;
  bool compress = false, stretch = false;
  float mix = 1, softness = 0;
};

// One bone turned (and with compress or stretch, scaled) towards the target point in world
// space; two bones, parent then child, bent at the child's joint to reach it, or both
// pointing at it when it is out of reach. With stretch, a two-bone chain whose target is out
// of reach scales the parent (uniform: in y too) until it reaches; without, softness is the
// distance short of full reach over which the chain eases into straightening, so that it
// does not snap straight as the target leaves its reach. alpha mixes from the posed values.
void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                           float alpha);
void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int32_t bendDirection,
                           bool stretch, bool uniform, float softness, float alpha);
void spIkConstraint_apply(spIkConstraint* constraint);

struct spTransformConstraint {
  spTransformConstraintData* data = nullptr;
  std::vector<spBone*> bones;
  spBone* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

// In world space (or with local, on the applied local values), towards the target's transform
// plus the offsets, or with relative, adding the target's transform on.
void spTransformConstraint_apply(spTransformConstraint* constraint);

struct spPathConstraint {
  spPathConstraintData* data = nullptr;
  std::vector<spBone*> bones;
  spSlot* target = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;  // what timelines set
  // Scratch reused by every apply: the path's world vertices, its curves' cumulative lengths
  // and chord tables, and the points found along it (x, y, tangent each).
  std::vector<float> world, curveLengths, chords, points, boneLengths;
};

// Places the bones along the path attachment shown by the target slot (none shown: nothing
// moves). The path is a chain of cubic Beziers: per path vertex, its in handle, the point and
// its out handle; closed, the last point joins the first. The first bone sits at the
// position (a distance along the path, or with percent, a fraction of its length) and each
// next one a space further: its bone's length plus the spacing, the fixed spacing, or the
// spacing as a fraction of the path's length. Each bone turns along the path's tangent
// (tangent) or towards the next bone's place (chain; chain scale also stretches it to reach
// it), plus the offset rotation. A closed path wraps; an open one extends straight past its
// ends. Constant speed measures distances along the curve; without it a distance picks a
// curve by the attachment's lengths and the fraction along it is the curve's parameter.
void spPathConstraint_apply(spPathConstraint* constraint);

// ---- Animations --------------------------------------------------------------------------
//
// How a timeline's value meets the pose: from the setup pose (setup and first), over the
// current pose (replace), or added to it as an offset from the setup pose (add).
enum spMixBlend : int32_t { SP_MIX_BLEND_SETUP, SP_MIX_BLEND_FIRST, SP_MIX_BLEND_REPLACE, SP_MIX_BLEND_ADD };

// The eased fraction at a fraction t of the span from a key to the next.
float spCurve_getPercent(const spCurve* curve, float t);
// Poses the skeleton at time (looping: time wraps at the duration), weighted by alpha. With
// events, appends every event key in (lastTime, time] (looping: on the unwrapped times, each
// loop's keys once); lastTime < 0 takes in the keys at 0 as well.
void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, bool loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend);

// ---- Animation state ---------------------------------------------------------------------

struct spAnimationStateData {
  spSkeletonData* skeletonData = nullptr;
  float defaultMix = 0;
  std::map<std::pair<const spAnimation*, const spAnimation*>, float> mixes;  // (from, to) -> seconds
};

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* data);
void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration);
// Nothing is set when either name is unknown.
void spAnimationStateData_setMixByName(spAnimationStateData* data, const char* fromName, const char* toName,
                                       float duration);
float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to);

enum spEventType : int32_t {
  SP_ANIMATION_START = 0,
  SP_ANIMATION_INTERRUPT = 1,
  SP_ANIMATION_END = 2,
  SP_ANIMATION_COMPLETE = 3,
  SP_ANIMATION_DISPOSE = 4,
  SP_ANIMATION_EVENT = 5,
};

struct spTrackEntry {
  spAnimation* animation = nullptr;
  int32_t trackIndex = 0;
  bool loop = false;
  float trackTime = 0;  // seconds since set, not wrapped
  float mixDuration = 0, mixTime = 0;  // the mix in from mixingFrom
  // The entry being mixed out, owned by this one; it may itself still be mixing from another.
  spTrackEntry* mixingFrom = nullptr;
  float lastAppliedTime = -1;  // track time at the last apply; events after it are still due
  // While this entry mixes out, its user events are reported as long as the mix into the next
  // one is below this fraction (0: none are).
  float eventThreshold = 0;
  // While mixing in: per bone, the turn last taken from the pose mixed out to this one (NaN:
  // none yet), so that the mix keeps the way round it started with.
  std::vector<float> mixRotations;
};

struct spAnimationState;
typedef void (*spAnimationStateListener)(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                         spEvent* event);

struct spQueuedEvent {
  spEventType type = SP_ANIMATION_START;
  spTrackEntry* entry = nullptr;
  spEvent* event = nullptr;
};

// Listener calls are queued and delivered before the operation that made them returns; an
// entry is freed right after its dispose call, so the listener must not keep it.
struct spAnimationState {
  spAnimationStateData* data = nullptr;
  std::vector<spTrackEntry*> tracks;  // null where a track is empty
  void* rendererObject = nullptr;
  spAnimationStateListener listener = nullptr;
  std::vector<spQueuedEvent> queue;
  bool draining = false;
  // Scratch of spAnimationState_apply: a track's entries newest first, and per bone the
  // rotations beneath the track, as mixed, and whether the chain keys them.
  std::vector<spEvent*> scratchEvents;
  std::vector<spTrackEntry*> chain;
  std::vector<float> scratchUnder, scratchRotations;
  std::vector<uint8_t> scratchKeyed, scratchKeyedNow;
};

spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* state);  // ends and disposes every entry
void spAnimationState_update(spAnimationState* state, float delta);
// Poses every track in index order (track 0 from the setup pose, later ones over it); a track
// mixing in its animation blends linearly from the previous entry's pose (itself perhaps still
// mixing) over the mix duration, rotations the short way round. User events and completions crossed since the last apply
// reach the listener here; those of an entry mixing out only below its event threshold.
void spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton);
// The new entry replaces the track's current one, which mixes out over the state data's mix
// from its animation to this one (interrupted, then ended and disposed once the mix is over);
// a mix the current entry was still making goes on beneath, so the pose never jumps.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int32_t trackIndex, spAnimation* animation,
                                            bool loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* state, int32_t trackIndex, const char* name,
                                                  bool loop);
void spAnimationState_clearTrack(spAnimationState* state, int32_t trackIndex);
void spAnimationState_clearTracks(spAnimationState* state);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int32_t trackIndex);

// ---- Bounds ------------------------------------------------------------------------------

struct spPolygon {
  std::vector<float> vertices;  // x0, y0, x1, y1, ...
  int32_t count = 0;            // floats in use
};

struct spSkeletonBounds {
  std::vector<spPolygon> polygons;  // count in use, entries kept for reuse
  std::vector<spBoundingBoxAttachment*> boundingBoxes;
  int32_t count = 0;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* bounds);
// One polygon per bounding box on an active slot; with updateAabb, the box around them all.
void spSkeletonBounds_update(spSkeletonBounds* bounds, const spSkeleton* skeleton, bool updateAabb);
bool spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* bounds, float x, float y);
bool spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* bounds, float x1, float y1, float x2, float y2);
// Even-odd rule; a point on an edge is outside.
bool spPolygon_containsPoint(const spPolygon* polygon, float x, float y);
bool spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2);
// The first bounding box whose polygon holds the point, or that the segment crosses; else null.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* bounds, float x, float y);
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2);
spPolygon* spSkeletonBounds_getPolygon(spSkeletonBounds* bounds, const spBoundingBoxAttachment* box);

// ---- Clipping ----------------------------------------------------------------------------

struct spSkeletonClipping {
  spClippingAttachment* clipAttachment = nullptr;
  std::vector<std::vector<float>> convexPolygons;  // the clip polygon in convex, clockwise parts
  std::vector<float> clippedVertices;              // x, y pairs
  std::vector<float> clippedUVs;
  std::vector<uint16_t> clippedTriangles;
  std::vector<float> scratch, clipOutput;
};

spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* clipping);
// Starts clipping at the slot's clipping attachment; the polygon count, 0 when none.
int32_t spSkeletonClipping_clipStart(spSkeletonClipping* clipping, spSlot* slot, spClippingAttachment* clip);
void spSkeletonClipping_clipEnd(spSkeletonClipping* clipping, spSlot* slot);  // at the end slot
void spSkeletonClipping_clipEnd2(spSkeletonClipping* clipping);               // unconditionally
bool spSkeletonClipping_isClipping(const spSkeletonClipping* clipping);
// Triangles (indices into vertices by stride) clipped against the clip polygon, into the
// clipped vertices, uvs and triangles.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* clipping, const float* vertices, int32_t verticesLength,
                                      const uint16_t* triangles, int32_t trianglesLength, const float* uvs,
                                      int32_t stride);
