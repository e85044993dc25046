// Drawing skeletons: the posed slots' region and mesh attachments as textured triangles in the
// vertex batch, clipped by clipping attachments, with per-slot blend modes and the dark colour
// handed to a user shader; the bounding boxes as lines; and the entries that pose a skeleton
// for a sprite draw, a named animation, a time or another instance's skeleton.
//
// - Render states 6, 7, 34 and 35 are touched only with blend modes on, and come back after
//   every skeleton as they were found.
// - The tint uniform is sent only when its values or the applied shader change, always after
//   a flush, so that the slots already in the batch keep the values they were drawn with.
// - The scratch buffer only grows, to a power of two, and lives for the whole run.
#include <algorithm>
#include <cmath>

#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "platform/support.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/spine.h"
#include "texture/texture.h"

bool g_SkeletonBlendModes = false;

namespace {

constexpr char kTintUniform[] = "vl_SpineTintBlackColour";
constexpr int kScratchAlignment = 128;
constexpr int kTintValues = 4;
constexpr int32_t kLineVerts = 2;
// Two triangles over the four corners of a region, sharing the diagonal 0-2.
constexpr uint16_t kQuadTriangles[] = {0, 1, 2, 2, 3, 0};

// Kept from one draw to the next, because a shader's uniform keeps its value between draws as
// well.
struct DrawState {
  float* scratch = nullptr;
  uint32_t capacity = 0;  // floats
  const CShader* tintShader = nullptr;
  int32_t tintProgram = -1;  // the shader's program when seen: a record reused for another shader differs
  int tintHandle = -1;
  bool tintToSend = false;
  // The values last sent; they count for the comparison in SendTint only while tintToSend is
  // false.
  float tint[kTintValues] = {};
};

DrawState s_Draw;

// One buffer serves every attachment in turn: the next call may overwrite it, and a larger request
// frees it, so a pointer from here must be used up first. Old contents are not carried over on
// growth. A request for 100 floats makes room for 128.
float* Scratch(uint32_t floats) {
  if (floats > s_Draw.capacity) {
    const uint32_t capacity = NextPowerOfTwo(floats);
    MemoryManager::Free(s_Draw.scratch);
    s_Draw.scratch = (float*)MemoryManager::AllocAligned((uint64_t)capacity * sizeof(float), kScratchAlignment,
                                                         __FILE__, __LINE__, true);
    s_Draw.capacity = capacity;
  }
  return s_Draw.scratch;
}

// Remembers the blend states on entry and puts them back on the way out.
class BlendStatesGuard {
 public:
  // The flag is kept from construction, so saving and restoring stay paired even if the global
  // switch changes in between.
  explicit BlendStatesGuard(bool active) : m_active(active) {
    if (!m_active) return;
    for (int i = 0; i < kStates; ++i) m_saved[i] = g_RenderStateManager.GetRenderState(kIds[i]);
  }
  ~BlendStatesGuard() {
    if (!m_active) return;
    for (int i = 0; i < kStates; ++i) g_RenderStateManager.SetRenderState(kIds[i], m_saved[i]);
  }
  // A copy would put the states back a second time, at the wrong moment.
  BlendStatesGuard(const BlendStatesGuard&) = delete;
  BlendStatesGuard& operator=(const BlendStatesGuard&) = delete;

