// Reading the published physics baselines (RUNNER_SHARED_DATA/physics/*.txt): their path and
// the fields several files share.
#pragma once

#include <sstream>
#include <string>

#include "physics/engine/engine_math.h"

inline std::string PhysicsBaselinePath(const char* name) {
  return std::string(RUNNER_SHARED_DATA) + "/physics/" + name;
}

// "<tag> px py s c": a transform given by position and the rotation's sine and cosine.
inline bool ReadTransform(std::istringstream& in, const char* tag, PhysicsEngine::b2Transform* xf) {
  std::string t;
  in >> t >> xf->p.x >> xf->p.y >> xf->q.s >> xf->q.c;
  return t == tag && static_cast<bool>(in);
}
