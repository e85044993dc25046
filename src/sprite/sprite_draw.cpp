// Drawing a sprite's frame: the frame chosen, the sprite culled against the visible
// rectangle, and the frame handed to the quad emitter of its texture (a page entry, else
// the frame's run-time texture), with nine-slice drawing on to the nine-slice renderer, and
// for a vector sprite to the vector renderer (vector_draw.cpp), for a skeletal sprite to its
// skeleton's drawing (skeleton_draw.cpp) at a frame value in the skeleton's frames.
// Every emitter writes straight into the vertex batch.
#include <algorithm>
#include <cmath>

#include "graphics/camera.h"
#include "graphics/graphics.h"
#include "graphics/texture_quad.h"
#include "instance/instance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/support.h"
#include "platform/value_restore.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/sprite.h"
#include "value/game_header.h"
#include "value/profiler.h"
#include "vm/error.h"

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// A frame value wrapped into n frames; frames past the int range wrap as exactly as a double
// holds them, a NaN frame is frame 0.
int32_t Wrap(double frame, int32_t n) {
  if (!std::isfinite(frame)) return 0;
  double r = std::fmod(frame, (double)n);
  if (r < 0) r += n;
  return std::min((int32_t)r, n - 1);
}

// The frame to draw, or -1 for none: a sprite without frames draws nothing, and neither does
// a negative frame of a sprite that has an embedded sequence unless wrapAnyway.
int32_t ChooseFrame(const CSprite& s, double frame, bool wrapAnyway = false) {
  if (s.frameCount < 1) return -1;
  if (frame < 0 && s.sequence && !wrapAnyway) return -1;
  return Wrap(frame, s.frameCount);
}

// True when the circle of radius r about (px, py) lies outside the cull rectangle and is to
// be skipped. A 3D camera of a new-format game sees what the rectangle does not.
bool Culled(float r, float px, float py, bool drawAllIn3D) {
  if (g_NoCull) return false;
  GR_UpdateCullRect();
  if (GR_GetOrtho2D()) return false;
  if (drawAllIn3D && GR_Get3DMode()) return false;
  int c[4];
  GR_GetCullRect(c);
  const bool outside = r < (float)c[1] - py || r < py - (float)c[3] || r < (float)c[0] - px || r < px - (float)c[2];
  if (!outside) return false;
  const CCamera* camera = g_GameHeader.newFormat ? g_CameraManager.GetActiveCamera() : nullptr;
  return !(camera && !camera->Is2D());
}

float ScaledRadius(const CSprite& s, float xscale, float yscale) {
  const float r = (float)s.maxRadius;
  return std::max(std::fabs(r * xscale), std::fabs(r * yscale));
}

int32_t TextureOf(const CSprite& s, int32_t f) { return s.textures && f < s.textureCount ? s.textures[f] : -1; }

void ReportFailure(const CSprite& s, bool drawn) {
  if (!drawn) g_pReleaseConsole->Output("Error attempting to draw sprite %s\n", s.name ? s.name : "");
}

bool IsBitmap(const CSprite& s) { return s.kind == SPRITE_KIND_BITMAP; }
bool IsSkeletal(const CSprite& s) { return s.kind == SPRITE_KIND_SKELETAL; }
bool IsVector(const CSprite& s) { return s.kind == SPRITE_KIND_VECTOR; }
// The kinds this file draws; skeletal frames arrive with their sprite kind.
bool IsDrawn(const CSprite& s) { return IsBitmap(s) || IsVector(s); }

// The operations that cannot cut a frame into nine cells refuse a nine-slice sprite; true when
// refused (a runtime error, unless errors are quiet).
bool RefuseNineSlice(const CSprite& s) {
  if (!s.DrawsNineSlice()) return false;
  VM_Error("This function can't be used to draw sprites that have nine-slice drawing enabled");
  return true;
}

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// A frame wrapped into the track-0 animation of the instance's own skeleton; unchanged
// without one or when that animation has no frames.
float OwnSkeletonFrame(const CSprite& s, CInstance* instance, float frame) {
  const CSpineInstance* own = instance ? CInstance_GetSkeleton(instance) : nullptr;
  const float n = own ? own->GetTrackFrameCount(&s, 0) : 0.0f;
  return n > 0 ? PositiveFmod(frame, n) : frame;
}

// Draw's frame value: in the current draw instance's skeleton when it has one, else wrapped
// into the first animation at the sprite's speed and then scaled by the game speed.
float SkeletalFrameValue(const CSprite& s, float frame) {
  CInstance* current = g_CurrentSkeletonInstance;
  if (current && CInstance_GetSkeleton(current)) return OwnSkeletonFrame(s, current, frame);
  const float gameFps = (float)GameClock_GetFps(&g_GameClock);
  const float fps = s.playbackSpeedType == 1 ? gameFps : s.playbackSpeed;
  const float n = s.skeletonData ? fps * Spine_FirstAnimationDuration(s.skeletonData->data) : 0.0f;
  if (n > 0) frame = PositiveFmod(frame, n);
  return frame * gameFps;
}

