// The linear and potential-field planners.
#include "runner/motion_planner.h"

#include <cmath>
#include <vector>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "runner/commands.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "value/args.h"
#include "value/error.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kRouteSpeed = 100.0f;
constexpr int32_t kMaxStalledSteps = 100;  // potential path: steps in a row that add no length

PotentialSettings s_Potential;

bool PlaceFree(CInstance* self, int32_t object, bool checkAll, float x, float y) {
  if (object != kPlannerAnyObject) return !Command_PlaceMeeting(self, object, x, y);
  return checkAll ? Command_PlaceEmpty(self, TARGET_ALL, x, y) : Command_PlaceFree(self, x, y);
}

// A path planner never ends on a goal that is not a finite number, nor starts from such a
// place: every step would "move" there, or toward it without end.
bool RouteEndsAreFinite(const CInstance* self, float x, float y) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(self->x) && std::isfinite(self->y);
}

// A route is a path of as many computed points as it has points (straight and open).
bool RouteSizeAllowed(double points) {
  const double bytes = points * (double)sizeof(PathCurvePoint);
  return VM_SizeAllowed(g_BuiltinCall->name, "path", bytes < 18446744073709551615.0 ? (uint64_t)bytes : UINT64_MAX);
}

// A route takes a point at least every step on its way: a goal too far for the largest path
// is refused before the first step.
bool GoalWithinRouteSize(const CInstance* self, float xGoal, float yGoal, float step) {
  const double dx = (double)xGoal - self->x, dy = (double)yGoal - self->y;
  return RouteSizeAllowed(std::sqrt(dx * dx + dy * dy) / step + 2.0);
}

// Degrees, y pointing down.
float DirectionTo(float x1, float y1, float x2, float y2) {
  float dx = x2 - x1, dy = y2 - y1;
  if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
  float a = atan2f(dy, dx) * 180.0f / kPi;
  return a <= 0.0f ? -a : 360.0f - a;
}

float DistanceTo(const CInstance* self, float x, float y) {
  float dx = x - self->x, dy = y - self->y;
  return sqrtf(dx * dx + dy * dy);
}

void MoveTo(CInstance* self, float direction, float x, float y) {
  CInstance_SetDirection(self, direction);
  CInstance_SetPosition(self, x, y);
}

bool TryDirection(CInstance* self, int32_t object, bool checkAll, float t, float step) {
  float wrapped = t, current = self->direction;
  while (wrapped <= 0.0f) wrapped += 360.0f;
  while (wrapped >= 360.0f) wrapped -= 360.0f;
  while (current < 0.0f) current += 360.0f;
  while (current >= 360.0f) current -= 360.0f;
  float turn = fabsf(wrapped - current);
  if (turn > 180.0f) turn = 360.0f - turn;
  if (turn > s_Potential.maxRotation) return false;
  float radians = t * kPi / 180.0f, c = cosf(radians), s = sinf(radians);
  float ahead = s_Potential.ahead * step;
  if (!PlaceFree(self, object, checkAll, self->x + c * ahead, self->y - s * ahead)) return false;
  float x = self->x + c * step, y = self->y - s * step;
  if (!PlaceFree(self, object, checkAll, x, y)) return false;
  MoveTo(self, t, x, y);
  return true;
}

// The instance's position and direction, put back when the planner ends.
struct PlannerStart {
  CInstance* self;
  float x, y, direction;
  explicit PlannerStart(CInstance* i) : self(i), x(i->x), y(i->y), direction(i->direction) {}
  ~PlannerStart() {
    CInstance_SetPosition(self, x, y);
    CInstance_SetDirection(self, direction);
  }
};

// The route so far, written into the path however the planner ends.
struct RouteWriter {
  int32_t pathIndex;
  std::vector<PathPoint> points;
  float length = 0.0f;
  // False (after the size error, in quiet mode) when the route would pass the largest path.
  bool Add(float x, float y) {
    if (!RouteSizeAllowed((double)points.size() + 1)) return false;
    if (!points.empty()) {
      float dx = x - points.back().x, dy = y - points.back().y;
      length += sqrtf(dx * dx + dy * dy);
    }
    points.push_back({x, y, kRouteSpeed});
    return true;
  }
  ~RouteWriter() { MotionRoute_Store(pathIndex, points.data(), (int32_t)points.size()); }
};

}  // namespace

