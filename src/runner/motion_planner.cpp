// The linear and potential-field planners.
#include "runner/motion_planner.h"

#include <cmath>
#include <vector>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "runner/commands.h"
#include "runner/motion_grid.h"
#include "runner/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kRouteSpeed = 100.0f;
constexpr int32_t kMaxStalledSteps = 100;  // potential path: steps in a row that add no length

PotentialSettings s_Potential;

bool PlaceFree(CInstance* self, int32_t object, bool checkAll, float x, float y) {
  if (object != kPlannerAnyObject) return !Command_PlaceMeeting(self, object, x, y);
  return checkAll ? Command_PlaceEmpty(self, TARGET_ALL, x, y) : Command_PlaceFree(self, x, y);
}

// A path planner never ends on a goal that is not a number: every step would "move" there.
bool GoalIsANumber(float x, float y) { return !std::isnan(x) && !std::isnan(y); }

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
  void Add(float x, float y) {
    if (!points.empty()) {
      float dx = x - points.back().x, dy = y - points.back().y;
      length += sqrtf(dx * dx + dy * dy);
    }
    points.push_back({x, y, kRouteSpeed});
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
  if (!Path_Get(pathIndex) || !(step > 0.0f) || !GoalIsANumber(xGoal, yGoal)) return false;
  PlannerStart start(self);
  RouteWriter route{pathIndex, {}};
  route.Add(self->x, self->y);
  for (;;) {
    float x = self->x, y = self->y;
    if (MPLinear_Step(self, object, checkAll, xGoal, yGoal, step)) {
      route.Add(xGoal, yGoal);
      return true;
    }
    if (self->x == x && self->y == y) return false;
    route.Add(self->x, self->y);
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
  if (!(step > 0.0f) || !Path_Get(pathIndex) || !(factor >= 1.0f) || !GoalIsANumber(xGoal, yGoal)) return false;
  float limit = DistanceTo(self, xGoal, yGoal) * factor;
  PlannerStart start(self);
  RouteWriter route{pathIndex, {}};
  route.Add(self->x, self->y);
  int32_t stalled = 0;
  float lastLength = 0.0f;
  for (;;) {
    if (MPPotential_Step(self, object, checkAll, xGoal, yGoal, step)) {
      route.Add(xGoal, yGoal);
      return true;
    }
    route.Add(self->x, self->y);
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