 private:
  static constexpr int kStates = 4;
  static constexpr uint32_t kIds[kStates] = {RS_SRC_BLEND, RS_DEST_BLEND, RS_SRC_BLEND_ALPHA, RS_DEST_BLEND_ALPHA};
  bool m_active;
  uint32_t m_saved[kStates] = {};
};

void SetSlotBlend(spBlendMode mode, bool premultiplied) {
  // The destination holds for normal and multiply, which do not set their own; a mode outside the
  // switch gets plain alpha blending.
  uint32_t source = BLEND_SRC_ALPHA, destination = BLEND_INV_SRC_ALPHA;
  switch (mode) {
    case SP_BLEND_MODE_NORMAL:
      // Premultiplied pixels already carry their alpha, so multiplying by it again would darken
      // soft edges; additive makes the same choice. Multiply and screen do not look at the flag.
      source = premultiplied ? BLEND_ONE : BLEND_SRC_ALPHA;
      break;
    case SP_BLEND_MODE_ADDITIVE:
      source = premultiplied ? BLEND_ONE : BLEND_SRC_ALPHA;
      destination = BLEND_ONE;
      break;
    case SP_BLEND_MODE_MULTIPLY:
      source = BLEND_DEST_COLOUR;
      break;
    case SP_BLEND_MODE_SCREEN:
      source = BLEND_ONE;
      destination = BLEND_INV_SRC_COLOUR;
      break;
  }
  g_RenderStateManager.SetRenderState(RS_SRC_BLEND, source);
  g_RenderStateManager.SetRenderState(RS_SRC_BLEND_ALPHA, source);
  g_RenderStateManager.SetRenderState(RS_DEST_BLEND, destination);
  g_RenderStateManager.SetRenderState(RS_DEST_BLEND_ALPHA, destination);
}

void NoteAppliedShader() {
  const CShader* applied = Shader_GetApplied();
  const int32_t program = applied ? applied->program : -1;
  if (applied == s_Draw.tintShader && program == s_Draw.tintProgram) return;
  s_Draw.tintShader = applied;
  s_Draw.tintProgram = program;
  s_Draw.tintToSend = true;
  // Without a shader the old handle stays, which does no harm: SendTint looks at tintShader first.
  if (applied) s_Draw.tintHandle = Shader_FindUniform(applied, kTintUniform);
}

void SendTint(const spSlot* slot, float r, float g, float b, float alpha) {
  if (!s_Draw.tintShader || s_Draw.tintHandle == -1) return;
  // A slot without a dark colour sends black, so values left by an earlier slot do not carry over
  // to it.
  const spColor dark = slot->darkColor ? *slot->darkColor : spColor{0, 0, 0, 0};
  // The draw colour scales the dark colour too, and the fourth value is the alpha of the draw, not
  // that of the dark colour.
  const float values[kTintValues] = {dark.r * r, dark.g * g, dark.b * b, alpha};
  // A pending send skips the comparison, since the stored values were sent to another program and
  // say nothing about this one.
  if (!s_Draw.tintToSend && std::equal(values, values + kTintValues, s_Draw.tint)) return;
  FlushBatch();
  std::copy(values, values + kTintValues, s_Draw.tint);
  Shader_SetUniformFloatArray(s_Draw.tintHandle, kTintValues, s_Draw.tint);
  s_Draw.tintToSend = false;
}

spColor AttachmentColour(const spAttachment* a) {
  if (a->type == SP_ATTACHMENT_REGION) return static_cast<const spRegionAttachment*>(a)->color;
  if (a->type == SP_ATTACHMENT_MESH) return static_cast<const spMeshAttachment*>(a)->color;
  // Not used for a pixel: clipping attachments leave the loop in Draw before the colour is mixed,
  // and ReadGeometry turns down the other kinds.
  return spColor{};
}

uint32_t ColourByte(float value) {
  const float scaled = value * 255.0f;
  // Written as a negation so that NaN also gives 0. In between, the fraction is dropped: 0.5 gives
  // 127.5 and so 127.
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : (uint32_t)scaled;
}

// The texture of the page behind an attachment's region; none for a page whose image did not
// load (it has no size), whatever its id would name.
CGLTexture* PlacementTexture(const spRegionPlacement* placement) {
  const auto* region = static_cast<const spAtlasRegion*>(placement->rendererObject);
  const spAtlasPage* page = region ? region->page : nullptr;
  if (!page || page->width <= 0 || page->height <= 0) return nullptr;
  // The page's rendererObject carries a texture table index stored in a pointer, so it is
  // converted back and never dereferenced.
  return TextureTable_GetGPUTexture((int32_t)(intptr_t)page->rendererObject);
}

// One attachment's triangles: world x, y pairs, their uvs and the triangle list over them.
struct Geometry {
  // The pointers are borrowed from the scratch buffer, the attachment or the clipper, so a
  // Geometry must be emitted before the next slot is read.
  const float* world = nullptr;
  const float* uvs = nullptr;
  const uint16_t* triangles = nullptr;
  int32_t indexCount = 0;
  int32_t floats = 0;
  CGLTexture* texture = nullptr;
};

// Every index names a vertex that has both position and uv.
bool IndicesFit(const uint16_t* triangles, int32_t count, int32_t floats, size_t uvFloats) {
  for (int32_t i = 0; i < count; ++i) {
    // The position of the vertex's y, the last float read for it: index 3 gives 7, so at least 8
    // floats are needed in both arrays.
    const int32_t at = triangles[i] * 2 + 1;
    if (at >= floats || (size_t)at >= uvFloats) return false;
  }
  return true;
}

// False means there is nothing to draw. A missing texture is not a failure here; Emit drops such
// geometry later.
bool ReadGeometry(const spSlot* slot, const spAttachment* a, Geometry* out) {
  if (a->type == SP_ATTACHMENT_REGION) {
    const auto* region = static_cast<const spRegionAttachment*>(a);
    float* world = Scratch(SP_REGION_FLOATS);
    spRegionAttachment_computeWorldVertices(region, slot->bone, world, 0, 2);
    *out = {world, region->uvs, kQuadTriangles, 6, SP_REGION_FLOATS, PlacementTexture(region)};
    return true;
  }
  if (a->type != SP_ATTACHMENT_MESH) return false;
  const auto* mesh = static_cast<const spMeshAttachment*>(a);
  const int32_t n = mesh->worldVerticesLength;
  if (n <= 0) return false;
  float* world = Scratch((uint32_t)n);
  spVertexAttachment_computeWorldVertices(mesh, slot, 0, n, world, 0, 2);
  const int32_t indexCount = (int32_t)mesh->triangles.size();
  // This is the one check of the mesh's indices: the clipper and Emit read through them without
  // looking again. A mesh with one bad index is left out whole.
  if (!IndicesFit(mesh->triangles.data(), indexCount, n, mesh->uvs.size())) return false;
  *out = {world, mesh->uvs.data(), mesh->triangles.data(), indexCount, n, PlacementTexture(mesh)};
  return true;
}

void Emit(const Geometry& g, uint32_t colour) {
  // Also catches a slot that was clipped away entirely, which arrives with no indices. It has to
  // come before the allocation, since vertices taken from the batch must be filled.
  if (!g.texture || g.floats <= 0 || g.indexCount <= 0) return;
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, g.texture, kKeyTexColourPos, g.indexCount);
  const float z = GR_GetDrawDepth();
  for (int32_t i = 0; i < g.indexCount; ++i) {
    // The batch takes no index list, so each index is written out as a full vertex; a region's 4
    // corners become 6 vertices.
    const int32_t k = g.triangles[i] * 2;
    v[i] = {g.uvs[k], g.uvs[k + 1], colour, g.world[k], g.world[k + 1], z};
  }
}