bool MPLinear_Step(CInstance* self, int32_t object, bool checkAll, float xGoal, float yGoal, float step) {
  if (self->x == xGoal && self->y == yGoal) return true;
  float d = DistanceTo(self, xGoal, yGoal);
  bool reached = step >= d;
  float x = xGoal, y = yGoal;
  if (!reached) {
    x = self->x + (xGoal - self->x) * step / d;
    y = self->y + (yGoal - self->y) * step / d;
  }
  if (PlaceFree(self, object, checkAll, x, y)) MoveTo(self, DirectionTo(self->x, self->y, x, y), x, y);
  return reached;
}

bool MPLinear_Path(CInstance* self, int32_t pathIndex, int32_t object, bool checkAll, float xGoal, float yGoal,
                   float step) {
  if (!Path_Get(pathIndex) || !(step > 0.0f) || !RouteEndsAreFinite(self, xGoal, yGoal)) return false;
  if (!GoalWithinRouteSize(self, xGoal, yGoal, step)) return false;
  PlannerStart start(self);
  RouteWriter route{pathIndex, {}};
  route.Add(self->x, self->y);
  for (;;) {
    float x = self->x, y = self->y;
    if (MPLinear_Step(self, object, checkAll, xGoal, yGoal, step)) return route.Add(xGoal, yGoal);
    if (self->x == x && self->y == y) return false;
    if (!route.Add(self->x, self->y)) return false;
  }
}

bool MPPotential_Step(CInstance* self, int32_t object, bool checkAll, float xGoal, float yGoal, float step) {
  if (self->x == xGoal && self->y == yGoal) return true;
  if (step >= DistanceTo(self, xGoal, yGoal)) {
    if (PlaceFree(self, object, checkAll, xGoal, yGoal))
      MoveTo(self, DirectionTo(self->x, self->y, xGoal, yGoal), xGoal, yGoal);
    return true;
  }
  float goal = DirectionTo(self->x, self->y, xGoal, yGoal);
  for (float s = 0.0f; s < 180.0f; s += s_Potential.rotateStep) {
    if (TryDirection(self, object, checkAll, goal - s, step)) return false;
    if (TryDirection(self, object, checkAll, goal + s, step)) return false;
  }
  if (s_Potential.onTheSpot) CInstance_SetDirection(self, self->direction + s_Potential.maxRotation);
  return false;
}

bool MPPotential_Path(CInstance* self, int32_t pathIndex, int32_t object, bool checkAll, float xGoal, float yGoal,
                      float step, float factor) {
  if (!(step > 0.0f) || !Path_Get(pathIndex) || !(factor >= 1.0f) || !RouteEndsAreFinite(self, xGoal, yGoal)) return false;
  if (!GoalWithinRouteSize(self, xGoal, yGoal, step)) return false;
  float limit = DistanceTo(self, xGoal, yGoal) * factor;
  PlannerStart start(self);
  RouteWriter route{pathIndex, {}};
  route.Add(self->x, self->y);
  int32_t stalled = 0;
  float lastLength = 0.0f;
  for (;;) {
    if (MPPotential_Step(self, object, checkAll, xGoal, yGoal, step)) return route.Add(xGoal, yGoal);
    if (!route.Add(self->x, self->y)) return false;
    if (limit < route.length) return false;
    if (route.length != lastLength)
      stalled = 0;
    else if (stalled < kMaxStalledSteps)
      ++stalled;
    else
      return false;
    lastLength = route.length;
  }
}

void MPPotential_Settings(bool onTheSpot, float maxRotation, float rotateStep, float ahead) {
  s_Potential.maxRotation = fmaxf(1.0f, maxRotation);
  s_Potential.rotateStep = fmaxf(1.0f, rotateStep);
  s_Potential.ahead = fmaxf(1.0f, ahead);
  s_Potential.onTheSpot = onTheSpot;
}

const PotentialSettings& MPPotential_GetSettings() { return s_Potential; }
