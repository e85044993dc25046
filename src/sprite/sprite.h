// Sprites, nine-slice drawing and legacy backgrounds: the sprite table and what instances
// read of a sprite (bounding rectangle, origin, frames, collision kind, precise masks).
//
// Invariants: a sprite's bounding rectangle is in sprite pixels, inclusive; a sprite is
// precise only while it keeps per-frame collision masks.
#pragma once

#include <cstdint>

struct InstanceBBox;
class CSequence;

constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_SKELETAL = 2;

class CSprite {
 public:
  const char* name = nullptr;  // owned copy
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t bboxLeft = 0;
  int32_t bboxTop = 0;
  int32_t bboxRight = 0;
  int32_t bboxBottom = 0;
  int32_t frameCount = 0;
  float playbackSpeed = 1.0f;
  int32_t playbackSpeedType = 1;  // 0 frames per second, 1 frames per game frame
  int32_t kind = SPRITE_KIND_BITMAP;
  bool precise = false;      // keeps per-frame collision masks
  bool rotatedRect = false;  // collision kind: rotated rectangle
  int32_t maskCount = 0;
  const void* skeletonData = nullptr;  // skeletal sprites
  CSequence* sequence = nullptr;       // sprites built from a sequence

  // Precise tests against the frame's mask (frame = image index modulo the mask count); true
  // at the first set mask pixel in the area. Without masks the bounding box's answer stands.
  bool CollidesWithPoint(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t px, float xs,
                         float ys, float angle, int32_t py) const;
  bool CollidesWithRectangle(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2, float xs, float ys, float angle) const;
  bool CollidesWithEllipse(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2, float xs, float ys, float angle) const;
  bool CollidesWithLine(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t xa, float xs,
                        float ys, float angle, int32_t ya, int32_t xb, int32_t yb) const;
  bool CollidesWithSprite(int32_t frame, const InstanceBBox& bbox, int32_t x, int32_t y, const CSprite* other,
                          float xs, float ys, float angle, float otherXs, float otherYs, float otherAngle,
                          int32_t otherFrame, const InstanceBBox& otherBBox, int32_t otherX, int32_t otherY) const;
};

// Makes (or replaces) the sprite at index; the name is copied.
CSprite* SpriteTable_Define(int32_t index, const char* name);
int32_t SpriteTable_Count();
bool SpriteTable_Has(int32_t index);
CSprite* SpriteTable_Get(int32_t index);  // null when absent
const char* SpriteTable_NameOf(int32_t index);  // "<undefined>" when absent

// fmod(fmod(a, b) + b, b); a unchanged when b <= 0.
float PositiveFmod(float a, float b);

// Legacy backgrounds by index; the background loader fills the table.
struct CBackgroundResource {
  int32_t width;
  int32_t height;
};
int32_t BackgroundTable_Count();
bool BackgroundTable_Has(int32_t index);
CBackgroundResource* BackgroundTable_Get(int32_t index);  // null when there is none

void NineSlice_Shutdown();
void Sprite_FreeAll();
void Background_FreeAll();