void DrawSkeletal(const CSprite& s, uint32_t colour, float frame, float x, float y, float xscale, float yscale,
                  float angle, float alpha) {
  if (s.skeletonData) s.skeletonData->Draw(colour, frame, x, y, xscale, yscale, angle, alpha);
}

void DrawExtFrame(const CSprite& s, int32_t f, uint32_t colour, float originX, float originY, float x, float y,
                  float xscale, float yscale, float angle, float alpha) {
  const float a = angle * kDegToRad;
  ReportFailure(s, s.pageEntries
                       ? PageQuad_DrawExt(s.FrameEntry(f), colour, originX, originY, x, y, xscale, yscale, a, alpha)
                       : TexQuad_DrawExt(TextureOf(s, f), colour, originX, originY, x, y, xscale, yscale, a, alpha));
}

// Draw and DrawInstance: a nine-slice sprite is cut to its scaled size.
void DrawScaledFrame(const CSprite& s, int32_t f, uint32_t colour, float x, float y, float xscale, float yscale,
                     float angle, float alpha) {
  if (IsVector(s))
    s.DrawVector(f, colour, (float)s.originX, (float)s.originY, x, y, xscale, yscale, angle, alpha);
  else if (s.DrawsNineSlice())
    s.DrawNineSlice(colour, f, x, y, (float)s.width * xscale, (float)s.height * yscale, angle, alpha);
  else
    DrawExtFrame(s, f, colour, (float)s.originX, (float)s.originY, x, y, xscale, yscale, angle, alpha);
}

void DrawAtFrame(const CSprite& s, int32_t f, float x, float y) {
  if (!IsDrawn(s) || Culled((float)s.maxRadius, x, y, false)) return;
  if (IsVector(s)) {
    s.DrawVector(f, kOpaqueWhite, (float)s.originX, (float)s.originY, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
    return;
  }
  if (s.DrawsNineSlice()) {
    s.DrawNineSlice(kOpaqueWhite, f, x, y, (float)s.width, (float)s.height, 0.0f, 1.0f);
    return;
  }
  x -= (float)s.originX;
  y -= (float)s.originY;
  ReportFailure(s, s.pageEntries ? PageQuad_Draw(s.FrameEntry(f), x, y) : TexQuad_Draw(TextureOf(s, f), x, y));
}

}  // namespace

void CSprite::Draw(uint32_t colour, float frame, float x, float y, float xscale, float yscale, float angle,
                   float alpha) const {
  ProfileScope profile(PROFILE_STAGE, PROFILE_SPRITE_DRAW);
  if (IsSkeletal(*this))
    return DrawSkeletal(*this, colour, SkeletalFrameValue(*this, frame), x, y, xscale, yscale, angle, alpha);
  const int32_t f = ChooseFrame(*this, std::floor((double)frame));
  if (f < 0 || !IsDrawn(*this)) return;
  if (Culled(ScaledRadius(*this, xscale, yscale), x, y, true)) return;
  DrawScaledFrame(*this, f, colour, x, y, xscale, yscale, angle, alpha);
}

void CSprite::DrawInstance(CInstance* i) const {
  ProfileScope profile(PROFILE_STAGE, PROFILE_SPRITE_DRAW);
  if (IsSkeletal(*this)) {
    ValueRestore current(g_CurrentSkeletonInstance, i);
    return DrawSkeletal(*this, i->imageBlend, OwnSkeletonFrame(*this, i, i->imageIndex), i->x, i->y, i->imageXScale,
                        i->imageYScale, i->imageAngle, i->imageAlpha);
  }
  const int32_t f = ChooseFrame(*this, std::trunc((double)i->imageIndex), true);
  if (f < 0 || !IsDrawn(*this)) return;
  if (Culled(ScaledRadius(*this, i->imageXScale, i->imageYScale), i->x, i->y, true)) return;
  DrawScaledFrame(*this, f, i->imageBlend, i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle, i->imageAlpha);
}