void CollisionLine(float x1, float y1, float x2, float y2) {
  if (!Shader_GetApplied()) return GR_DrawLine(x1, y1, x2, y2);
  // A user shader gets the inputs of its usual textured vertices.
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_LINE_LIST, TextureTable_GetGPUTexture(GR_GetWhiteSlot()),
                                                 kKeyTexColourPos, kLineVerts);
  const float z = GR_GetDrawDepth();
  v[0] = {0, 0, g_DrawColour, x1, y1, z};
  v[1] = {0, 0, g_DrawColour, x2, y2, z};
}

// A record made for one draw from the sprite's skeleton, freed when the draw ends.
struct TemporaryRecord {
  CSpineInstance record;
  // A null sprite is passed when the owner's own record is used instead and this one stays idle.
  explicit TemporaryRecord(const CSpineSpriteData* sprite) { record.Init(sprite); }
  // For a record that CopyFrom fills in place of Init.
  TemporaryRecord() = default;
  ~TemporaryRecord() { record.Free(); }
  TemporaryRecord(const TemporaryRecord&) = delete;
  TemporaryRecord& operator=(const TemporaryRecord&) = delete;
};

// The named animation on track 0 when it differs from the one there (an unknown name changes
// nothing); without a name the data's first animation.
void ShowAnimation(CSpineInstance* record, const char* animation) {
  if (!animation) {
    record->SetAnimationByName(nullptr);
    return;
  }
  // Setting the same animation again on each draw could put the last frame back to 0 and so keep a
  // live record from advancing properly.
  if (strcmp(animation, record->GetTrackAnimationName(0)) != 0) record->SetAnimationByName(animation);
}

