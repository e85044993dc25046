// Instances following paths. A path position is a fraction 0..1 of the path's length; the
// instance's room position on the path is origin + scale * rotate(point - first point).
#include <cmath>

#include "instance/instance.h"
#include "runner/path.h"

namespace {

constexpr float kPi = 3.1415927f;

struct Offset {
  float x;
  float y;
};

// scale * rotate(d) by the path orientation.
Offset PlaceOffset(const InstancePathState* s, float dx, float dy) {
  // The same turn as CPath::Rotate: with scale 2 and 90 degrees, (10, 0) becomes (0, -20).
  float r = s->pathOrientation * kPi / 180.0f;
  float c = cosf(r), sn = sinf(r);
  return {s->pathScale * (c * dx + sn * dy), s->pathScale * (c * dy - sn * dx)};
}

Offset PointAt(const CPath* path, float fraction) {
  float x, y, speed;
  path->GetPosition(fraction, &x, &y, &speed);
  return {x, y};
}

// Applies the end action at an end of the path; answers the fraction to place the instance at.
float ApplyEndAction(InstancePathState* s, const CPath* path, float position) {
  bool atStart = position <= 0.0f, atEnd = position >= 1.0f;
  // For actions 0 to 3 an end counts only when the speed points towards it, so an instance setting
  // out from an end does not trigger the action there.
  bool backwards = s->pathSpeed < 0.0f, forwards = s->pathSpeed > 0.0f;
  switch (s->pathEndAction) {
    case 0:
      // An index of -1 makes CInstance_FollowPath return early from the next step on; in this one
      // the instance is still placed exactly on the end.
      if (atStart && backwards) s->pathIndex = -1, s->pathPosition = 0.0f;
      if (atEnd && forwards) s->pathIndex = -1, s->pathPosition = 1.0f;
      return atEnd ? 1.0f : 0.0f;
    case 1:
      // The origin stays, so the instance jumps back to the opposite end.
      if (atStart && backwards) return s->pathPosition = 1.0f;
      if (atEnd && forwards) return s->pathPosition = 0.0f;
      return position;
    case 2: {
      Offset first = PointAt(path, 0.0f), last = PointAt(path, 1.0f);
      // Moving the origin by the placed first-to-last offset makes the next lap begin where this
      // one ended: at scale 1 and no rotation, origin x 50 and an offset of 100 end at 150, and
      // the new origin of 150 puts fraction 0 there. On a closed path the offset is 0.
      Offset d = PlaceOffset(s, last.x - first.x, last.y - first.y);
      if (atStart && backwards) {
        s->pathOriginX -= d.x, s->pathOriginY -= d.y;
        return s->pathPosition = 1.0f;
      }
      if (atEnd && forwards) {
        s->pathOriginX += d.x, s->pathOriginY += d.y;
        return s->pathPosition = 0.0f;
      }
      return position;
    }
    case 3:
      // Turns round at the end; what the step went past it is dropped, 1.03 becoming 1.
      if (atStart && backwards) {
        s->pathSpeed = fabsf(s->pathSpeed);
        return s->pathPosition = 0.0f;
      }
      if (atEnd && forwards) {
        s->pathSpeed = -s->pathSpeed;
        return s->pathPosition = 1.0f;
      }
      return position;
    default:
      s->pathIndex = -1;
      return s->pathPosition = 1.0f;
  }
}

// The advance of one step as a fraction of the path. A path drawn at scale 0 has no length
// in the room, so any speed carries the instance straight to the end it travels towards.
float StepAdvance(const InstancePathState* s, float pointSpeed, float length) {
  float scaled = s->pathScale * 100.0f;
  if (scaled == 0.0f) return s->pathSpeed > 0.0f ? 1.0f : (s->pathSpeed < 0.0f ? -1.0f : 0.0f);
  // Point speed 100, scale 1, path speed 4 and length 200 advance 0.02, so 50 steps cover the
  // path. Dividing by the scale keeps the speed in the room the same however large the path is
  // drawn.
  return (pointSpeed / scaled) * s->pathSpeed / length;
}

}  // namespace

void CInstance_StartPath(CInstance* instance, int32_t pathIndex, bool relative, int32_t endAction, float speed,
                         float scale, float orientation) {
  InstancePathState* s = CInstance_GetPathState(instance);
  s->pathIndex = pathIndex;
  if (pathIndex < 0) return;
  const CPath* path = Path_Get(pathIndex);
  // A path without length is refused here, since StepAdvance divides by the length.
  if (!path || !(Path_GetLength(path) > 0.0f)) {
    s->pathIndex = -1;
    return;
  }
  s->pathSpeed = speed;
  s->pathPosition = speed >= 0.0f ? 0.0f : 1.0f;
  CInstance_SetPathPositionPrevious(instance, s->pathPosition);
  s->pathScale = scale;
  if (scale < 0.0f) {
    s->pathIndex = -1;
    return;
  }
  s->pathOrientation = orientation;
  s->pathEndAction = endAction;
  if (relative) {
    s->pathOriginX = instance->x;
    s->pathOriginY = instance->y;
    return;
  }
  float f = speed < 0.0f ? 1.0f : 0.0f;
  CInstance_SetPosition(instance, Path_GetX(path, f), Path_GetY(path, f));
  // Even when the instance starts from the far end the origin is the first point, because
  // CInstance_FollowPath measures its offsets from there.
  Offset first = PointAt(path, 0.0f);
  s->pathOriginX = first.x;
  s->pathOriginY = first.y;
}

bool CInstance_FollowPath(CInstance* instance) {
  InstancePathState* s = instance->pathState;
  if (!s) return false;
  const CPath* path = Path_Get(s->pathIndex);
  if (!path) return false;
  float length = Path_GetLength(path);
  if (!(length > 0.0f)) return false;
  float px, py, pointSpeed;
  path->GetPosition(s->pathPosition, &px, &py, &pointSpeed);
  CInstance_SetPathPosition(instance, StepAdvance(s, pointSpeed, length) + s->pathPosition);
  float position = s->pathPosition;
  bool ended = false;
  float target = position;
  if (!(position > 0.0f && position < 1.0f)) {
    ended = s->pathSpeed != 0.0f;
    target = ApplyEndAction(s, path, position);
  }
  Offset first = PointAt(path, 0.0f), p = PointAt(path, target);
  Offset d = PlaceOffset(s, p.x - first.x, p.y - first.y);
  float nx = s->pathOriginX + d.x, ny = s->pathOriginY + d.y;
  // hspeed and vspeed first take the step's displacement so that the direction follows the actual
  // movement; speed is cleared only afterwards, as the position is set directly below.
  if (instance->hspeed != nx - instance->x) {
    instance->hspeed = nx - instance->x;
    CInstance_UpdateDirectionFromSpeeds(instance);
  }
  if (instance->vspeed != ny - instance->y) {
    instance->vspeed = ny - instance->y;
    CInstance_UpdateDirectionFromSpeeds(instance);
  }
  if (instance->speed != 0.0f) {
    instance->speed = 0.0f;
    CInstance_UpdateSpeedsFromDirection(instance);
  }
  CInstance_SetPosition(instance, nx, ny);
  return ended;
}
