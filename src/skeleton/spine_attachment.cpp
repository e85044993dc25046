// Attachments: their making from atlas regions, their disposal, and their world geometry.
#include <cmath>

#include "skeleton/spine.h"
#include "skeleton/spine_internal.h"

namespace {

// Linked meshes share the mesh class, so both tags make the same object. A tag outside the cases
// gives null, and spAttachmentLoader_createAttachment uses the result with no null test, which is
// why it checks the range first. A new type needs a case here and a matching one in
// spAttachment_dispose.
spAttachment* MakeOfType(spAttachmentType type) {
  switch (type) {
    case SP_ATTACHMENT_REGION: return new spRegionAttachment;
    case SP_ATTACHMENT_BOUNDING_BOX: return new spBoundingBoxAttachment;
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_LINKED_MESH: return new spMeshAttachment;
    case SP_ATTACHMENT_PATH: return new spPathAttachment;
    case SP_ATTACHMENT_POINT: return new spPointAttachment;
    case SP_ATTACHMENT_CLIPPING: return new spClippingAttachment;
  }
  return nullptr;
}

// Shared by all loaders and never reset, so ids do not restart for a new skeleton or atlas. It is
// incremented before use, which makes the first id 1.
int32_t s_NextVertexId = 0;

}  // namespace

// The type tag picks the class to delete, so it must go on matching the object MakeOfType built. A
// null is accepted, and a tag outside the cases deletes nothing.
void spAttachment_dispose(spAttachment* attachment) {
  if (!attachment) return;
  switch (attachment->type) {
    case SP_ATTACHMENT_REGION: delete static_cast<spRegionAttachment*>(attachment); return;
    case SP_ATTACHMENT_BOUNDING_BOX: delete static_cast<spBoundingBoxAttachment*>(attachment); return;
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_LINKED_MESH: delete static_cast<spMeshAttachment*>(attachment); return;
    case SP_ATTACHMENT_PATH: delete static_cast<spPathAttachment*>(attachment); return;
    case SP_ATTACHMENT_POINT: delete static_cast<spPointAttachment*>(attachment); return;
    case SP_ATTACHMENT_CLIPPING: delete static_cast<spClippingAttachment*>(attachment); return;
  }
}

// The loader keeps the atlas pointer and looks regions up through it on later calls, so the atlas
// has to outlive that use.
spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas) {
  spAttachmentLoader* loader = new spAttachmentLoader;
  loader->atlas = atlas;
  return loader;
}

void spAttachmentLoader_dispose(spAttachmentLoader* loader) { delete loader; }

spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin*, spAttachmentType type,
                                                  const char* name, const char* path) {
  // Cleared on every call, so after a null return the text belongs to this call and not to an
  // earlier one.
  loader->error.clear();
  // The cast to a signed integer lets a negative value fail the lower test even if the enum is
  // stored unsigned.
  if ((int32_t)type < SP_ATTACHMENT_REGION || type > SP_ATTACHMENT_CLIPPING) {
    loader->error = "Unknown attachment type: " + std::to_string((int32_t)type);
    return nullptr;
  }
  spAtlasRegion* region = nullptr;
  if (type == SP_ATTACHMENT_REGION || type == SP_ATTACHMENT_MESH || type == SP_ATTACHMENT_LINKED_MESH) {
    // The lookup comes before the attachment is made, so a missing region returns with nothing to
    // free.
    region = spAtlas_findRegion(loader->atlas, path);
    if (!region) {
      loader->error = std::string(type == SP_ATTACHMENT_REGION ? "Region not found: " : "Region not found for mesh: ") +
                      (path ? path : "");
      return nullptr;
    }
  }
  spAttachment* attachment = MakeOfType(type);
  attachment->name = name ? name : "";
  // A linked mesh is tagged as a plain mesh from here on. Later tests need only the one tag, but
  // the tag no longer tells that the mesh was linked.
  attachment->type = type == SP_ATTACHMENT_LINKED_MESH ? SP_ATTACHMENT_MESH : type;
  spRegionPlacement* placement = nullptr;
  if (type == SP_ATTACHMENT_REGION) {
    spRegionAttachment* r = static_cast<spRegionAttachment*>(attachment);
    // Only the uvs are ready at this point. The corner offsets also depend on size, position,
    // rotation and scale, so spRegionAttachment_updateOffset has to run once those are set.
    spRegionAttachment_setUVs(r, region->u, region->v, region->u2, region->v2, region->rotate);
    placement = r;
  } else if (region) {
    // Only the two mesh types get here, since no other type besides a region looks up an atlas
    // region. The rectangle is just stored: spMeshAttachment_updateUVs maps the uvs once regionUVs
    // is filled.
    spMeshAttachment* m = static_cast<spMeshAttachment*>(attachment);
    m->regionU = region->u;
    m->regionV = region->v;
    m->regionU2 = region->u2;
    m->regionV2 = region->v2;
    m->regionRotate = region->rotate;
    m->regionDegrees = region->degrees;
    placement = m;
  }
  if (placement) {
    placement->path = path ? path : "";
    // This is the pointer the atlas lookup returned, not a copy of the region.
    placement->rendererObject = region;
    placement->regionOffsetX = region->offsetX;
    placement->regionOffsetY = region->offsetY;
    placement->regionWidth = region->width;
    placement->regionHeight = region->height;
    placement->regionOriginalWidth = region->originalWidth;
    placement->regionOriginalHeight = region->originalHeight;
  }
  // Bounding boxes, meshes, paths and clipping polygons get an id. Regions and points must stay
  // out, because the cast below does not fit them.
  if (type != SP_ATTACHMENT_REGION && type != SP_ATTACHMENT_POINT)
    static_cast<spVertexAttachment*>(attachment)->id = ++s_NextVertexId;
  return attachment;
}