// The named skin when it differs from the current one; without a name the default skin.
void ShowSkin(CSpineInstance* record, const char* skin) {
  if (!skin || strcmp(skin, record->GetSkinName()) != 0) record->SetSkin(skin);
}

}  // namespace

uint32_t Skeleton_ScratchCapacity() { return s_Draw.capacity; }

void Skeleton_ResetDrawState() {
  // These are the values of having no shader, so the next draw with a shader applied sees a
  // change, looks the uniform up again and sends the tint. The scratch buffer is kept.
  s_Draw.tintShader = nullptr;
  s_Draw.tintProgram = -1;
  s_Draw.tintHandle = -1;
  s_Draw.tintToSend = false;
}

void CSpineInstance::Draw(CSpineSpriteData* sprite, spSkeleton* posed, uint32_t colour, float alpha) {
  if (!sprite || !posed) return;
  // Lives until the function ends, so the states come back after the last slot.
  BlendStatesGuard blend(g_SkeletonBlendModes);
  // Done once ahead of the slots, as SendTint relies on the handle found here.
  NoteAppliedShader();
  // Red is the lowest byte: 0x0000ff gives r = 1 and g = b = 0.
  const float r = (float)(colour & 0xff) / 255.0f, g = (float)((colour >> 8) & 0xff) / 255.0f,
              b = (float)((colour >> 16) & 0xff) / 255.0f;
  const spColor& k = posed->color;
  for (spSlot* slot : posed->drawOrder) {
    spAttachment* attachment = slot->attachment;
    if (!attachment) continue;
    // Set before the slot's triangles are added, so that they are drawn with this slot's blend
    // mode.
    if (g_SkeletonBlendModes) SetSlotBlend(slot->data->blendMode, sprite->premultipliedAlpha);
    const spColor a = AttachmentColour(attachment);
    SendTint(slot, r, g, b, alpha);
    if (attachment->type == SP_ATTACHMENT_CLIPPING) {
      // Made at the first clipping attachment met and then kept on the sprite for later draws;
      // sprites that never clip have none, hence the null tests below.
      if (!sprite->clipper) sprite->clipper = spSkeletonClipping_create();
      spSkeletonClipping_clipStart(sprite->clipper, slot, static_cast<spClippingAttachment*>(attachment));
      // A clipping attachment has no triangles of its own; it only shapes the slots that follow
      // it.
      continue;
    }
    Geometry geometry;
    if (ReadGeometry(slot, attachment, &geometry)) {
      spSkeletonClipping* clipper = sprite->clipper;
      if (clipper && spSkeletonClipping_isClipping(clipper)) {
        spSkeletonClipping_clipTriangles(clipper, geometry.world, geometry.floats, geometry.triangles,
                                         geometry.indexCount, geometry.uvs, 2);
        // From here the geometry is the clipper's output, which can have more or fewer vertices
        // than the attachment, so the sizes are replaced along with the pointers. The texture
        // stays the same.
        geometry.world = clipper->clippedVertices.data();
        geometry.uvs = clipper->clippedUVs.data();
        geometry.triangles = clipper->clippedTriangles.data();
        geometry.floats = (int32_t)clipper->clippedVertices.size();
        geometry.indexCount = (int32_t)clipper->clippedTriangles.size();
      }
      const spColor& s = slot->color;
      // Attachment, skeleton, slot and draw colour are multiplied for each channel and packed with
      // alpha on top and red lowest. A slot alpha of 0.5 drawn at 0.5, the others being 1, gives
      // 0.25 * 255 = 63.75, stored as 63.
      const uint32_t word = ColourByte(a.a * k.a * s.a * alpha) << 24 | ColourByte(a.b * k.b * s.b * b) << 16 |
                            ColourByte(a.g * k.g * s.g * g) << 8 | ColourByte(a.r * k.r * s.r * r);
      Emit(geometry, word);
    }
    // Ends the clipping when this slot is the one it was set to end at, so it must come after the
    // slot's own triangles.
    if (sprite->clipper) spSkeletonClipping_clipEnd(sprite->clipper, slot);
  }
  // Closes a clip whose end slot was not reached; the clipper is shared through the sprite, so an
  // open clip would cut the next skeleton drawn.
  if (sprite->clipper) spSkeletonClipping_clipEnd2(sprite->clipper);
}

