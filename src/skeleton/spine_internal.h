// What the skeleton runtime's files share among themselves and nobody else uses.
#pragma once

#include <cmath>
#include <cstdint>

struct spAnimation;
struct spTimeline;

// A whole file through the installed read-file hook (new[]'d, terminated by a 0 past length).
char* Spine_ReadWholeFile(const char* path, int32_t* length);

// Cosine and sine of an angle in degrees, exact at quarter turns (a bone turned 90 degrees
// must not tilt its other axis by float residue).
inline float Spine_CosDeg(float degrees) {
  float turns = degrees / 90.0f;
  if (turns == std::floor(turns) && std::fabs(turns) < 1e6f) {
    static const float kCos[4] = {1, 0, -1, 0};
    return kCos[((int64_t)turns % 4 + 4) % 4];
  }
  return std::cos(degrees * (3.14159265358979323846f / 180.0f));
}
inline float Spine_SinDeg(float degrees) { return Spine_CosDeg(degrees - 90.0f); }

// An angle in degrees brought into -180..180: the short way round.
inline float Spine_Wrap180(float degrees) { return degrees - 360.0f * std::floor(degrees / 360.0f + 0.5f); }

// The values of a timeline at a time (the key before it eased towards the next) into out;
// false before the first key.
bool Spine_TimelineValues(const spTimeline* timeline, float time, float* out);
// Where in the animation a track time falls: looping, wrapped into its duration.
float Spine_PoseTime(const spAnimation* animation, float time, bool loop);