// ---- Regions -----------------------------------------------------------------------------

void spRegionAttachment_setUVs(spRegionAttachment* region, float u, float v, float u2, float v2, bool rotate) {
  float* uvs = region->uvs;
  if (rotate) {
    // stored turned a quarter counter-clockwise: the image's left edge lies along the page's bottom
    uvs[SP_REGION_BLX] = u2, uvs[SP_REGION_BLY] = v2;
    // With u 0.1, v 0.2, u2 0.3 and v2 0.6, the upper left corner gets 0.1, 0.6 and the upper
    // right 0.1, 0.2. spMeshAttachment_updateUVs must turn the same way, and does: its 0, 0 also
    // lands on 0.1, 0.6.
    uvs[SP_REGION_ULX] = u, uvs[SP_REGION_ULY] = v2;
    uvs[SP_REGION_URX] = u, uvs[SP_REGION_URY] = v;
    uvs[SP_REGION_BRX] = u2, uvs[SP_REGION_BRY] = v;
  } else {
    uvs[SP_REGION_BLX] = u, uvs[SP_REGION_BLY] = v2;
    uvs[SP_REGION_ULX] = u, uvs[SP_REGION_ULY] = v;
    uvs[SP_REGION_URX] = u2, uvs[SP_REGION_URY] = v;
    uvs[SP_REGION_BRX] = u2, uvs[SP_REGION_BRY] = v2;
  }
}

// Caches the four corners in bone space, which is all spRegionAttachment_computeWorldVertices
// reads. A change to position, size, scale, rotation or region data shows only after another call.
void spRegionAttachment_updateOffset(spRegionAttachment* region) {
  // The packed image may be trimmed: place it inside the original's rectangle, which the
  // attachment's width and height span, centred on x, y.
  float originalW = region->regionOriginalWidth > 0 ? (float)region->regionOriginalWidth : region->width;
  float originalH = region->regionOriginalHeight > 0 ? (float)region->regionOriginalHeight : region->height;
  // A missing packed size counts as an untrimmed image, which then fills the whole original
  // rectangle.
  float packedW = region->regionWidth > 0 ? (float)region->regionWidth : originalW;
  float packedH = region->regionHeight > 0 ? (float)region->regionHeight : originalH;
  // Units per original pixel. An original 100 wide shown at width 200 with scale 1 gives 2; a
  // packed part 80 wide at offset 10 then runs from -100 + 20 = -80 to -80 + 160 = 80.
  float scaleX = originalW > 0 ? region->width / originalW * region->scaleX : 0;
  float scaleY = originalH > 0 ? region->height / originalH * region->scaleY : 0;
  float left = -region->width / 2 * region->scaleX + region->regionOffsetX * scaleX;
  float bottom = -region->height / 2 * region->scaleY + region->regionOffsetY * scaleY;
  float right = left + packedW * scaleX;
  float top = bottom + packedH * scaleY;
  float cosine = Spine_CosDeg(region->rotation), sine = Spine_SinDeg(region->rotation);
  auto put = [&](int32_t at, float lx, float ly) {
    // Rotation comes before the shift to x, y, so the attachment turns about its own centre and
    // not about the bone's origin.
    region->offset[at] = lx * cosine - ly * sine + region->x;
    region->offset[at + 1] = lx * sine + ly * cosine + region->y;
  };
  put(SP_REGION_BLX, left, bottom);
  put(SP_REGION_ULX, left, top);
  put(SP_REGION_URX, right, top);
  put(SP_REGION_BRX, right, bottom);
}

void spRegionAttachment_computeWorldVertices(const spRegionAttachment* region, const spBone* bone,
                                             float* worldVertices, int32_t offset, int32_t stride) {
  // Corners lie stride floats apart from offset on, so the buffer needs at least offset + 3 *
  // stride + 2 floats. Floats between the pairs are left untouched.
  for (int32_t corner = 0; corner < 4; ++corner) {
    float lx = region->offset[corner * 2], ly = region->offset[corner * 2 + 1];
    float* out = worldVertices + offset + corner * stride;
    out[0] = bone->a * lx + bone->b * ly + bone->worldX;
    out[1] = bone->c * lx + bone->d * ly + bone->worldY;
  }
}