void CSpineInstance::DrawCollision(const spSkeletonBounds* b) const {
  if (!b) return;
  // The enclosing box comes first, then each polygon.
  CollisionLine(b->minX, b->minY, b->minX, b->maxY);
  CollisionLine(b->minX, b->maxY, b->maxX, b->maxY);
  CollisionLine(b->maxX, b->maxY, b->maxX, b->minY);
  CollisionLine(b->maxX, b->minY, b->minX, b->minY);
  for (int32_t i = 0; i < b->count && i < (int32_t)b->polygons.size(); ++i) {
    const spPolygon& polygon = b->polygons[i];
    // Takes the smaller of the stated count and the floats really held, so the loop cannot read
    // past the vertices.
    const int32_t points = std::min(polygon.count, (int32_t)polygon.vertices.size()) / 2;
    if (points < 2) continue;
    const float* v = polygon.vertices.data();
    for (int32_t j = 0; j < points; ++j) {
      // Wraps to the first point to close the outline: with 4 points the last line runs from 3 to
      // 0.
      const int32_t next = (j + 1) % points;
      CollisionLine(v[j * 2], v[j * 2 + 1], v[next * 2], v[next * 2 + 1]);
    }
  }
}

void CSpineSpriteData::Draw(uint32_t colour, float frame, float x, float y, float xscale, float yscale, float angle,
                            float alpha) {
  CInstance* owner = g_CurrentSkeletonInstance;
  CSpineInstance* record = owner ? CInstance_GetSkeleton(owner) : nullptr;
  // Without a live record a temporary one is drawn, showing the first animation and the default
  // skin.
  if (!record)
    return DrawWithAnimation(nullptr, nullptr, colour, nullptr, frame, x, y, xscale, yscale, angle, alpha);
  spBone_setYDown(true);
  if (!record->skeleton) return;
  record->Pose(owner, nullptr, frame, x, y, xscale, yscale, angle);
  record->Draw(this, record->skeleton, colour, alpha);
  // The outlines come after the skeleton so that they lie on top, and use the bounds of the pose
  // just drawn.
  if (record->drawCollision) record->DrawCollision(record->bounds);
}

void CSpineSpriteData::DrawWithAnimation(const char* animation, const char* skin, uint32_t colour, CInstance* owner,
                                         float frame, float x, float y, float xscale, float yscale, float angle,
                                         float alpha) {
  spBone_setYDown(true);
  // The owner's live record is preferred, and then the animation and skin chosen here remain set
  // on it after the draw.
  CSpineInstance* own = owner ? CInstance_GetSkeleton(owner) : nullptr;
  TemporaryRecord temporary(own ? nullptr : this);
  CSpineInstance* record = own ? own : &temporary.record;
  ShowAnimation(record, animation);
  ShowSkin(record, skin);
  // The owner is not passed on to the pose, even when the record is its own.
  record->Pose(nullptr, nullptr, frame, x, y, xscale, yscale, angle);
  if (record->skeleton) record->Draw(this, record->skeleton, colour, alpha);
}

