// The physics engine's floor: its number types, fixed settings, plain allocation, the
// assertion hook and the silent log. Everything of the engine lives in namespace
// PhysicsEngine, so that its names (which follow the published engines of this family) never
// meet another copy of them at link time.
//  - Engine quantities are 32-bit floats in metres, kilograms, seconds and radians; the engine
//    is built without contraction or fast-math so that its results can be compared with the
//    published engines' to 1e-6.
//  - The engine throws nothing: a checked condition goes to b2_assertHandler with its text,
//    whether it holds or not, and the engine carries on after the check.
#pragma once

#include <cstdint>

namespace PhysicsEngine {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using float32 = float;

constexpr float32 b2_epsilon = 1.1920929e-7f;  // the smallest float with 1 + e != 1
constexpr float32 b2_maxFloat = 3.4028235e38f;
constexpr float32 b2_pi = 3.1415927f;
constexpr float32 b2_twoPi = 6.2831855f;

constexpr int32 b2_maxManifoldPoints = 2;
constexpr int32 b2_maxPolygonVertices = 8;  // also the push-back limit of the time of impact

constexpr float32 b2_aabbExtension = 0.1f;   // fat-box margin on every side
constexpr float32 b2_aabbMultiplier = 2.0f;  // a moving fat box is stretched by its displacement times this
constexpr float32 b2_linearSlop = 0.005f;
constexpr float32 b2_angularSlop = 0.034906588f;  // 2 degrees
constexpr float32 b2_polygonRadius = 2.0f * b2_linearSlop;
constexpr float32 b2_maxLinearCorrection = 0.2f;
constexpr float32 b2_maxAngularCorrection = 0.139626354f;  // 8 degrees
constexpr float32 b2_maxTranslation = 2.0f;
constexpr float32 b2_maxTranslationSquared = b2_maxTranslation * b2_maxTranslation;
constexpr float32 b2_maxRotation = 0.5f * b2_pi;
constexpr float32 b2_maxRotationSquared = b2_maxRotation * b2_maxRotation;
constexpr float32 b2_velocityThreshold = 1.0f;  // slower impacts do not bounce
constexpr float32 b2_baumgarte = 0.2f;
constexpr float32 b2_toiBaumgarte = 0.75f;
constexpr float32 b2_timeToSleep = 0.5f;
constexpr float32 b2_linearSleepTolerance = 0.01f;
constexpr float32 b2_angularSleepTolerance = 0.034906588f;  // 2 degrees per second

constexpr int32 b2_chunkSize = 16 * 1024;
constexpr int32 b2_maxBlockSize = 640;
constexpr int32 b2_blockSizes = 14;
constexpr int32 b2_chunkArrayIncrement = 128;
constexpr int32 b2_stackSize = 100 * 1024;
constexpr int32 b2_maxStackEntries = 32;

// The system allocator; an allocation the system refuses ends the run through the memory
// manager's failure report rather than handing null to code that cannot take it.
void* b2Alloc(int32 size);
void b2Free(void* mem);

// The engine's log: every Dump writes through it, and it writes nothing.
void b2Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sees every checked condition with its text (32-bit wide characters), ok = whether it held.
using b2AssertHandler = void (*)(bool ok, const wchar_t* text);
void b2DefaultAssertHandler(bool ok, const wchar_t* text);  // does nothing
extern b2AssertHandler b2_assertHandler;

// Finite: neither NaN nor infinite.
bool b2IsValid(float32 x);

}  // namespace PhysicsEngine

// The text passed is the condition as written, so a check's text is whatever its code reads.
#define b2Assert(condition) ::PhysicsEngine::b2_assertHandler((condition), L"" #condition)
