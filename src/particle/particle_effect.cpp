// The effect generator: its two systems, its 35 types and the twelve recipes.
#include "particle/particle_effect.h"

#include <cmath>

#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_data.h"

namespace {

// Depths of the two systems: older games draw them by depth around the instances.
constexpr float kBelowDepth = 100000, kAboveDepth = -100000;
// Used instead of the pair above when the game data has the new format; MakeSystem chooses.
// Systems drawn by depth go from the highest depth down, so the below system comes first.
constexpr float kBelowDepthLayers = 50, kAboveDepthLayers = -15000;
constexpr double kRecipeSpeed = 30;   // the steps per second the recipes are written for
constexpr double kMeasuredSlack = 1.2;

// The first of each kind's types in the table of 35: explosion pairs, then three per kind,
// one each for rain and snow.
enum : int32_t {
  // Pairs, one per size: the coloured type at 2 * si and the black one behind it, so size 1 uses
  // entries 2 and 3.
  T_EXPLOSION = 0,
  T_RING = 6,
  T_ELLIPSE = 9,
  T_FIREWORK = 13,  // the second of its three serves every size
  T_SMOKE = 15,
  T_SMOKE_UP = 18,
  T_STAR = 21,
  T_SPARK = 24,
  T_FLARE = 27,
  T_CLOUD = 30,
  T_RAIN = 33,
  T_SNOW = 34,
};

// Shape indices for ParticleType_SetShape. Smoke and clouds use the explosion shape too.
enum : int32_t {
  SHAPE_LINE = 3,
  SHAPE_STAR = 4,
  SHAPE_RING = 6,
  SHAPE_FLARE = 8,
  SHAPE_SPARK = 9,
  SHAPE_EXPLOSION = 10,
  SHAPE_SNOW = 13,
};

// An id of -1 means no system yet. The types array holds usable ids only while typesMade is true.
struct {
  int32_t below = -1, above = -1;
  bool typesMade = false;
  int32_t types[kEffectTypeCount] = {};
} s_Effects;

// Turns a life in updates at 30 steps per second into one at the current speed: 15 updates with k
// = 0.5 become 30. k is never above 1, so lives only grow.
int32_t Life(double updates, double k) { return (int32_t)std::nearbyint(updates / k); }

// A system that still exists is left alone, its depth included; one that was destroyed meanwhile
// is replaced and the new id stored through the pointer.
void MakeSystem(int32_t* system, float depth, float depthLayers) {
  if (ParticleSystem_Exists(*system)) return;
  *system = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(*system, g_GameData.newFormat ? depthLayers : depth);
}

// The systems are tested on every call, the types only through the flag, so Effect_ForgetTypes is
// what makes this create all of them again.
void EnsureSystemsAndTypes() {
  MakeSystem(&s_Effects.below, kBelowDepth, kBelowDepthLayers);
  MakeSystem(&s_Effects.above, kAboveDepth, kAboveDepthLayers);
  if (s_Effects.typesMade) return;
  for (int32_t& t : s_Effects.types) t = ParticleType_Create();
  s_Effects.typesMade = true;
}

void Colour(int32_t system, int32_t type, int32_t colour, int32_t number, float x, float y) {
  Particle_CreateColour(system, type, colour, number, x, y);
}

// Speeds and growth per update are multiplied by k and lives divided by it, so an effect covers
// the same ground in the same time. For size 1 with k = 0.5, speed 4 becomes 2 and a life of 12 to
// 17 becomes 24 to 34.
void Explosion(int32_t ps, int32_t si, float x, float y, int32_t colour, double k) {
  static const float kSize[] = {0.1f, 0.3f, 0.4f}, kGrow[] = {0.05f, 0.1f, 0.2f}, kGrowBlack[] = {0.1f, 0.2f, 0.4f};
  static const float kSpeed[] = {2, 4, 7}, kSlow[] = {-0.1f, -0.18f, -0.2f};
  static const int32_t kLifeMin[] = {10, 12, 15}, kLifeMax[] = {15, 17, 20};
  const int32_t t = s_Effects.types[T_EXPLOSION + 2 * si], black = s_Effects.types[T_EXPLOSION + 2 * si + 1];
  const float kf = (float)k;
  ParticleType_SetShape(t, SHAPE_EXPLOSION);
  ParticleType_SetSize(t, kSize[si], kSize[si], kGrow[si] * kf, 0);
  ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
  ParticleType_SetDirection(t, 0, 360, 0, 0);
  ParticleType_SetSpeed(t, kSpeed[si] * kf, kSpeed[si] * kf, kSlow[si] * kf, 0);
  ParticleType_SetAlpha2(t, 0.6f, 0);
  ParticleType_SetLife(t, Life(kLifeMin[si], k), Life(kLifeMax[si], k));
  ParticleType_SetShape(black, SHAPE_EXPLOSION);
  // The black puff grows twice as fast as the coloured ones and has the longest of their lives,
  // with no random range.
  ParticleType_SetSize(black, kSize[si], kSize[si], kGrowBlack[si] * kf, 0);
  ParticleType_SetOrientation(black, 0, 360, 0, 0, false);
  ParticleType_SetAlpha2(black, 0.8f, 0);
  ParticleType_SetLife(black, Life(kLifeMax[si], k), Life(kLifeMax[si], k));
  Colour(ps, t, colour, 20, x, y);
  Colour(ps, black, 0, 1, x, y);
}

void Ring(int32_t ps, int32_t t, bool ellipse, int32_t si, float x, float y, int32_t colour, double k) {
  static const float kGrowRing[] = {0.15f, 0.25f, 0.4f}, kGrowEllipse[] = {0.2f, 0.35f, 0.6f};
  static const int32_t kLifeMin[] = {10, 13, 18}, kLifeMax[] = {12, 15, 20};
  ParticleType_SetShape(t, SHAPE_RING);
  ParticleType_SetAlpha2(t, 1, 0);
  // Starts at size 0 and only grows. The largest ring gains 0.4 per update for 18 to 20 updates,
  // reaching about 7.2 to 8; k cancels out.
  ParticleType_SetSize(t, 0, 0, (ellipse ? kGrowEllipse : kGrowRing)[si] * (float)k, 0);
  // Rings and ellipses have separate types, so this flattening never reaches a ring.
  if (ellipse) ParticleType_SetScale(t, 1, 0.5f);
  ParticleType_SetLife(t, Life(kLifeMin[si], k), Life(kLifeMax[si], k));
  Colour(ps, t, colour, 1, x, y);
}

void Firework(int32_t ps, int32_t si, float x, float y, int32_t colour, double k) {
  static const float kSpeedMax[] = {3, 6, 8}, kGravity[] = {0.1f, 0.15f, 0.17f};
  static const int32_t kLifeMin[] = {15, 20, 30}, kLifeMax[] = {25, 30, 40}, kCount[] = {75, 150, 250};
  // One type for all sizes: each call rewrites its speed, life and gravity for the size asked for.
  const int32_t t = s_Effects.types[T_FIREWORK];
  const float kf = (float)k;
  ParticleType_SetShape(t, SHAPE_FLARE);
  ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
  // The wide speed range fills the burst; equal speeds would give a hollow circle.
  ParticleType_SetSpeed(t, 0.5f * kf, kSpeedMax[si] * kf, 0, 0);
  ParticleType_SetDirection(t, 0, 360, 0, 0);
  ParticleType_SetAlpha2(t, 1, 0.4f);
  ParticleType_SetLife(t, Life(kLifeMin[si], k), Life(kLifeMax[si], k));
  ParticleType_SetGravity(t, kGravity[si] * kf, 270);
  Colour(ps, t, colour, kCount[si], x, y);
}

void Smoke(int32_t ps, bool rising, int32_t si, float x, float y, int32_t colour, double k) {
  static const float kSizeMin[] = {0.2f, 0.4f, 0.4f}, kSizeMax[] = {0.4f, 0.7f, 1.0f};
  static const float kSpeedMin[] = {3, 5, 6}, kSpeedMax[] = {4, 6, 7};
  static const int32_t kLife[] = {25, 30, 50}, kCount[] = {6, 11, 16}, kSpread[] = {5, 15, 30};
  const int32_t t = s_Effects.types[(rising ? T_SMOKE_UP : T_SMOKE) + si];
  const float kf = (float)k;
  ParticleType_SetShape(t, SHAPE_EXPLOSION);
  ParticleType_SetSize(t, kSizeMin[si], kSizeMax[si], -0.01f * kf, 0);
  ParticleType_SetAlpha2(t, 0.4f, 0);
  ParticleType_SetLife(t, Life(kLife[si], k), Life(kLife[si], k));
  // Only the rising types get a speed and a direction, straight up at 90 degrees.
  if (rising) {
    ParticleType_SetSpeed(t, kSpeedMin[si] * kf, kSpeedMax[si] * kf, 0, 0);
    ParticleType_SetDirection(t, 90, 90, 0, 0);
  }
  // Created one at a time because each puff has its own offset: for size 0, -5 plus a draw from
  // Random_Int(10) on each axis. x is drawn before y; swapping them would change the positions a
  // given random sequence yields.
  for (int32_t n = 0; n < kCount[si]; ++n) {
    const float px = x - (float)kSpread[si] + (float)Random_Int(2 * kSpread[si]);
    const float py = y - (float)kSpread[si] + (float)Random_Int(2 * kSpread[si]);
    Colour(ps, t, colour, 1, px, py);
  }
}

// Star, spark and flare: one turning particle that shrinks away.
void Glint(int32_t ps, int32_t t, int32_t shape, int32_t si, float x, float y, int32_t colour, double k) {
  // Start size, shrink and life belong together: 0.4 - 20 * 0.02, 0.75 - 25 * 0.03 and 1.2 - 30 *
  // 0.04 all end at 0. Change one and the glint vanishes early or pops out while still visible.
  static const float kSizeMin[] = {0.4f, 0.75f, 1.2f}, kShrink[] = {-0.02f, -0.03f, -0.04f};
  static const int32_t kLife[] = {20, 25, 30};
  // The small star's range is written backwards; with no draw made every star gets the min.
  const float sizeMax = shape == SHAPE_STAR && si == 0 ? 0.3f : kSizeMin[si];
  ParticleType_SetShape(t, shape);
  ParticleType_SetSize(t, kSizeMin[si], sizeMax, kShrink[si] * (float)k, 0);
  ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
  ParticleType_SetLife(t, Life(kLife[si], k), Life(kLife[si], k));
  Colour(ps, t, colour, 1, x, y);
}

void Cloud(int32_t ps, int32_t si, float x, float y, int32_t colour, double k) {
  static const float kSize[] = {2, 4, 8};
  const int32_t t = s_Effects.types[T_CLOUD + si];
  ParticleType_SetShape(t, SHAPE_EXPLOSION);
  ParticleType_SetSize(t, kSize[si], kSize[si], 0, 0);
  ParticleType_SetScale(t, 1, 0.5f);
  // Fades in from nothing to 0.3 and out again; the size itself stays constant.
  ParticleType_SetAlpha3(t, 0, 0.3f, 0);
  ParticleType_SetLife(t, Life(100, k), Life(100, k));
  Colour(ps, t, colour, 1, x, y);
}

// Rain and snow fall over the whole room from just above it.
void Weather(int32_t ps, bool snow, int32_t si, int32_t colour, double k) {
  static const int32_t kRain[] = {2, 5, 9}, kSnow[] = {1, 3, 7};
  const CRoom* room = g_RunRoom;
  // Room size sets both the lives and the spawn positions, so without a room nothing is made.
  if (!room) return;
  const float kf = (float)k;
  const int32_t t = s_Effects.types[snow ? T_SNOW : T_RAIN];
  const double h = room->height, w = room->width;
  if (snow) {
    ParticleType_SetShape(t, SHAPE_SNOW);
    ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
    ParticleType_SetAlpha1(t, 0.6f);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetSpeed(t, 2.5f * kf, 3 * kf, 0, 0);
    ParticleType_SetDirection(t, 240, 300, 0, 20);
    // Life follows the room height: at 600 pixels it is 300 updates, a path of 750 to 900 pixels
    // at speed 2.5 to 3.
    ParticleType_SetLife(t, Life(h * 0.5, k), Life(h * 0.5, k));
  } else {
    ParticleType_SetShape(t, SHAPE_LINE);
    ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
    // The true makes the angle relative to the direction of travel, so the line lies along its
    // fall.
    ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
    ParticleType_SetSpeed(t, 7 * kf, 7 * kf, 0, 0);
    ParticleType_SetDirection(t, 260, 260, 0, 0);
    ParticleType_SetAlpha1(t, 0.4f);
    // For a height of 600 this is 120 updates at 7 pixels, a path of 840, enough to leave the room
    // at the bottom.
    ParticleType_SetLife(t, Life(h * 0.2, k), Life(h * 0.2, k));
  }
  const int32_t count = (snow ? kSnow : kRain)[si];
  for (int32_t n = 0; n < count; ++n) {
    // Spread over 1.2 room widths, since rain at 260 degrees drifts left and would leave the right
    // side bare. With a width of 1000, rain starts between 0 and 1200, snow between -60 and 1140.
    const double px = w * (Random_Real(1) * 1.2) - (snow ? 60 : 0);
    const double py = Random_Real(20) - 30;
    Colour(ps, t, colour, 1, (float)px, (float)py);
  }
}

}  // namespace

