// The fourteen particle shapes: an embedded image of the game file named after the shape,
// preferred, else a 64 x 64 fallback texture made from the runner's built-in images 1 to 14
// (white, the shape in the alpha channel, centred on texel (32, 32)).
// Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;
struct TexturePageEntry;

constexpr int32_t kParticleShapeCount = 14;
constexpr float kParticleShapeOrigin = 32.0f;  // the centre of every shape picture
constexpr float kParticleShapeHalf = 32.0f;

// After the embedded images are read: each shape's image found by a name containing its own.
void ParticleShapes_LoadEmbedded();
// Once at start-up: the fourteen fallback textures and the room drawing's texture of
// built-in image 16.
void ParticleShapes_CreateFallbackTextures();
void ParticleShapes_FreeFallbackTextures();
// Null outside 0..13 or when there is none.
TexturePageEntry* ParticleShape_Embedded(int32_t shape);
CGLTexture* ParticleShape_Fallback(int32_t shape);
