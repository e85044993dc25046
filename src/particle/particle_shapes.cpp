// The particle shapes' embedded images and fallback textures.
#include "particle/particle_shapes.h"

#include "graphics/builtin_images.h"
#include "graphics/gl/gl_texture.h"
#include "texture/embedded_image.h"

namespace {

// Pairs every shape number with two pictures, an embedded image looked up by the name at the same
// index here and a texture built from the built-in images. Both sit in one shared table that stays
// null until the load and create calls fill it. The accessors answer null for a number out of
// range, so callers need no check of their own before asking.
const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};

struct {
  TexturePageEntry* embedded[kParticleShapeCount] = {};
  CGLTexture* fallback[kParticleShapeCount] = {};
  CGLTexture* roomTexture = nullptr;
} s_Shapes;

bool InRange(int32_t shape) { return shape >= 0 && shape < kParticleShapeCount; }

}  // namespace

void ParticleShapes_LoadEmbedded() {
  for (int32_t i = 0; i < kParticleShapeCount; ++i) {
    const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[i], true);
    s_Shapes.embedded[i] = image ? image->entry : nullptr;
  }
}

void ParticleShapes_CreateFallbackTextures() {
  // A slot that already holds a texture is skipped, so a second call makes nothing twice.
  for (int32_t i = 0; i < kParticleShapeCount; ++i)
    if (!s_Shapes.fallback[i]) s_Shapes.fallback[i] = BuiltinImages_CreateTexture(kBuiltinImageFirstParticle + i);
  if (!s_Shapes.roomTexture) s_Shapes.roomTexture = BuiltinImages_CreateTexture(kBuiltinImageParticleExtra);
}

void ParticleShapes_FreeFallbackTextures() {
  for (CGLTexture*& t : s_Shapes.fallback) {
    if (t) FreeTexture(t);
    t = nullptr;
  }
  if (s_Shapes.roomTexture) FreeTexture(s_Shapes.roomTexture);
  s_Shapes.roomTexture = nullptr;
  // Only the pointers are dropped here; the entries themselves are not freed.
  for (TexturePageEntry*& e : s_Shapes.embedded) e = nullptr;
}

TexturePageEntry* ParticleShape_Embedded(int32_t shape) { return InRange(shape) ? s_Shapes.embedded[shape] : nullptr; }

CGLTexture* ParticleShape_Fallback(int32_t shape) { return InRange(shape) ? s_Shapes.fallback[shape] : nullptr; }
