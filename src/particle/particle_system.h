// Particle systems: their particles, emitters, per-frame update and drawing, and their layer
// elements across rooms, in one process-wide table indexed by the numbers scripts hold.
// - An index is valid while it lies in the table and its slot holds a record; a new system
//   takes the lowest empty slot.
// - particles[0 .. count - 1] are the live particles, oldest first; an update removes the
//   dead with one stable pass, so a particle's index only ever decreases. Records are kept by
//   value and the array never shrinks until the system is cleared: a steady frame allocates
//   nothing.
// - The live emitter count is the number of emitters in use over all systems.
// - Every random number comes from the game's generator, in the order the update and the
//   initialisation below draw them: that order is what makes seeded runs repeat.
// Main thread only; no locks.
#pragma once

#include <cstdint>

struct CParticleType;

struct CParticle {
  bool alive;
  int32_t type;
  int32_t age;
  int32_t life;
  float x, y;
  float xprev, yprev;
  float speed;
  float direction;  // degrees, 0 right, counter-clockwise
  float angle;      // drawing angle, degrees
  int32_t colour;   // 0xBBGGRR
  float alpha;
  float size;
  int32_t frameOffset;  // 0..9999
  int32_t wigglePhase;  // 0..99999
  // The cosine and sine of the last direction the particle moved along, and that direction's
  // bits: most particles keep their direction, and the turn is the update's dearest step.
  uint32_t moveDirBits = 0;
  float moveCos = 1, moveSin = 0;
};

enum ParticleDistribution : int32_t { PDISTR_LINEAR = 0, PDISTR_GAUSSIAN = 1, PDISTR_INVGAUSSIAN = 2 };
enum ParticleRegionShape : int32_t {
  PREGION_RECTANGLE = 0,
  PREGION_ELLIPSE = 1,
  PREGION_DIAMOND = 2,
  PREGION_LINE = 3,
};

struct CParticleEmitter {
  int32_t inUse;
  int32_t streamNumber;
  float xmin, xmax, ymin, ymax;
  int32_t distribution;
  int32_t shape;
  int32_t streamType;
};

struct CParticleSystem {
  int32_t capacity = 0;
  CParticle* particles = nullptr;
  int32_t count = 0;
  int32_t emitterCount = 0;  // slots of the emitter array
  CParticleEmitter* emitters = nullptr;
  bool oldToNew = true;
  float depth = 0;
  float x = 0, y = 0;
  bool autoUpdate = true;
  bool autoDraw = true;
  int32_t elementId = -1;  // its element in the current room
  bool destroyAtRoomEnd = false;
};

// -1 for no layer (a managed layer at depth 0). -1 when the layer is not in the target room.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Clear(int32_t index, bool reattach);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystems_DestroyAll();
bool ParticleSystem_Exists(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);  // null when not valid; pinned for the running call (value/args.h)
int32_t ParticleSystem_Count();
int32_t ParticleSystem_SlotCount();
int32_t ParticleSystem_GetLayer(int32_t index);
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t index, bool on);
void ParticleSystem_SetAutoDraw(int32_t index, bool on);
// Stores the depth and queues the system, once, for ParticleSystems_AttachPending.
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_AttachToRoom(int32_t index);
void ParticleSystems_AttachPending();  // each queued system attached; the queue emptied
int32_t ParticleSystems_PendingCount();

void ParticleSystem_Update(int32_t index);
void ParticleSystem_UpdateAll();

// Room end and start (new-format games): elements go with the room; persistent systems
// come back on the layer of the same name, else at their depth.
void ParticleSystems_DetachForRoomEnd();
void ParticleSystems_AttachForRoomStart();

// Console texts for a bad system or type; number below 1 makes none.
void Particle_Create(int32_t system, int32_t type, int32_t number, float x, float y);
void Particle_CreateColour(int32_t system, int32_t type, int32_t colour, int32_t number, float x, float y);
void Particle_ClearAll(int32_t system);  // every particle freed
int32_t Particle_Count(int32_t system);  // 0 for a bad index
// A new particle's state from its type, drawing its random numbers in their order.
void Particle_Init(int32_t type, CParticle* p, float x, float y);
// The colour of a new particle (age or life below 1) or its blend along its life.
void Particle_UpdateColour(CParticle* p, const CParticleType* t);
// a when b - a is not positive (no number drawn).
double Particle_RandomRange(double a, double b);
double Particle_RandomInRange(int32_t distribution, double a, double b);
// The wiggles' triangle wave: -1 at phase 0, up to 1 at half the period and back, for a
// period of whole quarters.
constexpr float Particle_WiggleAt(int32_t n, int32_t period) {
  const float p = (float)(n % period) / (float)(period / 4);
  return (p > 2 ? 4 - p : p) - 1;
}

// The wave's values over one period, worked out by the compiler with the same float steps, so
// that the update's hot path reads them instead of dividing.
template <int32_t Period>
struct CParticleWiggleTable {
  float wave[Period] = {};
  constexpr CParticleWiggleTable() {
    for (int32_t k = 0; k < Period; ++k) wave[k] = Particle_WiggleAt(k, Period);
  }
};
template <int32_t Period>
inline constexpr CParticleWiggleTable<Period> kParticleWiggleTable{};

// From the table; a phase below 0 (set only by hand) by the formula.
template <int32_t Period>
inline float Particle_Wiggle(int32_t n) {
  const int32_t k = n % Period;
  return k >= 0 ? kParticleWiggleTable<Period>.wave[k] : Particle_WiggleAt(n, Period);
}

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
int32_t ParticleEmitter_LiveCount();

// Drawing: one system in its draw order, from its layer element (when its automatic draw is
// on) or by script (always).
void ParticleSystem_DrawRange(CParticleSystem* system, int32_t from, int32_t to, int32_t step);
void ParticleSystem_Draw(int32_t index);
void ParticleSystem_DrawIt(int32_t index);