void CSpineSpriteData::DrawAtTime(const char* animation, const char* skin, uint32_t colour, float seconds, float x,
                                  float y, float xscale, float yscale, float angle, float alpha) {
  spBone_setYDown(true);
  TemporaryRecord temporary(this);
  CSpineInstance* record = &temporary.record;
  ShowAnimation(record, animation);
  record->SetSkin(skin);
  // Read after ShowAnimation, so it is the entry just set on track 0.
  const spTrackEntry* entry = record->state ? spAnimationState_getCurrent(record->state, 0) : nullptr;
  const float duration = entry && entry->animation ? entry->animation->duration : 0.0f;
  const float frames = duration * Spine_SpriteFrameRate(nullptr);
  const spAnimation* current = record->currentAnimation;
  // Turns seconds into the nearest whole frame, which Pose expects. For a 2 second animation at 30
  // frames per second, frames is 60, and 0.5 seconds gives 0.5 / 2 * 60 = 15. An animation without
  // length shows frame 0 and avoids the division by zero.
  const float frame = current && current->duration > 0 ? floorf(seconds / current->duration * frames + 0.5f) : 0.0f;
  record->Pose(nullptr, nullptr, frame, x, y, xscale, yscale, angle);
  if (record->skeleton) record->Draw(this, record->skeleton, colour, alpha);
}

void CSpineSpriteData::DrawFromInstance(const CSpineInstance* source, const char* animation, const char* skin,
                                        uint32_t colour, float frame, float x, float y, float xscale, float yscale,
                                        float angle, float alpha) {
  spBone_setYDown(true);
  TemporaryRecord temporary;
  CSpineInstance* copy = &temporary.record;
  // Works on a copy, so the animation, skin and pose chosen here leave the source instance as it
  // was.
  copy->CopyFrom(source);
  ShowAnimation(copy, animation);
  copy->SetSkin(skin);
  copy->Pose(nullptr, nullptr, frame, x, y, xscale, yscale, angle);
  if (!copy->skeleton) return;
  // Comes after the pose, because posing can set slot attachments itself and would undo these.
  if (source && source->skeleton)
    for (const spSlot* from : source->skeleton->slots) {
      spSlot* to = spSkeleton_findSlot(copy->skeleton, from->data->name.c_str());
      if (!to) continue;
      // A slot emptied on the source is emptied on the copy too, even if the animation or skin
      // fills it.
      if (!from->attachment) {
        spSlot_setAttachment(to, nullptr);
        continue;
      }
      // Matched by name among the copy's own attachments, since those of the source belong to its
      // record. A name not found here is an ordinary attachment, and the slot keeps what the pose
      // gave it.
      for (spRegionAttachment* created : copy->createdAttachments)
        if (created->name == from->attachment->name) {
          spSlot_setAttachment(to, created);
          break;
        }
    }
  copy->Draw(this, copy->skeleton, colour, alpha);
}

void CSpineSpriteData::DrawCollisionAt(const char* animation, const CSprite* sprite, float frame, float x, float y,
                                       float xscale, float yscale, float angle) {
  spBone_setYDown(true);
  TemporaryRecord temporary(this);
  CSpineInstance* record = &temporary.record;
  ShowAnimation(record, animation);
  // Passes the sprite along, unlike the other entries, so its playback speed can time the
  // animation.
  record->Pose(nullptr, sprite, frame, x, y, xscale, yscale, angle);
  // Only the outlines are drawn, not the skeleton; a record without bounds draws nothing.
  record->DrawCollision(record->bounds);
}