void CSprite::DrawAt(int32_t frame, float x, float y) const {
  ProfileScope profile(PROFILE_STAGE, PROFILE_SPRITE_DRAW_SIMPLE);
  const int32_t f = ChooseFrame(*this, frame);
  if (f >= 0 && IsSkeletal(*this)) return DrawSkeletal(*this, kOpaqueWhite, (float)f, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
  if (f >= 0) DrawAtFrame(*this, f, x, y);
}

void CSprite::DrawInstanceUntransformed(CInstance* i) const {
  ProfileScope profile(PROFILE_STAGE, PROFILE_SPRITE_DRAW_SIMPLE);
  if (IsSkeletal(*this)) {
    ValueRestore current(g_CurrentSkeletonInstance, i);
    return DrawSkeletal(*this, kOpaqueWhite, OwnSkeletonFrame(*this, i, i->imageIndex), i->x, i->y, 1.0f, 1.0f, 0.0f,
                        1.0f);
  }
  const int32_t f = ChooseFrame(*this, std::trunc((double)i->imageIndex), true);
  if (f >= 0) DrawAtFrame(*this, f, i->x, i->y);
}

void CSprite::DrawStretched(int32_t frame, uint32_t colour, float x, float y, float w, float h, float alpha) const {
  if (!(w > 0.0f) || !(h > 0.0f) || width < 1 || height < 1) return;
  const int32_t f = ChooseFrame(*this, frame);
  if (f < 0 || !IsDrawn(*this)) return;
  if (IsVector(*this))
    DrawVector(f, colour, 0.0f, 0.0f, x, y, w / (float)width, h / (float)height, 0.0f, alpha);
  else if (DrawsNineSlice())
    DrawNineSlice(colour, f, x, y, w, h, 0.0f, alpha);
  else
    DrawExtFrame(*this, f, colour, 0.0f, 0.0f, x, y, w / (float)width, h / (float)height, 0.0f, alpha);
}

void CSprite::DrawPart(int32_t frame, uint32_t colour, float left, float top, float w, float h, float x, float y,
                       float xscale, float yscale, float alpha) const {
  const int32_t f = ChooseFrame(*this, frame);
  if (f < 0 || !IsBitmap(*this) || RefuseNineSlice(*this)) return;
  ReportFailure(
      *this, pageEntries
                 ? PageQuad_DrawPart(FrameEntry(f), colour, left, top, w, h, x, y, xscale, yscale, 0.0f, alpha)
                 : TexQuad_DrawPart(TextureOf(*this, f), colour, left, top, w, h, x, y, xscale, yscale, 0.0f, alpha));
}

void CSprite::DrawGeneral(int32_t frame, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                          float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                          float angle, float alpha) const {
  const int32_t f = ChooseFrame(*this, frame);
  if (f < 0 || !IsBitmap(*this)) return;
  // The circle about the turned frame's centre.
  const float m = std::max(xscale, yscale), a = angle * kDegToRad;
  const float r = 0.5f * std::sqrt((float)(width * width + height * height)) * m;
  const float cx = x + m * (0.5f * (float)width * std::cos(a) + 0.5f * (float)height * std::sin(a));
  const float cy = y + m * (0.5f * (float)height * std::cos(a) - 0.5f * (float)width * std::sin(a));
  if (Culled(r, cx, cy, false) || RefuseNineSlice(*this)) return;
  ReportFailure(*this, pageEntries ? PageQuad_DrawGeneral(FrameEntry(f), colour1, colour2, colour3, colour4, left, top,
                                                          w, h, x, y, xscale, yscale, a, alpha)
                                   : TexQuad_DrawGeneral(TextureOf(*this, f), colour1, colour2, colour3, colour4, left,
                                                         top, w, h, x, y, xscale, yscale, a, alpha));
}

void CSprite::DrawTiled(int32_t frame, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                        float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                        float alpha) const {
  const int32_t f = ChooseFrame(*this, frame);
  if (f < 0) return;
  if (IsVector(*this))
    return DrawTiledVector(f, htiled, vtiled, colour, x, y, xscale, yscale, viewLeft, viewTop, viewWidth, viewHeight,
                           alpha);
  if (!IsBitmap(*this) || RefuseNineSlice(*this)) return;
  const float ox = (float)originX, oy = (float)originY;
  ReportFailure(*this, pageEntries
                           ? PageQuad_DrawTiled(FrameEntry(f), htiled, vtiled, colour, ox, oy, x, y, xscale, yscale,
                                                viewLeft, viewTop, viewWidth, viewHeight, alpha)
                           : TexQuad_DrawTiled(TextureOf(*this, f), htiled, vtiled, colour, ox, oy, x, y, xscale,
                                               yscale, viewLeft, viewTop, viewWidth, viewHeight, alpha));
}

void CSprite::DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, float alpha) const {
  const int32_t f = ChooseFrame(*this, frame);
  if (f < 0 || RefuseNineSlice(*this) || !IsBitmap(*this) || !pageEntries) return;
  ReportFailure(*this, PageQuad_DrawPos(FrameEntry(f), colour, x1, y1, x2, y2, x3, y3, x4, y4, alpha));
}