// ---- Vertex attachments ------------------------------------------------------------------

void spVertexAttachment_computeWorldVertices(const spVertexAttachment* attachment, const spSlot* slot,
                                             int32_t start, int32_t count, float* worldVertices, int32_t offset,
                                             int32_t stride) {
  // never past the attachment's own vertices, whatever the caller asks
  if (start < 0 || start > attachment->worldVerticesLength) return;
  // Subtracting start, rather than adding it to count, cannot overflow. With 10 floats, start 4
  // and count 20, count becomes 6.
  if (count > attachment->worldVerticesLength - start) count = attachment->worldVerticesLength - start;
  // From here count is the end index in the output. Six floats at offset 1 and stride 5 give 1 + 3
  // * 5 = 16, so w takes 1, 6 and 11.
  count = offset + (count >> 1) * stride;
  const spSkeleton* skeleton = slot->bone->skeleton;
  const std::vector<float>& deform = slot->deform;
  const float* vertices = attachment->vertices.data();
  if (attachment->bones.empty()) {
    // Without weights the deform holds whole positions and replaces the vertices. One that is too
    // short is ignored, which keeps the reads below in range.
    if (deform.size() >= attachment->vertices.size()) vertices = deform.data();
    const spBone* bone = slot->bone;
    for (int32_t v = start, w = offset; w < count; v += 2, w += stride) {
      float vx = vertices[v], vy = vertices[v + 1];
      worldVertices[w] = vx * bone->a + vy * bone->b + bone->worldX;
      worldVertices[w + 1] = vx * bone->c + vy * bone->d + bone->worldY;
    }
    return;
  }
  // weighted: walk past the vertices before start
  const std::vector<int32_t>& bones = attachment->bones;
  // Each vertex in bones is a bone count followed by that many indices. If the first two vertices
  // have 1 and 2 bones, start 4 leaves v at 2 + 3 = 5 and skip at 3, so f starts at 9 and fd at 6.
  int32_t v = 0, skip = 0;
  for (int32_t i = 0; i < start; i += 2) {
    int32_t n = bones[v];
    v += n + 1;
    skip += n;
  }
  int32_t f = skip * 3, fd = skip * 2;  // into vertices (x, y, weight) and into deform (x, y)
  // Every bone influence takes three floats in vertices but two in deform, so the sizes are
  // compared after that conversion.
  const bool deformed = deform.size() >= attachment->vertices.size() / 3 * 2;
  for (int32_t w = offset; w < count; w += stride) {
    float wx = 0, wy = 0;
    int32_t n = bones[v++];
    for (int32_t end = v + n; v < end; ++v, f += 3, fd += 2) {
      const spBone* bone = skeleton->bones[bones[v]];
      float vx = vertices[f], vy = vertices[f + 1], weight = vertices[f + 2];
      // Here deform holds offsets to add for each influence, unlike the unweighted case where it
      // replaces the positions.
      if (deformed) vx += deform[fd], vy += deform[fd + 1];
      // The position is relative to this one bone, so each influence is transformed by its own
      // bone before blending. The sum is not divided by the total weight, so the weights must add
      // up to 1.
      wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
      wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
    }
    worldVertices[w] = wx;
    worldVertices[w + 1] = wy;
  }
}

// Maps regionUVs, which run 0 to 1 over the image, into the region's rectangle on the page. It has
// to run again whenever regionUVs or the region fields change.
void spMeshAttachment_updateUVs(spMeshAttachment* mesh) {
  const std::vector<float>& in = mesh->regionUVs;
  mesh->uvs.resize(in.size());
  float u = mesh->regionU, v = mesh->regionV, w = mesh->regionU2 - u, h = mesh->regionV2 - v;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    if (mesh->regionRotate) {
      // a quarter counter-clockwise: the image's x runs up the page, its y along it
      mesh->uvs[i] = u + in[i + 1] * w;
      mesh->uvs[i + 1] = v + (1 - in[i]) * h;
    } else {
      mesh->uvs[i] = u + in[i] * w;
      mesh->uvs[i + 1] = v + in[i + 1] * h;
    }
  }
}

// Copies the parent's geometry, so later edits to the parent do not reach this mesh. A null parent
// only clears the link and leaves the geometry as it was.
void spMeshAttachment_setParentMesh(spMeshAttachment* mesh, spMeshAttachment* parent) {
  mesh->parentMesh = parent;
  if (!parent) return;
  mesh->bones = parent->bones;
  mesh->vertices = parent->vertices;
  mesh->worldVerticesLength = parent->worldVerticesLength;
  mesh->regionUVs = parent->regionUVs;
  mesh->triangles = parent->triangles;
  mesh->hullLength = parent->hullLength;
  mesh->edges = parent->edges;
  mesh->width = parent->width;
  mesh->height = parent->height;
  // The uvs are computed afresh, not copied, because this mesh may use a different atlas region
  // from its parent's.
  spMeshAttachment_updateUVs(mesh);
}