// Gives a factor above 0 and at most 1, so Life can divide by it. An older game without a running
// room counts as speed 0 and gets 1.
double Effect_SpeedFactor() {
  const double speed = g_GameData.newFormat ? GameClock_GetFps(&g_GameClock) : (g_RunRoom ? g_RunRoom->speed : 0);
  const double measured = g_FramesLastSecond;
  if (speed <= kRecipeSpeed || measured <= kRecipeSpeed) return 1;
  // Close to the set speed, that speed decides; well behind it, the measured one does. At 60 set
  // and 58 measured the ratio is 1.03 and the factor 30 / 60 = 0.5; at 40 measured it is 1.5 and
  // the factor 30 / 40 = 0.75.
  return speed / measured < kMeasuredSlack ? kRecipeSpeed / speed : kRecipeSpeed / measured;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
  // Comes before the ids are read below, since it may replace them. An unknown kind therefore
  // still creates the systems and types.
  EnsureSystemsAndTypes();
  if (kind < 0 || kind >= EFFECT_KIND_COUNT) return;
  // Anything but 0 and 2 becomes the middle size, which keeps si within the recipes' tables of
  // three.
  const int32_t si = size == 0 || size == 2 ? size : 1;
  const int32_t ps = below ? s_Effects.below : s_Effects.above;
  const double k = Effect_SpeedFactor();
  const int32_t* types = s_Effects.types;
  switch (kind) {
    case EFFECT_EXPLOSION: return Explosion(ps, si, x, y, colour, k);
    case EFFECT_RING: return Ring(ps, types[T_RING + si], false, si, x, y, colour, k);
    case EFFECT_ELLIPSE: return Ring(ps, types[T_ELLIPSE + si], true, si, x, y, colour, k);
    case EFFECT_FIREWORK: return Firework(ps, si, x, y, colour, k);
    case EFFECT_SMOKE: return Smoke(ps, false, si, x, y, colour, k);
    case EFFECT_SMOKE_UP: return Smoke(ps, true, si, x, y, colour, k);
    case EFFECT_STAR: return Glint(ps, types[T_STAR + si], SHAPE_STAR, si, x, y, colour, k);
    case EFFECT_SPARK: return Glint(ps, types[T_SPARK + si], SHAPE_SPARK, si, x, y, colour, k);
    case EFFECT_FLARE: return Glint(ps, types[T_FLARE + si], SHAPE_FLARE, si, x, y, colour, k);
    case EFFECT_CLOUD: return Cloud(ps, si, x, y, colour, k);
    case EFFECT_RAIN: return Weather(ps, false, si, colour, k);
    case EFFECT_SNOW: return Weather(ps, true, si, colour, k);
    default: return;
  }
}

void Effect_Clear() {
  Particle_ClearAll(s_Effects.below);
  Particle_ClearAll(s_Effects.above);
}

// Destroys nothing; it only makes the next effect create new types, so it belongs with the
// destruction of the old ones.
void Effect_ForgetTypes() { s_Effects.typesMade = false; }

// Without this, MakeSystem would accept any later system that happened to get one of the old ids.
void Effect_ForgetSystems() { s_Effects.below = s_Effects.above = -1; }

int32_t Effect_System(bool below) { return below ? s_Effects.below : s_Effects.above; }

// The flag is tested too, because after Effect_ForgetTypes the array still holds the old ids.
int32_t Effect_Type(int32_t n) {
  return s_Effects.typesMade && n >= 0 && n < kEffectTypeCount ? s_Effects.types[n] : -1;
}
